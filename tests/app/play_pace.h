// Whether a play kept its recording's pace, judged from looks at its video:
// which picture each look showed, and when the look began and returned.
//
// A look that showed a picture tells that it had come by the look's return
// and that the next one had not come when the look began. So each picture
// first seen came after the look before it began and by its own look's
// return. The play kept its pace when a least-squares line through those
// moments runs at the recording's own pace within 2 %, and no look puts a
// picture more than 1 % of the play, nor more than kMostOffScheduleMs, early
// or late on the recording's schedule laid through them: a rush or a stall
// in the middle shows even when the play's ends keep time. A picture whose
// coming the looks knew only within more than that leaves the run unable to
// tell: it is inconclusive, never passes. Only at the play's start, where
// the program and the test set to work at once, may looks a busy machine
// held up leave the first pictures known that loosely: the play is then
// judged from the first picture after them (see kMostStartUnjudged).
//
// Where a look tells only a picture's place within a round, two looks in a
// row more than half a round apart (a machine that starved the test) leave
// how many pictures came between them unknown: the run is inconclusive, and
// what the looks do tell is still judged, each stretch of looks between
// such gaps on its own schedule: the first counts from the play's first
// picture, the last back from its last one, and one between two gaps only
// by the order of its pictures. Across a change of file each file keeps a
// schedule of its own, the next one's behind the first's by the hold.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "support/processor_share.h"

