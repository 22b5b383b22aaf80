// The judge of the program pace tests, on plays made up here: it passes a
// play at its own pace however its pictures are read, and fails a play that
// runs 5 % slow, rushes or stalls in the middle while its ends keep time,
// loses a round of pictures its looks cannot tell apart, or whose looks came
// too far apart to tell.
#include "play_pace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using program_test::JudgePace;
using program_test::PictureLook;
using program_test::Recording;

constexpr int kPictures = 500, kFrameMs = 40; // 20 s; 1 % is 200 ms
constexpr int64_t kStartMs = 1000;

// When each picture of the play comes on screen.
using Arrivals = std::function<int64_t(int picture)>;

int64_t OwnPace(int picture) { return kStartMs + int64_t(picture) * kFrameMs; }

struct PlayCase {
    const char* name;
    Arrivals arrive;
    int round; // pictures a look tells apart (0: all)
    // Looks 30 ms apart, but `slowLookMs` long for the one begun 10 s in.
    int slowLookMs;
    const char* failure; // a part of the failure expected; empty for a pass
};

// Looks of 10 ms every 30 ms from the play's start until a second after
// its last picture; each sees the picture on screen halfway through it.
std::vector<PictureLook> Look(const PlayCase& play)
{
    std::vector<PictureLook> looks;
    const int64_t endMs = play.arrive(kPictures - 1) + 1000;
    bool slowTaken = false;
    for (int64_t at = kStartMs; at < endMs;) {
        const int64_t lengthMs = !slowTaken && at >= kStartMs + 10000 ? play.slowLookMs : 10;
        slowTaken = slowTaken || lengthMs != 10;
        int shown = -1;
        for (int picture = 0; picture < kPictures; ++picture)
            if (play.arrive(picture) <= at + lengthMs / 2) shown = picture;
        if (shown >= 0 && play.round > 0) shown %= play.round;
        looks.push_back({at, at + lengthMs, shown});
        at += lengthMs + 20;
    }
    return looks;
}

TEST(PlayPace, PassesAPlayAtItsOwnPaceAndFailsOneThatIsNot)
{
    const PlayCase cases[] = {
        {"own pace", OwnPace, 0, 10, ""},
        {"own pace, a ball's round of 50 pictures", OwnPace, 50, 10, ""},
        {"a look of 150 ms", OwnPace, 0, 150, ""},
        {"5 % slow", [](int p) { return kStartMs + int64_t(p) * 42; }, 0, 10, "times their pace"},
        {"5 % slow, a ball's round", [](int p) { return kStartMs + int64_t(p) * 42; }, 50, 10, "times their pace"},
        // Pictures 200 to 299 at twice the pace, then a stall until 300's time: the ends keep time.
        {"a rush in the middle",
         [](int p) { return p >= 200 && p < 300 ? OwnPace(200) + int64_t(p - 200) * kFrameMs / 2 : OwnPace(p); }, 0, 10,
         "early on the recording's schedule"},
        // Half a second of nothing at picture 250, then the pictures rush back to their time.
        {"a stall in the middle",
         [](int p) { return p >= 250 ? std::max(OwnPace(p), OwnPace(250) + 500) : OwnPace(p); }, 0, 10,
         "late on the recording's schedule"},
        // 50 pictures skipped: the ball stands where it stood, the play ends 2 s early.
        {"a round lost between two looks", [](int p) { return p >= 150 ? OwnPace(p - 50) : OwnPace(p); }, 50, 10,
         "ended at number 449"},
        {"a look of 300 ms", OwnPace, 0, 300, "inconclusive"},
    };
    for (const PlayCase& play : cases) {
        const auto verdict = JudgePace(Look(play), Recording{kPictures, kFrameMs, play.round});
        if (*play.failure == '\0') {
            EXPECT_EQ(verdict.failure + verdict.inconclusive, "") << play.name << ": " << verdict.figures;
        } else {
            const std::string told = verdict.failure + verdict.inconclusive;
            EXPECT_NE(told.find(play.failure), std::string::npos) << play.name << ": " << told << "\n"
                << verdict.figures;
            // Looks that cannot tell prove no fault.
            if (std::string(play.failure) == "inconclusive") {
                EXPECT_EQ(verdict.failure, "") << play.name;
            }
        }
    }
}

// A play that goes on with the next file after picture 99 (a ball's round
// of 50 pictures ends there, so the next file's first picture, at place 0,
// follows the last one's place).
TEST(PlayPace, AChangeOfFileMayHoldThePicturesAsLongAsAllowedAndTheNextFileKeepsThePace)
{
    constexpr int kChangeAfter = 100;
    constexpr int64_t kMostChangeMs = 2000;
    const auto heldAtTheChange = [](int64_t heldMs, int frameMs) {
        return [=](int p) {
            return p < kChangeAfter ? OwnPace(p) : OwnPace(kChangeAfter) + heldMs + int64_t(p - kChangeAfter) * frameMs;
        };
    };
    const PlayCase cases[] = {
        {"held 1 s", heldAtTheChange(1000, kFrameMs), 50, 10, ""},
        {"held at once", heldAtTheChange(0, kFrameMs), 50, 10, ""},
        {"held 3 s", heldAtTheChange(3000, kFrameMs), 50, 10, "the change of file held the pictures"},
        // The next file's first picture drawn over within a millisecond: no
        // look sees it, and its second is the first seen of the next file.
        {"held 1 s, the next file's first picture never seen",
         [&](int p) {
             const auto held = heldAtTheChange(1000, kFrameMs);
             return p == kChangeAfter ? held(p + 1) - 1 : held(p);
         },
         50, 10, ""},
        {"held 1 s, the next file 5 % slow", heldAtTheChange(1000, 42), 50, 10, "times their pace"},
    };
    for (const PlayCase& play : cases) {
        Recording recording{kPictures, kFrameMs, play.round};
        recording.fileChangeAfter = kChangeAfter;
        recording.mostChangeMs = kMostChangeMs;
        // The video area stands empty from the first file's last picture's
        // end until the next file's first comes.
        std::vector<PictureLook> looks = Look(play);
        for (PictureLook& look : looks)
            if (look.begunMs >= OwnPace(kChangeAfter) && look.doneMs < play.arrive(kChangeAfter))
                look.picture = -1;
        const auto verdict = JudgePace(looks, recording);
        if (*play.failure == '\0') {
            EXPECT_EQ(verdict.failure + verdict.inconclusive, "") << play.name << ": " << verdict.figures;
            EXPECT_EQ(verdict.lastPictureByMs >= play.arrive(kPictures - 1), true) << play.name;
            EXPECT_LE(verdict.lastPictureByMs, play.arrive(kPictures - 1) + 30) << play.name;
        } else {
            const std::string told = verdict.failure + verdict.inconclusive;
            EXPECT_NE(told.find(play.failure), std::string::npos) << play.name << ": " << told << "\n"
                << verdict.figures;
        }
    }
}

} // namespace
