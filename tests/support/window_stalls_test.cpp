// The accounting of a window's stalls from what the pinging thread recorded
// (records made up for each case), and the looks at a thread from outside
// (a child process of the test's own, put in known states), alone and
// through to the process's end.
#include <gtest/gtest.h>

#include <signal.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "support/child_process.h"
#include "support/process_end.h"
#include "support/process_threads.h"
#include "support/thread_looks.h"
#include "support/wait_until.h"
#include "support/window_stalls.h"

namespace {

using testing_support::PingRecords;
using testing_support::StallAmong;
using testing_support::StallChoice;
using testing_support::ThreadLook;
using testing_support::WindowStall;

constexpr int64_t kMs = 1000000;

// Records made up in the order the pinging thread makes them.
class Made {
public:
    // A ping sent at `sentMs` (answered at `answeredMs`, -1 never, seen
    // `lateMs` late), with the looks of its sending and its answer.
    Made& ping(int64_t sentMs, int64_t answeredMs, int64_t lateMs = 0)
    {
        records_.pings.push_back({sentMs, answeredMs, lateMs * kMs});
        return *this;
    }
    // A look at `ms`: the window's thread's times so far on and waiting for
    // a processor, the pinging thread's wait so far, and where the window's
    // thread was (none when empty). Times of -1 could not be read.
    Made& look(int64_t ms, int64_t ranMs, int64_t waitedMs, int64_t pingerWaitedMs = 0, const std::string& where = {})
    {
        ThreadLook look;
        look.beforeMs = look.afterMs = ms;
        look.window = {ranMs < 0 ? -1 : ranMs * kMs, waitedMs < 0 ? -1 : waitedMs * kMs};
        look.pinger = {0, pingerWaitedMs * kMs};
        if (!where.empty()) {
            auto& places = records_.places;
            look.where = int(std::find(places.begin(), places.end(), where) - places.begin());
            if (size_t(look.where) == places.size()) places.push_back(where);
        }
        records_.looks.push_back(look);
        return *this;
    }
    // Looks every 10 ms from `fromMs` to `toMs` that found the window's
    // thread at `where`, its times running on evenly from those given to
    // those given plus `ranMs` and `waitedMs`.
    Made& waiting(int64_t fromMs, int64_t toMs, const std::string& where, int64_t ran0, int64_t waited0, int64_t ranMs,
                  int64_t waitedMs)
    {
        for (int64_t ms = fromMs; ms <= toMs; ms += 10) {
            const int64_t part = toMs > fromMs ? (ms - fromMs) : 1;
            const int64_t whole = toMs > fromMs ? (toMs - fromMs) : 1;
            look(ms, ran0 + ranMs * part / whole, waited0 + waitedMs * part / whole, 0, where);
        }
        return *this;
    }
    // The last look read render thread `id`, which had waited `waitedMs`
    // for a processor so far (and run `ranMs` on one).
    Made& renderer(int id, int64_t waitedMs, int64_t ranMs = 0)
    {
        records_.looks.back().renderers.emplace_back(id, testing_support::ThreadTimes{ranMs * kMs, waitedMs * kMs});
        return *this;
    }
    // The last look read the X server's main thread, which had waited
    // `waitedMs` for a processor so far.
    Made& server(int64_t waitedMs)
    {
        records_.looks.back().server = {0, waitedMs * kMs};
        return *this;
    }
    // The last look read the program's X event reader, which had waited
    // `waitedMs` for a processor so far.
    Made& reader(int64_t waitedMs)
    {
        records_.looks.back().reader = {0, waitedMs * kMs};
        return *this;
    }
    PingRecords records() const { return records_; }

private:
    PingRecords records_;
};

const std::string kFutex = "asleep in futex_wait_queue";

// What a wait must come to.
struct Expected {
    int64_t longestMs, fromMs, ownMs, ranMs, waitedMs, pingerLateMs, rendererWaitedMs;
    std::vector<std::pair<std::string, int>> where;
    int64_t serverWaitedMs = 0;
    int64_t readerWaitedMs = 0;
};

struct StallCase {
    const char* what;
    int64_t sinceMs, untilMs; // the span asked about
    StallChoice choice;
    Expected expected;
    PingRecords made;
};

const StallCase kStallCases[] = {
    {"a wait its thread slept through counts in full",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 798, 5, 2, 0, 0, {{kFutex, 74}}},
     Made().ping(1000, 1800).look(1000, 0, 0).waiting(1060, 1790, kFutex, 0, 0, 4, 1).look(1800, 5, 2).records()},
    {"its thread's wait for a processor is the machine's",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 200, 200, 600, 0, 0, {{"running", 74}}},
     Made()
         .ping(1000, 1800)
         .look(1000, 100, 100)
         .waiting(1060, 1790, "running", 100, 100, 150, 590)
         .look(1800, 300, 700)
         .records()},
    {"the pinging thread's late sight of the answer counts where it is the longer, never added",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 500, 50, 100, 300, 0, {}},
     Made().ping(1000, 1800, 300).look(1000, 0, 0).look(1800, 50, 100).records()},
    {"a span that starts within the wait measures only its own part of it",
     1300,
     5000,
     StallChoice::LongestOwn,
     {500, 1300, 400, 10, 50, 100, 0, {}},
     Made()
         .ping(1000, 1800, 400)
         .look(1000, 0, 0)
         .look(1200, 0, 500) // before the span: not counted
         .look(1400, 10, 550)
         .look(1800, 20, 600)
         .records()},
    {"a wait still under way counts to the span's end, with no late sight",
     0,
     1500,
     StallChoice::LongestOwn,
     {500, 1000, 460, 0, 40, 0, 0, {{kFutex, 44}}},
     Made()
         .ping(1000, -1, 0)
         .look(1000, 0, 0)
         .waiting(1060, 1490, kFutex, 0, 0, 0, 40)
         .waiting(1510, 1600, "running", 0, 40, 0, 400)
         .records()},
    {"times that could not be read excuse nothing",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800, 0, 0, 0, 0, {}},
     Made().ping(1000, 1800).look(1000, -1, -1).look(1800, -1, -1).records()},
    {"the judged wait is the one with the longest own share, not the longest",
     0,
     5000,
     StallChoice::LongestOwn,
     {600, 3000, 600, 0, 0, 0, 0, {{kFutex, 54}}},
     Made()
         .ping(1000, 2000)
         .look(1000, 0, 0)
         .waiting(1060, 1990, "running", 0, 0, 0, 990)
         .look(2000, 0, 1000)
         .ping(3000, 3600)
         .look(3000, 0, 1000)
         .waiting(3060, 3590, kFutex, 0, 1000, 0, 0)
         .look(3600, 0, 1000)
         .records()},
    {"a render thread's wait for a processor is the machine's, added to the window thread's own",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 450, 100, 50, 0, 300, {}},
     Made().ping(1000, 1800).look(1000, 0, 0).renderer(7, 0).look(1800, 100, 50).renderer(7, 300).records()},
    {"the longest render thread's wait counts, no longer than the window's thread slept",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 500, 500, 100, 0, 600, {}},
     Made()
         .ping(1000, 1800)
         .look(1000, 0, 0)
         .renderer(7, 0)
         .renderer(8, 100)
         .look(1800, 500, 100)
         .renderer(7, 600)
         .renderer(8, 550)
         .renderer(9, 900) // started within the wait: read once, not measured
         .records()},
    {"a render thread's wait excuses nothing where the window thread's times were not read",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800, 0, 0, 0, 400, {}},
     Made().ping(1000, 1800).look(1000, -1, -1).renderer(7, 0).look(1800, -1, -1).renderer(7, 400).records()},
    {"the X server's wait for a processor is the machine's while the window's thread slept",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 100, 0, 0, 0, 0, {}, 700},
     Made().ping(1000, 1800).look(1000, 0, 0).server(0).look(1800, 0, 0).server(700).records()},
    {"the X server's and a render thread's waits may overlap: only the longer counts, no longer than the window's "
     "thread slept",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 500, 500, 100, 0, 300, {}, 700},
     Made()
         .ping(1000, 1800)
         .look(1000, 0, 0)
         .renderer(7, 0)
         .server(0)
         .look(1800, 500, 100)
         .renderer(7, 300)
         .server(700)
         .records()},
    {"the X event reader's wait is the machine's while the window's thread slept, idle, its ping unread",
     0,
     5000,
     StallChoice::LongestOwn,
     {1860, 1000, 60, 0, 2, 0, 0, {}, 6, 1798},
     Made().ping(1000, 2860).look(1000, 0, 0).server(0).reader(0).look(2860, 0, 2).server(6).reader(1798).records()},
    {"the X event reader counts no longer than the window's thread slept",
     0,
     5000,
     StallChoice::LongestOwn,
     {1000, 1000, 600, 600, 100, 0, 0, {}, 0, 900},
     Made().ping(1000, 2000).look(1000, 0, 0).reader(0).look(2000, 600, 100).reader(900).records()},
    {"the longest wait, whatever its own share",
     0,
     5000,
     StallChoice::Longest,
     {1000, 1000, 0, 0, 1000, 0, 0, {}},
     Made()
         .ping(1000, 2000)
         .look(1000, 0, 0)
         .look(2000, 0, 1000)
         .ping(3000, 3600)
         .look(3000, 0, 1000)
         .look(3600, 0, 1000)
         .records()},
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.what; }

