// The judge of the program pace tests, on plays made up here: it passes a
// play at its own pace however its pictures are read, and fails a play that
// runs 5 % slow, rushes or stalls in the middle while its ends keep time,
// loses a round of pictures its looks cannot tell apart, or shows pictures
// out of order; looks too far apart to tell leave it inconclusive, and looks
// more than half a ball's round apart call nothing out of order but still
// see a slow, frozen or jerky play. Looks held up at the play's start leave
// its pace to the pictures after them; a freeze of 600 ms fails a play of
// 70 s too.
#include "play_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A look that a busy machine held up: the first begun `atMs` or more into
// the play takes `lengthMs`.
struct HeldLook {
    int64_t atMs, lengthMs;
};

struct PlayCase {
    const char* name;
    Arrivals arrive;
    int round; // pictures a look tells apart (0: all)
    std::vector<HeldLook> held;
    const char* failure; // a part of the failure expected; empty for a pass
    int pictures = kPictures;
};

// Looks of 10 ms every 30 ms, but for those held up, from the play's start
// until a second after its last picture; each sees the picture on screen
// halfway through it: the one that came last.
std::vector<PictureLook> Look(const PlayCase& play)
{
    std::vector<PictureLook> looks;
    const int64_t endMs = play.arrive(play.pictures - 1) + 1000;
    std::size_t nextHeld = 0;
    for (int64_t at = kStartMs; at < endMs;) {
        int64_t lengthMs = 10;
        if (nextHeld < play.held.size() && at >= kStartMs + play.held[nextHeld].atMs)
            lengthMs = play.held[nextHeld++].lengthMs;
        int shown = -1;
        int64_t shownSinceMs = 0;
        for (int picture = 0; picture < play.pictures; ++picture) {
            const int64_t cameMs = play.arrive(picture);
            if (cameMs <= at + lengthMs / 2 && (shown < 0 || cameMs >= shownSinceMs))
                shown = picture, shownSinceMs = cameMs;
        }
        if (shown >= 0 && play.round > 0) shown %= play.round;
        looks.push_back({at, at + lengthMs, shown});
        at += lengthMs + 20;
    }
    return looks;
}

// The judge's verdict on the looks at `play`, checked against the one expected.
program_test::PaceVerdict ExpectVerdict(const PlayCase& play, const Recording& recording,
                                        const std::vector<PictureLook>& looks)
{
    const auto verdict = JudgePace(looks, recording);
    // Looks that cannot tell say where: a span of the looks longer than
    // looks may span.
    if (verdict.inconclusive.empty()) {
        EXPECT_EQ(verdict.unknownFromMs, -1) << play.name;
    } else {
        EXPECT_GT(verdict.unknownToMs - verdict.unknownFromMs, verdict.unknownAllowedMs) << play.name;
        EXPECT_GE(verdict.unknownFromMs, looks.front().begunMs) << play.name;
        EXPECT_LE(verdict.unknownToMs, looks.back().doneMs) << play.name;
        // One look held up past the play's start: the span is around it.
        const auto held = std::find_if(looks.begin(), looks.end(), [](const PictureLook& look) {
            return look.doneMs - look.begunMs > 10 && look.begunMs - kStartMs > kPictures * kFrameMs / 10;
        });
        if (play.held.size() == 1 && held != looks.end()) {
            EXPECT_LE(verdict.unknownFromMs, held->begunMs) << play.name;
            EXPECT_GE(verdict.unknownToMs, held->doneMs) << play.name;
        }
    }
    if (*play.failure == '\0') {
        EXPECT_EQ(verdict.failure + verdict.inconclusive, "") << play.name << ": " << verdict.figures;
        return verdict;
    }
    const std::string told = verdict.failure + verdict.inconclusive;
    EXPECT_NE(told.find(play.failure), std::string::npos) << play.name << ": " << told << "\n" << verdict.figures;
    // Looks that cannot tell prove no fault.
    if (verdict.inconclusive.find(play.failure) != std::string::npos) {
        EXPECT_EQ(verdict.failure, "") << play.name << ": " << verdict.inconclusive;
    }
    return verdict;
}

// Pictures `from` + 10 to + 19 come before `from` to + 9, each at the other's time.
Arrivals TenBeforeTheTenBeforeThem(int from)
{
    return [=](int p) {
        if (p >= from && p < from + 10) return OwnPace(p + 10);
        if (p >= from + 10 && p < from + 20) return OwnPace(p - 10);
        return OwnPace(p);
    };
}

