#include "support/process_threads.h"

#include <algorithm>

namespace testing_support {
namespace {

int64_t WholeMs(int64_t ns) { return std::max<int64_t>(ns, 0) / 1000000; }

} // namespace

int64_t ProcessShare::machineMs(int64_t spanMs) const
{
    const int64_t asleepMs = std::max<int64_t>(spanMs - mainRanMs - mainWaitedMs, 0);
    return std::clamp<int64_t>(mainWaitedMs + std::min(othersWaitedMs, asleepMs), 0, std::max<int64_t>(spanMs, 0));
}

std::string ProcessShare::inWords() const
{
    return "its main thread ran " + std::to_string(mainRanMs) + " ms and waited " + std::to_string(mainWaitedMs) +
           " ms for a processor, another of its threads up to " + std::to_string(othersWaitedMs) + " ms";
}

bool ProcessThreads::look()
{
    bool mainRead = false;
    for (const int id : ThreadIds(pid_)) {
        const ThreadTimes now = ReadThreadTimes(ThreadTask(pid_, id));
        if (!now.read()) continue;
        mainRead = mainRead || id == pid_;
        const ThreadTimes first = from_ == From::ThreadStart ? ThreadTimes{0, 0} : now;
        const auto [at, added] = times_.try_emplace(id, first, now);
        if (!added) at->second.second = now;
    }
    return mainRead;
}

ProcessShare ProcessThreads::share() const
{
    ProcessShare share;
    for (const auto& [id, times] : times_) {
        const auto& [first, last] = times;
        const int64_t waitedMs = WholeMs(last.waitNs - first.waitNs);
        if (id == pid_) {
            share.mainRanMs = WholeMs(last.runNs - first.runNs);
            share.mainWaitedMs = waitedMs;
        } else {
            share.othersWaitedMs = std::max(share.othersWaitedMs, waitedMs);
        }
    }
    return share;
}

} // namespace testing_support
