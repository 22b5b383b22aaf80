// What ran on the processors a program may use, as a test sees it from
// outside: each processor's busy time as the kernel counts it (/proc/stat),
// and the program's own time on a processor, all its threads', ended ones'
// too (/proc/<pid>/stat). What the processors ran beyond the program's own
// was other processes' (the test's, the X server, other tests, anything else
// on the machine). A judge takes off a program's span only what it shows
// those others took: of a wait for a processor, by a thread of the program
// or by one it waited on, their part of what ran beside it, and never more
// than they ran. Both counts come in the kernel's ticks (10 ms), and a
// processor's is sampled at each tick: a span of a second on two processors
// is known within some tens of milliseconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/thread_looks.h"

namespace testing_support {

// Nanoseconds as whole milliseconds, none below nothing.
inline int64_t WholeMs(int64_t ns) { return ns > 0 ? ns / 1000000 : 0; }

// Each processor's busy time so far in nanoseconds, by its number; empty
// when it could not be read.
std::vector<int64_t> ProcessorsBusyNs();

// The processors process `pid` may use (its main thread's affinity); empty
// when it could not be read.
std::vector<int> AllowedProcessors(int pid);

// Of `busy` (ProcessorsBusyNs), the sum over `processors`; -1 when any of
// them is missing.
int64_t BusyOf(const std::vector<int64_t>& busy, const std::vector<int>& processors);

// Process `pid`'s time on a processor so far, all its threads', ended ones'
// too, in nanoseconds; -1 when it could not be read (the process gone).
int64_t ProcessRunNs(int pid);

// What the processors a program may use ran between two looks.
struct ProcessorUse {
    int processors = 0;    // how many; 0 when not measured
    int64_t othersMs = 0;  // processes other than the program
    int64_t programMs = 0; // the program, all its threads

    // Between two looks, each with the busy time so far of the program's
    // `processors` and the program's run time so far (ns, -1 unread).
    static ProcessorUse Between(int processors, int64_t busy0, int64_t program0, int64_t busy1, int64_t program1);

    bool measured() const { return processors > 0; }
    // Of `waitedMs` that a thread waited for a processor while it ran
    // `ranMs` itself, the part the others took: as much as their share of
    // what ran beside it (all but the waiter), never more than they ran.
    // A waiter outside the program (a test's own thread) ran among the
    // others, so its run is taken from theirs.
    int64_t othersPartMs(int64_t waitedMs, int64_t ranMs, bool ofTheProgram = true) const;
    // Of the waits for a processor of a test's own looking thread and of
    // the peer that carries its looks (the X server), both outside the
    // program, what other processes took: how long they held the looks.
    int64_t heldLooksMs(int64_t lookerWaitedMs, int64_t lookerRanMs, int64_t peerWaitedMs, int64_t peerRanMs) const;
    // "others ran 640 ms and it 900 ms on the 2 processors it may use";
    // "what ran on its processors was not read".
    std::string inWords() const;
};

// Beside one of a test's own looks at a program: the times of the looking
// thread and of the peer that carries the look (the X server's main thread),
// and what ran on the program's processors so far.
struct LookerLook {
    ThreadTimes looker, peer;
    int64_t busyNs = -1, programNs = -1;
};

// One such, the looker being the calling thread; `processors` those the
// program `programPid` may use, `peerTask` the peer's thread's folder.
LookerLook LookBeside(const std::vector<int>& processors, int programPid, const std::string& peerTask);

// How long other processes held a test's own looks between two of those.
struct LooksHeld {
    int64_t heldMs = 0;
    int64_t lookerWaitedMs = 0, peerWaitedMs = 0;
    ProcessorUse use;
    // "other processes held the looks 410 ms (the looking thread waited
    // 420 ms for a processor and the X server 30 ms; others ran 2900 ms and
    // it 200 ms on the 8 processors it may use)"
    std::string inWords() const;
};
LooksHeld HeldBetween(const LookerLook& from, const LookerLook& to, int processors);

// How a span judged against a bound came out: within the bound as the
// program's own; past it only by what the test could not see because other
// processes kept its own looks (or the X server that carries them) waiting
// for a processor, so that the machine left the case impossible to judge (a
// skip, with what was seen, never a pass); or past it.
enum class Verdict { Within, Unknowable, Past };

// `ownMs` against `boundMs`, `unsureMs` of it being what the looks could not tell.
inline Verdict Judge(int64_t ownMs, int64_t unsureMs, int64_t boundMs)
{
    if (ownMs <= boundMs) return Verdict::Within;
    return ownMs - unsureMs <= boundMs ? Verdict::Unknowable : Verdict::Past;
}

} // namespace testing_support