TEST(PlayPace, PassesAPlayAtItsOwnPaceAndFailsOneThatIsNot)
{
    const PlayCase cases[] = {
        {"own pace", OwnPace, 0, {}, ""},
        {"own pace, a ball's round of 50 pictures", OwnPace, 50, {}, ""},
        {"a look of 150 ms", OwnPace, 0, {{10000, 150}}, ""},
        {"5 % slow", [](int p) { return kStartMs + int64_t(p) * 42; }, 0, {}, "times their pace"},
        {"5 % slow, a ball's round", [](int p) { return kStartMs + int64_t(p) * 42; }, 50, {}, "times their pace"},
        // Pictures 200 to 299 at twice the pace, then a stall until 300's time: the ends keep time.
        {"a rush in the middle",
         [](int p) { return p >= 200 && p < 300 ? OwnPace(200) + int64_t(p - 200) * kFrameMs / 2 : OwnPace(p); },
         0,
         {},
         "early on the recording's schedule"},
        // Half a second of nothing at picture 250, then the pictures rush back to their time.
        {"a stall in the middle",
         [](int p) { return p >= 250 ? std::max(OwnPace(p), OwnPace(250) + 500) : OwnPace(p); },
         0,
         {},
         "late on the recording's schedule"},
        // 50 pictures skipped: the ball stands where it stood, the play ends 2 s early.
        {"a round lost between two looks",
         [](int p) { return p >= 150 ? OwnPace(p - 50) : OwnPace(p); },
         50,
         {},
         "ended at number 449"},
        {"a look of 300 ms", OwnPace, 0, {{10000, 300}}, "inconclusive"},
        // Less than half a ball's round from the look before it began: the
        // count goes on.
        {"a look of 950 ms, a ball's round", OwnPace, 50, {{10000, 950}}, "picture 262's coming was known only"},
        {"ten pictures before the ten before them", TenBeforeTheTenBeforeThem(250), 0, {}, "showed after picture 269"},
        {"ten pictures before the ten before them, a ball's round",
         TenBeforeTheTenBeforeThem(250),
         50,
         {},
         "showed after picture 269"},
    };
    for (const PlayCase& play : cases) ExpectVerdict(play, Recording{kPictures, kFrameMs, play.round}, Look(play));
}

// Nothing for `frozenMs` from `frozenAtMs` into the play, from where the
// pictures go on at their pace, later by that much.
Arrivals FrozenAt(int64_t frozenAtMs, int64_t frozenMs = 500)
{
    return [=](int p) { return OwnPace(p) >= kStartMs + frozenAtMs ? OwnPace(p) + frozenMs : OwnPace(p); };
}

// A look held up 2.2 s 10 s into the play, as a starved machine held the
// test's: it saw its picture 28 pictures on, 1.1 s after the look before
// it began, a ball's round of 50 pictures being 2 s. How many rounds went
// by between the two is not known, so the judge calls no picture out of
// order there, nor counts them on as if none had, and says so; the looks
// before the gap and those after it, counted back from the play's last
// picture, still see a slow, frozen, jerky or jumbled play.
TEST(PlayPace, LooksMoreThanHalfARoundApartLeaveTheCountBetweenThemUnknown)
{
    constexpr int kRound = 50;
    const std::vector<HeldLook> starved = {{10000, 2200}};
    const PlayCase cases[] = {
        {"own pace", OwnPace, kRound, starved, "more than half a round"},
        {"a look of 1.4 s", OwnPace, kRound, {{10000, 1400}}, "more than half a round"},
        // 55 pictures on: the ball stands near where it stood.
        {"a look of 4.4 s", OwnPace, kRound, {{10000, 4400}}, "more than half a round"},
        {"two looks of 2.2 s", OwnPace, kRound, {{5000, 2200}, {14000, 2200}}, "more than half a round"},
        {"5 % slow", [](int p) { return kStartMs + int64_t(p) * 42; }, kRound, starved, "times their pace"},
        {"a freeze 5 s in", FrozenAt(5000), kRound, starved, "on the recording's schedule"},
        {"a freeze 15 s in", FrozenAt(15000), kRound, starved, "on the recording's schedule"},
        {"a jerky play", [](int p) { return kStartMs + (int64_t(p) * kFrameMs / 500 + 1) * 500 - kFrameMs; }, kRound,
         starved, "late on the recording's schedule"},
        {"ten pictures skipped 15 s in", [](int p) { return p >= 375 ? OwnPace(p - 10) : OwnPace(p); }, kRound, starved,
         "on the recording's schedule"},
        {"ten pictures before the ten before them 5 s in", TenBeforeTheTenBeforeThem(125), kRound, starved,
         "showed after picture 144"},
        {"ten pictures before the ten before them 15 s in", TenBeforeTheTenBeforeThem(375), kRound, starved,
         "showed after picture 394"},
    };
    for (const PlayCase& play : cases) {
        const auto verdict = ExpectVerdict(play, Recording{kPictures, kFrameMs, play.round}, Look(play));
        if (std::string(play.failure).find("showed after") == std::string::npos) {
            EXPECT_EQ(verdict.failure.find("showed after"), std::string::npos) << play.name << ": " << verdict.failure;
        }
        EXPECT_NE(verdict.inconclusive.find("two looks came"), std::string::npos) << play.name;
    }
}