namespace program_test {

// How far from its time on the schedule a picture may come, however long the
// play: a freeze of 600 ms, which a person sees, fails a play of a minute and
// more too, where 1 % of the play would let it pass. The normal build put no
// picture more than 73 ms off over the card's routes and 16 ms in the
// cloud's play beside other work; with eight busy loops beside it on eight
// cores (load 20 to 26) up to 394 ms, and once in sixteen plays 528 ms, its
// threads and the demo service starved. The bound lies between the plays of
// such a machine, but for that one, and a freeze a person sees.
constexpr int64_t kMostOffScheduleMs = 450;
// The pictures on either side of a change of file that tell how long it
// held them.
constexpr std::size_t kNearTheChange = 10;
// The part of the play, from its start, that looks held up may leave
// unjudged: the pictures after it are enough to judge its pace, and a play
// slow or jerky from its start is still seen so over the rest.
constexpr double kMostStartUnjudged = 0.1;

struct PictureLook {
    int64_t begunMs = 0, doneMs = 0;
    // The picture shown, as read off it: its number from the play's first,
    // or only its place within a round of the recording (see Recording); -1
    // when the look could not tell.
    int picture = -1;
};

struct Recording {
    int pictures = 0;
    int frameMs = 40;
    // Pictures whose look tells their place within a round of this many
    // (a ball going round), the play's first at place 0; 0 when a look tells
    // a picture's whole number. The looks count the pictures on from place
    // to place, which they can while they come less than half a round
    // apart, and the count must end on the last picture's number.
    int round = 0;
    // A play that goes on with the next file after this many pictures (0:
    // none): the next file's first picture may come up to `mostChangeMs`
    // after its time, and from there the pictures keep the pace anew.
    int fileChangeAfter = 0;
    int64_t mostChangeMs = 0;
    // From the first picture's coming to the last's.
    int64_t playMs() const { return int64_t(pictures - 1) * frameMs; }
};

struct PaceVerdict {
    // What the looks prove the play did wrong; empty when they prove no fault.
    std::string failure;
    // Why the looks cannot tell whether the play kept its pace; empty when
    // they can. A play passes only with both empty.
    std::string inconclusive;
    std::string figures; // what the looks found
    // The moment (of the looks' clock) by which the play's last picture had
    // come; -1 when no look saw it.
    int64_t lastPictureByMs = -1;
    // How long the change of file held the pictures beyond their time: how
    // far the next file's schedule lies behind the first's.
    int64_t changeHoldMs = 0;
    // Where the looks could not tell, the span (of the looks' clock) they
    // left most unknown, from a look's start to a later look's return, and
    // how long such a span may be for the looks to tell; -1 where they could.
    int64_t unknownFromMs = -1, unknownToMs = -1, unknownAllowedMs = 0;
};

namespace pace_detail {

// Where the numbers of a stretch of looks count from (see Counted).
enum class CountedFrom { kFirstPicture, kLastPicture, kNowhere };

// When a picture came: after `afterMs`, by `byMs`, as the looks of one
// stretch saw it.
struct Arrival {
    int picture = 0;
    int64_t afterMs = 0, byMs = 0;
    std::size_t stretch = 0;
    // The first picture a stretch saw: it came somewhere in the gap before
    // the stretch, which tells nothing of its time.
    bool afterGap = false;
    double middle() const { return (afterMs + byMs) / 2.0; }
    int64_t width() const { return byMs - afterMs; }
};

// A look that told its picture, with the picture's number.
struct CountedLook {
    int64_t begunMs = 0, doneMs = 0;
    int picture = 0;
    std::size_t stretch = 0;
};

// What the looks counted. Where looks tell only a picture's place within a
// round, two looks in a row more than half a round apart leave how many
// rounds went by between them unknown: the looks after them count on as a
// stretch of their own, whose numbers are the pictures' own only when it
// is the last and so ends on the play's last picture.
struct Counted {
    std::vector<CountedLook> looks;
    std::vector<Arrival> arrivals; // each picture as first seen, in order
    std::vector<CountedFrom> stretches;
    std::size_t unread = 0, leftOut = 0;
    // The longest span, from a look's start to the next one's return, that
    // began a stretch; how many did; and when the first of its two looks began.
    int64_t widestGapMs = 0, widestGapFromMs = 0;
    std::size_t gaps = 0;
    // The place the last look showed when it was not the last picture's.
    int lastPlace = -1;
    // The first look whose picture came before one its stretch had seen.
    bool back = false;
    CountedLook backLook;
    int backAfter = 0;
};

inline Counted CountPictures(const std::vector<PictureLook>& looks, const Recording& recording)
{
    Counted count;
    // The waiting box closes as the first picture comes, over whatever the
    // play before left on screen: the looks count from the first that shows
    // another picture than the first look did.
    while (count.leftOut < looks.size() && looks[count.leftOut].picture == looks.front().picture) ++count.leftOut;
    count.stretches.push_back(CountedFrom::kFirstPicture);
    // When the last look that still showed an earlier picture began.
    int64_t lastReadBegunMs = looks[count.leftOut - 1].begunMs;
    const int64_t halfRoundMs = int64_t(recording.round) * recording.frameMs / 2;
    constexpr int kNone = std::numeric_limits<int>::min();
    int latest = kNone, previous = 0;
    int64_t gapMs = 0, gapFromMs = 0; // the widest span since the last look that told its picture
    for (std::size_t at = count.leftOut; at < looks.size(); ++at) {
        const PictureLook& look = looks[at];
        // Once the last picture has come, no other is to come.
        const bool ended = count.stretches.back() == CountedFrom::kFirstPicture && latest == recording.pictures - 1;
        const int64_t apartMs = look.doneMs - looks[at - 1].begunMs;
        if (recording.round > 0 && !ended && apartMs > halfRoundMs && apartMs > gapMs)
            gapMs = apartMs, gapFromMs = looks[at - 1].begunMs;
        if (look.picture < 0) {
            ++count.unread;
            continue;
        }
        int number = look.picture;
        if (recording.round > 0) {
            // The place nearest the previous look's, forward or back.
            int step = ((look.picture - previous) % recording.round + recording.round) % recording.round;
            if (step > recording.round / 2) step -= recording.round;
            number = previous + step;
        }
        previous = number;
        const bool afterGap = gapMs > 0;
        if (afterGap) {
            if (!count.looks.empty()) count.stretches.push_back(CountedFrom::kNowhere);
            count.stretches.back() = CountedFrom::kNowhere;
            ++count.gaps;
            if (gapMs > count.widestGapMs) count.widestGapMs = gapMs, count.widestGapFromMs = gapFromMs;
            gapMs = 0;
            latest = kNone;
        }
        const std::size_t stretch = count.stretches.size() - 1;
        if (number < latest && !count.back) {
            count.back = true;
            count.backLook = {look.begunMs, look.doneMs, number, stretch};
            count.backAfter = latest;
        }
        if (number > latest) count.arrivals.push_back({number, lastReadBegunMs, look.doneMs, stretch, afterGap});
        count.looks.push_back({look.begunMs, look.doneMs, number, stretch});
        latest = std::max(latest, number);
        lastReadBegunMs = look.begunMs;
    }
    // The looks end on the play's last picture: a last stretch that does not
    // count from the first counts back from it, when its last look showed
    // the last picture's place.
    if (count.looks.empty() || count.stretches.back() == CountedFrom::kFirstPicture) return count;
    const std::size_t last = count.stretches.size() - 1;
    const int shift = recording.pictures - 1 - count.looks.back().picture;
    if (shift % recording.round != 0) {
        count.lastPlace = (count.looks.back().picture % recording.round + recording.round) % recording.round;
        return count;
    }
    count.stretches.back() = CountedFrom::kLastPicture;
    for (CountedLook& look : count.looks)
        if (look.stretch == last) look.picture += shift;
    for (Arrival& a : count.arrivals)
        if (a.stretch == last) a.picture += shift;
    if (count.back && count.backLook.stretch == last) count.backLook.picture += shift, count.backAfter += shift;
    return count;
}

template <typename... Values>
std::string Printed(const char* format, Values... values)
{
    char text[320];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

inline double Median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace pace_detail

// `looks` from before the play's first picture comes to after its last.
inline PaceVerdict JudgePace(const std::vector<PictureLook>& looks, const Recording& recording)
{
    using pace_detail::Arrival;
    using pace_detail::CountedFrom;
    using pace_detail::CountedLook;
    using pace_detail::Printed;
    PaceVerdict verdict;
    const auto fail = [&](const std::string& why) { verdict.failure += (verdict.failure.empty() ? "" : "; ") + why; };
    // Why the looks cannot tell, and the span they left unknown: of several,
    // the one furthest past what the looks may leave.
    const auto cannotTell = [&](const std::string& why, int64_t fromMs, int64_t toMs, int64_t allowedMs) {
        verdict.inconclusive += (verdict.inconclusive.empty() ? "inconclusive: " : "; ") + why;
        if (verdict.unknownFromMs < 0 ||
            toMs - fromMs - allowedMs > verdict.unknownToMs - verdict.unknownFromMs - verdict.unknownAllowedMs)
            verdict.unknownFromMs = fromMs, verdict.unknownToMs = toMs, verdict.unknownAllowedMs = allowedMs;
    };
    if (looks.empty()) {
        fail("no look was taken");
        return verdict;
    }
    const auto secondsIn = [&](int64_t ms) { return (ms - looks.front().begunMs) / 1000.0; };
    const double boundMs = std::min(recording.playMs() / 100.0, double(kMostOffScheduleMs));

    const pace_detail::Counted count = pace_detail::CountPictures(looks, recording);
    const std::vector<Arrival>& arrivals = count.arrivals;
    const auto ownNumbers = [&](std::size_t stretch) { return count.stretches[stretch] != CountedFrom::kNowhere; };
    if (count.gaps > 0)
        cannotTell(Printed("two looks came %.2f s apart, %.2f s into the play, more than half a round of the "
                           "pictures (%.2f s): how many pictures came between them is not known, nor their order "
                           "there",
                           count.widestGapMs / 1000.0, secondsIn(count.widestGapFromMs),
                           recording.round * recording.frameMs / 2000.0) +
                       (count.gaps > 1 ? Printed("; looks came that far apart %zu times", count.gaps) : std::string()),
                   count.widestGapFromMs, count.widestGapFromMs + count.widestGapMs,
                   int64_t(recording.round) * recording.frameMs / 2);
    if (count.back) {
        const CountedLook& look = count.backLook;
        fail(ownNumbers(look.stretch)
                 ? Printed("picture %d showed after picture %d, %.2f s into the play", look.picture, count.backAfter,
                           secondsIn(look.begunMs))
                 : Printed("a look showed the picture %d before one an earlier look showed, %.2f s into the play",
                           count.backAfter - look.picture, secondsIn(look.begunMs)));
        return verdict;
    }
    if (arrivals.empty()) {
        fail("no look told a picture of the play");
        return verdict;
    }
    if (count.lastPlace >= 0)
        fail(Printed("the pictures seen ended at place %d of the round of %d, not at the recording's last's, %d",
                     count.lastPlace, recording.round, (recording.pictures - 1) % recording.round));
    if (ownNumbers(arrivals.back().stretch) && arrivals.back().picture == recording.pictures - 1)
        verdict.lastPictureByMs = arrivals.back().byMs;

    // Each file's pictures keep a schedule of their own within each stretch
    // (a part): the next file's lies behind the first's by the hold at the
    // change, and the pictures of two stretches are never compared.
    const auto inNextFile = [&](int picture) {
        return recording.fileChangeAfter > 0 && picture >= recording.fileChangeAfter;
    };
    const auto partOf = [&](std::size_t stretch, int picture) { return stretch * 2 + (inNextFile(picture) ? 1 : 0); };
    // The first picture seen of the next file (its first, unless no look
    // caught that one), whose coming the hold at the change explains: the
    // area stands empty between the files, which no look reads as a picture.
    std::vector<bool> opensNextFile(arrivals.size(), false);
    std::size_t changeSeen = 0; // the arrival that opens the next file where the change was seen; 0 where none
    for (std::size_t at = 1; at < arrivals.size(); ++at) {
        const Arrival &a = arrivals[at], &before = arrivals[at - 1];
        opensNextFile[at] = ownNumbers(a.stretch) && before.stretch == a.stretch && inNextFile(a.picture) &&
                            !inNextFile(before.picture);
        if (opensNextFile[at] && changeSeen == 0) changeSeen = at;
    }
    if (recording.fileChangeAfter > 0 && changeSeen == 0) {
        if (count.gaps == 0) {
            fail(Printed("no look saw the change of file after picture %d", recording.fileChangeAfter));
            return verdict;
        }
        cannotTell("no stretch of looks saw the change of file: how long it held the pictures is not judged",
                   count.widestGapFromMs, count.widestGapFromMs + count.widestGapMs,
                   int64_t(recording.round) * recording.frameMs / 2);
    }

    // The change's first picture is judged by the hold, the first of a
    // stretch by nothing, and those of a stretch without the pictures' own
    // numbers by their order alone.
    const auto timed = [&](std::size_t at) {
        return ownNumbers(arrivals[at].stretch) && !arrivals[at].afterGap && !opensNextFile[at];
    };
    const auto knownLoosely = [&](std::size_t at) { return timed(at) && arrivals[at].width() > boundMs; };
    // Where the looks knew no coming closely enough, the loosest they knew.
    const Arrival& loosest = *std::max_element(
        arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.width() < b.width(); });
    const auto boundWholeMs = static_cast<int64_t>(boundMs);
    // Pictures of the play's start known loosely are left out of the pace
    // and the schedule, which the pictures after them judge.
    const int64_t startEndsMs = looks.front().begunMs + std::llround(recording.playMs() * kMostStartUnjudged);
    std::size_t judgedFrom = 0;
    int64_t loosestLeftOutMs = 0;
    for (std::size_t at = 0; at < arrivals.size() && arrivals[at].byMs <= startEndsMs; ++at)
        if (knownLoosely(at)) {
            judgedFrom = at + 1;
            loosestLeftOutMs = std::max(loosestLeftOutMs, arrivals[at].width());
        }
    std::vector<std::size_t> judged;
    for (std::size_t at = judgedFrom; at < arrivals.size(); ++at)
        if (timed(at)) judged.push_back(at);
    if (judged.empty()) {
        cannotTell(Printed("no picture's coming was known within %.0f ms", boundMs), loosest.afterMs, loosest.byMs,
                   boundWholeMs);
        return verdict;
    }

    // Each part's schedule laid through its pictures' moments (their
    // median), and the least-squares line of the pictures' own time against
    // when they came, within each part.
    const auto ownMs = [&](int picture) { return double(picture) * recording.frameMs; };
    const std::size_t parts = 2 * count.stretches.size();
    std::vector<std::vector<std::size_t>> ofPart(parts);
    for (std::size_t at : judged) ofPart[partOf(arrivals[at].stretch, arrivals[at].picture)].push_back(at);
    std::vector<double> scheduleMs(parts, 0);
    double covariance = 0, variance = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        if (ofPart[part].empty()) continue;
        std::vector<double> offsets;
        double meanT = 0, meanS = 0;
        for (std::size_t at : ofPart[part]) {
            const Arrival& a = arrivals[at];
            offsets.push_back(a.middle() - ownMs(a.picture));
            meanT += a.middle() / ofPart[part].size();
            meanS += ownMs(a.picture) / ofPart[part].size();
        }
        scheduleMs[part] = pace_detail::Median(offsets);
        for (std::size_t at : ofPart[part]) {
            const Arrival& a = arrivals[at];
            covariance += (a.middle() - meanT) * (ownMs(a.picture) - meanS);
            variance += (a.middle() - meanT) * (a.middle() - meanT);
        }
    }
    const double pace = variance > 0 ? covariance / variance : 0;

