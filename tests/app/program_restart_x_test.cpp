// The program started again by the person who has just closed it, while
// the closed copy is still on its way out: the real OstrelS on a private
// Xvfb against the demo service, both copies on the same data folder. The
// test holds the closed copy in its exit (stopped as its window goes) until
// the new copy is seen waiting for its end, through a pidfd of it, and then
// lets it go on: it ends, and the new copy must come up rather than be
// refused as a second copy. (A copy started beside one that runs is still
// refused: program_x_test.cpp.) Prints a "restart | ..." line with what it
// measured.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "program_exit.h"
#include "support/demo_service.h"
#include "support/held_peer.h"
#include "support/process_looks.h"
#include "support/sanitized_build.h"
#include "support/skipped_checks.h"

namespace {

using namespace program_test;

// How long the test waits for an exit's steps.
constexpr int kExitBoundMs = 20000;
// A closed copy may end before the test could stop it, on a machine that
// left the test no time between its window going and its end; then the
// test tries again with a new first copy, this many times in all.
constexpr int kTries = 3;
constexpr char kSignedIn[] = "bValue:1 LoginMsg:";
// How long a copy that starts waits for one on its way out before it counts
// the copies that run (app/main.cpp): a closed copy that ends later than this
// after the new one's start may leave it to count the closed one still.
constexpr int64_t kEndingCopyWaitMs = 5000;

// What the test saw of a copy started while the closed one was held.
struct HeldRestart {
    bool stopped = false;      // the closed copy was stopped before it ended
    std::string nameAtStop;    // the closed copy's kernel name then
    bool waited = false;       // the new copy held a pidfd of the closed one
    bool refused = false;      // the new copy's refusal came up while the closed one was held
    int64_t startedAtMs = -1;  // when the new copy started
    int64_t waitSeenMs = -1;   // from the new copy's start
    int64_t releasedAtMs = -1; // when the closed copy was let go on
};

class ProgramRestart : public ProgramExits {
protected:
    // The copy's refusal of a second copy is up.
    bool refused(const ProgramCopy& copy) const
    {
        return !windows("--pid " + copy.pid() + " --name '^Warning$'").empty();
    }
    // The program's main window is up among the windows `search` finds: into `main`.
    bool mainWindowUp(const std::string& search, WindowBox& main) const
    {
        for (const WindowBox& box : windows(search))
            if (box.width == 1024 && box.height == 672) {
                main = box;
                return true;
            }
        return false;
    }
    // Starts a first copy on the demo service and waits until its window is
    // up and it signed itself in.
    void startSignedIn(std::unique_ptr<ProgramCopy>& first, WindowBox& main, int attempt)
    {
        const std::size_t signedInBefore = logged(kSignedIn);
        const std::string tag = "first_" + std::to_string(attempt);
        if (!service_) {
            ASSERT_NO_FATAL_FAILURE(
                startOnDemo(service_, first, tag,
                            "--cameras 1 --picture-size 512 --clip-seconds 2 " + testing_support::kServiceLifetime));
            main = main_;
        } else {
            first = start(tag);
            ASSERT_TRUE(waitForWindow("--pid " + first->pid(), main, 1024, 672)) << first->output();
        }
        ASSERT_TRUE(WaitUntil([&] { return logged(kSignedIn) > signedInBefore; }, kStartBoundMs))
            << "the first copy did not sign itself in\n"
            << LastLines(dailyLog(), 25);
    }
    // Stops the closed copy `first`, whose window has just gone, starts the
    // program again as `again` and waits until the new copy holds a pidfd
    // of the closed one, is refused, or ends; then lets the closed copy go on.
    HeldRestart holdAndStartAgain(const ProgramCopy& first, std::unique_ptr<ProgramCopy>& again)
    {
        HeldRestart seen;
        const int pid = std::atoi(first.pid().c_str());
        testing_support::HeldPeer held("the closed copy", pid);
        if (!held.held()) return seen;
        // A copy that had ended already takes the stop as nothing.
        WaitUntil(
            [&] {
                const char state = testing_support::ProcessState(pid);
                return state == 'T' || state == 'Z' || state == '?';
            },
            kExitBoundMs, 1);
        seen.stopped = testing_support::ProcessState(pid) == 'T';
        if (!seen.stopped) return seen;
        seen.nameAtStop = testing_support::KernelName(pid);
        seen.startedAtMs = platform::MonotonicMs();
        again = start("again");
        const int againPid = std::atoi(again->pid().c_str());
        WaitUntil(
            [&] {
                seen.waited = testing_support::HoldsPidfdOf(againPid, pid);
                seen.refused = !seen.waited && refused(*again);
                return seen.waited || seen.refused || again->ended();
            },
            kStartBoundMs);
        if (seen.waited) seen.waitSeenMs = platform::MonotonicMs() - seen.startedAtMs;
        held.release();
        seen.releasedAtMs = platform::MonotonicMs();
        return seen;
    }

