#include "support/window_pings.h"

#include <algorithm>

#include "platform/clock.h"
#include "x11_display.h"

namespace testing_support {

WindowPings::WindowPings(const std::string& display, uint32_t window)
    : thread_(&WindowPings::run, this, display, window)
{}

WindowPings::~WindowPings()
{
    running_ = false;
    thread_.join();
}

std::string WindowPings::error() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return error_;
}

void WindowPings::fail(const std::string& why)
{
    std::lock_guard<std::mutex> hold(mutex_);
    error_ = why;
}

void WindowPings::run(std::string name, uint32_t window)
{
    std::string why;
    const auto display = ostrels::x11::Display::open(name.c_str(), &why);
    if (!display) return fail("no connection to X display " + name + ": " + why);
    int64_t nextPingMs = platform::MonotonicMs();
    std::vector<uint32_t> answers;
    while (running_.load()) {
        const int64_t now = platform::MonotonicMs();
        if (now >= nextPingMs) {
            uint32_t serial = 0;
            {
                std::lock_guard<std::mutex> hold(mutex_);
                pings_.push_back({now, -1});
                serial = uint32_t(pings_.size());
            }
            if (!display->ping(window, serial))
                return fail("window " + std::to_string(window) + " could not be pinged: it is gone");
            // A late thread pings once, not once for each gap it missed.
            nextPingMs = std::max(nextPingMs + kPingGapMs, now + 1);
        }
        if (!display->pingAnswers(answers, int(std::max<int64_t>(nextPingMs - platform::MonotonicMs(), 0))))
            return fail("the connection to X display " + name + " was lost");
        const int64_t answeredMs = platform::MonotonicMs();
        std::lock_guard<std::mutex> hold(mutex_);
        for (const uint32_t serial : answers)
            if (serial >= 1 && serial <= pings_.size() && pings_[serial - 1].answeredMs < 0)
                pings_[serial - 1].answeredMs = answeredMs;
    }
}

WindowStall WindowPings::longestSince(int64_t sinceMs, int64_t untilMs) const
{
    const int64_t lastMs = untilMs >= 0 ? untilMs : platform::MonotonicMs();
    WindowStall stall;
    std::lock_guard<std::mutex> hold(mutex_);
    for (const Ping& ping : pings_) {
        if (ping.sentMs > lastMs) break;
        const int64_t endMs = ping.answeredMs >= 0 ? std::min(ping.answeredMs, lastMs) : lastMs;
        if (endMs < sinceMs) continue;
        if (ping.sentMs >= sinceMs) {
            ++stall.pings;
            stall.answered += ping.answeredMs >= 0;
        }
        const int64_t fromMs = std::max(ping.sentMs, sinceMs);
        if (stall.fromMs < 0 || endMs - fromMs > stall.longestMs) {
            stall.longestMs = endMs - fromMs;
            stall.fromMs = fromMs;
        }
    }
    return stall;
}

bool WindowPings::answeredSince(int64_t sinceMs) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return std::any_of(pings_.begin(), pings_.end(),
                       [&](const Ping& ping) { return ping.sentMs >= sinceMs && ping.answeredMs >= 0; });
}

} // namespace testing_support
