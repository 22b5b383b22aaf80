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
    const int64_t asleepMs = std::max<int64_t>(spanMs - mainRanMs - mainWaitedMs, 0);
    const int64_t partMs =
        use.othersPartMs(mainWaitedMs, mainRanMs) + use.othersPartMs(std::min(awaitedMs, asleepMs), awaitedRanMs);
    return std::clamp<int64_t>(std::min(partMs, use.othersMs), 0, std::max<int64_t>(spanMs, 0));
}

int64_t ProcessShare::unsureMs(int64_t spanMs) const
{
    const int64_t machine = machineMs(spanMs);
    const int64_t partMs = use.heldLooksMs(lookerWaitedMs, lookerRanMs, 0, 0);
    return std::clamp<int64_t>(std::min(partMs, use.othersMs - machine), 0, std::max<int64_t>(spanMs - machine, 0));
}

std::string ProcessShare::inWords() const
{
    return "its main thread ran " + std::to_string(mainRanMs) + " ms and waited " + std::to_string(mainWaitedMs) +
           " ms for a processor, the threads it waited on up to " + std::to_string(awaitedMs) + " ms while it did; " +
           use.inWords() + "; the test's looking thread waited " + std::to_string(lookerWaitedMs) +
           " ms for one between its last two looks";
}

ProcessThreads::ProcessThreads(int pid, From from, std::vector<int64_t> busyAtStart) : pid_(pid), from_(from)
{
    if (from == From::ThreadStart && !busyAtStart.empty()) firstMachine_ = {std::move(busyAtStart), 0};
}

bool ProcessThreads::look()
{
    const int64_t nowNs = NowNs();
    const Machine machine{ProcessorsBusyNs(), ProcessRunNs(pid_)};
    const ThreadTimes looker = ReadThreadTimes("/proc/thread-self");
    ++looks_;
    std::vector<std::pair<int, std::pair<ThreadTimes, ThreadTimes>>> others; // read at this look and the one before
    bool mainRead = false;
    for (const int id : ThreadIds(pid_)) {
        const ThreadTimes now = ReadThreadTimes(ThreadTask(pid_, id));
        if (!now.read()) continue;
        mainRead = mainRead || id == pid_;
        const ThreadTimes first = from_ == From::ThreadStart ? ThreadTimes{0, 0} : now;
        const auto [at, added] = seen_.try_emplace(id, Seen{first, now, looks_});
        if (added) continue;
        if (id != pid_ && at->second.lastLook == looks_ - 1) others.push_back({id, {at->second.last, now}});
        at->second.last = now;
        at->second.lastLook = looks_;
    }
    // The times before the place: a main thread that ends between the two
    // reads is seen ended, not counted at its last place.
    const std::string place = mainRead ? ThreadWhereabouts(ThreadTask(pid_, pid_)) : std::string();
    // The main thread waits on any of its other threads; their waits count
    // from each look that saw it waiting on them to the next.
    if (lastLookNs_ >= 0 && WaitsOnOthers(lastPlace_)) {
        awaited_.during(lastLookNs_);
        for (const auto& [id, times] : others) awaited_.count(id, times.first, times.second);
    } else {
        awaited_.end(lastLookEndNs_);
    }
    lastLookNs_ = nowNs;
    lastLookEndNs_ = NowNs();
    lastPlace_ = place;
    if (processors_.empty()) processors_ = AllowedProcessors(pid_);
    if (machine.programNs >= 0 && !machine.busy.empty()) {
        if (firstMachine_.busy.empty()) firstMachine_ = machine;
        lastMachine_ = machine;
    }
    if (looker.read()) {
        lookerBefore_ = lastLooker_;
        lastLooker_ = looker;
    }
    return mainRead;
}

ProcessShare ProcessThreads::share() const
{
    ProcessShare share;
    if (const auto main = seen_.find(pid_); main != seen_.end()) {
        share.mainRanMs = WholeMs(main->second.last.runNs - main->second.first.runNs);
        share.mainWaitedMs = WholeMs(main->second.last.waitNs - main->second.first.waitNs);
    }
    share.awaitedMs = WholeMs(awaited_.waitedNs(lastLookEndNs_));
    share.awaitedRanMs = WholeMs(awaited_.ranNs(lastLookEndNs_));
    if (!lastMachine_.busy.empty())
        share.use = ProcessorUse::Between(int(processors_.size()), BusyOf(firstMachine_.busy, processors_),
                                          firstMachine_.programNs, BusyOf(lastMachine_.busy, processors_),
                                          lastMachine_.programNs);
    if (lookerBefore_.read()) {
        share.lookerWaitedMs = WholeMs(lastLooker_.waitNs - lookerBefore_.waitNs);
        share.lookerRanMs = WholeMs(lastLooker_.runNs - lookerBefore_.runNs);
    }
    return share;
}

} // namespace testing_support
