// Paces a reader that hands out a recording's frames one at a time, so that
// its pictures leave at their own rate: each video frame holds the reader for
// one frame's time, counted from a running schedule rather than from the
// moment the frame left, so that rounding and the reader's own work do not add
// up over a recording; the sound between the pictures costs no time of its
// own. A reader that fell far behind (it waited for a download or for room in
// its queue) starts the schedule afresh instead of rushing to catch up: it
// pays back at most kCatchUpLimitMs of lateness. A reader of sound alone keeps
// the same schedule with each block's own time (WaitAfter).
#pragma once

#include <cstdint>

namespace streams {

class FramePacer {
public:
    // A lag beyond which the schedule starts afresh.
    static constexpr int64_t kCatchUpLimitMs = 200;

    // Forgets the schedule: the next frame starts it.
    void Restart() { started_ = false; }

    // The frame rate of the pictures to come; rates of 0 or less keep the last one.
    void SetFrameRate(float rate);
    float FrameRate() const { return rate_; }

    // After a video frame left at `nowMs`: the milliseconds to wait before the
    // next reading step (0 when the schedule is already due).
    int64_t WaitAfterVideo(int64_t nowMs);
    // After a piece that holds the reader for `holdMs` left at `nowMs`: the
    // milliseconds to wait before the next one (0 when it is already due).
    int64_t WaitAfter(int64_t nowMs, double holdMs);

private:
    static constexpr float kStartRate = 20.0f;

    float rate_ = kStartRate;
    bool started_ = false;
    double dueMs_ = 0; // when the next picture is due
};

} // namespace streams
