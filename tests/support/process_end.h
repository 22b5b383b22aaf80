// A program's end as its own work: the time from a moment (its window
// going) until the process ended, less what other processes took of it (of
// its threads' waits for a processor, process_threads.h), and where its main
// thread, which runs the end, was at the looks, for a failure to tell what
// held the end. A main thread asleep waits on something: its other threads
// seen busy meanwhile (running, or in an uninterruptible wait: a disk) are
// what it may have waited for; none busy leaves a time-out or a peer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/process_threads.h"
#include "support/thread_looks.h"

namespace testing_support {

struct ProcessEnd {
    bool ended = false;
    int64_t tookMs = -1; // from the moment watched from to the end seen
    ProcessShare share;  // its threads meanwhile
    PlaceCounts where;   // the main thread at the looks
    std::string lastWhere;
    int sleptLooks = 0;     // the looks that saw the main thread asleep
    PlaceCounts othersBusy; // at those, each other thread seen busy: "<name> <place>"

    // The time taken less what other processes took of it.
    int64_t ownMs() const;
    // Of that, what the test could not tell (ProcessShare::unsureMs).
    int64_t unsureMs() const;
    Verdict against(int64_t boundMs) const { return Judge(ownMs(), unsureMs(), boundMs); }
    // "2081 ms after its window went (its own 1900 ms: its main thread ran
    // 300 ms and waited 181 ms for a processor, ... (ProcessShare::inWords);
    // it was running 60%, asleep in futex_wait_queue 40% of 120 looks, at
    // the last running; while it slept, of 48 looks, its other threads were
    // seen busy: QSGRenderThread running in 12)", `since` being "its window
    // went"; "its own 1900 ms, 300 ms of it unsure" where the test could
    // not tell some.
    std::string inWords(const std::string& since) const;
};

// Waits at most `boundMs` for `ended()` to hold, looking at the threads of
// process `pid` meanwhile; the time counts from the monotonic moment
// `fromMs` (platform::MonotonicMs), the looks from the call.
ProcessEnd WatchProcessEnd(int pid, int64_t fromMs, const std::function<bool()>& ended, int boundMs);
// The same with the looks of `threads` (process `pid`'s), which may have
// looked since before `fromMs`, while the test waited for that moment: its
// share counts from the last look by then, so that a test held up as the
// moment came leaves none of the span unmeasured.
ProcessEnd WatchProcessEnd(ProcessThreads& threads, int pid, int64_t fromMs, const std::function<bool()>& ended,
                           int boundMs);

} // namespace testing_support
