/*
 * Measures, look by look, how much of a program's time went to other processes. Each look() reads
 * the kernel's running totals for the program's threads, its processors and the calling thread,
 * and stores them as a snapshot; share() subtracts an earlier snapshot from the last. ProcessShare
 * then turns these differences into the time others surely took (machineMs) and the time that
 * stays unsure (unsureMs). Looks must come from one thread, as the looker's own times are compared
 * from one look to the next.
 */
#include "support/process_threads.h"

#include <algorithm>
#include <chrono>

namespace testing_support {
namespace {

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool WaitsOnOthers(const std::string& place) { return WaitsOnItsThreads(place) || WaitsForItsEvents(place); }

} // namespace

int64_t ProcessShare::machineMs(int64_t spanMs) const
{
    // The main thread waits on others only while asleep, so their waits count up to that time. In
    // a span of 1000 ms with 300 run and 200 waited, 500 remain, and an awaitedMs of 600 counts as
    // 500.
    const int64_t asleepMs = std::max<int64_t>(spanMs - mainRanMs - mainWaitedMs, 0);
    const int64_t partMs =
        use.othersPartMs(mainWaitedMs, mainRanMs) + use.othersPartMs(std::min(awaitedMs, asleepMs), awaitedRanMs);
    // The two parts are estimated apart, so their sum is held to what the others ran in all and to
    // the span.
    return std::clamp<int64_t>(std::min(partMs, use.othersMs), 0, std::max<int64_t>(spanMs, 0));
}

int64_t ProcessShare::unsureMs(int64_t spanMs) const
{
    const int64_t machine = machineMs(spanMs);
    const int64_t partMs = use.heldLooksMs(lookerWaitedMs, lookerRanMs, 0, 0);
    // Only what machineMs left over can be unsure, so no time is subtracted twice: with others at
    // 640 ms and 600 of it already counted, at most 40 remain.
    return std::clamp<int64_t>(std::min(partMs, use.othersMs - machine), 0, std::max<int64_t>(spanMs - machine, 0));
}

std::string ProcessShare::inWords() const
{
    return "its main thread ran " + std::to_string(mainRanMs) + " ms and waited " + std::to_string(mainWaitedMs) +
           " ms for a processor, the threads it waited on up to " + std::to_string(awaitedMs) + " ms while it did; " +
           use.inWords() + "; the test's looking thread waited " + std::to_string(lookerWaitedMs) +
           " ms for one between its last two looks";
}

ProcessThreads::ProcessThreads(int pid, From from, const std::vector<int64_t>& busyAtStart)
    : pid_(pid), from_(from), processors_(AllowedProcessors(pid))
{
    // The threads' start: nothing run, nothing waited.
    if (from == From::ThreadStart && !busyAtStart.empty())
        snapshots_.push_back({0, ThreadTimes{0, 0}, BusyOf(busyAtStart, processors_), 0, 0, 0});
}

bool ProcessThreads::look()
{
    const int64_t nowNs = NowNs();
    const int64_t busyNs = BusyOf(ProcessorsBusyNs(), processors_);
    const int64_t programNs = ProcessRunNs(pid_);
    const ThreadTimes looker = ReadThreadTimes("/proc/thread-self");
    ++looks_;
    std::vector<std::pair<int, std::pair<ThreadTimes, ThreadTimes>>> others; // read at this look and the one before
    ThreadTimes main;
    for (const int id : ThreadIds(pid_)) {
        const ThreadTimes now = ReadThreadTimes(ThreadTask(pid_, id));
        if (!now.read()) continue;
        if (id == pid_) main = now;
        // A thread seen for the first time has no earlier times to subtract, so it is only
        // recorded.
        const auto [at, added] = seen_.try_emplace(id, Seen{now, looks_});
        if (added) continue;
        // Only times from two looks in a row span the same interval as the main thread's wait. A
        // thread that a look missed starts afresh from its new times.
        if (id != pid_ && at->second.lastLook == looks_ - 1) others.push_back({id, {at->second.last, now}});
        at->second = {now, looks_};
    }
    // The times before the place: a main thread that ends between the two
    // reads is seen ended, not counted at its last place.
    const std::string place = main.read() ? ThreadWhereabouts(ThreadTask(pid_, pid_)) : std::string();
    // The main thread waits on any of its other threads; their waits count
    // from each look that saw it waiting on them to the next.
    if (lastLookNs_ >= 0 && WaitsOnOthers(lastPlace_)) {
        awaited_.during(lastLookNs_);
        for (const auto& [id, times] : others) awaited_.count(id, times.first, times.second);
    } else {
        awaited_.end(lastLookEndNs_);
    }
    // Replaced only now, because the step above needs the previous look's place and times.
    lastLookNs_ = nowNs;
    lastLookEndNs_ = NowNs();
    lastPlace_ = place;
    // Done before the check on the main thread, so the closing look of WatchProcessEnd still
    // records the looker's wait when the process is already gone.
    if (looker.read()) {
        lookerBefore_ = lastLooker_;
        lastLooker_ = looker;
    }
    if (!main.read()) return false;
    // Counted from the threads' start, the first look's counts start from
    // nothing too.
    if (snapshots_.empty() && from_ == From::ThreadStart) snapshots_.push_back({0, ThreadTimes{0, 0}, -1, -1, 0, 0});
    snapshots_.push_back(
        {nowNs / 1000000, main, busyNs, programNs, awaited_.waitedNs(lastLookEndNs_), awaited_.ranNs(lastLookEndNs_)});
    return true;
}

ProcessShare ProcessThreads::share(int64_t sinceMs) const
{
    ProcessShare share;
    if (snapshots_.size() < 2) return share;
    // Stops one short of the last snapshot so that a span always remains. With looks at 0, 100,
    // 200 and 300 ms, a sinceMs of 250 starts at 200, and so does one of 500.
    std::size_t from = 0;
    while (from + 2 < snapshots_.size() && snapshots_[from + 1].ms <= sinceMs) ++from;
    const Snapshot &first = snapshots_[from], &last = snapshots_.back();
    share.mainRanMs = WholeMs(last.main.runNs - first.main.runNs);
    share.mainWaitedMs = WholeMs(last.main.waitNs - first.main.waitNs);
    share.awaitedMs = WholeMs(last.awaitedNs - first.awaitedNs);
    share.awaitedRanMs = WholeMs(last.awaitedRanNs - first.awaitedRanNs);
    // The processors from the first look that read them.
    const auto read = std::find_if(snapshots_.begin() + std::ptrdiff_t(from), snapshots_.end(),
                                   [](const Snapshot& at) { return at.busyNs >= 0 && at.programNs >= 0; });
    if (read != snapshots_.end() && last.busyNs >= 0 && last.programNs >= 0)
        share.use =
            ProcessorUse::Between(int(processors_.size()), read->busyNs, read->programNs, last.busyNs, last.programNs);
    // Unread until two looks have read the looker. These figures cover the last two such looks,
    // whatever sinceMs is.
    if (lookerBefore_.read()) {
        share.lookerWaitedMs = WholeMs(lastLooker_.waitNs - lookerBefore_.waitNs);
        share.lookerRanMs = WholeMs(lastLooker_.runNs - lookerBefore_.runNs);
    }
    return share;
}

} // namespace testing_support
