// The share of a span of a program's work that other processes took, as a
// test sees it from outside (processor_share.h): the program's main thread
// judged, its own time on a processor and waiting for one, and the waits
// for one of the threads it waited on, between two looks (or since the
// thread began). The main thread waits on its other
// threads only asleep, and only at the looks that see it so (a futex wait
// with no time-out, or its event loop's poll of a wake-up: thread_looks.h)
// do their waits count; a sleep, a time-out or a wait on a connection is
// its own. Of those waits, only the others' part is not the program's. The
// window stalls count a render thread's and the X event reader's waits the
// same way.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/processor_share.h"
#include "support/thread_looks.h"

namespace testing_support {

struct ProcessShare {
    int64_t mainRanMs = 0;
    int64_t mainWaitedMs = 0;
    // While its main thread was seen waiting on its other threads (at two
    // looks in a row), the longest any of them waited for a processor,
    // summed over those spans and no longer than each; and how long each
    // such thread ran meanwhile.
    int64_t awaitedMs = 0;
    int64_t awaitedRanMs = 0;
    // What ran on the processors it may use meanwhile.
    ProcessorUse use;
    // The test's thread that looked, between its last two looks, in which
    // it saw the span end: its wait for a processor, and its run.
    int64_t lookerWaitedMs = 0;
    int64_t lookerRanMs = 0;

    // Of a span of `spanMs` in which these were measured, what other
    // processes certainly took: their part of the main thread's wait and of
    // the waits of the threads it waited on; never more than they ran, nor
    // than the span.
    int64_t machineMs(int64_t spanMs) const;
    // Of the rest of the span, what the test could not tell because other
    // processes kept its looking thread waiting as the span ended: their
    // part of its wait between its last two looks.
    int64_t unsureMs(int64_t spanMs) const;
    // "its main thread ran 300 ms and waited 181 ms for a processor, the
    // threads it waited on up to 90 ms while it did; others ran 640 ms and
    // it 900 ms on the 2 processors it may use; the test's looking thread
    // waited 3 ms for one between its last two looks"
    std::string inWords() const;
};

class ProcessThreads {
public:
    enum class From {
        FirstLook,   // each thread from the first look that read it
        ThreadStart, // each thread from its beginning
    };
    // A count from the threads' start takes the processors' busy time at
    // the program's start, `busyAtStart` (ProcessorsBusyNs, read before it
    // started); without it the processors count from the first look.
    ProcessThreads(int pid, From from, const std::vector<int64_t>& busyAtStart = {});

    // Reads the times of every thread of the process now, where its main
    // thread is, and what ran on its processors; false when its main thread
    // could not be read (the process gone).
    bool look();
    // Where the main thread was at the last look that read it.
    const std::string& lastPlace() const { return lastPlace_; }
    // From the last look that began by the monotonic moment `sinceMs` (the
    // first, where none did) to the last: the counts are the kernel's
    // totals, so a span in which the looking thread was held up between
    // two looks is measured all the same.
    ProcessShare share(int64_t sinceMs = -1) const;

private:
    // What a look read of the main thread, of the processors and of the
    // waits of the threads the main thread waited on, so far.
    struct Snapshot {
        int64_t ms = 0;
        ThreadTimes main;
        int64_t busyNs = -1, programNs = -1;
        int64_t awaitedNs = 0, awaitedRanNs = 0;
    };
    struct Seen {
        ThreadTimes last;
        int lastLook = 0; // the look that read it last
    };

    int pid_;
    From from_;
    std::vector<int> processors_; // those it may use
    std::vector<Snapshot> snapshots_;
    std::map<int, Seen> seen_; // by thread id
    ThreadTimes lookerBefore_, lastLooker_;
    std::string lastPlace_;
    int looks_ = 0;
    int64_t lastLookNs_ = -1, lastLookEndNs_ = 0; // the last look's start and end
    AwaitedWaits awaited_;
};

} // namespace testing_support
