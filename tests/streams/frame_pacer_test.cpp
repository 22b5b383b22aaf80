// The reading pace of a recording: its pictures at their own rate however
// long each reading step takes, sound free of time, and a reader that fell
// behind by a stall starting afresh instead of rushing.
#include "streams/frame_pacer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Reads `pictures` pictures, each after `soundPerPicture` sound steps that
// take `stepMs` of work each, and waits as the pacer says; the time from the
// first picture to the moment the last one's time is over.
int64_t PlayedMs(streams::FramePacer& pacer, int pictures, int soundPerPicture, int64_t stepMs)
{
    int64_t now = 0;
    int64_t firstPicture = 0;
    for (int picture = 0; picture < pictures; ++picture) {
        now += soundPerPicture * stepMs; // the sound before the picture: read, never waited for
        now += stepMs;
        if (picture == 0) firstPicture = now;
        now += pacer.WaitAfterVideo(now);
    }
    return now - firstPicture;
}

TEST(FramePacer, PicturesTakeTheirOwnTimeWhateverTheSoundAndTheWork)
{
    struct Case {
        float rate;
        int soundPerPicture;
        int64_t stepMs;
    };
    for (const Case c : {Case{25, 0, 0}, Case{25, 1, 3}, Case{25, 2, 7}, Case{20, 0, 1}, Case{20, 1, 4}, Case{30, 1, 2},
                         Case{12.5f, 3, 5}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " fps, " << c.soundPerPicture << " sound steps of " << c.stepMs
                                        << " ms");
        streams::FramePacer pacer;
        pacer.SetFrameRate(c.rate);
        // A minute of pictures: rounding must not add up (1000 / 30 is not whole).
        const int pictures = static_cast<int>(60 * c.rate);
        const int64_t played = PlayedMs(pacer, pictures, c.soundPerPicture, c.stepMs);
        EXPECT_NEAR(static_cast<double>(played), 60000.0, 1.0 + static_cast<double>(c.stepMs));
    }
}

TEST(FramePacer, AnUnknownRateKeepsTheLastAndStartsAtTwenty)
{
    streams::FramePacer pacer;
    EXPECT_EQ(pacer.FrameRate(), 20.0f);
    pacer.SetFrameRate(0);
    pacer.SetFrameRate(-5);
    EXPECT_EQ(pacer.FrameRate(), 20.0f);
    pacer.SetFrameRate(25);
    pacer.SetFrameRate(0);
    EXPECT_EQ(pacer.FrameRate(), 25.0f);
    EXPECT_EQ(pacer.WaitAfterVideo(1000), 40) << "the first picture starts the schedule";
}

TEST(FramePacer, ASmallDelayIsMadeUpAndAStallStartsAfresh)
{
    streams::FramePacer pacer;
    pacer.SetFrameRate(25);
    EXPECT_EQ(pacer.WaitAfterVideo(0), 40);
    // The next picture came 30 ms late: the one after it follows sooner.
    EXPECT_EQ(pacer.WaitAfterVideo(70), 10);
    // Waiting for a download for a second: no burst of pictures after it.
    EXPECT_EQ(pacer.WaitAfterVideo(1080), 40);
    EXPECT_EQ(pacer.WaitAfterVideo(1120), 40);
    // Forgotten: the next picture starts the schedule again.
    pacer.Restart();
    EXPECT_EQ(pacer.WaitAfterVideo(1125), 40);
}

} // namespace
