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
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
    // a picture's whole number. Looks must then come less than half a round
    // apart, and the looks' count must end on the last picture's number.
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
    // How long the change of file held the pictures beyond their time.
    int64_t changeHoldMs = 0;
};

namespace pace_detail {

// When a picture came: after `afterMs`, by `byMs`.
struct Arrival {
    int picture = 0;
    int64_t afterMs = 0, byMs = 0;
    double middle() const { return (afterMs + byMs) / 2.0; }
    int64_t width() const { return byMs - afterMs; }
};

template <typename... Values>
std::string Printed(const char* format, Values... values)
{
    char text[320];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

} // namespace pace_detail

// `looks` from before the play's first picture comes to after its last.
inline PaceVerdict JudgePace(const std::vector<PictureLook>& looks, const Recording& recording)
{
    using pace_detail::Arrival;
    using pace_detail::Printed;
    PaceVerdict verdict;
    const auto fail = [&](const std::string& why) { verdict.failure += (verdict.failure.empty() ? "" : "; ") + why; };
    if (looks.empty()) {
        fail("no look was taken");
        return verdict;
    }
    const auto secondsIn = [&](int64_t ms) { return (ms - looks.front().begunMs) / 1000.0; };
    const double boundMs = std::min(recording.playMs() / 100.0, double(kMostOffScheduleMs));

    std::vector<PictureLook> numbered; // the looks that told their picture, each with its number
    std::vector<Arrival> arrivals;
    int latest = -1, previous = 0;
    std::size_t unread = 0;
    // The waiting box closes as the first picture comes, over whatever the
    // play before left on screen: the looks count from the first that shows
    // another picture than the first look did.
    std::size_t leftOut = 0;
    while (leftOut < looks.size() && looks[leftOut].picture == looks.front().picture) ++leftOut;
    // When the last look that still showed an earlier picture began.
    int64_t lastReadBegunMs = looks[leftOut - 1].begunMs;
    for (std::size_t at = leftOut; at < looks.size(); ++at) {
        const PictureLook& look = looks[at];
        if (look.picture < 0) {
            ++unread;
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
        if (number < latest) {
            fail(Printed("picture %d showed after picture %d, %.2f s into the play", number, latest,
                         secondsIn(look.begunMs)));
            return verdict;
        }
        if (number > latest) arrivals.push_back({number, lastReadBegunMs, look.doneMs});
        numbered.push_back({look.begunMs, look.doneMs, number});
        latest = std::max(latest, number);
        lastReadBegunMs = look.begunMs;
    }
    if (arrivals.empty()) {
        fail("no look told a picture of the play");
        return verdict;
    }
    if (arrivals.back().picture == recording.pictures - 1) verdict.lastPictureByMs = arrivals.back().byMs;
    // The first picture seen of the next file (its first, unless no look
    // caught that one), whose coming the hold at the change explains.
    int firstSeenOfNextFile = -1;
    if (recording.fileChangeAfter > 0) {
        // The hold between the last picture seen of the first file and the
        // first of the next, beyond the pictures' own time; the next file's
        // comings are then taken back by it, so that the pace and the
        // schedule are judged across the change.
        const auto next = std::find_if(arrivals.begin(), arrivals.end(),
                                       [&](const Arrival& a) { return a.picture >= recording.fileChangeAfter; });
        if (next == arrivals.begin() || next == arrivals.end()) {
            fail(Printed("no look saw the change of file after picture %d", recording.fileChangeAfter));
            return verdict;
        }
        // The area stands empty between the files, which no look reads as a
        // picture: the next file's first picture is known to have come by its
        // look's return, and the last one of the first file to have come
        // after the look before it began, so the hold is bounded above.
        firstSeenOfNextFile = next->picture;
        const Arrival& before = *(next - 1);
        const double heldMs =
            double(next->byMs - before.afterMs) - double(next->picture - before.picture) * recording.frameMs;
        verdict.changeHoldMs = std::max<int64_t>(0, std::llround(heldMs));
        if (heldMs > recording.mostChangeMs)
            fail(Printed("the change of file held the pictures %.0f ms, %.2f s into the play (%lld ms allowed)", heldMs,
                         secondsIn(next->afterMs), static_cast<long long>(recording.mostChangeMs)));
        const auto back = [&](int64_t ms) { return ms - verdict.changeHoldMs; };
        for (Arrival& a : arrivals)
            if (a.picture >= recording.fileChangeAfter) a.afterMs = back(a.afterMs), a.byMs = back(a.byMs);
        for (PictureLook& look : numbered)
            if (look.picture >= recording.fileChangeAfter)
                look.begunMs = back(look.begunMs), look.doneMs = back(look.doneMs);
    }

    // The change's first picture is judged by the hold above.
    const auto knownLoosely = [&](const Arrival& a) { return a.width() > boundMs && a.picture != firstSeenOfNextFile; };
    // Pictures of the play's start known loosely are left out of the pace
    // and the schedule, which the pictures after them judge.
    const int64_t startEndsMs = looks.front().begunMs + std::llround(recording.playMs() * kMostStartUnjudged);
    std::size_t judgedFrom = 0;
    int64_t loosestLeftOutMs = 0;
    for (std::size_t at = 0; at < arrivals.size() && arrivals[at].byMs <= startEndsMs; ++at)
        if (knownLoosely(arrivals[at])) {
            judgedFrom = at + 1;
            loosestLeftOutMs = std::max(loosestLeftOutMs, arrivals[at].width());
        }
    const std::vector<Arrival> judged(arrivals.begin() + judgedFrom, arrivals.end());
    if (judged.empty()) {
        verdict.inconclusive = Printed("inconclusive: no picture's coming was known within %.0f ms", boundMs);
        return verdict;
    }

    // The least-squares line of the pictures' own time against when they came.
    const auto ownMs = [&](const Arrival& a) { return double(a.picture) * recording.frameMs; };
    double meanT = 0, meanS = 0;
    for (const Arrival& a : judged) {
        meanT += a.middle() / judged.size();
        meanS += ownMs(a) / judged.size();
    }
    double covariance = 0, variance = 0;
    for (const Arrival& a : judged) {
        covariance += (a.middle() - meanT) * (ownMs(a) - meanS);
        variance += (a.middle() - meanT) * (a.middle() - meanT);
    }
    const double pace = variance > 0 ? covariance / variance : 0;
    // The recording's schedule laid through the moments (its median), and
    // the picture that came furthest from its time on it.
    std::vector<double> offsets;
    for (const Arrival& a : judged) offsets.push_back(a.middle() - ownMs(a));
    std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
    const double scheduleMs = offsets[offsets.size() / 2];
    // A look that showed a picture tells that it had come by the look's end,
    // and that the next had not come when the look began, however long it
    // took: every look is weighed, those of a start left unjudged too.
    double worstMs = 0;
    int worst = 0;
    const char* worstWay = "off";
    int64_t worstAtMs = 0;
    const auto weigh = [&](int picture, double offMs, const char* way, int64_t atMs) {
        if (offMs <= worstMs) return;
        worstMs = offMs, worst = picture, worstWay = way, worstAtMs = atMs;
    };
    const auto dueMs = [&](int picture) { return scheduleMs + double(picture) * recording.frameMs; };
    for (const PictureLook& look : numbered) {
        weigh(look.picture, dueMs(look.picture) - look.doneMs, "early", look.doneMs);
        // The next file's first picture is as late as the change held it,
        // which is judged apart.
        const bool beforeChange = recording.fileChangeAfter > 0 && look.picture + 1 == recording.fileChangeAfter;
        if (look.picture + 1 < recording.pictures && !beforeChange)
            weigh(look.picture + 1, look.begunMs - dueMs(look.picture + 1), "late", look.begunMs);
    }
    const Arrival* widest = &judged.front();
    for (const Arrival& a : judged)
        if (a.width() > widest->width() && a.picture != firstSeenOfNextFile) widest = &a;

    verdict.figures = Printed("%zu pictures seen in %zu looks (%zu unread, %zu before the first); ", arrivals.size(),
                              looks.size(), unread, leftOut) +
                      (judgedFrom > 0 ? Printed("judged from picture %d, %.2f s into the play, after looks that knew "
                                                "a picture's coming only within %lld ms; ",
                                                judged.front().picture, secondsIn(judged.front().afterMs),
                                                static_cast<long long>(loosestLeftOutMs))
                                      : std::string()) +
                      Printed("each one's coming known within %lld ms at most (picture %d); ",
                              static_cast<long long>(widest->width()), widest->picture) +
                      Printed("%.4f times the recording's pace by least squares; ", pace) +
                      Printed("furthest from its time on the schedule picture %d, %.0f ms %s (%.0f allowed)", worst,
                              worstMs, worstWay, boundMs) +
                      (recording.fileChangeAfter > 0 ? Printed("; the change of file held the pictures %lld ms",
                                                               static_cast<long long>(verdict.changeHoldMs))
                                                     : std::string());
    if (latest != recording.pictures - 1)
        fail(Printed("the pictures seen ended at number %d, not at the recording's last, %d", latest,
                     recording.pictures - 1));
    if (knownLoosely(*widest))
        verdict.inconclusive = Printed(
            "inconclusive: picture %d's coming was known only within %lld ms, %.2f s into the play: more than a "
            "picture may be off its time (%.0f ms)",
            widest->picture, static_cast<long long>(widest->width()), secondsIn(widest->afterMs), boundMs);
    if (std::fabs(pace - 1) > 0.02) fail(Printed("the pictures played at %.4f times their pace (2 %% allowed)", pace));
    if (worstMs > boundMs)
        fail(Printed(
            "picture %d came at least %.0f ms %s on the recording's schedule, %.2f s into the play (%.0f ms "
            "allowed: 1 %% of the play, at most %lld ms)",
            worst, worstMs, worstWay, secondsIn(worstAtMs), boundMs, static_cast<long long>(kMostOffScheduleMs)));
    return verdict;
}

} // namespace program_test
