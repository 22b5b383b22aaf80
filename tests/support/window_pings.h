// Whether a window's program answers while a test drives it: a thread of
// its own pings the window every 50 ms through a connection of its own
// (XPings::ping, which only the thread that handles the program's events
// answers: a Qt program's GUI thread) and notes when each ping was answered.
// A ping counts from the moment the X server had handed it to the program
// (a round trip sent after it came back), and the next is sent only then:
// an X server that a busy machine held up delays the window's events and
// the ping alike, and is not the window.
// A window whose thread waits on the network, or on a thread that does,
// leaves its pings unanswered for as long.
// The thread also looks at the window's thread (the process's main thread),
// at the process's render threads (window_stalls.h) and its X event
// reader, at the X server's main thread and at itself through /proc, at
// each handing over and each answer and every 10 ms while a ping waits
// past a ping's gap: their times on and waiting for a processor, where the
// window's thread was, and what ran on the processors the program may use,
// so that a stall is told with what the thread did meanwhile, and the
// program is judged on the part of it that was its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/window_stalls.h"

namespace testing_support {

class WindowPings {
public:
    static constexpr int kPingGapMs = 50;
    static constexpr int kLookGapMs = 10;

    // Starts pinging `window` on the X display named `display`; the window
    // belongs to the process `pid`, whose main thread handles its events.
    WindowPings(const std::string& display, uint32_t window, int pid);
    // Stops the pings (within a ping's gap).
    ~WindowPings();
    WindowPings(const WindowPings&) = delete;
    WindowPings& operator=(const WindowPings&) = delete;

    // Why the pings stopped (no display, the window gone, the connection
    // lost); empty while they go on.
    std::string error() const;
    // The longest wait for an answer since the monotonic moment `sinceMs`
    // and up to `untilMs` (now when negative): an answered ping counts from
    // its sending (or `sinceMs`, when later) to its answer, one not yet
    // answered until then.
    WindowStall longestSince(int64_t sinceMs, int64_t untilMs = -1) const;
    // The wait in the same span whose own share (WindowStall::ownMs, the
    // wait less what was certainly the machine's) is the longest: the one a
    // test judges the program on.
    WindowStall longestOwnSince(int64_t sinceMs, int64_t untilMs = -1) const;
    // Whether a ping sent at `sinceMs` or later has been answered.
    bool answeredSince(int64_t sinceMs) const;

private:
    void run(std::string display, uint32_t window, int pid);
    void fail(const std::string& why);
    // Adds the render threads that process `pid` started since the last call.
    void findRenderers(int pid);
    // Looks at the threads of process `pid`, whose window's thread has the
    // folder `windowTask`, and at what ran on its processors.
    ThreadLook look(int pid, const std::string& windowTask);
    // Notes the answers to `serials`, seen late by `lateNs`; their look is `look`.
    void noteAnswers(const std::vector<uint32_t>& serials, const ThreadLook& look, int64_t lateNs);
    // When the oldest ping still unanswered was sent; -1 when none waits.
    int64_t oldestWaitingMs() const;

    mutable std::mutex mutex_;
    PingRecords records_;
    size_t firstUnanswered_ = 0; // into records_.pings
    std::string error_;
    // The pinging thread's own: the threads whose names were read, and of
    // them the render threads, by id.
    std::set<int> named_;
    std::vector<int> renderers_;
    int reader_ = 0;              // the program's X event reader, once found
    std::vector<int> processors_; // those the program may use
    // The X server's main thread's folder; empty when the server's process
    // could not be told.
    std::string serverTask_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

} // namespace testing_support
