// Whether a window's program answers while a test drives it: a thread of
// its own pings the window every 50 ms through a connection of its own
// (Display::ping, which only the thread that handles the program's events
// answers: a Qt program's GUI thread) and notes when each ping was answered.
// A window whose thread waits on the network, or on a thread that does,
// leaves its pings unanswered for as long.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// The longest a window left a ping unanswered in a span of the test.
struct WindowStall {
    int64_t longestMs = 0;
    // When that wait began (the monotonic moment its ping was sent, or the
    // span's start when later); -1 when no ping was sent in the span.
    int64_t fromMs = -1;
    int pings = 0;    // pings sent in the span
    int answered = 0; // of them answered
};

class WindowPings {
public:
    static constexpr int kPingGapMs = 50;

    // Starts pinging `window` on the X display named `display`.
    WindowPings(const std::string& display, uint32_t window);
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
    // Whether a ping sent at `sinceMs` or later has been answered.
    bool answeredSince(int64_t sinceMs) const;

private:
    struct Ping {
        int64_t sentMs = 0;
        int64_t answeredMs = -1;
    };
    void run(std::string display, uint32_t window);
    void fail(const std::string& why);

    mutable std::mutex mutex_;
    std::vector<Ping> pings_; // by serial - 1
    std::string error_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

} // namespace testing_support
