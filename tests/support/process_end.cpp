#include "support/process_end.h"

#include <algorithm>

#include "platform/clock.h"
#include "support/wait_until.h"

namespace testing_support {

int64_t ProcessEnd::ownMs() const { return tookMs - share.machineMs(tookMs); }

std::string ProcessEnd::inWords(const std::string& since) const
{
    return std::to_string(tookMs) + " ms after " + since + " (its own " + std::to_string(ownMs()) +
           " ms: " + share.inWords() + "; " + (where.empty() ? "" : "it was ") + PlacesInWords(where, lastWhere) + ")";
}

ProcessEnd WatchProcessEnd(int pid, int64_t fromMs, const std::function<bool()>& ended, int boundMs)
{
    ProcessEnd end;
    const std::string mainTask = ThreadTask(pid, pid);
    ProcessThreads threads(pid, ProcessThreads::From::FirstLook);
    threads.look();
    end.ended = WaitUntil(
        [&] {
            if (ended()) return true;
            // The times before the place: a main thread that ends between
            // the two reads is seen ended, not counted at its last place.
            if (!threads.look()) return false;
            end.lastWhere = ThreadWhereabouts(mainTask);
            CountPlace(end.where, end.lastWhere);
            return false;
        },
        boundMs, 10);
    end.tookMs = platform::MonotonicMs() - fromMs;
    end.share = threads.share();
    return end;
}

} // namespace testing_support
