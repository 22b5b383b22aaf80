// How long a window left its pings unanswered, and what its thread did
// meanwhile, from what the pinging thread (window_pings.h) recorded: each
// ping's handing over and answer, and looks at the window's thread (the
// program's GUI thread), at the pinging thread itself, at the threads that
// draw the program's pictures (Qt Quick's render threads, which the window's
// thread waits for when a view is shown or synchronised, and the software
// rasteriser's workers they wait for), at the program's X event reader and
// at the X server, each look with their times on and waiting for a processor,
// where the window's thread was, and what ran on the processors the program
// may use (processor_share.h). Kept apart from the pinging so that the
// accounting can be tested on records made up for it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/processor_share.h"
#include "support/thread_looks.h"

namespace testing_support {

// One look at both threads, taken between two readings of the monotonic clock.
struct ThreadLook {
    int64_t beforeMs = 0;
    int64_t afterMs = 0;
    ThreadTimes window;
    ThreadTimes pinger;
    // The render threads there were at the look, by thread id.
    std::vector<std::pair<int, ThreadTimes>> renderers;
    // The X server's main thread, which hands the window its events and
    // the pinging thread the answers.
    ThreadTimes server;
    // The program's X event reader (Qt reads the X connection on a thread
    // of its own), which hands the window's thread its events, the pings
    // among them; unread (-1) until the thread is found.
    ThreadTimes reader;
    // Where the window's thread was (an index into PingRecords::places);
    // -1 when the look did not ask.
    int where = -1;
    // The busy time so far of the processors the program may use, and the
    // program's own time on a processor so far (ns); -1 unread.
    int64_t busyNs = -1;
    int64_t programNs = -1;
};

struct PingRecord {
    // When the X server had handed the ping to the window's program.
    int64_t sentMs = 0;
    int64_t answeredMs = -1;
    // Of the pinging thread's wait for a processor while it took the
    // answer in, the part that certainly came after the answer was there
    // (the answer was seen that much late).
    int64_t lateNs = 0;
};

struct PingRecords {
    std::vector<PingRecord> pings; // by serial - 1
    // In the order taken: each ping's handing over is a look (its beforeMs
    // is the ping's sentMs), so is each answer (its afterMs is the answer's
    // answeredMs), so are the looks while a ping waits.
    std::vector<ThreadLook> looks;
    std::vector<std::string> places; // the distinct whereabouts the looks saw
    int processors = 0;              // how many the program may use (ThreadLook::busyNs)
};

// The longest a window left a ping unanswered in a span of the test, and
// what the two threads did during that wait, as measured between the first
// and the last of the looks within it (each figure is at most its share of
// the whole wait: what lay outside the looks is not counted).
struct WindowStall {
    int64_t longestMs = 0;
    // When that wait began (the monotonic moment its ping was sent, or the
    // span's start when later); -1 when no ping was sent in the span.
    int64_t fromMs = -1;
    int pings = 0;    // pings sent in the span
    int answered = 0; // of them answered

    // Whether two looks within the wait read the window thread's times.
    bool measured = false;
    int64_t ranMs = 0;          // the window's thread on a processor
    int64_t waitedMs = 0;       // the window's thread waiting for one
    int64_t pingerWaitedMs = 0; // the pinging thread waiting for one
    int64_t pingerRanMs = 0;
    // Of the pinging thread's wait, what certainly came after the answer
    // that ended the wait was there.
    int64_t pingerLateMs = 0;
    // Whether two looks within the wait read a render thread's times, the
    // longest any render thread waited for a processor between them, and
    // the longest any ran (a view's first frame, which the window's thread
    // waits for asleep, is its renderer's work).
    bool renderersMeasured = false;
    int64_t rendererWaitedMs = 0;
    int64_t rendererRanMs = 0;
    // Whether two looks within the wait read the X server's times, and its
    // time on a processor and waiting for one between them.
    bool serverMeasured = false;
    int64_t serverRanMs = 0;
    int64_t serverWaitedMs = 0;
    // Whether two looks within the wait read the program's X event reader,
    // and its wait for a processor between them.
    bool readerMeasured = false;
    int64_t readerWaitedMs = 0;
    // The waits for a processor of the threads the window's thread waited
    // on, over the looks in a row that saw it waiting on them
    // (AwaitedWaits): a render thread's while it waited on its threads (a
    // futex wait with no time-out), the X event reader's while it waited for
    // its events (its event loop's poll of a wake-up). A sleep, a time-out
    // or a wait on a connection waits on none. And how long each such
    // thread ran meanwhile.
    int64_t awaitedMs = 0;
    int64_t awaitedRanMs = 0;
    // Where an answer ended the wait: the pinging thread's and the X
    // server's times between the last two looks within it that read them,
    // the span in which the answer came (the X server carries it to the
    // pinging thread, which sees it).
    int64_t pingerLastWaitedMs = 0, pingerLastRanMs = 0;
    int64_t serverLastWaitedMs = 0, serverLastRanMs = 0;
    // What ran on the processors the program may use within the wait.
    ProcessorUse use;
    // Where the window's thread was at the looks within the wait, each
    // with its count, most frequent first; and at the last of them.
    PlaceCounts where;
    std::string lastWhere;

    // What other processes certainly took of the wait: their part (of what
    // ran beside each) of the window thread's wait for a processor and of
    // the waits of the threads it waited on, these no longer than it
    // slept; never more than the others ran.
    int64_t outsideMs() const;
    // The wait that counts against the program: the wait less the longer
    // of what others took and the pinging thread's wait after the answer
    // was there (the answer was there that much sooner, whoever held the
    // pinging thread), never more than the wait.
    int64_t ownMs() const;
    // Of the own share, what the test could not tell because other
    // processes kept its looks waiting as the answer came: their part of the
    // pinging thread's wait for a processor in the span in which it saw the
    // answer (less its certain lateness) and of the X server's, which
    // carries the answer. A late sight of the handing over makes the wait
    // shorter, never longer.
    int64_t unsureMs() const;
    Verdict against(int64_t boundMs) const { return Judge(ownMs(), unsureMs(), boundMs); }
    // The wait in plain words, for failures and printed lines: "812 ms
    // (its own 740 ms), from 0.31 s after the action; its thread was on a
    // processor 120 ms and waited 72 ms for one, the threads it waited on
    // 0 ms while it did, the pinging thread waited 2 ms for one, a render
    // thread up to 0 ms (one ran up to 12 ms), the X server ran 30 ms and
    // waited 5 ms, its X event reader waited 3 ms; others ran 640 ms and it
    // 900 ms on the 2 processors it may use; its thread was asleep in
    // futex_wait_queue 80%, running 20% of 15 looks, at the last asleep in
    // futex_wait_queue"; "its own 740 ms, 300 ms of it unsure" where the
    // test could not tell some.
    std::string inWords(int64_t startMs, const std::string& start) const;
};

enum class StallChoice {
    Longest,    // the longest wait
    LongestOwn, // the wait whose own share (ownMs) is the longest
};

// The wait of `choice` since the monotonic moment `sinceMs` and up to
// `untilMs`: an answered ping counts from its sending (or `sinceMs`, when
// later) to its answer (or `untilMs`, when earlier), one not yet answered
// until `untilMs`.
WindowStall StallAmong(const PingRecords& records, int64_t sinceMs, int64_t untilMs, StallChoice choice);

} // namespace testing_support
