// The one way to give up waiting on a peer: a server, a camera, the object
// store, a name server. Whoever owns a piece of work that waits on peers (a
// session, a worker, a request) owns a give-up, hands it to every wait of
// that work, and gives it up when the work is no longer wanted: the
// program's exit, a stop, a request that supersedes the one under way.
//
// A give-up is sticky: once given up, every wait under way ends at once and
// every later one ends as it begins, each as a peer that never answered
// would end it, so that the call fails its own way and returns. It can be
// given up from any thread, and it can be made within others (a request's
// within its owner's): given up with any of them, or on its own. The daily
// log names each wait that a give-up cut short, and each wait that began
// after it and was not waited for.
//
// A new wait on a peer takes the give-up of its work and waits through
// Wait, WaitWritable or PollReadable below; a wait that is woken its own way
// (libcurl's multi handle, a condition variable) holds a Watch while it waits.
// A pause between two attempts at a peer goes through Pause, on the owner's
// clock.
//
// What still ends beside it, and why:
// - A send that the peer does not take (a message framed on one of the
//   SDK's TCP connections, a second at most) waits through its session's
//   give-up, never a smaller work's such as the live play's route race: cut
//   half-way, it would leave part of a message on a stream that the stop
//   still sends on.
// - A connection that closes, from either end, wakes the requests waiting
//   on it at once: no answer can come on it any more, and the wait ends with
//   that outcome, not as given up.
// - Threads that wait for time or for work of their own rather than for a
//   peer (the window's workers, the network time's ticks, the SDK's
//   heartbeats, the players' pacing, the cloud player's idles) stop through
//   stop events of their own; the calls on peers they make wait through a
//   give-up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/net_socket.h"

namespace depend {

class GiveUp {
    // A wait under way: what the log calls it, and how it is woken.
    struct WaitEntry {
        std::string what;
        std::function<void()> wake;
    };

public:
    enum class Waited {
        Ready,    // the event came, the socket is ready
        TimedOut, // the wait's own time ran out
        GivenUp,  // given up first, or before the wait began
        Failed,   // the wait could not be made
    };

    // A give-up of its own. `name` says whose it is in the daily log ("the
    // network time", "the play").
    static std::shared_ptr<GiveUp> Make(std::string name);
    // One that is given up with any of `within`, and may be given up alone:
    // made within a give-up that was given up already, it is given up from
    // the start. Null entries are passed over.
    static std::shared_ptr<GiveUp> Within(std::string name,
                                          std::initializer_list<std::shared_ptr<const GiveUp>> within);
    // One that nothing gives up, for a wait that has no owner to give it up.
    static const std::shared_ptr<const GiveUp>& Never();

    GiveUp(const GiveUp&) = delete;
    GiveUp& operator=(const GiveUp&) = delete;

    // Ends the waits now and from now on, here and in every give-up made
    // within this one, and logs the waits it cut short. A second call does
    // nothing.
    void Give();
    bool Given() const { return given_.load(); }
    const std::string& Name() const { return name_; }
    // How many waits are under way on this give-up itself.
    std::size_t WaitsUnderWay() const;

    // Marks a wait under way, for the log, and wakes it at the give-up
    // through `wake` (called at most once, maybe before the constructor
    // returns, from the thread that gives up, with the give-up's lock held:
    // it must neither block nor touch a give-up). The waiting thread looks
    // at Given() after making its watch and before each wait. A wait that
    // begins after the give-up is logged as not waited for.
    class Watch {
    public:
        Watch(const GiveUp& giveUp, std::string what, std::function<void()> wake = {});
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        bool Given() const { return giveUp_.Given(); }

    private:
        const GiveUp& giveUp_;
        std::list<WaitEntry>::iterator entry_;
    };

    // Waits up to `ms` (negative: for ever) for `event`. When the event and
    // the give-up both came, the event counts.
    Waited Wait(platform::Event& event, int64_t ms, const std::string& what) const;
    // Waits up to `ms` until `socket` can be written: its connection made,
    // room for more of a send.
    Waited WaitWritable(int socket, int64_t ms, const std::string& what) const;
    // platform::PollReadable over `items`: Ready when one of them is.
    Waited PollReadable(std::vector<platform::PollItem>& items, int64_t ms, const std::string& what) const;
    // A pause between two attempts, not a wait on a peer: true when it ran
    // its whole length, false when given up (at once or meanwhile). It goes
    // by `clock`, so that the owner's tests need not sleep through it.
    bool Pause(int64_t ms, const platform::Clock& clock = platform::Clock::System()) const;

private:
    explicit GiveUp(std::string name);

    // Gives up this one and those within it, adding what waited to `cut`.
    void GiveInto(std::vector<std::string>& cut);
    const platform::PollWaker& Waker() const;

    const std::string name_;
    std::atomic<bool> given_{false};
    // Set at the give-up: what the event waits watch beside their event.
    mutable platform::Event ended_{true, false};

    mutable std::mutex lock_;
    mutable std::list<WaitEntry> waits_;                 // under lock_
    mutable std::vector<std::weak_ptr<GiveUp>> within_;  // under lock_
    mutable std::unique_ptr<platform::PollWaker> waker_; // under lock_, made at the first socket wait
};

} // namespace depend
