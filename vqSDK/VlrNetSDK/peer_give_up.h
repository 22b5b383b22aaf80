// The program's give-up on its peers, as it ends: from then on no call of
// the session waits on a peer. Every wait for a peer goes through here (an
// answer awaited, a connection being made, a send the peer does not take);
// the give-up ends the ones under way at once and every later one as it
// begins, each as a peer that never answered would end it, so that a call
// fails its own way and returns. Messages still go out where the connection
// takes them: a stop or a sign-out sent after the give-up reaches its peer,
// it only waits for no answer. What was cut short goes into the daily log.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "platform/event.h"
#include "platform/net_socket.h"
#include "vqSDK/VlrNetSDK/os_event.h"

namespace qn_net {

class peer_give_up {
public:
    peer_give_up() = default;
    peer_give_up(const peer_give_up&) = delete;
    peer_give_up& operator=(const peer_give_up&) = delete;

    // Ends the waits, now and from now on; logs what waited. A session that
    // gave up stays so.
    void give_up();
    bool given_up() const { return givenUp_.load(); }
    // How many waits are under way.
    std::size_t waiting() const;

    // Waits up to `ms` for `event`, which the answer of a peer sets: 0 when
    // it came, 258 when the time ran out or the waits were given up first,
    // -1 when the event is not created. `what` names the wait in the log.
    int wait(COSEvent& event, int64_t ms, const std::string& what);
    // Waits up to `ms` until `socket` can be written (its connection made,
    // room for more of a send): 1, 0 when the time ran out or the waits were
    // given up, -1 on failure.
    int wait_writable(int socket, int64_t ms, const std::string& what);

private:
    // Marks a wait under way for the give-up's log, and whether it began
    // after the give-up (it ends at once, and says so).
    class under_way {
    public:
        under_way(peer_give_up& owner, const std::string& what);
        ~under_way();
        under_way(const under_way&) = delete;
        under_way& operator=(const under_way&) = delete;

    private:
        peer_give_up& owner_;
        std::multiset<std::string>::iterator entry_;
    };

    std::atomic<bool> givenUp_{false};
    platform::Event ended_{true, false};
    platform::PollWaker waker_;
    mutable std::mutex lock_;
    std::multiset<std::string> waits_; // under lock_
};

// The current session's (see session()).
bool peers_given_up();
int wait_for_peer(COSEvent& event, int64_t ms);
int wait_writable_for_peer(int socket, int64_t ms, const std::string& what);

} // namespace qn_net
