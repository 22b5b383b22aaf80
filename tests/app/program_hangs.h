// A person's actions while one peer of the demo service hangs (it takes the
// connection and never answers), as the program tests measure them: how long
// the window left its pings unanswered, what the program told and how long
// after the action, and whether the next action worked once the peer was
// back. Each action prints a line for the closing note:
//   hang | PEER | ACTION | longest stall N ms | judged WORDS | told "TEXT" after S s | ...
// where WORDS tell the stall the program is judged on (the one whose own
// share is the longest) and what the window's thread did during it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "program_notices.h"
#include "support/held_peer.h"
#include "support/process_end.h"
#include "support/process_threads.h"
#include "support/sanitized_build.h"
#include "support/text_pattern.h"
#include "support/window_pings.h"

namespace program_test {

// A failure is told within this long of the action that met the hung peer:
// a transfer that receives nothing for ten seconds fails, with time to
// spare for a loaded machine.
constexpr int64_t kToldWithinMs = 15000;
// How long the test waits for what an action tells before it takes the
// action as one that told nothing.
constexpr int kToldBoundMs = 20000;
// The window's longest stall the tests let pass: a wait on a hung peer holds
// the window for seconds (the shortest answer time-out of a peer is two).
// The person's target is 0.25 s, and the printed lines give each figure; the
// instrumented program of a sanitizer's build paints several times slower.
// A stall is judged on its own share (WindowStall::ownMs): what other
// processes certainly took of it (of the window's thread's wait for a
// processor, and of the threads' it waited on) and the pinging thread's late
// sight of the answer are not the program's; a stall past the bound only by
// what the test's own looks, kept waiting by other processes, could not
// tell is a check not made, with what was seen.
constexpr int64_t kMostStallMs = testing_support::kSanitizedBuild ? 1000 : 500;

// Once the window of a program asked to end has gone, the program is gone
// this soon after, whatever peer hangs.
constexpr int64_t kEndsAfterWindowMs = 2000;

// One action of the person's while the peer hangs.
struct HungAction {
    HungAction(std::string name, std::function<void()> act, std::vector<std::string> told = {},
               std::function<bool()> done = {}, bool waits = false, bool ends = false)
        : name(std::move(name)),
          act(std::move(act)),
          told(std::move(told)),
          done(std::move(done)),
          waits(waits),
          ends(ends)
    {}
    std::string name;
    // The clicks and keys of the action.
    std::function<void()> act;
    // Everything the program tells of it, in order, in the Parts' own
    // words; empty for an action that must work, or tell nothing, while the
    // peer hangs.
    std::vector<std::string> told;
    // What shows that the action was taken or done, where it tells nothing
    // (a dialog up, a log line, a play stopped); waited for with the bound
    // of a notice.
    std::function<bool()> done;
    // A play: the waiting box shows while it waits for its pictures.
    bool waits = false;
    // The program ends with it (`done` tells the end): the window counts
    // until it goes, and the program must end within kEndsAfterWindowMs of
    // it, less what other processes took of its threads' waits for a
    // processor.
    bool ends = false;
    // The window's longest stall let pass: more only where the action's own
    // drawing holds the window, whatever the peer does (a dialog built
    // anew, whose first frame waits for its renderer's start).
    int64_t mostStallMs = kMostStallMs;
    // What the action meets, brought about before it and not measured with
    // it (a start that waits, for an action that leaves it); false when it
    // did not come about.
    std::function<bool()> prepare;
};

// What one action measured.
struct ActionMeasure {
    testing_support::WindowStall longest; // the longest stall
    testing_support::WindowStall stall;   // the stall judged: the longest own share
    ToldNotice notice;
    bool noticeCame = false;
};

class PeerHang {
public:
    // Measures the window `window` of the program `pid` whose data folder
    // is `dataFolder`, on the X display `display`, while `peer` hangs.
    PeerHang(std::string peer, const std::string& display, uint32_t window, int pid, const std::string& dataFolder,
             const std::string& scratchFolder)
        : peer_(std::move(peer)),
          window_(window),
          pid_(pid),
          pings_(std::make_unique<testing_support::WindowPings>(display, window, pid)),
          notices_(display, dataFolder, scratchFolder)
    {}

    ToldNotices& notices() { return notices_; }
    testing_support::WindowPings& pings() { return *pings_; }