class StallAccounting : public testing::TestWithParam<StallCase> {};

TEST_P(StallAccounting, ComesToTheMeasuredWaitAndItsOwnShare)
{
    const StallCase& c = GetParam();
    SCOPED_TRACE(c.what);
    const WindowStall stall = StallAmong(c.made, c.sinceMs, c.untilMs, c.choice);
    const Expected& e = c.expected;
    EXPECT_EQ(stall.longestMs, e.longestMs);
    EXPECT_EQ(stall.fromMs, e.fromMs);
    EXPECT_EQ(stall.ownMs(), e.ownMs);
    EXPECT_EQ(stall.ranMs, e.ranMs);
    EXPECT_EQ(stall.waitedMs, e.waitedMs);
    EXPECT_EQ(stall.pingerLateMs, e.pingerLateMs);
    EXPECT_EQ(stall.rendererWaitedMs, e.rendererWaitedMs);
    EXPECT_EQ(stall.where, e.where);
    EXPECT_EQ(stall.serverWaitedMs, e.serverWaitedMs);
    EXPECT_EQ(stall.readerWaitedMs, e.readerWaitedMs);
    EXPECT_LE(stall.ownMs(), stall.longestMs);
    EXPECT_GE(stall.ownMs(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StallAccounting, testing::ValuesIn(kStallCases),
                         [](const testing::TestParamInfo<StallCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST(StallAccountingSpan, CountsThePingsOfTheSpanAndTellsWhenNoneWasSent)
{
    const PingRecords records =
        Made().ping(1000, 1005).look(1000, 0, 0).look(1005, 0, 0).ping(1050, -1).look(1050, 0, 0).records();
    const WindowStall both = StallAmong(records, 0, 1100, StallChoice::Longest);
    EXPECT_EQ(both.pings, 2);
    EXPECT_EQ(both.answered, 1);
    EXPECT_EQ(both.longestMs, 50);
    const WindowStall none = StallAmong(records, 0, 900, StallChoice::LongestOwn);
    EXPECT_EQ(none.fromMs, -1);
    EXPECT_EQ(none.inWords(0, "the click"), "no ping was sent after the click");
}

// A window's thread asleep while a view's renderer works (its first
// frame): the renderer's run is told, and is the program's own.
TEST(StallAccountingSpan, TellsHowLongARenderThreadRanAndCountsItAsTheProgramsOwn)
{
    const PingRecords records = Made()
                                    .ping(1000, 1626)
                                    .look(1000, 0, 0)
                                    .renderer(7, 0, 0)
                                    .renderer(8, 0, 0)
                                    .look(1626, 17, 21)
                                    .renderer(7, 8, 540)
                                    .renderer(8, 2, 30)
                                    .records();
    const WindowStall stall = StallAmong(records, 0, 2000, StallChoice::LongestOwn);
    EXPECT_EQ(stall.rendererRanMs, 540);
    EXPECT_EQ(stall.rendererWaitedMs, 8);
    EXPECT_EQ(stall.ownMs(), 626 - 21 - 8);
}

TEST(StallAccountingWords, TellWhatWasSeenInPlainWords)
{
    WindowStall stall;
    stall.longestMs = 812;
    stall.fromMs = 1310;
    stall.measured = true;
    stall.ranMs = 120;
    stall.waitedMs = 72;
    stall.pingerWaitedMs = 2;
    stall.where = {{kFutex, 12}, {"running", 3}};
    stall.lastWhere = kFutex;
    EXPECT_EQ(stall.inWords(1000, "the action"),
              "812 ms (its own 740 ms), from 0.31 s after the action; its thread was on a processor 120 ms and "
              "waited 72 ms for one, the pinging thread waited 2 ms for one; its thread was asleep in "
              "futex_wait_queue 80%, running 20% of 15 looks, at the last asleep in futex_wait_queue");
    stall.renderersMeasured = true;
    stall.rendererWaitedMs = 30;
    stall.rendererRanMs = 12;
    stall.serverMeasured = true;
    stall.serverRanMs = 30;
    stall.serverWaitedMs = 5;
    stall.readerMeasured = true;
    stall.readerWaitedMs = 3;
    EXPECT_EQ(
        stall.inWords(1000, "the action"),
        "812 ms (its own 710 ms), from 0.31 s after the action; its thread was on a processor 120 ms and "
        "waited 72 ms for one, the pinging thread waited 2 ms for one, a render thread up to 30 ms (one ran up "
        "to 12 ms), the X server ran 30 ms and waited 5 ms, its X event reader waited 3 ms; its thread was asleep "
        "in futex_wait_queue 80%, "
        "running 20% of 15 "
        "looks, at the last asleep in futex_wait_queue");
    stall.renderersMeasured = false;
    stall.serverMeasured = false;
    stall.readerMeasured = false;
    stall.measured = false;
    stall.where.clear();
    EXPECT_EQ(stall.inWords(1000, "the action"),
              "812 ms (its own 812 ms), from 0.31 s after the action; its thread's times were not read within it, "
              "the pinging thread waited 2 ms for one; no look saw where its thread was");
}

TEST(ThreadLooks, WhereaboutsInPlainWords)
{
    const struct {
        char state;
        const char* wchan;
        const char* words;
    } cases[] = {
        {'S', "futex_wait_queue", "asleep in futex_wait_queue"},
        {'S', "0", "asleep"},
        {'R', "0", "running"},
        {'D', "io_schedule", "in an uninterruptible wait in io_schedule"},
        {'T', "do_signal_stop", "stopped"},
        {'Z', "0", "ended"},
        {'?', "", "gone"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testing_support::WhereaboutsInWords(c.state, c.wchan), c.words) << c.state << " " << c.wchan;
}

TEST(ThreadLooks, WhatAPollWaitsOn)
{
    const struct {
        const char* line;
        const char* words;
    } cases[] = {
        {"7 0x60200003e9b0 0x1 0x1c 0x0 0x0 0x0 0x7ffec6603770 0x7f9eea11a26f",
         " (a poll of 1 descriptor, with a time-out)"},
        {"7 0x60200003e9b0 0x1 0xffffffff 0x0 0x0 0x0 0x7ffe 0x7f9e", " (a poll of 1 descriptor, with no time-out)"},
        {"7 0x60200003e9b0 0x3 0xffffffffffffffff 0x0 0x0 0x0 0x7ffe 0x7f9e",
         " (a poll of 3 descriptors, with no time-out)"},
        {"271 0x7ffe 0x2 0x7ffe3000 0x0 0x8 0x0 0x7ffe 0x7f9e", " (a poll of 2 descriptors, with a time-out)"},
        {"271 0x7ffe 0x2 0x0 0x0 0x8 0x0 0x7ffe 0x7f9e", " (a poll of 2 descriptors, with no time-out)"},
        {"202 0x7f 0x80 0x2 0x0 0x0 0x0 0x7ffe 0x7f9e", ""}, // a futex
        {"running", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(testing_support::PollInWords(c.line), c.words) << c.line;
}

// A child's main thread asleep, then stopped, then gone, as the looks see it.
TEST(ThreadLooks, SeeAChildAsleepStoppedAndGone)
{
    std::string task;
    {
        testing_support::ChildProcess child("sleep 60");
        ASSERT_GT(child.Pid(), 0);
        task = testing_support::ThreadTask(child.Pid(), child.Pid());
        std::string where;
        EXPECT_TRUE(testing_support::WaitUntil([&] {
            where = testing_support::ThreadWhereabouts(task);
            // A kernel that hides wait channels shows none.
            return where == "asleep" ||
                   (where.rfind("asleep in ", 0) == 0 && where.find("sleep", 10) != std::string::npos);
        })) << "the sleeping child was seen "
            << where;
        const testing_support::ThreadTimes times = testing_support::ReadThreadTimes(task);
        EXPECT_TRUE(times.read());
        ASSERT_EQ(::kill(child.Pid(), SIGSTOP), 0);
        EXPECT_TRUE(testing_support::WaitUntil([&] {
            where = testing_support::ThreadWhereabouts(task);
            return where == "stopped";
        })) << "the stopped child was seen "
            << where;
    }
    EXPECT_EQ(testing_support::ThreadWhereabouts(task), "gone");
    EXPECT_FALSE(testing_support::ReadThreadTimes(task).read());
}

TEST(ThreadLooks, CountPlacesMostFrequentFirst)
{
    testing_support::PlaceCounts counts;
    for (const std::string& place :
         {std::string("running"), kFutex, kFutex, std::string("stopped"), std::string("running"), kFutex})
        testing_support::CountPlace(counts, place);
    const testing_support::PlaceCounts expected = {{kFutex, 3}, {"running", 2}, {"stopped", 1}};
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(testing_support::PlacesInWords(counts, kFutex),
              "asleep in futex_wait_queue 50%, running 33%, stopped 17% of 6 looks, at the last asleep in "
              "futex_wait_queue");
    EXPECT_EQ(testing_support::PlacesInWords({}, ""), "no look saw where it was");
}

TEST(ProcessEndWatch, TakesItsThreadsWaitsForAProcessorAsTheMachines)
{
    const struct {
        const char* what;
        int64_t tookMs, mainRanMs, mainWaitedMs, othersWaitedMs, ownMs;
    } cases[] = {
        {"the main thread's wait counts in full", 2081, 300, 181, 0, 1900},
        {"another thread's wait counts while the main thread slept", 2081, 300, 181, 600, 1300},
        {"but no longer than it slept", 1000, 700, 100, 900, 700},
        {"never more than the time taken", 300, 0, 500, 0, 0},
        {"nothing waited", 300, 200, 0, 0, 300},
        {"no end seen", -1, 0, 5, 5, -1},
    };
    for (const auto& c : cases) {
        testing_support::ProcessEnd end;
        end.tookMs = c.tookMs;
        end.share = {c.mainRanMs, c.mainWaitedMs, c.othersWaitedMs};
        EXPECT_EQ(end.ownMs(), c.ownMs) << c.what;
    }
    testing_support::ProcessEnd end;
    end.ended = true;
    end.tookMs = 2081;
    end.share = {300, 181, 90};
    end.where = {{"running", 3}, {kFutex, 2}};
    end.lastWhere = "running";
    EXPECT_EQ(end.inWords("its window went"),
              "2081 ms after its window went (its own 1810 ms: its main thread ran 300 ms and waited 181 ms for a "
              "processor, another of its threads up to 90 ms; it was running 60%, asleep in futex_wait_queue 40% of 5 "
              "looks, at the last running)");
    end.sleptLooks = 2;
    end.othersBusy = {{"QSGRenderThread running", 2}, {"qn_log in an uninterruptible wait in io_schedule", 1}};
    EXPECT_EQ(end.inWords("its window went"),
              "2081 ms after its window went (its own 1810 ms: its main thread ran 300 ms and waited 181 ms for a "
              "processor, another of its threads up to 90 ms; it was running 60%, asleep in futex_wait_queue 40% of 5 "
              "looks, at the last running; while it slept, of 2 looks, its other threads were seen busy: "
              "QSGRenderThread running in 2, qn_log in an uninterruptible wait in io_schedule in 1)");
    end.othersBusy.clear();
    EXPECT_EQ(end.inWords("its window went"),
              "2081 ms after its window went (its own 1810 ms: its main thread ran 300 ms and waited 181 ms for a "
              "processor, another of its threads up to 90 ms; it was running 60%, asleep in futex_wait_queue 40% of 5 "
              "looks, at the last running; while it slept, of 2 looks, no other thread of it was seen running or in "
              "an uninterruptible wait)");
    end.where.clear();
    end.sleptLooks = 0;
    EXPECT_EQ(end.inWords("its window went"),
              "2081 ms after its window went (its own 1810 ms: its main thread ran 300 ms and waited 181 ms for a "
              "processor, another of its threads up to 90 ms; no look saw where it was)");
}

// The threads of a process of the test's own, counted from their first look
// and from their start: a thread kept off every processor by busy threads
// of the same process, pinned to one, waits for one.
TEST(ProcessThreadsLooks, CountTheMainThreadAndTheOthersApart)
{
    testing_support::ProcessThreads fromNow(::getpid(), testing_support::ProcessThreads::From::FirstLook);
    ASSERT_TRUE(fromNow.look());
    testing_support::ProcessThreads sinceStart(::getpid(), testing_support::ProcessThreads::From::ThreadStart);
    {
        // One processor of those this test may use, shared by three threads.
        cpu_set_t allowed, one;
        ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
        int cpu = 0;
        while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) ++cpu;
        ASSERT_LT(cpu, CPU_SETSIZE);
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        std::atomic<bool> stop{false};
        std::vector<std::thread> busy;
        for (int i = 0; i < 3; ++i)
            busy.emplace_back([&] {
                ::sched_setaffinity(0, sizeof one, &one);
                while (!stop) {
                }
            });
        const bool waited = testing_support::WaitUntil([&] {
            fromNow.look();
            return fromNow.share().othersWaitedMs >= 50;
        });
        const bool read = sinceStart.look();
        stop = true;
        for (auto& thread : busy) thread.join();
        ASSERT_TRUE(waited) << "no busy thread waited for the processor they share";
        ASSERT_TRUE(read);
    }
    const testing_support::ProcessShare now = fromNow.share();
    EXPECT_GE(now.othersWaitedMs, 50);
    EXPECT_LE(now.mainWaitedMs, sinceStart.share().mainWaitedMs);
    EXPECT_GE(sinceStart.share().othersWaitedMs, now.othersWaitedMs);
}

// A sleeping child watched until the test ends it: the looks see it asleep.
TEST(ProcessEndWatch, SeesAChildAsleepUntilItEnds)
{
    testing_support::ChildProcess child("sleep 60");
    ASSERT_GT(child.Pid(), 0);
    const std::string task = testing_support::ThreadTask(child.Pid(), child.Pid());
    ASSERT_TRUE(
        testing_support::WaitUntil([&] { return testing_support::ThreadWhereabouts(task).rfind("asleep", 0) == 0; }));
    const int64_t fromMs = platform::MonotonicMs();
    int asked = 0;
    const testing_support::ProcessEnd end = testing_support::WatchProcessEnd(
        child.Pid(), fromMs,
        [&] {
            if (++asked == 4) ::kill(child.Pid(), SIGKILL);
            return child.Ended();
        },
        testing_support::kEventBoundMs);
    ASSERT_TRUE(end.ended);
    EXPECT_GE(end.tookMs, 0);
    EXPECT_GE(end.ownMs(), 0);
    ASSERT_FALSE(end.where.empty());
    EXPECT_EQ(end.where.front().first.rfind("asleep", 0), 0u) << end.inWords("the start");
}

// This process watched from a thread of its own while its main thread
// waits to join a busy thread: the looks that see the main thread asleep
// see the busy thread it waits for, by name.
TEST(ProcessEndWatch, SeesWhatTheMainThreadWaitsFor)
{
    std::atomic<bool> stop{false};
    std::thread spinner([&] {
        ::pthread_setname_np(::pthread_self(), "spinner");
        while (!stop) {
        }
    });
    testing_support::ProcessEnd end;
    std::thread watcher([&] {
        int asked = 0;
        end = testing_support::WatchProcessEnd(
            ::getpid(), platform::MonotonicMs(),
            [&] {
                // Enough looks for some to find the main thread in its join.
                if (++asked < 30) return false;
                stop = true;
                return true;
            },
            testing_support::kEventBoundMs);
    });
    spinner.join();
    watcher.join();
    ASSERT_TRUE(end.ended);
    ASSERT_GT(end.sleptLooks, 0) << end.inWords("the start");
    ASSERT_FALSE(end.othersBusy.empty()) << end.inWords("the start");
    EXPECT_TRUE(std::any_of(end.othersBusy.begin(), end.othersBusy.end(), [](const auto& busy) {
        return busy.first == "spinner running";
    })) << end.inWords("the start");
}

} // namespace
