// The accounting of a window's stalls from what the pinging thread recorded
// (records made up for each case), what ran on the processors, and the
// looks at a thread from outside (a child process of the test's own, put in
// known states, and threads of its own), alone and through to the process's
// end. The judges against a real program: judges_test.cpp.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "support/child_process.h"
#include "support/process_end.h"
#include "support/process_threads.h"
#include "support/processor_share.h"
#include "support/thread_looks.h"
#include "support/wait_until.h"
#include "support/window_stalls.h"

namespace {

using testing_support::PingRecords;
using testing_support::ProcessorUse;
using testing_support::StallAmong;
using testing_support::StallChoice;
using testing_support::ThreadLook;
using testing_support::Verdict;
using testing_support::WindowStall;

// Nanoseconds in a millisecond. The cases are written in milliseconds while the records hold
// thread and processor times in nanoseconds, so times are multiplied by this on their way in.
constexpr int64_t kMs = 1000000;

// Where a window's thread may be seen, in ThreadWhereabouts' words.
const std::string kFutex = "asleep in futex_wait_queue";
const std::string kSlept = "asleep in hrtimer_nanosleep";
// The words in brackets decide how a place is judged. A futex wait with no time-out is taken as
// waiting on the program's own threads, the same wait with a time-out is not, so kAwaits and
// kTimedOut differ in those words alone.
const std::string kAwaits = "asleep in futex_do_wait (a futex wait with no time-out)";
const std::string kTimedOut = "asleep in futex_do_wait (a futex wait with a time-out)";
// A poll counts as waiting for the program's events because a wake-up is among its descriptors.
// kConnection below is the same poll without one, and must not count.
const std::string kIdle = "asleep in do_poll (a poll of 1 descriptor, a wake-up, with a time-out)";
const std::string kConnection = "asleep in do_poll (a poll of 1 descriptor, no wake-up, with a time-out)";

// Records made up in the order the pinging thread makes them, of a program
// that may use two processors.
class Made {
public:
    // Two processors for each made-up record. The counts given to machine() are sums over both, so
    // a wait of 800 ms can hold up to 1600 ms of busy time.
    Made() { records_.processors = 2; }
    // A ping sent at `sentMs` (answered at `answeredMs`, -1 never, seen
    // `lateMs` late), with the looks of its sending and its answer.
    Made& ping(int64_t sentMs, int64_t answeredMs, int64_t lateMs = 0)
    {
        // The first two stay in milliseconds, only the lateness is turned into nanoseconds. An
        // answer of -1 is kept as it is and means that none came.
        records_.pings.push_back({sentMs, answeredMs, lateMs * kMs});
        return *this;
    }
    // A look at `ms`: the window's thread's times so far on and waiting for
    // a processor, the pinging thread's wait so far, and where the window's
    // thread was (none when empty). Times of -1 could not be read.
    Made& look(int64_t ms, int64_t ranMs, int64_t waitedMs, int64_t pingerWaitedMs = 0, const std::string& where = {})
    {
        ThreadLook look;
        // A made-up look takes no time: the moments before and after it are the same, so the cases
        // need no allowance for how long a look lasted.
        look.beforeMs = look.afterMs = ms;
        // An unread time must stay exactly -1. Scaled like the others it would become -1000000 and
        // no longer be the mark for unread.
        look.window = {ranMs < 0 ? -1 : ranMs * kMs, waitedMs < 0 ? -1 : waitedMs * kMs};
        look.pinger = {0, pingerWaitedMs * kMs};
        if (!where.empty()) {
            auto& places = records_.places;
            // Looks hold an index into the shared list of places, not the text. For a place not
            // yet listed, find gives the end, so the index equals the list's size, which is just
            // where the next line appends it. Taking the index before the append also keeps it
            // valid when the vector reallocates.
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
            // The share of the way from the first look to the last, in whole numbers. For
            // waiting(1010, 1790, kSlept, 0, 0, 4, 1) the look at 1400 has part 390 of 780: it ran
            // 4 * 390 / 780 = 2 ms and waited 1 * 390 / 780 = 0. With a single look both are 1,
            // which gives it the full amounts and avoids dividing by zero.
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
        // A look must have been added first, since back() of an empty vector is undefined; the
        // same holds for server, reader and machine. The arguments come as wait then run, the
        // reverse of ThreadTimes, which holds the run first.
        records_.looks.back().renderers.emplace_back(id, testing_support::ThreadTimes{ranMs * kMs, waitedMs * kMs});
        return *this;
    }
    // The last look read the X server's main thread, which had waited
    // `waitedMs` for a processor so far and run `ranMs`.
    Made& server(int64_t waitedMs, int64_t ranMs = 0)
    {
        records_.looks.back().server = {ranMs * kMs, waitedMs * kMs};
        return *this;
    }
    // The last look read the program's X event reader, which had waited
    // `waitedMs` for a processor so far.
    Made& reader(int64_t waitedMs)
    {
        records_.looks.back().reader = {0, waitedMs * kMs};
        return *this;
    }
    // The last look found the program's processors busy `busyMs` so far,
    // `programMs` of it the program's own.
    Made& machine(int64_t busyMs, int64_t programMs)
    {
        // Both are running totals, and the busy time includes the program's own, so what others
        // ran is the difference of the two growths: machine(0, 0) then machine(1600, 300) makes
        // 1300 ms for others. A look without this call leaves what ran on the processors unread.
        records_.looks.back().busyNs = busyMs * kMs;
        records_.looks.back().programNs = programMs * kMs;
        return *this;
    }
    // Returns a copy, so a whole chain of calls on a temporary Made can end here and the records
    // outlive it.
    PingRecords records() const { return records_; }

private:
    PingRecords records_;
};

// What a wait must come to, and its verdict against 500 ms.
struct Expected {
    // Of the longest wait: its length and start, the part left to the program once others' doing
    // is taken off, how much of that part the test cannot vouch for, and how long the threads it
    // waited on were themselves kept waiting. The last is the raw wait, before the others' share
    // of it is worked out.
    int64_t longestMs, fromMs, ownMs, unsureMs, awaitedMs;
    Verdict verdict;
};

// One row of the table. The span may be wider than the wait, or cut into it from either side; only
// the part of a wait within the span is measured.
struct StallCase {
    const char* what;
    int64_t sinceMs, untilMs; // the span asked about
    StallChoice choice;
    Expected expected;
    PingRecords made;
};

// A wait of 800 ms from 1000 in which the window's thread, at `where` at
// each look, ran 100 ms and waited 50 ms for a processor, and render thread
// 7 (or the X event reader) waited 200 ms for one in each half; others ran
// 1300 ms on its two processors, the program 300 ms.
PingRecords Awaiting(const std::string& first, const std::string& middle, const std::string& last, bool reader)
{
    // The three places show which half of the awaited wait counts: each 200 ms step is credited by
    // the place seen at the look that begins it. With all three waiting on threads, 400 ms are
    // awaited and 400 * 1300 / 1600 = 325 are the others'. With only the middle one, 200 ms count
    // and 162 are theirs.
    Made made;
    made.ping(1000, 1800).look(1000, 0, 0, 0, first).machine(0, 0);
    // Used as a statement for its effect: both branches return the same Made&, and one of the two
    // threads is read at this look. The same choice must be made at each of the three looks, as a
    // thread is measured between looks that read it.
    reader ? made.reader(0) : made.renderer(7, 0);
    made.look(1400, 50, 20, 0, middle);
    reader ? made.reader(200) : made.renderer(7, 200);
    made.look(1800, 100, 50, 0, last).machine(1600, 300);
    reader ? made.reader(400) : made.renderer(7, 400);
    return made.records();
}

// Its thread's own wait for a processor, 50 ms: others' part 50 * 1300 / (1300 + 300 - 100).
constexpr int64_t kItsWaitOthersPart = 43;

// The others' part of a wait is wait * others / (others + program - the waiter's own run), capped
// by the wait and by what others ran. With 600 ms waited, 200 run, 400 by others and 1200 by the
// program it is 600 * 400 / 1400 = 171, so 800 - 171 = 629 is its own. Where others ran only 100
// ms beside 300 of the program, the formula gives 300 and the cap 100, leaving 700. A wait of the
// threads waited on is first cut to the time slept: 1000 - 800 - 100 = 100 ms, of which 100 * 1000
// / 2000 = 50 is excused.
const StallCase kStallCases[] = {
    {"a sleep counts in full, however much others ran",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 798, 0, 0, Verdict::Past},
     Made()
         .ping(1000, 1800)
         .look(1000, 0, 0, 0, kSlept)
         .machine(0, 0)
         .waiting(1010, 1790, kSlept, 0, 0, 4, 1)
         .look(1800, 5, 2, 0, kSlept)
         .machine(1600, 5)
         .records()},
    {"its thread's wait for a processor is the others' where they took the processors",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 200, 0, 0, Verdict::Within},
     Made()
         .ping(1000, 1800)
         .look(1000, 100, 100)
         .machine(0, 0)
         .waiting(1060, 1790, "running", 100, 100, 150, 590)
         .look(1800, 300, 700)
         .machine(1600, 200)
         .records()},
    {"its thread's wait is its own where its own threads took the processors",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800, 0, 0, Verdict::Past},
     Made().ping(1000, 1800).look(1000, 100, 100).machine(0, 0).look(1800, 300, 700).machine(1600, 1600).records()},
    {"where others and its own threads shared the processors, the others' part of its wait is theirs",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 629, 0, 0, Verdict::Past},
     Made().ping(1000, 1800).look(1000, 100, 100).machine(0, 0).look(1800, 300, 700).machine(1600, 1200).records()},
    {"never more than the others ran",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 700, 0, 0, Verdict::Past},
     Made().ping(1000, 1800).look(1000, 100, 100).machine(0, 0).look(1800, 300, 700).machine(400, 300).records()},
    {"what ran on the processors unread, its wait excuses nothing",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800, 0, 0, Verdict::Past},
     Made().ping(1000, 1800).look(1000, 100, 100).look(1800, 300, 700).records()},
    {"its thread's times unread, nothing is excused",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800, 0, 0, Verdict::Past},
     Made().ping(1000, 1800).look(1000, -1, -1).machine(0, 0).look(1800, -1, -1).machine(1600, 0).records()},
    {"the pinging thread's late sight of the answer counts where it is the longer, whoever held it",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 500, 0, 0, Verdict::Within},
     Made().ping(1000, 1800, 300).look(1000, 0, 0).machine(0, 0).look(1800, 50, 100).machine(1600, 1600).records()},
    {"a span that starts within the wait measures only its own part of it",
     1300,
     5000,
     StallChoice::LongestOwn,
     {500, 1300, 400, 0, 0, Verdict::Within},
     Made()
         .ping(1000, 1800, 400)
         .look(1000, 0, 0)
         .machine(0, 0)
         .look(1200, 0, 500) // before the span: not counted
         .machine(400, 0)
         .look(1400, 10, 550)
         .machine(600, 10)
         .look(1800, 20, 600)
         .machine(1400, 20)
         .records()},
    {"a wait still under way counts to the span's end, with no late sight",
     0,
     1500,
     StallChoice::LongestOwn,
     {500, 1000, 500, 0, 0, Verdict::Within},
     Made()
         .ping(1000, -1, 0)
         .look(1000, 0, 0)
         .waiting(1060, 1490, kSlept, 0, 0, 0, 40)
         .waiting(1510, 1600, "running", 0, 40, 0, 400)
         .records()},
    {"the judged wait is the one with the longest own share, not the longest",
     0,
     5000,
     StallChoice::LongestOwn,
     {600, 3000, 600, 0, 0, Verdict::Past},
     Made()
         .ping(1000, 2000)
         .look(1000, 0, 0)
         .machine(0, 0)
         .waiting(1060, 1990, "running", 0, 0, 0, 990)
         .look(2000, 0, 1000)
         .machine(2000, 0)
         .ping(3000, 3600)
         .look(3000, 0, 1000)
         .machine(4000, 0)
         .waiting(3060, 3590, kSlept, 0, 1000, 0, 0)
         .look(3600, 0, 1000)
         .machine(5200, 0)
         .records()},
    {"a render thread's wait while its thread waited on its threads: the others' part is theirs",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800 - kItsWaitOthersPart - 325, 0, 400, Verdict::Within},
     Awaiting(kAwaits, kAwaits, kAwaits, false)},
    {"a render thread's wait while its thread slept excuses nothing",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800 - kItsWaitOthersPart, 0, 0, Verdict::Past},
     Awaiting(kSlept, kSlept, kSlept, false)},
    {"a render thread's wait while its thread waited with a time-out excuses nothing",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800 - kItsWaitOthersPart, 0, 0, Verdict::Past},
     Awaiting(kTimedOut, kTimedOut, kTimedOut, false)},
    {"a render thread's wait counts only from a look that saw its thread waiting on its threads",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800 - kItsWaitOthersPart - 162, 0, 200, Verdict::Past},
     Awaiting(kSlept, kAwaits, kSlept, false)},
    {"a render thread's wait while its thread waited for its events excuses nothing",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800 - kItsWaitOthersPart, 0, 0, Verdict::Past},
     Awaiting(kIdle, kIdle, kIdle, false)},
    {"the X event reader's wait while its thread waited for its events: the others' part is theirs",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800 - kItsWaitOthersPart - 325, 0, 400, Verdict::Within},
     Awaiting(kIdle, kIdle, kIdle, true)},
    {"the X event reader's wait while its thread polled a connection excuses nothing",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800 - kItsWaitOthersPart, 0, 0, Verdict::Past},
     Awaiting(kConnection, kConnection, kConnection, true)},
    {"a wait counted as its thread came back to work counts over the looks that saw it waiting for its events",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800 - 500 * 1300 / 1600, 0, 500, Verdict::Within},
     Made()
         .ping(1000, 1800)
         .look(1000, 0, 0, 0, kIdle)
         .machine(0, 0)
         .reader(0)
         .look(1200, 0, 0, 0, kIdle)
         .reader(0)
         .look(1400, 0, 0, 0, kIdle)
         .reader(0)
         .look(1600, 0, 0, 0, kIdle)
         .reader(0)
         .look(1800, 0, 0, 0, "running")
         .machine(1600, 300)
         .reader(500)
         .records()},
    {"but no longer than those looks",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800 - 600 * 1300 / 1600, 0, 600, Verdict::Within},
     Made()
         .ping(1000, 1800)
         .look(1000, 0, 0, 0, kSlept)
         .machine(0, 0)
         .reader(0)
         .look(1200, 0, 0, 0, kIdle)
         .reader(0)
         .look(1600, 0, 0, 0, kIdle)
         .reader(700)
         .look(1800, 0, 0, 0, "running")
         .machine(1600, 300)
         .reader(700)
         .records()},
    {"the threads it waited on count no longer than it slept",
     0,
     5000,
     StallChoice::LongestOwn,
     {1000, 1000, 1000 - 83 - 50, 0, 600, Verdict::Past},
     Made()
         .ping(1000, 2000)
         .look(1000, 0, 0, 0, kAwaits)
         .machine(0, 0)
         .renderer(7, 0)
         .look(2000, 800, 100, 0, kAwaits)
         .machine(2000, 1000)
         .renderer(7, 600)
         .records()},
    {"the X server's wait is not forgiven: where others kept it waiting, the test cannot tell that much",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800, 700, 0, Verdict::Unknowable},
     Made()
         .ping(1000, 1800)
         .look(1000, 0, 0)
         .server(0)
         .machine(0, 0)
         .look(1800, 0, 0)
         .server(700, 50)
         .machine(1600, 0)
         .records()},
    {"the pinging thread's wait, where others took the processors, leaves the test unable to tell",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800, 600, 0, Verdict::Unknowable},
     Made().ping(1000, 1800).look(1000, 0, 0).machine(0, 0).look(1800, 0, 0, 600).machine(1600, 0).records()},
    {"the pinging thread's wait before the answer came is no reason",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800, 0, 0, Verdict::Past},
     Made()
         .ping(1000, 1800)
         .look(1000, 0, 0)
         .machine(0, 0)
         .look(1400, 0, 0, 600)
         .look(1800, 0, 0, 600)
         .machine(1600, 0)
         .records()},
    {"the pinging thread's wait, where the program's own threads took the processors, is the program's doing",
     0,
     5000,
     StallChoice::LongestOwn,
     {800, 1000, 800, 0, 0, Verdict::Past},
     Made().ping(1000, 1800).look(1000, 0, 0).machine(0, 0).look(1800, 0, 0, 600).machine(1600, 1600).records()},
    {"the longest wait, whatever its own share",
     0,
     5000,
     StallChoice::Longest,
     {1000, 1000, 0, 0, 0, Verdict::Within},
     Made()
         .ping(1000, 2000)
         .look(1000, 0, 0)
         .machine(0, 0)
         .look(2000, 0, 1000)
         .machine(2000, 0)
         .ping(3000, 3600)
         .look(3000, 0, 1000)
         .look(3600, 0, 1000)
         .records()},
};