// Looks a busy machine held up at the play's start, as the program and the
// test both set to work: the play is judged from the pictures after them,
// which still fail a play slow, frozen or jerky there, and looks held up
// past the start, or for more than a tenth of the play, tell nothing.
TEST(PlayPace, LooksHeldUpAtThePlaysStartLeaveItToThePicturesAfterThem)
{
    const PlayCase cases[] = {
        {"the first look 500 ms", OwnPace, 0, {{0, 500}}, ""},
        // As a busy machine did: the first look in time, the next one starved.
        {"the second look 500 ms", OwnPace, 0, {{30, 500}}, ""},
        {"the second look 500 ms, a ball's round", OwnPace, 50, {{30, 500}}, ""},
        {"three looks of 400 ms", OwnPace, 0, {{0, 400}, {0, 400}, {0, 400}}, ""},
        {"the second look 500 ms, 5 % slow",
         [](int p) { return kStartMs + int64_t(p) * 42; },
         0,
         {{30, 500}},
         "times their pace"},
        {"the second look 500 ms, 5 % fast",
         [](int p) { return kStartMs + int64_t(p) * 38; },
         0,
         {{30, 500}},
         "times their pace"},
        {"the second look 500 ms, a freeze 1 s in", FrozenAt(1000), 0, {{30, 500}}, "on the recording's schedule"},
        {"the second look 500 ms, a stall in the middle",
         [](int p) { return p >= 250 ? std::max(OwnPace(p), OwnPace(250) + 500) : OwnPace(p); },
         0,
         {{30, 500}},
         "late on the recording's schedule"},
        // The pictures come half a second at a time, each batch at its last one's time.
        {"the second look 500 ms, a jerky play",
         [](int p) { return kStartMs + (int64_t(p) * kFrameMs / 500 + 1) * 500 - kFrameMs; },
         0,
         {{30, 500}},
         "late on the recording's schedule"},
        // A freeze the looks saw before one was held up.
        {"a freeze 0.2 s in, then a look of 500 ms",
         FrozenAt(200),
         0,
         {{900, 500}},
         "early on the recording's schedule"},
        {"the first look 2.5 s", OwnPace, 0, {{0, 2500}}, "inconclusive"},
        {"looks of 400 ms for 2.5 s",
         OwnPace,
         0,
         {{0, 400}, {0, 400}, {0, 400}, {0, 400}, {0, 400}, {0, 400}},
         "inconclusive"},
        {"the second look 500 ms and one of 300 ms 10 s in", OwnPace, 0, {{30, 500}, {10000, 300}}, "inconclusive"},
    };
    for (const PlayCase& play : cases) ExpectVerdict(play, Recording{kPictures, kFrameMs, play.round}, Look(play));
}

