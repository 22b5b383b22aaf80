#include "support/process_end.h"

#include <algorithm>

#include "platform/clock.h"
#include "support/wait_until.h"

namespace testing_support {

int64_t ProcessEnd::ownMs() const { return tookMs - std::clamp<int64_t>(mainWaitedMs, 0, std::max<int64_t>(tookMs, 0)); }

std::string ProcessEnd::inWords(const std::string& since) const
{
    return std::to_string(tookMs) + " ms after " + since + " (its own " + std::to_string(ownMs()) +
           " ms: its main thread waited " + std::to_string(mainWaitedMs) + " ms for a processor; " +
           (where.empty() ? "" : "it was ") + PlacesInWords(where, lastWhere) + ")";
}

ProcessEnd WatchProcessEnd(int pid, int64_t fromMs, const std::function<bool()>& ended, int boundMs)
{
    ProcessEnd end;
    const std::string mainTask = ThreadTask(pid, pid);
    const ThreadTimes first = ReadThreadTimes(mainTask);
    ThreadTimes last = first;
    end.ended = WaitUntil(
        [&] {
            if (ended()) return true;
            // The times before the place: a thread that ends between the two
            // reads is seen gone rather than counted at its last place.
            const ThreadTimes now = ReadThreadTimes(mainTask);
            if (!now.read()) return false;
            last = now;
            end.lastWhere = ThreadWhereabouts(mainTask);
            CountPlace(end.where, end.lastWhere);
            return false;
        },
        boundMs, 10);
    end.tookMs = platform::MonotonicMs() - fromMs;
    if (first.read()) end.mainWaitedMs = std::max<int64_t>(last.waitNs - first.waitNs, 0) / 1000000;
    return end;
}

} // namespace testing_support
