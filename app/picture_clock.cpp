/*
 * Sums the shown time from the number differences of successive pictures. One lock guards the
 * state, so pictures and readings may come from different threads.
 */
#include "app/picture_clock.h"

void PictureClock::Restart()
{
    std::lock_guard<std::mutex> hold(lock_);
    started_ = false;
    shownMs_ = 0;
}

void PictureClock::Picture(uint32_t number, uint32_t rate)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (rate > 0) rate_ = rate;
    if (!started_) {
        started_ = true;
        lastNumber_ = number;
        return;
    }
    const uint32_t ahead = number - lastNumber_;
    if (ahead == 0) return; // the same picture again
    lastNumber_ = number;
    // At rate 20, going from 5 to 8 adds 150 ms; going from 8 back to 5 wraps to a huge unsigned
    // difference and adds 50.
    shownMs_ += (ahead <= rate_ * kLongestLossSeconds ? ahead : 1) * 1000.0 / rate_;
}

int64_t PictureClock::ShownMs() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return started_ ? static_cast<int64_t>(shownMs_) : -1;
}

int64_t PictureClock::CoveredMs() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return started_ ? static_cast<int64_t>(shownMs_ + 1000.0 / rate_) : -1;
}
