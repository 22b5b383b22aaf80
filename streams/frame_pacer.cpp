/*
 * Turns a running due time into whole milliseconds to wait, rounded up.
 */
#include "streams/frame_pacer.h"

#include <cmath>

namespace streams {

void FramePacer::SetFrameRate(float rate)
{
    if (rate > 0.0f) rate_ = rate;
}

int64_t FramePacer::WaitAfterVideo(int64_t nowMs) { return WaitAfter(nowMs, 1000.0 / static_cast<double>(rate_)); }

int64_t FramePacer::WaitAfter(int64_t nowMs, double holdMs)
{
    const auto now = static_cast<double>(nowMs);
    // At 25 frames per second, a call 200 ms late still moves the old schedule on by 40 and waits
    // 0; one 201 ms late restarts at now and waits 40.
    if (!started_ || now - dueMs_ > kCatchUpLimitMs) {
        dueMs_ = now;
        started_ = true;
    }
    dueMs_ += holdMs;
    const double wait = std::ceil(dueMs_ - now);
    return wait > 0 ? static_cast<int64_t>(wait) : 0;
}

} // namespace streams