    // The hold at the change: how far the next file's first pictures came
    // behind the first file's last ones, beyond their own time, each side
    // taken over the pictures nearest the change, which a slow or fast file
    // does not move, nor one look that returned late.
    bool holdJudged = false;
    if (changeSeen > 0) {
        const std::size_t first = partOf(arrivals[changeSeen].stretch, 0);
        if (ofPart[first].empty() || ofPart[first + 1].empty()) {
            cannotTell(Printed("the looks knew the coming of no picture of the %s file within %.0f ms: how long "
                               "the change of file held the pictures is not known",
                               ofPart[first].empty() ? "first" : "next", boundMs),
                       loosest.afterMs, loosest.byMs, boundWholeMs);
        } else {
            holdJudged = true;
            const auto offsetMs = [&](std::size_t at) { return arrivals[at].middle() - ownMs(arrivals[at].picture); };
            std::vector<double> lastOfFirst, firstOfNext;
            for (auto at = ofPart[first].rbegin(); at != ofPart[first].rend() && lastOfFirst.size() < kNearTheChange;
                 ++at)
                lastOfFirst.push_back(offsetMs(*at));
            for (auto at = ofPart[first + 1].begin();
                 at != ofPart[first + 1].end() && firstOfNext.size() < kNearTheChange; ++at)
                firstOfNext.push_back(offsetMs(*at));
            const double heldMs = pace_detail::Median(firstOfNext) - pace_detail::Median(lastOfFirst);
            verdict.changeHoldMs = std::max<int64_t>(0, std::llround(heldMs));
            if (heldMs > recording.mostChangeMs)
                fail(Printed("the change of file held the pictures %.0f ms, %.2f s into the play (%lld ms allowed)",
                             heldMs, secondsIn(std::llround(scheduleMs[first] + ownMs(recording.fileChangeAfter))),
                             static_cast<long long>(recording.mostChangeMs)));
        }
    }