    std::unique_ptr<testing_support::DemoService> service_;
};

TEST_F(ProgramRestart, StartsAgainWhileTheClosedCopyEnds)
{
    std::unique_ptr<ProgramCopy> first, again;
    HeldRestart restart;
    ExitSeen firstExit;
    for (int attempt = 1; attempt <= kTries && !restart.stopped; ++attempt) {
        WindowBox main;
        ASSERT_NO_FATAL_FAILURE(startSignedIn(first, main, attempt));
        ASSERT_TRUE(closeAndWatch(*first, "--pid " + first->pid(), main, firstExit, kExitBoundMs, [&] {
            restart = holdAndStartAgain(*first, again);
        })) << first->output();
        ASSERT_TRUE(firstExit.went) << "the first copy's window stayed\n" << LastLines(firstExit.log, 25);
        ASSERT_TRUE(firstExit.end.ended) << "the first copy did not end\n"
                                         << ThreadStates(first->pid()) << LastLines(firstExit.log, 25);
        if (!restart.stopped)
            std::printf(
                "restart | try %d | the first copy ended %.2f s after its window went, before the test "
                "could stop it\n",
                attempt, double(firstExit.end.tookMs) / 1000);
    }
    ASSERT_TRUE(restart.stopped) << "the first copy ended each of " << kTries << " times before the test could stop it";
    // Seen after the end, so a little late.
    const int64_t firstEndedAtMs = platform::MonotonicMs();
    EXPECT_EQ(first->status(), 0) << first->output();
    ASSERT_TRUE(again) << "the second copy was not started";

    const std::string againMine = "--pid " + again->pid();
    WindowBox againMain;
    bool refusedLater = false;
    const bool came = restart.waited &&
                      WaitUntil(
                          [&] {
                              refusedLater = refused(*again);
                              return refusedLater || again->ended() || mainWindowUp(againMine, againMain);
                          },
                          kStartBoundMs, 50) &&
                      !refusedLater && !again->ended();
    const std::string waiting =
        restart.waited ? "was seen waiting for it " + std::to_string(restart.waitSeenMs) + " ms after its start"
                       : "was never seen waiting for it";
    const int64_t endedAfterGoingOnMs = firstEndedAtMs - restart.releasedAtMs;
    const int64_t endedAfterSecondMs = firstEndedAtMs - restart.startedAtMs;
    std::printf(
        "restart | the first copy was named \"%s\" as it was stopped | the second %s | the first ended within "
        "%lld ms of going on, %lld ms after the second's start | the second %s\n",
        restart.nameAtStop.c_str(), waiting.c_str(), static_cast<long long>(endedAfterGoingOnMs),
        static_cast<long long>(endedAfterSecondMs), came ? "came up" : "did not come up");
    const std::string refusal = "the copy started while the first one ended was refused as a second copy";
    if (restart.refused)
        FAIL() << refusal << " (its refusal came up while the first copy was stopped, named \"" << restart.nameAtStop
               << "\" as its window went)";
    if (refusedLater) {
        const std::string seen = refusal + " (its refusal was seen once the first copy, let go on, had ended, within " +
                                 std::to_string(endedAfterSecondMs) + " ms of the second copy's start)";
        // The instrumented program of a sanitizer's build checks its memory
        // on its way out, seconds on a busy machine.
        if (testing_support::kSanitizedBuild && endedAfterSecondMs > kEndingCopyWaitMs) {
            testing_support::SkippedChecks skipped;
            skipped.Skip("the start while a copy ends", "in a sanitizer's build, " + seen);
            return;
        }
        FAIL() << seen;
    }
    ASSERT_TRUE(restart.waited) << "the copy started while the first one ended neither waited for its end nor was "
                                   "refused\n"
                                << LastLines(WithoutQtTrace(again->output()), 25);
    ASSERT_TRUE(came) << "the copy started while the first one ended did not come up\n"
                      << LastLines(WithoutQtTrace(again->output()), 25);
    EXPECT_TRUE(shootWhenDrawn("program_restarted_copy", againMain));

    ExitSeen againExit;
    ASSERT_TRUE(closeAndWatch(*again, againMine, againMain, againExit, kExitBoundMs)) << again->output();
    ASSERT_TRUE(againExit.went) << "the second copy's window stayed\n" << LastLines(againExit.log, 25);
    ASSERT_TRUE(againExit.end.ended) << "the second copy did not end\n"
                                     << ThreadStates(again->pid()) << LastLines(againExit.log, 25);
    EXPECT_EQ(again->status(), 0) << again->output();
}

} // namespace
