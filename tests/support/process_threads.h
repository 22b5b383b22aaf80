// The machine's share of a span of a program's work, as a test sees it from
// outside: its main thread's time on a processor and waiting for one, and
// the longest any other of its threads waited for one, between each
// thread's first and last look (or since the thread began). The main
// thread waits for the others only asleep, so the others' wait counts as
// the machine's at most for as long as the main thread slept; its own wait
// for a processor counts in full. (The window stalls count a render
// thread's and the X server's wait the same way.)
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "support/thread_looks.h"

namespace testing_support {

struct ProcessShare {
    int64_t mainRanMs = 0;
    int64_t mainWaitedMs = 0;
    int64_t othersWaitedMs = 0; // the longest any other thread waited

    // Of a span of `spanMs` in which these were measured, what was
    // certainly the machine's, never more than the span.
    int64_t machineMs(int64_t spanMs) const;
    // "its main thread ran 300 ms and waited 181 ms for a processor,
    // another of its threads up to 90 ms"
    std::string inWords() const;
};

class ProcessThreads {
public:
    enum class From {
        FirstLook,   // each thread from the first look that read it
        ThreadStart, // each thread from its beginning
    };
    ProcessThreads(int pid, From from) : pid_(pid), from_(from) {}

    // Reads the times of every thread of the process now; false when its
    // main thread could not be read (the process gone).
    bool look();
    // Between each thread's first and last look, or since it began.
    ProcessShare share() const;

private:
    int pid_;
    From from_;
    std::map<int, std::pair<ThreadTimes, ThreadTimes>> times_; // thread id: first and last read
};

} // namespace testing_support