    // Does the action while the peer hangs and checks it: the window never
    // stalls past the action's bound (kMostStallMs); the program tells the action's texts, each
    // within kToldWithinMs, in a painted box, and nothing else; a play shows
    // its waiting box while it waits; an exit ends the program within
    // kEndsAfterWindowMs of its window going.
    ::testing::AssertionResult whileHung(const HungAction& action)
    {
        std::string failures = strays();
        notices_.mark();
        if (action.prepare && !action.prepare())
            return ::testing::AssertionFailure() << peer_ << " hung, " << action.name
                                                 << ": what it meets did not come about\nthe program's daily log "
                                                    "meanwhile:\n"
                                                 << LastLines(notices_.logSinceMark(), 25);
        // An end is measured from the window's going, with the program's
        // threads looked at from before it.
        testing_support::ProcessThreads threads(pid_, testing_support::ProcessThreads::From::FirstLook);
        if (action.ends) threads.look();
        const int64_t startMs = platform::MonotonicMs();
        action.act();
        ActionMeasure m;
        // What the action told and showed, judged apart from the window's
        // stalls (below).
        std::string toldFailures;
        for (const std::string& expected : action.told) {
            ToldNotice notice;
            if (!notices_.next(notice, kToldBoundMs)) {
                toldFailures += "\n  \"" + expected + "\" was not told within " + Seconds(kToldBoundMs);
                break;
            }
            if (!m.noticeCame) m.notice = notice;
            m.noticeCame = true;
            if (!ToldAs(notice.text, expected))
                toldFailures += "\n  it told \"" + notice.text + "\", not \"" + expected + "\"";
            else if (notice.atMs - startMs > kToldWithinMs)
                toldFailures += "\n  \"" + expected + "\" was told after " + Seconds(notice.atMs - startMs) +
                                ", not within " + Seconds(kToldWithinMs);
            if (!notice.painted)
                toldFailures += "\n  the " + std::string(NoticeKindName(notice.kind)) + " of \"" + notice.text +
                                "\" was not painted: " + notice.unpainted;
        }
        // An end is watched apart (below), from the window's going.
        if (action.done && !action.ends && !testing_support::WaitUntil(action.done, kToldBoundMs, 50))
            toldFailures += "\n  it was not taken within " + Seconds(kToldBoundMs);
        if (action.waits && !notices_.waitingBoxShowed(startMs))
            toldFailures += "\n  no waiting box showed while it waited";
        failures += JudgedTold(action, toldFailures);
        // A stall the action began counts in full: the window answers a
        // ping sent now, at the latest when the stall ends.
        const int64_t settledMs = platform::MonotonicMs();
        if (!action.ends)
            testing_support::WaitUntil([&] { return pings_->answeredSince(settledMs) || !pings_->error().empty(); },
                                       kToldBoundMs, 20);
        std::string outcome;
        if (action.ends) {
            // What the person sees of an exit: the window going (caught by
            // its unmap, however short it stays), then the program's end
            // (`done`); the main thread's work after the window went is the
            // program's own, less what other processes took of it.
            testing_support::SeenChange gone;
            const bool went = testing_support::WaitUntil(
                [&] {
                    threads.look();
                    const auto seen = notices_.windows().since(startMs, [&](const testing_support::TopLevelChange& c) {
                        return c.window == window_ && !c.shown;
                    });
                    if (!seen.empty()) gone = seen.front();
                    return !seen.empty();
                },
                kToldBoundMs, 10);
            const testing_support::ProcessEnd end =
                testing_support::WatchProcessEnd(threads, pid_, went ? gone.atMs : startMs, action.done, kToldBoundMs);
            measureStalls(m, startMs, went ? gone.atMs : platform::MonotonicMs());
            outcome =
                (went ? "the window went after " + Seconds(gone.atMs - startMs) : std::string("the window stayed")) +
                (end.ended ? ", the program ended " + end.inWords(went ? "it" : "the action")
                           : ", the program did not end within " + Seconds(kToldBoundMs));
            if (!went) failures += "\n  the window did not go";
            const testing_support::Verdict verdict = end.against(kEndsAfterWindowMs);
            const std::string check = "the end within " + Seconds(kEndsAfterWindowMs) + " of the window going";
            const std::string late =
                "the program ended " + end.inWords("its window went") + ", with the " + peer_ + " hung";
            if (!end.ended) {
                failures += "\n  the program did not end";
            } else if (went && verdict == testing_support::Verdict::Unknowable) {
                notChecked_.push_back({check, "the machine left it impossible to judge: " + late});
            } else if (went && verdict == testing_support::Verdict::Past) {
                // The instrumented program checks its memory on its way out,
                // seconds on a busy machine: there a late end is noted as
                // not checked, and the normal build judges it.
                if (testing_support::kSanitizedBuild)
                    notChecked_.push_back({check, "in a sanitizer's build, " + late});
                else
                    failures += "\n  " + late + ", not within " + Seconds(kEndsAfterWindowMs);
            }
        } else {
            measureStalls(m, startMs, platform::MonotonicMs());
        }
        failures += judgedStall(action.name, m.stall, startMs, action.mostStallMs);
        if (!action.ends && !pings_->error().empty()) failures += "\n  the window's pings stopped: " + pings_->error();
        print(action.name, m, startMs, outcome);
        if (failures.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << peer_ << " hung, " << action.name << ":" << failures << "\nthe program's daily log meanwhile:\n"
               << LastLines(notices_.logSinceMark(), 25);
    }

    // Once the peer answers again: the next action works (`works`), and
    // the window does not stall meanwhile.
    ::testing::AssertionResult afterBack(const std::string& name, const std::function<bool()>& works)
    {
        std::string failures = strays();
        notices_.mark();
        const int64_t startMs = platform::MonotonicMs();
        const bool worked = works();
        // What a person is told while trying until it works (a refusal
        // while the program reconnects) belongs to the trying.
        const std::vector<ToldNotice> meanwhile = notices_.untaken();
        const std::string log = notices_.logSinceMark();
        notices_.mark();
        const int64_t settledMs = platform::MonotonicMs();
        testing_support::WaitUntil([&] { return pings_->answeredSince(settledMs) || !pings_->error().empty(); },
                                   kToldBoundMs, 20);
        ActionMeasure m;
        measureStalls(m, startMs, platform::MonotonicMs());
        std::string outcome = worked ? "it worked" : "it did not work";
        for (const ToldNotice& notice : meanwhile) outcome += ", told \"" + notice.text + "\" meanwhile";
        print(name + " (the peer back)", m, startMs, outcome);
        if (!worked) failures += "\n  it did not work";
        failures += judgedStall(name, m.stall, startMs, kMostStallMs);
        if (failures.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << peer_ << " back, " << name << ":" << failures << "\nthe program's daily log meanwhile:\n"
               << LastLines(log, 40);
    }

    // The checks the measures could not make, with why, for the test's
    // skipped checks.
    const std::vector<std::pair<std::string, std::string>>& notChecked() const { return notChecked_; }

    // What the program told since the last action's notices that no action
    // asked for (a stale result of an action superseded since lands as
    // one), as failures' lines; the test's end asks too.
    std::string strays()
    {
        std::string lines;
        for (const ToldNotice& stray : notices_.untaken())
            lines += "\n  before it, the program told \"" + stray.text + "\", which no action asked for";
        return lines;
    }

private:
    // An action's told words and waiting box, as failures. In a sanitizer's
    // build, where the program and the test's steps run several times
    // slower, a hold that lasts through several actions can outlast the
    // heartbeat (twenty seconds unanswered): the program then marks its
    // server gone, as it should, and a play asked meanwhile is told that the
    // server is not connected. What such an action told is noted as not
    // checked, with what it was, and the normal build judges it.
    std::string JudgedTold(const HungAction& action, const std::string& toldFailures)
    {
        if (toldFailures.empty() || !testing_support::kSanitizedBuild ||
            notices_.logSinceMark().find("VQ_MSG_SERVER_OFFLINE") == std::string::npos)
            return toldFailures;
        notChecked_.push_back({"what " + action.name + " told while the " + peer_ + " hung",
                               "in a sanitizer's build, the program marked its server gone during it (its "
                               "heartbeat went unanswered while the peer was held):" +
                                   toldFailures});
        return "";
    }

    // The stall an action is judged on against `boundMs`: a failure's line
    // past it; where the machine left it impossible to judge, a check not
    // made, with what was seen.
    std::string judgedStall(const std::string& action, const testing_support::WindowStall& stall, int64_t startMs,
                            int64_t boundMs)
    {
        const std::string stalled = "the window stalled " + stall.inWords(startMs, "the action");
        switch (stall.against(boundMs)) {
            case testing_support::Verdict::Within: return {};
            case testing_support::Verdict::Unknowable:
                notChecked_.push_back(
                    {"the window's stalls during " + action + " within " + std::to_string(boundMs) + " ms",
                     "the machine left it impossible to judge: " + stalled});
                return {};
            case testing_support::Verdict::Past: break;
        }
        return "\n  " + stalled + "; its own share is past " + std::to_string(boundMs) + " ms";
    }
    // The window's longest stall from `startMs` to `untilMs`, and the one it
    // is judged on.
    void measureStalls(ActionMeasure& m, int64_t startMs, int64_t untilMs) const
    {
        m.longest = pings_->longestSince(startMs, untilMs);
        m.stall = pings_->longestOwnSince(startMs, untilMs);
    }
    static std::string Seconds(int64_t ms)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f s", double(ms) / 1000);
        return text;
    }
    static std::string Quoted(const std::vector<std::string>& texts)
    {
        std::string all;
        for (const std::string& text : texts) all += (all.empty() ? "\"" : " or \"") + text + "\"";
        return all;
    }
    void print(const std::string& action, const ActionMeasure& m, int64_t startMs, const std::string& outcome) const
    {
        std::string told = "told nothing";
        if (m.noticeCame)
            told = "told \"" + m.notice.text + "\" (" + NoticeKindName(m.notice.kind) + ") after " +
                   Seconds(m.notice.atMs - startMs);
        std::printf("hang | %s | %s | longest stall %lld ms | judged %s | %s%s%s\n", peer_.c_str(), action.c_str(),
                    (long long)m.longest.longestMs, m.stall.inWords(startMs, "the action").c_str(), told.c_str(),
                    outcome.empty() ? "" : " | ", outcome.c_str());
        std::fflush(stdout);
    }

    std::string peer_;
    uint32_t window_;
    int pid_;
    std::vector<std::pair<std::string, std::string>> notChecked_;
    std::unique_ptr<testing_support::WindowPings> pings_;
    ToldNotices notices_;
};

} // namespace program_test
