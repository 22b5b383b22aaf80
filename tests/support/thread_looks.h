// What a test can see of one thread from outside, through /proc: the
// scheduler's count of its time on a processor and of its time waiting on a
// run queue for one, and where it is now (running, or asleep in which kernel
// function). A thread's folder is "/proc/<pid>/task/<tid>", or
// "/proc/thread-self" for the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// The folder of thread `tid` of process `pid`; a process's main thread has
// the process's id.
std::string ThreadTask(int pid, int tid);

// A thread's time so far on a processor and waiting for one, in
// nanoseconds; both -1 when they could not be read (the thread gone, or a
// kernel that does not count them).
struct ThreadTimes {
    int64_t runNs = -1;
    int64_t waitNs = -1;
    bool read() const { return runNs >= 0 && waitNs >= 0; }
};

ThreadTimes ReadThreadTimes(const std::string& task);

// Where a thread is, in plain words, from the state letter of its stat and
// its wait channel (the kernel function it sleeps in, "0" when it does not
// sleep): "running" (on a processor or waiting for one: the times above
// tell which), "asleep in futex_wait_queue", "in an uninterruptible wait in
// ...", "stopped", "ended"; '?' for a thread that could not be read: "gone".
std::string WhereaboutsInWords(char state, const std::string& wchan);

// What a thread asleep in a system call waits on, from its "syscall" line
// (the call's number and arguments) and, for a poll, how many of the
// descriptors it polls are wake-ups (an eventfd or a pipe, by which other
// threads of its process hand it work; -1 when they could not be read):
// " (a futex wait with no time-out)" (a lock, a join, a condition another of
// its threads sets), " (a futex wait with a time-out)", " (a poll of 1
// descriptor, a wake-up, with a time-out)", " (a poll of 3 descriptors, a
// wake-up among them, with no time-out)", " (a poll of 1 descriptor, no
// wake-up, ...)" (a wait on a connection or a file); empty for any other
// call. A Qt thread's event loop idles in a poll of its wake-up, its
// window's X events read by a thread of their own that wakes it.
std::string SyscallInWords(const std::string& syscallLine, int wakeUps);

// Of the descriptors a thread asleep in the poll of `syscallLine` polls,
// how many are wake-ups, read from its memory and its descriptors (a test
// may read them of a process of its own user); -1 when they could not be.
int WakeUpsPolled(const std::string& task, const std::string& syscallLine);

// Where the thread of folder `task` is now, in those words, and for one
// asleep in a futex wait or a poll, what it waits on (unless not asked: a
// few more reads, which a look at every thread of a process may spare).
std::string ThreadWhereabouts(const std::string& task, bool whatItWaitsOn = true);

// Whether a thread seen at `place` (ThreadWhereabouts) was waiting on
// another thread of its process: asleep in a futex wait with no time-out.
bool WaitsOnItsThreads(const std::string& place);
// Whether it was waiting for its events: asleep in a poll of a wake-up,
// which another of its threads sets when it hands it work (for a window's
// thread, the X events its reader took off the connection).
bool WaitsForItsEvents(const std::string& place);

// The waits for a processor of the threads a judged thread was seen waiting
// on (WaitsOnItsThreads, WaitsForItsEvents), over each stretch of looks in
// a row that saw it waiting on them and the look after. The kernel counts a
// thread's wait once the thread has a processor, a long one at a single
// look, and the judged thread may be woken by then: a stretch counts the
// longest wait any of them was counted in it, no longer than the stretch,
// and that thread's run meanwhile.
class AwaitedWaits {
public:
    // A look at `fromNs` saw the judged thread waiting on others: a
    // stretch goes on, or begins there.
    void during(int64_t fromNs)
    {
        if (fromNs_ < 0) fromNs_ = fromNs;
    }
    // Thread `id`, one it waited on, read at that look and the next.
    void count(int id, const ThreadTimes& earlier, const ThreadTimes& later);
    // A look, which ended at `toNs`, that did not see it waiting on others:
    // the stretch, if any, ends there.
    void end(int64_t toNs);
    // So far, a stretch under way counted up to `toNs`.
    int64_t waitedNs(int64_t toNs) const { return waitedNs_ + longest(toNs).first; }
    int64_t ranNs(int64_t toNs) const { return ranNs_ + longest(toNs).second; }

private:
    // The longest wait of the stretch under way, to `toNs`, and that thread's run.
    std::pair<int64_t, int64_t> longest(int64_t toNs) const;

    int64_t fromNs_ = -1;
    std::vector<std::pair<int, std::pair<int64_t, int64_t>>> stretch_; // by thread: its wait and run
    int64_t waitedNs_ = 0, ranNs_ = 0;
};

// Where a thread was at a series of looks: each place with how many looks
// saw it there, most frequent first.
using PlaceCounts = std::vector<std::pair<std::string, int>>;

// Counts one more look at `place`, keeping the most frequent first.
void CountPlace(PlaceCounts& counts, const std::string& place);

// "asleep in futex_wait_queue 80%, running 20% of 15 looks, at the last
// asleep in futex_wait_queue"; "no look saw where it was" for none.
std::string PlacesInWords(const PlaceCounts& counts, const std::string& last);

// The name a thread gave itself (its "comm", at most 15 characters); empty
// when it could not be read.
std::string ThreadName(const std::string& task);

// The ids of the threads of process `pid` now; none when it is gone.
std::vector<int> ThreadIds(int pid);

} // namespace testing_support