    // A look that showed a picture tells that it had come by the look's end,
    // and that the next had not come when the look began, however long it
    // took: every look of a part with a schedule is weighed, those of a
    // start left unjudged too.
    double worstMs = 0;
    int worst = 0;
    const char* worstWay = "off";
    int64_t worstAtMs = 0;
    const auto weigh = [&](int picture, double offMs, const char* way, int64_t atMs) {
        if (offMs <= worstMs) return;
        worstMs = offMs, worst = picture, worstWay = way, worstAtMs = atMs;
    };
    for (const CountedLook& look : count.looks) {
        const std::size_t part = partOf(look.stretch, look.picture);
        if (!ownNumbers(look.stretch) || ofPart[part].empty()) continue;
        const auto dueMs = [&](int picture) { return scheduleMs[part] + ownMs(picture); };
        weigh(look.picture, dueMs(look.picture) - look.doneMs, "early", look.doneMs);
        // The next file's first picture is as late as the change held it,
        // which is judged apart.
        const bool beforeChange = recording.fileChangeAfter > 0 && look.picture + 1 == recording.fileChangeAfter;
        if (look.picture + 1 < recording.pictures && !beforeChange)
            weigh(look.picture + 1, look.begunMs - dueMs(look.picture + 1), "late", look.begunMs);
    }
    const Arrival* widest = &arrivals[judged.front()];
    for (std::size_t at : judged)
        if (arrivals[at].width() > widest->width()) widest = &arrivals[at];
    std::size_t orderOnly = 0;
    for (const Arrival& a : arrivals) orderOnly += ownNumbers(a.stretch) ? 0 : 1;

