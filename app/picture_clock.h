// How much of a recording a card play has shown: the time its pictures cover
// since the first one came, worked out from their frame numbers and rate, so
// that the time line stands where the pictures stand. A number that jumps
// ahead (frames lost on the way) counts the pictures between; one that goes
// back or leaps implausibly far (the camera started its count anew) counts as
// the next picture.
#pragma once

#include <cstdint>
#include <mutex>

class PictureClock {
public:
    // Forgets the pictures: the next one starts the count.
    void Restart();
    // A picture of number `number` of a stream of `rate` frames a second (0
    // when the stream did not say: the last rate counts).
    void Picture(uint32_t number, uint32_t rate);
    // The milliseconds from the first picture to the newest; -1 before the
    // first picture.
    int64_t ShownMs() const;
    // The milliseconds of the recording the pictures cover: from the first
    // picture to the end of the newest, which stands for one picture's time
    // at the stream's rate; -1 before the first picture. A play has shown
    // the span it asked for once they cover it.
    int64_t CoveredMs() const;

private:
    static constexpr uint32_t kStartRate = 20;
    // A jump of more pictures than this many seconds hold is no loss.
    static constexpr uint32_t kLongestLossSeconds = 10;

    mutable std::mutex lock_;
    bool started_ = false;
    uint32_t lastNumber_ = 0;
    uint32_t rate_ = kStartRate;
    double shownMs_ = 0;
};