// Found by googletest through the argument's namespace, so it must stay beside StallCase. Without
// it a failing case would be printed as raw bytes instead of its sentence.
void PrintTo(const StallCase& c, std::ostream* out) { *out << c.what; }

// No set-up of its own: a case carries all its data, and StallAmong gets nothing but the case's
// records, span and choice.
class StallAccounting : public testing::TestWithParam<StallCase> {};

TEST_P(StallAccounting, ComesToTheMeasuredWaitItsOwnShareAndWhatTheTestCouldNotTell)
{
    const StallCase& c = GetParam();
    SCOPED_TRACE(c.what);
    // The verdicts against 500 ms turn on small differences. Two halves of an awaited wait excused
    // leave 800 - 43 - 325 = 432, within the bound; one half leaves 800 - 43 - 162 = 595, past it.
    const WindowStall stall = StallAmong(c.made, c.sinceMs, c.untilMs, c.choice);
    const Expected& e = c.expected;
    // The full account in words goes with each of the first checks, so a failure shows what was
    // measured and not just two unequal numbers.
    const std::string words = stall.inWords(0, "the start");
    EXPECT_EQ(stall.longestMs, e.longestMs) << words;
    EXPECT_EQ(stall.fromMs, e.fromMs) << words;
    EXPECT_EQ(stall.ownMs(), e.ownMs) << words;
    EXPECT_EQ(stall.unsureMs(), e.unsureMs) << words;
    EXPECT_EQ(stall.awaitedMs, e.awaitedMs) << words;
    EXPECT_EQ(stall.against(500), e.verdict) << words;
    // Holds in each case of the table: the time excused as other processes' doing cannot exceed
    // what they ran. The pinging thread's late sight is not part of outsideMs, since the case with
    // 300 ms of lateness has others running nothing and passes here all the same.
    EXPECT_LE(stall.outsideMs(), stall.use.othersMs) << words;
    // With the next check it keeps the own share between nothing and the whole wait, whatever is
    // taken off.
    EXPECT_LE(stall.ownMs(), stall.longestMs);
    EXPECT_GE(stall.ownMs(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StallAccounting, testing::ValuesIn(kStallCases),
                         [](const testing::TestParamInfo<StallCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // sentence in `what` cannot serve as one. The number is the place in
                             // the table: a case put in the middle renumbers those after it.
                             return "Case" + std::to_string(info.index);
                         });

TEST(StallAccountingSpan, CountsThePingsOfTheSpanAndTellsWhenNoneWasSent)
{
    const PingRecords records =
        Made().ping(1000, 1005).look(1000, 0, 0).look(1005, 0, 0).ping(1050, -1).look(1050, 0, 0).records();
    // The first ping took 5 ms. The second, sent at 1050, was never answered, so it counts up to
    // the span's end: 1100 - 1050 = 50, which makes it the longest though it is not among the
    // answered.
    const WindowStall both = StallAmong(records, 0, 1100, StallChoice::Longest);
    EXPECT_EQ(both.pings, 2);
    EXPECT_EQ(both.answered, 1);
    EXPECT_EQ(both.longestMs, 50);
    // The span ends at 900, before the first ping at 1000. A start of -1 is the mark of having no
    // wait at all, and the words then name the event instead of giving a length of zero.
    const WindowStall none = StallAmong(records, 0, 900, StallChoice::LongestOwn);
    EXPECT_EQ(none.fromMs, -1);
    EXPECT_EQ(none.inWords(0, "the click"), "no ping was sent after the click");
}

// What the looks within a wait measured, each thread between the first and
// the last look that read it.
TEST(StallAccountingSpan, MeasuresEachThreadBetweenTheLooksThatReadIt)
{
    const PingRecords records = Made()
                                    .ping(1000, 1626, 30)
                                    .look(1000, 0, 0, 0, kAwaits)
                                    .renderer(7, 0, 0)
                                    .renderer(8, 0, 0)
                                    .server(0, 0)
                                    .reader(0)
                                    .waiting(1010, 1610, kAwaits, 0, 0, 10, 10)
                                    .look(1626, 17, 21, 40, "running")
                                    .renderer(7, 8, 540)
                                    .renderer(8, 2, 30)
                                    .renderer(9, 900) // started within the wait: read once, not measured
                                    .server(6, 25)
                                    .reader(3)
                                    .records();
    // The looks run from 1000 to 1626, and the totals at the first are zero, so the numbers
    // expected below are those given at the last look.
    const WindowStall stall = StallAmong(records, 0, 2000, StallChoice::LongestOwn);
    EXPECT_TRUE(stall.measured);
    EXPECT_EQ(stall.ranMs, 17);
    EXPECT_EQ(stall.waitedMs, 21);
    EXPECT_EQ(stall.pingerWaitedMs, 40);
    EXPECT_EQ(stall.pingerLateMs, 30);
    // The most that one render thread ran, not a sum: thread 7 ran 540 ms and thread 8 ran 30,
    // which would make 570 together. The wait is likewise thread 7's 8 ms. Thread 9's 900 ms must
    // not show, as a single reading has nothing to be measured from.
    EXPECT_EQ(stall.rendererRanMs, 540);
    EXPECT_EQ(stall.rendererWaitedMs, 8);
    EXPECT_EQ(stall.serverRanMs, 25);
    EXPECT_EQ(stall.serverWaitedMs, 6);
    EXPECT_EQ(stall.readerWaitedMs, 3);
    // Thirty-one hundred-odd milliseconds are not counted here but looks: one at 1000 and 61 from
    // 1010 to 1610 in steps of 10 make 62 in the futex wait, and the look at 1626 makes the one
    // running.
    const testing_support::PlaceCounts where = {{kAwaits, 62}, {"running", 1}};
    EXPECT_EQ(stall.where, where);
    EXPECT_EQ(stall.lastWhere, "running");
    // What ran on the processors was not read: nothing is excused but the
    // pinging thread's late sight.
    EXPECT_FALSE(stall.use.measured());
    EXPECT_EQ(stall.ownMs(), 626 - 30);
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
    stall.where = {{kAwaits, 12}, {"running", 3}};
    stall.lastWhere = kAwaits;
    // Starts are told from the moment given: 1310 - 1000 is 0.31 s. Of 15 looks 12 are 80%. With
    // what ran on the processors unread, none of the 72 ms waited is taken off and the own share
    // stays 812.
    EXPECT_EQ(stall.inWords(1000, "the action"),
              "812 ms (its own 812 ms), from 0.31 s after the action; its thread was on a processor 120 ms and "
              "waited 72 ms for one, the threads it waited on 0 ms while it did, the pinging thread waited 2 ms for "
              "one; what ran on its processors was not read; its thread was " +
                  kAwaits + " 80%, running 20% of 15 looks, at the last " + kAwaits);
    stall.renderersMeasured = true;
    stall.rendererWaitedMs = 30;
    stall.rendererRanMs = 12;
    stall.awaitedMs = 30;
    stall.serverMeasured = true;
    stall.serverRanMs = 30;
    stall.serverWaitedMs = 5;
    stall.serverLastWaitedMs = 5; // as the answer came
    stall.serverLastRanMs = 30;
    stall.readerMeasured = true;
    stall.readerWaitedMs = 3;
    // Now the waits can be shared out. Its thread's 72 ms give 72 * 640 / (640 + 900 - 120) = 32,
    // the awaited 30 ms give 30 * 640 / 1540 = 12, so 812 - 44 = 768 is its own. The 2 ms unsure
    // come from the X server, which runs outside the program: 5 * 610 / (610 + 900), its own 30 ms
    // taken from the others'.
    stall.use = {2, 640, 900};
    EXPECT_EQ(stall.inWords(1000, "the action"),
              "812 ms (its own 768 ms, 2 ms of it unsure), from 0.31 s after the action; its thread was on a "
              "processor 120 ms and waited 72 ms for one, the threads it waited on 30 ms while it did, the pinging "
              "thread waited 2 ms for one, a render thread up to 30 ms (one ran up to 12 ms), the X server ran 30 ms "
              "and waited 5 ms, its X event reader waited 3 ms; others ran 640 ms and it 900 ms on the 2 processors "
              "it may use; its thread was " +
                  kAwaits + " 80%, running 20% of 15 looks, at the last " + kAwaits);
    // Only the flags are cleared, the numbers behind them stay set: the words must go by the flags
    // and leave out what was not read. The pinging thread's wait is still told, and with the use
    // emptied the own share is the full 812 again.
    stall.renderersMeasured = false;
    stall.serverMeasured = false;
    stall.readerMeasured = false;
    stall.measured = false;
    stall.use = {};
    stall.where.clear();
    EXPECT_EQ(stall.inWords(1000, "the action"),
              "812 ms (its own 812 ms), from 0.31 s after the action; its thread's times were not read within it, "
              "the pinging thread waited 2 ms for one; what ran on its processors was not read; no look saw where "
              "its thread was");
}

// Of a thread's wait for a processor, the part other processes took.
TEST(ProcessorUse, TheOthersPartOfAWaitIsTheirShareOfWhatRanBesideItNeverMoreThanTheyRan)
{
    // A waiter's own run is taken from the side it belongs to, as it cannot have kept itself
    // waiting. In the program: 750 * 600 / (600 + 1500 - 300) = 250. Outside it: 500 * (700 - 100)
    // / (600 + 300) = 333. Where the waiter alone ran, nothing is left to divide by, and the part
    // must come to 0.
    const struct {
        const char* what;
        ProcessorUse use;
        int64_t waitedMs, ranMs;
        bool ofTheProgram;
        int64_t partMs;
    } cases[] = {
        {"others alone ran beside it", {2, 1200, 300}, 450, 300, true, 450},
        {"its own threads alone ran beside it", {2, 0, 1500}, 450, 300, true, 0},
        {"a third of what ran beside it was others'", {2, 600, 1500}, 750, 300, true, 250},
        {"never more than they ran", {2, 100, 100}, 600, 0, true, 100},
        {"never more than the wait", {1, 5000, 0}, 300, 0, true, 300},
        {"a waiter outside the program ran among the others", {2, 700, 300}, 500, 100, false, 333},
        {"nothing ran beside it", {2, 0, 300}, 50, 300, true, 0},
        {"not measured", {}, 500, 0, true, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.use.othersPartMs(c.waitedMs, c.ranMs, c.ofTheProgram), c.partMs) << c.what;
    // Counts go in as nanoseconds and come out as milliseconds. The processors' count and the
    // program's are taken separately and need not agree: 290 ms busy beside 300 ms of the program
    // would make -10 for others, and must be held at 0. A count of -1 at either end must leave the
    // whole use unmeasured.
    const struct {
        const char* what;
        int64_t busy0, program0, busy1, program1;
        ProcessorUse use;
    } between[] = {
        {"others ran what the processors ran beyond the program", 0, 0, 1500 * kMs, 300 * kMs, {2, 1200, 300}},
        {"a count sampled below the program's is nothing of others'", 0, 0, 290 * kMs, 300 * kMs, {2, 0, 300}},
        {"an unread count measures nothing", -1, 0, 1500 * kMs, 300 * kMs, {}},
    };
    for (const auto& c : between) {
        const ProcessorUse use = ProcessorUse::Between(2, c.busy0, c.program0, c.busy1, c.program1);
        EXPECT_EQ(use.processors, c.use.processors) << c.what;
        EXPECT_EQ(use.othersMs, c.use.othersMs) << c.what;
        EXPECT_EQ(use.programMs, c.use.programMs) << c.what;
    }
    EXPECT_EQ((ProcessorUse{1, 640, 900}).inWords(), "others ran 640 ms and it 900 ms on the 1 processor it may use");
}

// A test's own looks between two looks beside them: other processes held
// them as long as their part of the looking thread's and the X server's
// waits for a processor, never more than they ran.
TEST(ProcessorUse, TellsHowLongOtherProcessesHeldATestsLooks)
{
    // Each reading is a running total, as the kernel gives them. The X server starts from 5 ms
    // waited, so that the test would notice a total taken in place of a difference: 35 - 5 = 30.
    testing_support::LookerLook from, to;
    from.looker = {10 * kMs, 0};
    from.peer = {0, 5 * kMs};
    from.busyNs = 0;
    from.programNs = 0;
    to.looker = {30 * kMs, 420 * kMs};
    to.peer = {100 * kMs, 35 * kMs};
    to.busyNs = 3100 * kMs;
    to.programNs = 200 * kMs;
    const testing_support::LooksHeld held = testing_support::HeldBetween(from, to, 8);
    EXPECT_EQ(held.lookerWaitedMs, 420);
    EXPECT_EQ(held.peerWaitedMs, 30);
    // Others ran 2900 ms, the looking thread 20 of it and the X server 100:
    // 420 * 2880 / 3080 and 30 * 2800 / 3000.
    EXPECT_EQ(held.heldMs, 392 + 28);
    // The first 420 is the time held, 392 + 28, and only happens to equal the looking thread's own
    // wait named after it.
    EXPECT_EQ(held.inWords(),
              "other processes held the looks 420 ms (the looking thread waited 420 ms for a processor "
              "and the X server 30 ms; others ran 2900 ms and it 200 ms on the 8 processors it may "
              "use)");
    // With the program's count equal to the busy count, others ran nothing, so the same waits as
    // before excuse nothing.
    to.programNs = 3100 * kMs;
    EXPECT_EQ(testing_support::HeldBetween(from, to, 8).heldMs, 0) << "the program's own work held them";
    to.busyNs = -1;
    EXPECT_EQ(testing_support::HeldBetween(from, to, 8).heldMs, 0) << "what ran was not read";
}

TEST(ProcessorUse, JudgesAgainstABoundWhatTheTestCouldTell)
{
    // The arguments are the own share, the unsure part of it and the bound. Exactly at the bound
    // is still within. Past it, the unsure part decides: 700 - 200 = 500 could have been within,
    // so the test cannot tell, while 700 - 199 = 501 is past even with all doubt granted.
    EXPECT_EQ(testing_support::Judge(500, 0, 500), Verdict::Within);
    EXPECT_EQ(testing_support::Judge(700, 200, 500), Verdict::Unknowable);
    EXPECT_EQ(testing_support::Judge(700, 199, 500), Verdict::Past);
}

// The kernel's counts, read for this process: a thread of its own that
// computes on a processor it may use is counted in the process's time and
// in that processor's busy time.
TEST(ProcessorUse, ReadsTheProcessorsAndTheProgramsTimeFromTheKernel)
{
    const std::vector<int> allowed = testing_support::AllowedProcessors(::getpid());
    ASSERT_FALSE(allowed.empty());
    // A single processor is watched, and the thread below is bound to it, so its work has to show
    // in that one count and cannot be spread over the others.
    const std::vector<int> one = {allowed.front()};
    const int64_t busy0 = testing_support::BusyOf(testing_support::ProcessorsBusyNs(), one);
    const int64_t ran0 = testing_support::ProcessRunNs(::getpid());
    ASSERT_GE(busy0, 0);
    ASSERT_GE(ran0, 0);
    std::thread([&] {
        // The set is applied with an id of 0, which means the calling thread, so the rest of the
        // process keeps its processors. Done before computing, so the whole loop is spent there.
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(one.front(), &set);
        ::sched_setaffinity(0, sizeof set, &set);
        // The end is set by the clock and not by an amount of work: if other processes share the
        // processor the thread computes less, yet the processor stays busy just as long.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        // Volatile keeps the compiler from dropping additions whose result is not used.
        volatile uint64_t sum = 0;
        while (std::chrono::steady_clock::now() < until) sum = sum + 1;
    }).join();
    // However busy the machine, the processor was busy all along.
    const int64_t busy1 = testing_support::BusyOf(testing_support::ProcessorsBusyNs(), one);
    // 50 ms below the 200 computed, to leave room for counts the kernel keeps in coarse steps.
    EXPECT_GE(busy1 - busy0, 150 * kMs);
    // Only that it grew: on a crowded processor the thread may have got little of the 200 ms.
    EXPECT_GT(testing_support::ProcessRunNs(::getpid()), ran0);
    // No counts, or a process that cannot exist, must give -1, the mark for unread, and not 0,
    // which would read as idle and let a difference be taken from it.
    EXPECT_EQ(testing_support::BusyOf({}, one), -1);
    EXPECT_EQ(testing_support::ProcessRunNs(-5), -1);
}

TEST(ThreadLooks, WhereaboutsInPlainWords)
{
    // The kernel writes 0 for the wait channel when there is none to tell, so "0" must add no
    // place to the words. A stopped thread's channel is left out too, as the state says it all.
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

TEST(ThreadLooks, WhatACallWaitsOn)
{
    // Each line has the form of /proc's syscall file: the call's number, six arguments, then the
    // stack and instruction pointers. For a poll the second argument is the count of descriptors.
    // In the calls numbered 7 the third is a time in milliseconds, where -1 may be written with 8
    // or 16 f's; in those numbered 271 it is a pointer, null for no time-out. For a futex the
    // second argument tells a wait from a wake, and the fourth is the time-out's pointer.
    const struct {
        const char* line;
        // How many of the polled descriptors are wake-ups, -1 when that could not be read; the
        // words then say nothing of wake-ups rather than claim there are none.
        int wakeUps;
        const char* words;
    } cases[] = {
        {"7 0x60200003e9b0 0x1 0x1c 0x0 0x0 0x0 0x7ffec6603770 0x7f9eea11a26f", -1,
         " (a poll of 1 descriptor, with a time-out)"},
        {"7 0x60200003e9b0 0x1 0x1c 0x0 0x0 0x0 0x7ffe 0x7f9e", 1,
         " (a poll of 1 descriptor, a wake-up, with a time-out)"},
        {"7 0x60200003e9b0 0x1 0xffffffff 0x0 0x0 0x0 0x7ffe 0x7f9e", 0,
         " (a poll of 1 descriptor, no wake-up, with no time-out)"},
        {"7 0x60200003e9b0 0x3 0xffffffffffffffff 0x0 0x0 0x0 0x7ffe 0x7f9e", 1,
         " (a poll of 3 descriptors, a wake-up among them, with no time-out)"},
        {"271 0x7ffe 0x2 0x7ffe3000 0x0 0x8 0x0 0x7ffe 0x7f9e", 0,
         " (a poll of 2 descriptors, no wake-up among them, with a time-out)"},
        {"271 0x7ffe 0x2 0x0 0x0 0x8 0x0 0x7ffe 0x7f9e", -1, " (a poll of 2 descriptors, with no time-out)"},
        // A condition's wait, a join (a shared futex, on the realtime
        // clock), a timed wait, a lock's wait; a wake is no wait.
        {"202 0x7fff38d6a4a8 0x189 0x0 0x0 0x0 0xffffffff 0x7f5f 0x7f5f", -1, " (a futex wait with no time-out)"},
        {"202 0x7f5ff3c1d990 0x109 0x7ad9 0x0 0x0 0xffffffff 0x7fff 0x7f5f", -1, " (a futex wait with no time-out)"},
        {"202 0x7fff38d6a4a8 0x89 0x0 0x7f5ff3c1ce90 0x0 0xffffffff 0x7f5f 0x7f5f", -1,
         " (a futex wait with a time-out)"},
        {"202 0x7f 0x80 0x2 0x0 0x0 0x0 0x7ffe 0x7f9e", -1, " (a futex wait with no time-out)"},
        {"202 0x7f 0x81 0x1 0x0 0x0 0x0 0x7ffe 0x7f9e", -1, ""},
        {"230 0x0 0x0 0x7f5ff2419e80 0x7f5ff2419e80 0x0 0x7fff 0x7f5f 0x7f5f", -1, ""}, // a sleep
        {"running", -1, ""},
        {"", -1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(testing_support::SyscallInWords(c.line, c.wakeUps), c.words) << c.line;
    // The same words the calls above are turned into, read back. The two judgements hang on this
    // exact text, so a change of wording in one place must be made in the other.
    const struct {
        std::string place;
        bool onItsThreads, forItsEvents;
    } places[] = {
        {kAwaits, true, false},
        {kTimedOut, false, false},
        {kIdle, false, true},
        {"asleep in do_poll (a poll of 3 descriptors, a wake-up among them, with no time-out)", false, true},
        {kConnection, false, false},
        {"asleep in do_poll (a poll of 2 descriptors, no wake-up among them, with a time-out)", false, false},
        {"asleep in do_poll (a poll of 1 descriptor, with a time-out)", false, false}, // descriptors unread
        {kSlept, false, false},
        {"running", false, false},
    };
    for (const auto& c : places) {
        EXPECT_EQ(testing_support::WaitsOnItsThreads(c.place), c.onItsThreads) << c.place;
        EXPECT_EQ(testing_support::WaitsForItsEvents(c.place), c.forItsEvents) << c.place;
    }
}

// Threads of the test's own, each asleep in a wait it chose, as the looks
// see them: on another thread, with a time-out, for a wake-up among the
// descriptors it polls, on a connection alone, and in a sleep.
TEST(ThreadLooks, SeeWhatAThreadAsleepWaitsOn)
{
    // Guards `done`, which the two condition waits and the sleeping loop read to learn that the
    // test is over.
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    // An eventfd is what counts as a wake-up among polled descriptors; the socket pair below
    // stands for a connection, which does not.
    const int wakeUp = ::eventfd(0, EFD_CLOEXEC);
    int connection[2];
    // These checks leave the test at once when they fail, so they come before a thread is started:
    // destroying a std::thread still to be joined would end the whole process.
    ASSERT_GE(wakeUp, 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection), 0);
    const struct {
        const char* what;
        std::function<void()> wait;
        const char* words; // what the place ends with
        bool onItsThreads, forItsEvents;
    } waits[] = {
        {"a condition's wait",
         [&] {
             std::unique_lock<std::mutex> lock(mutex);
             // The predicate is checked under the lock before sleeping and after each waking, so
             // neither an early notice nor a spurious wake-up leads the thread astray.
             condition.wait(lock, [&] { return done; });
         },
         " (a futex wait with no time-out)", true, false},
        {"a condition's wait with a time-out",
         [&] {
             std::unique_lock<std::mutex> lock(mutex);
             // A minute is far longer than the looks need; it is there to put a time-out on the
             // futex wait, and the thread is normally released by the notice.
             condition.wait_for(lock, std::chrono::minutes(1), [&] { return done; });
         },
         " (a futex wait with a time-out)", false, false},
        {"a poll of a wake-up and a connection",
         [&] {
             // Two descriptors, so the words must find the wake-up among others. Nothing is
             // written to make connection[0] readable; the eventfd's write ends the poll.
             pollfd polled[2] = {{wakeUp, POLLIN, 0}, {connection[0], POLLIN, 0}};
             ::poll(polled, 2, 60000);
         },
         " (a poll of 2 descriptors, a wake-up among them, with a time-out)", false, true},
        {"a poll of a connection",
         [&] {
             // Polls the other end of the pair, so that the byte written to connection[0] later
             // wakes it. With no time-out, that byte is its way out.
             pollfd polled = {connection[1], POLLIN, 0};
             ::poll(&polled, 1, -1);
         },
         " (a poll of 1 descriptor, no wake-up, with no time-out)", false, false},
        {"a sleep",
         [&] {
             // The condition never holds, so WaitUntil does nothing but sleep between its tries
             // and then gives up. The loop ends through `done`, looked at after each round.
             while (!testing_support::WaitUntil([&] { return false; }, 20, 20)) {
                 std::lock_guard<std::mutex> lock(mutex);
                 if (done) return;
             }
         },
         "", false, false},
    };
    std::vector<int> ids(std::size(waits), 0);
    std::vector<std::thread> threads;
    for (std::size_t at = 0; at < std::size(waits); ++at)
        threads.emplace_back([&, at] {
            // The kernel's id for the thread, which /proc goes by; a std::thread::id would not
            // lead to its directory.
            ids[at] = ::gettid();
            waits[at].wait();
        });
    for (std::size_t at = 0; at < std::size(waits); ++at) {
        std::string place;
        // Tried again and again, as a thread may still be starting or on its way into the call
        // when first looked at.
        const bool seen = testing_support::WaitUntil([&] {
            place = testing_support::ThreadWhereabouts(testing_support::ThreadTask(::getpid(), ids[at]));
            const std::string words = waits[at].words;
            // Asleep, and ending with the expected words. An empty ending fits any place, so for
            // the sleep the absence of a bracket is asked for as well; otherwise a futex wait or a
            // poll would pass for it.
            return place.rfind("asleep", 0) == 0 && place.size() >= words.size() &&
                   place.compare(place.size() - words.size(), words.size(), words) == 0 &&
                   (!words.empty() || place.find('(') == std::string::npos);
        });
        // Expected and not asserted: a return from here would skip the releases below and leave
        // the threads unjoined.
        EXPECT_TRUE(seen) << waits[at].what << " was seen " << place;
        EXPECT_EQ(testing_support::WaitsOnItsThreads(place), waits[at].onItsThreads) << place;
        EXPECT_EQ(testing_support::WaitsForItsEvents(place), waits[at].forItsEvents) << place;
    }
    {
        // Set under the lock, so a waiter cannot check `done`, find it false and then miss the
        // notice before it sleeps.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    condition.notify_all();
    // An eventfd takes writes of an 8-byte number, and a value above zero makes it readable, which
    // ends the first poll.
    const uint64_t one = 1;
    EXPECT_EQ(::write(wakeUp, &one, sizeof one), ssize_t(sizeof one));
    EXPECT_EQ(::write(connection[0], "x", 1), 1);
    // Joined before the descriptors are closed and before the mutex and condition, which the
    // threads use by reference, go out of scope.
    for (auto& thread : threads) thread.join();
    ::close(wakeUp);
    ::close(connection[0]);
    ::close(connection[1]);
}

// A child's main thread asleep, then stopped, then gone, as the looks see it.
TEST(ThreadLooks, SeeAChildAsleepStoppedAndGone)
{
    // Outside the inner scope on purpose: the path is asked about once more after the child is
    // destroyed at the scope's end.
    std::string task;
    {
        testing_support::ChildProcess child("sleep 60");
        ASSERT_GT(child.Pid(), 0);
        // The process's id stands twice because on Linux a main thread's id is its process's id.
        task = testing_support::ThreadTask(child.Pid(), child.Pid());
        std::string where;
        // The name of the sleep's wait channel varies between kernels, so any that contains
        // "sleep" will do. The search starts at character 10, past "asleep in ", since "asleep"
        // itself contains the word.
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
        // Stopping is not immediate once the signal is sent, so the state is waited for.
        EXPECT_TRUE(testing_support::WaitUntil([&] {
            where = testing_support::ThreadWhereabouts(task);
            return where == "stopped";
        })) << "the stopped child was seen "
            << where;
    }
    // "gone" and not "ended": a process that has died but was not waited for would still have its
    // directory in /proc and be seen as ended. With no directory, its times must come back as
    // unread too.
    EXPECT_EQ(testing_support::ThreadWhereabouts(task), "gone");
    EXPECT_FALSE(testing_support::ReadThreadTimes(task).read());
}

TEST(ThreadLooks, CountPlacesMostFrequentFirst)
{
    testing_support::PlaceCounts counts;
    for (const std::string& place :
         {std::string("running"), kFutex, kFutex, std::string("stopped"), std::string("running"), kFutex})
        testing_support::CountPlace(counts, place);
    // In order of count, not of first sight: "running" was seen first but comes second with 2
    // against 3. The shares are rounded to the nearest, so 2 of 6 is 33% and 1 of 6 is 17%.
    const testing_support::PlaceCounts expected = {{kFutex, 3}, {"running", 2}, {"stopped", 1}};
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(testing_support::PlacesInWords(counts, kFutex),
              "asleep in futex_wait_queue 50%, running 33%, stopped 17% of 6 looks, at the last asleep in "
              "futex_wait_queue");
    EXPECT_EQ(testing_support::PlacesInWords({}, ""), "no look saw where it was");
}

TEST(ProcessEndWatch, TakesOffOnlyWhatOthersTookOfItsThreadsWaits)
{
    const struct {
        const char* what;
        int64_t tookMs;
        // In the order used below: what the main thread ran and waited, what the threads it waited
        // on waited and ran, what ran on the processors, and, where given, the looking thread's
        // wait and run.
        testing_support::ProcessShare share;
        int64_t ownMs, unsureMs;
    } cases[] = {
        {"the main thread's wait, others alone beside it, is theirs", 2081, {300, 181, 0, 0, {2, 1500, 300}}, 1900, 0},
        {"its wait, its own threads beside it, is its own", 2081, {300, 181, 0, 0, {2, 0, 3000}}, 2081, 0},
        {"a wait of the threads it waited on: the others' part", 2081, {300, 181, 600, 0, {2, 1500, 300}}, 1400, 0},
        {"a thread it waited on, beside others alone, did not keep itself waiting",
         4000,
         {0, 0, 1500, 1000, {2, 7000, 1000}},
         2500,
         0},
        {"no longer than it slept", 1000, {700, 100, 900, 0, {2, 2000, 700}}, 752, 0},
        {"never more than the others ran", 2000, {0, 1500, 0, 0, {2, 300, 0}}, 1700, 0},
        {"never more than the time taken", 300, {0, 500, 0, 0, {2, 5000, 0}}, 0, 0},
        {"what ran on its processors unread, nothing", 2081, {300, 181, 600, 0, {}}, 2081, 0},
        {"the looking thread's wait, others beside it, leaves that much unsure",
         2500,
         {0, 0, 0, 0, {2, 1000, 0}, 600},
         2500,
         600},
        {"the looking thread's wait, the program beside it, is no reason",
         2500,
         {0, 0, 0, 0, {2, 0, 3000}, 600},
         2500,
         0},
        {"no end seen", -1, {0, 5, 5, 0, {2, 1000, 0}}, -1, 0},
    };
    // Two cases worked: of the 600 ms wait, 600 * 1500 / 1800 = 500 is the others', and with the
    // main thread's 181 that leaves 2081 - 681 = 1400. Where it ran 700 and waited 100 of 1000 ms,
    // it slept 200, so the 900 ms count as 200: 200 * 2000 / 2700 = 148, and 1000 - 100 - 148 =
    // 752. A time of -1, no end seen, must pass through unchanged.
    for (const auto& c : cases) {
        testing_support::ProcessEnd end;
        end.tookMs = c.tookMs;
        end.share = c.share;
        EXPECT_EQ(end.ownMs(), c.ownMs) << c.what;
        EXPECT_EQ(end.unsureMs(), c.unsureMs) << c.what;
    }
    testing_support::ProcessEnd end;
    end.ended = true;
    end.tookMs = 2081;
    // The own share told below: 181 * 640 / (1540 - 300) = 93 and 90 * 640 / 1540 = 37 come off,
    // 2081 - 130 = 1951. The looking thread is outside the program and ran 1 ms, so 3 * 639 / (639
    // + 900) = 1 ms is unsure.
    end.share = {300, 181, 90, 0, {2, 640, 900}, 3, 1};
    end.where = {{"running", 3}, {kFutex, 2}};
    end.lastWhere = "running";
    const std::string share =
        "2081 ms after its window went (its own 1951 ms, 1 ms of it unsure: its main thread ran 300 ms and waited 181 "
        "ms for a processor, the threads it waited on up to 90 ms while it did; others ran 640 ms and it 900 ms on "
        "the 2 processors it may use; the test's looking thread waited 3 ms for one between its last two looks; ";
    EXPECT_EQ(end.inWords("its window went"),
              share + "it was running 60%, asleep in futex_wait_queue 40% of 5 looks, at the last running)");
    // These counts are of the looks that found the main thread asleep, apart from the 5 looks
    // above. While they are zero the words leave the other threads out altogether.
    end.sleptLooks = 2;
    end.othersBusy = {{"QSGRenderThread running", 2}, {"qn_log in an uninterruptible wait in io_schedule", 1}};
    EXPECT_EQ(end.inWords("its window went"),
              share +
                  "it was running 60%, asleep in futex_wait_queue 40% of 5 looks, at the last running; while it "
                  "slept, of 2 looks, its other threads were seen busy: QSGRenderThread running in 2, qn_log in "
                  "an uninterruptible wait in io_schedule in 1)");
    // Looks were made but found no other thread busy, which the words must tell apart from having
    // had no such look.
    end.othersBusy.clear();
    EXPECT_EQ(end.inWords("its window went"),
              share +
                  "it was running 60%, asleep in futex_wait_queue 40% of 5 looks, at the last running; while it "
                  "slept, of 2 looks, no other thread of it was seen running or in an uninterruptible wait)");
    end.where.clear();
    end.sleptLooks = 0;
    EXPECT_EQ(end.inWords("its window went"), share + "no look saw where it was)");
}

// This process looked at from a thread of its own while its main thread
// waits, with no time-out, to join busy threads that share one processor:
// the looks see it waiting on them, and count their wait for the processor
// while it did, beside what ran on the processors.
TEST(ProcessThreadsLooks, CountTheWaitsOfTheThreadsTheMainThreadWaitsOn)
{
    const std::vector<int> allowed = testing_support::AllowedProcessors(::getpid());
    ASSERT_FALSE(allowed.empty());
    // Filled here and applied by each busy thread to itself, so the main thread keeps its
    // processors, as does the count of them checked at the end.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(allowed.front(), &one);
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    // Three threads that never rest on one processor: at most one runs at a time, so the others
    // are kept waiting for it even on an idle machine.
    for (int i = 0; i < 3; ++i)
        busy.emplace_back([&] {
            ::sched_setaffinity(0, sizeof one, &one);
            while (!stop) {
            }
        });
    testing_support::ProcessShare share;
    std::string place;
    // The looks are made from a thread of their own, because the main thread has to be asleep in a
    // join for them to see.
    std::thread looker([&] {
        testing_support::ProcessThreads threads(::getpid(), testing_support::ProcessThreads::From::FirstLook);
        testing_support::WaitUntil([&] {
            threads.look();
            // Ends as soon as enough waiting was counted, so the test takes no longer than the
            // machine makes it.
            return threads.share().awaitedMs >= 50;
        });
        // Taken before `stop` is set: once the busy threads end, the main thread leaves its join
        // and a later look could find it elsewhere.
        share = threads.share();
        place = threads.lastPlace();
        // Set whether or not the looks saw enough, as the busy threads, and the main thread
        // joining them, would otherwise never finish.
        stop = true;
    });
    // The busy threads are joined first, since this is the very wait the looks are after. The
    // looking thread comes second, and its join is what lets `share` and `place` be read here.
    for (auto& thread : busy) thread.join();
    looker.join();
    EXPECT_GE(share.awaitedMs, 50) << share.inWords();
    EXPECT_TRUE(testing_support::WaitsOnItsThreads(place)) << place;
    EXPECT_TRUE(share.use.measured());
    EXPECT_EQ(share.use.processors, int(allowed.size()));
    EXPECT_GT(share.use.programMs, 0) << share.inWords();
}

// The share of a span counts from the last look by its start, whenever the
// next look came: this process's main thread computes between two looks,
// then sleeps before a third.
TEST(ProcessThreadsLooks, CountASpanFromTheLastLookByItsStart)
{
    testing_support::ProcessThreads threads(::getpid(), testing_support::ProcessThreads::From::FirstLook);
    // Taken ahead of the first look, so a span from here holds all that was measured, the
    // computing included.
    const int64_t beforeMs = platform::MonotonicMs();
    ASSERT_TRUE(threads.look());
    const auto computeUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    volatile uint64_t sum = 0;
    while (std::chrono::steady_clock::now() < computeUntil) sum = sum + 1;
    ASSERT_TRUE(threads.look());
    // Taken after the second look, which makes that look the last one by this moment. The span
    // from here therefore starts behind the computing and holds the sleep alone.
    const int64_t computedMs = platform::MonotonicMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(threads.look());
    const testing_support::ProcessShare whole = threads.share(beforeMs);
    const testing_support::ProcessShare afterIt = threads.share(computedMs);
    // However long it waited for a processor, it ran most of the 200 ms on one.
    EXPECT_GE(whole.mainRanMs + whole.mainWaitedMs, 150) << whole.inWords();
    EXPECT_GT(whole.mainRanMs, 0) << whole.inWords();
    // Were the span counted from the first look, the 200 ms of computing would show here. 50 ms
    // leave room for the work of the looks themselves.
    EXPECT_LT(afterIt.mainRanMs, 50) << afterIt.inWords();
    EXPECT_TRUE(whole.use.measured());
}

// A sleeping child watched until the test ends it: the looks see it asleep.
TEST(ProcessEndWatch, SeesAChildAsleepUntilItEnds)
{
    testing_support::ChildProcess child("sleep 60");
    ASSERT_GT(child.Pid(), 0);
    const std::string task = testing_support::ThreadTask(child.Pid(), child.Pid());
    // The watch starts only once the child is asleep, so the looks do not catch its shell still
    // starting up.
    ASSERT_TRUE(
        testing_support::WaitUntil([&] { return testing_support::ThreadWhereabouts(task).rfind("asleep", 0) == 0; }));
    const int64_t fromMs = platform::MonotonicMs();
    int asked = 0;
    const testing_support::ProcessEnd end = testing_support::WatchProcessEnd(
        child.Pid(), fromMs,
        [&] {
            // Killed at the fourth asking and not before, so the watch goes round a few times
            // while the child sleeps and has places to report.
            if (++asked == 4) ::kill(child.Pid(), SIGKILL);
            return child.Ended();
        },
        testing_support::kEventBoundMs);
    ASSERT_TRUE(end.ended);
    EXPECT_GE(end.tookMs, 0);
    EXPECT_GE(end.ownMs(), 0);
    ASSERT_FALSE(end.where.empty());
    // The places are in order of count, so the first is the one seen most, and a stray look at the
    // dying child does not upset the check.
    EXPECT_EQ(end.where.front().first.rfind("asleep", 0), 0u) << end.inWords("the start");
}

// This process watched from a thread of its own while its main thread
// waits to join a busy thread: the looks that see the main thread asleep
// see the busy thread it waits for, by name.
TEST(ProcessEndWatch, SeesWhatTheMainThreadWaitsFor)
{
    std::atomic<bool> stop{false};
    // Spins without a pause, so a look finds it running or ready to run; its name is set first, as
    // the busy threads are reported by name.
    std::thread spinner([&] {
        ::pthread_setname_np(::pthread_self(), "spinner");
        while (!stop) {
        }
    });
    testing_support::ProcessEnd end;
    std::thread watcher([&] {
        int asked = 0;
        // The process does not really end: the function passed in says so after 30 askings, which
        // is all the watch has to go by.
        end = testing_support::WatchProcessEnd(
            ::getpid(), platform::MonotonicMs(),
            [&] {
                // Enough looks for some to find the main thread in its join.
                if (++asked < 30) return false;
                // Lets the spinner finish, and with it the main thread's join, just as the watch
                // is told of the end.
                stop = true;
                return true;
            },
            testing_support::kEventBoundMs);
    });
    // The wait under watch. It must come before the join of the watcher, or the main thread would
    // be asleep waiting for the wrong thread.
    spinner.join();
    watcher.join();
    ASSERT_TRUE(end.ended);
    ASSERT_GT(end.sleptLooks, 0) << end.inWords("the start");
    ASSERT_FALSE(end.othersBusy.empty()) << end.inWords("the start");
    // Other threads of the process may be seen busy too, so the spinner is looked for anywhere in
    // the list and not just at its head.
    EXPECT_TRUE(std::any_of(end.othersBusy.begin(), end.othersBusy.end(), [](const auto& busy) {
        return busy.first == "spinner running";
    })) << end.inWords("the start");
}

} // namespace