    verdict.figures =
        Printed("%zu pictures seen in %zu looks (%zu unread, %zu before the first); ", arrivals.size(), looks.size(),
                count.unread, count.leftOut) +
        (count.gaps > 0 ? Printed("counted in %zu stretches, split where two looks came more than half a round "
                                  "apart, the last %s; ",
                                  count.stretches.size(),
                                  count.stretches.back() == CountedFrom::kLastPicture
                                      ? "counted back from the recording's last picture"
                                  : count.stretches.back() == CountedFrom::kFirstPicture ? "from its first"
                                                                                         : "by no picture")
                        : std::string()) +
        (orderOnly > 0 ? Printed("pictures of unknown number judged by their order alone: %zu; ", orderOnly)
                       : std::string()) +
        (judgedFrom > 0 ? Printed("judged from picture %d, %.2f s into the play, after looks that knew "
                                  "a picture's coming only within %lld ms; ",
                                  arrivals[judged.front()].picture, secondsIn(arrivals[judged.front()].afterMs),
                                  static_cast<long long>(loosestLeftOutMs))
                        : std::string()) +
        Printed("each one's coming known within %lld ms at most (picture %d); ",
                static_cast<long long>(widest->width()), widest->picture) +
        Printed("%.4f times the recording's pace by least squares; ", pace) +
        Printed("furthest from its time on the schedule picture %d, %.0f ms %s (%.0f allowed)", worst, worstMs,
                worstWay, boundMs) +
        (holdJudged
             ? Printed("; the change of file held the pictures %lld ms", static_cast<long long>(verdict.changeHoldMs))
             : std::string());
    if (count.stretches.back() == CountedFrom::kFirstPicture && arrivals.back().picture != recording.pictures - 1)
        fail(Printed("the pictures seen ended at number %d, not at the recording's last, %d", arrivals.back().picture,
                     recording.pictures - 1));
    if (widest->width() > boundMs)
        cannotTell(
            Printed("picture %d's coming was known only within %lld ms, %.2f s into the play: more than a "
                    "picture may be off its time (%.0f ms)",
                    widest->picture, static_cast<long long>(widest->width()), secondsIn(widest->afterMs), boundMs),
            widest->afterMs, widest->byMs, boundWholeMs);
    if (std::fabs(pace - 1) > 0.02) fail(Printed("the pictures played at %.4f times their pace (2 %% allowed)", pace));
    if (worstMs > boundMs)
        fail(Printed(
            "picture %d came at least %.0f ms %s on the recording's schedule, %.2f s into the play (%.0f ms "
            "allowed: 1 %% of the play, at most %lld ms)",
            worst, worstMs, worstWay, secondsIn(worstAtMs), boundMs, static_cast<long long>(kMostOffScheduleMs)));
    return verdict;
}

// How long other processes held the looks (processor_share.h) from the
// start of the look that began at `fromMs` to the return of the one that
// returned at `toMs`, from `beside`, read before each look and after the
// last, and the program's `processors`; nothing where they were not read.
inline testing_support::LooksHeld HeldAcross(const std::vector<PictureLook>& looks,
                                             const std::vector<testing_support::LookerLook>& beside, int processors,
                                             int64_t fromMs, int64_t toMs)
{
    std::size_t from = 0, to = looks.size();
    while (from + 1 < looks.size() && looks[from + 1].begunMs <= fromMs) ++from;
    for (std::size_t at = from; at < looks.size(); ++at)
        if (looks[at].doneMs >= toMs) {
            to = at + 1;
            break;
        }
    if (to >= beside.size()) return {};
    return testing_support::HeldBetween(beside[from], beside[to], processors);
}

} // namespace program_test
