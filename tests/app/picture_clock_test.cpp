// How far a card play has come by its pictures: their numbers and rate, not
// the wall clock, so that a late or lost picture never runs the time line
// ahead of what was shown.
#include "app/picture_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Picture {
    uint32_t number;
    uint32_t rate;
};

struct ClockCase {
    const char* name;
    std::vector<Picture> pictures;
    int64_t shownMs;
    int64_t coveredMs; // to the end of the newest picture
};

TEST(PictureClock, CountsThePicturesTimeByTheirNumbersAndRate)
{
    const ClockCase cases[] = {
        {"the first picture is the start", {{7, 25}}, 0, 40},
        {"a second at 25", {{1, 25}, {2, 25}, {3, 25}, {4, 25}, {26, 25}}, 1000, 1040},
        {"20 a second", {{100, 20}, {101, 20}, {120, 20}}, 1000, 1050},
        {"lost pictures count", {{1, 25}, {2, 25}, {12, 25}}, 440, 480},
        {"the same picture twice counts once", {{1, 25}, {2, 25}, {2, 25}, {3, 25}}, 80, 120},
        {"a rate not told keeps the last", {{1, 25}, {2, 0}, {3, 0}}, 80, 120},
        {"no rate at all: 20 a second", {{1, 0}, {21, 0}}, 1000, 1050},
        {"a count started anew is the next picture", {{500, 25}, {501, 25}, {1, 25}, {2, 25}}, 120, 160},
        {"an implausible leap is the next picture", {{1, 25}, {2, 25}, {100000, 25}}, 80, 120},
        {"numbers that wrap", {{0xFFFFFFFFu, 25}, {0, 25}, {1, 25}}, 80, 120},
        // The last picture of ten seconds covers the ten seconds.
        {"ten seconds at 25", {{0, 25}, {249, 25}}, 9960, 10000},
    };
    for (const ClockCase& c : cases) {
        PictureClock clock;
        for (const Picture& picture : c.pictures) clock.Picture(picture.number, picture.rate);
        EXPECT_EQ(clock.ShownMs(), c.shownMs) << c.name;
        EXPECT_EQ(clock.CoveredMs(), c.coveredMs) << c.name;
    }
}

TEST(PictureClock, NothingShownBeforeTheFirstPictureOfEachPlay)
{
    PictureClock clock;
    EXPECT_EQ(clock.ShownMs(), -1);
    EXPECT_EQ(clock.CoveredMs(), -1);
    clock.Picture(1, 25);
    clock.Picture(51, 25);
    EXPECT_EQ(clock.ShownMs(), 2000);
    clock.Restart();
    EXPECT_EQ(clock.ShownMs(), -1) << "a new play starts from nothing";
    clock.Picture(9, 25);
    EXPECT_EQ(clock.ShownMs(), 0);
}

} // namespace
