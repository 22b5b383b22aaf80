// A clock that runs with the system's and that a test moves ahead: waits last
// as long as on the system clock and the date stays the system's, while the
// monotonic time read jumps by what the test adds. For modules paced in real
// time whose rules count long spans (minutes of play, an idle time-out), so
// that a test reaches the span without sitting it out.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace testing_support {

class ShiftedClock : public platform::Clock {
public:
    int64_t MonotonicMs() const override { return platform::MonotonicMs() + shift_.load(); }
    void Advance(int64_t ms) { shift_ += ms; }

private:
    std::atomic<int64_t> shift_{0};
};

} // namespace testing_support