// In a play of 70 s, where 1 % of the play is 700 ms, no picture may come
// more than 450 ms from its time: a freeze of 600 ms fails it wherever it
// happens, a loaded machine's hold-up of a third of a second does not, and
// looks too far apart to see a freeze tell nothing.
TEST(PlayPace, APictureOfALongPlayMayBeOffItsTimeLessThanAFreezeAPersonSees)
{
    constexpr int kLongPlay = 70 * 1000 / kFrameMs + 1;
    const PlayCase cases[] = {
        {"own pace", OwnPace, 0, {}, "", kLongPlay},
        {"a freeze of 600 ms 35 s in", FrozenAt(35000, 600), 0, {}, "on the recording's schedule", kLongPlay},
        {"a freeze of 600 ms 10 s in", FrozenAt(10000, 600), 0, {}, "early on the recording's schedule", kLongPlay},
        {"a freeze of 600 ms 60 s in", FrozenAt(60000, 600), 0, {}, "late on the recording's schedule", kLongPlay},
        {"a freeze of 600 ms 35 s in, a ball's round",
         FrozenAt(35000, 600),
         50,
         {},
         "on the recording's schedule",
         kLongPlay},
        {"a stall of 600 ms 35 s in",
         [](int p) { return p >= 875 ? std::max(OwnPace(p), OwnPace(875) + 600) : OwnPace(p); },
         0,
         {},
         "late on the recording's schedule",
         kLongPlay},
        {"a freeze of 350 ms 35 s in", FrozenAt(35000, 350), 0, {}, "", kLongPlay},
        {"a look of 400 ms 35 s in", OwnPace, 0, {{35000, 400}}, "", kLongPlay},
        {"a look of 500 ms 35 s in", OwnPace, 0, {{35000, 500}}, "inconclusive", kLongPlay},
        {"the second look 500 ms", OwnPace, 0, {{30, 500}}, "", kLongPlay},
    };
    for (const PlayCase& play : cases) ExpectVerdict(play, Recording{play.pictures, kFrameMs, play.round}, Look(play));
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
        {"held 1 s", heldAtTheChange(1000, kFrameMs), 50, {}, ""},
        {"held at once", heldAtTheChange(0, kFrameMs), 50, {}, ""},
        {"held 3 s", heldAtTheChange(3000, kFrameMs), 50, {}, "the change of file held the pictures"},
        // The next file's first picture drawn over within a millisecond: no
        // look sees it, and its second is the first seen of the next file.
        {"held 1 s, the next file's first picture never seen",
         [&](int p) {
             const auto held = heldAtTheChange(1000, kFrameMs);
             return p == kChangeAfter ? held(p + 1) - 1 : held(p);
         },
         50,
         {},
         ""},
        {"held 1 s, the next file 5 % slow", heldAtTheChange(1000, 42), 50, {}, "times their pace"},
        // The look that sees the next file's first picture returns late: how
        // long the change held the pictures is told by the files' schedules,
        // not by that look, and puts no picture of the first file late.
        {"held 1 s, a look of 600 ms as the next file comes",
         heldAtTheChange(1000, kFrameMs),
         50,
         {{4975, 600}},
         "inconclusive"},
        {"held 1.8 s, a look of 600 ms as the next file comes",
         heldAtTheChange(1800, kFrameMs),
         50,
         {{5775, 600}},
         "inconclusive"},
        {"held 1 s, a look of 2.2 s as the next file comes",
         heldAtTheChange(1000, kFrameMs),
         50,
         {{4975, 2200}},
         "no stretch of looks saw the change of file"},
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
        const auto verdict = ExpectVerdict(play, recording, looks);
        if (*play.failure == '\0') {
            EXPECT_EQ(verdict.lastPictureByMs >= play.arrive(kPictures - 1), true) << play.name;
            EXPECT_LE(verdict.lastPictureByMs, play.arrive(kPictures - 1) + 30) << play.name;
        }
    }
}

// The looks that a verdict left unknown, from the first's start to the last's
// return, are weighed by what was read before the first and after the last:
// the looking thread kept waiting 400 ms while others ran, the X server not.
TEST(PlayPace, WeighsTheLooksItLeftUnknownByWhatWasReadBesideThem)
{
    constexpr int64_t kMs = 1000000;
    const std::vector<PictureLook> looks = {{0, 10, 0}, {30, 40, 1}, {60, 520, 13}, {540, 550, 14}};
    std::vector<testing_support::LookerLook> beside(looks.size() + 1);
    for (std::size_t at = 0; at < beside.size(); ++at) {
        // Before the look held up and after it: 400 ms of waiting between.
        const int64_t waitedMs = at <= 2 ? 0 : 400;
        beside[at].looker = {int64_t(at) * kMs, waitedMs * kMs};
        beside[at].peer = {0, 0};
        beside[at].busyNs = int64_t(at) * 1000 * kMs;
        beside[at].programNs = 0;
    }
    const testing_support::LooksHeld held = program_test::HeldAcross(looks, beside, 2, 30, 520);
    EXPECT_EQ(held.lookerWaitedMs, 400) << held.inWords();
    EXPECT_EQ(held.heldMs, 400) << held.inWords();
    EXPECT_EQ(program_test::HeldAcross(looks, beside, 2, 0, 40).heldMs, 0) << "the looks before it were not held";
    EXPECT_EQ(program_test::HeldAcross(looks, {}, 2, 30, 520).heldMs, 0) << "nothing was read beside them";
}

} // namespace
