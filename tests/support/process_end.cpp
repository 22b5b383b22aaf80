/*
 * Polls until a process has ended or the bound runs out, noting at each look where its main thread
 * is and, while that sleeps, which other threads are busy. The time taken is then split by the
 * ProcessShare measured over the same span, and inWords puts both into one failure message.
 */
#include "support/process_end.h"

#include <algorithm>

#include "platform/clock.h"
#include "support/wait_until.h"

namespace testing_support {
namespace {

bool Busy(const std::string& place) { return place == "running" || place.rfind("in an uninterruptible wait", 0) == 0; }

std::string OthersBusyInWords(const PlaceCounts& othersBusy, int sleptLooks)
{
    // The other threads are read only at looks that saw the main thread asleep, so without one
    // there is nothing to tell.
    if (sleptLooks == 0) return {};
    const std::string looks = std::to_string(sleptLooks) + (sleptLooks == 1 ? " look" : " looks");
    if (othersBusy.empty())
        return "; while it slept, of " + looks +
               ", no other thread of it was seen running or in an uninterruptible wait";
    std::string words;
    for (const auto& [busy, count] : othersBusy)
        words += (words.empty() ? "" : ", ") + busy + " in " + std::to_string(count);
    return "; while it slept, of " + looks + ", its other threads were seen busy: " + words;
}

} // namespace

// For a span of 2081 ms of which others took 181, this is 1900. machineMs never exceeds a span of
// 0 or more, so the result does not fall below 0 there.
int64_t ProcessEnd::ownMs() const { return tookMs - share.machineMs(tookMs); }

int64_t ProcessEnd::unsureMs() const { return share.unsureMs(tookMs); }

std::string ProcessEnd::inWords(const std::string& since) const
{
    const int64_t unsure = unsureMs();
    return std::to_string(tookMs) + " ms after " + since + " (its own " + std::to_string(ownMs()) + " ms" +
           (unsure > 0 ? ", " + std::to_string(unsure) + " ms of it unsure" : std::string()) + ": " + share.inWords() +
           "; " + (where.empty() ? "" : "it was ") + PlacesInWords(where, lastWhere) +
           OthersBusyInWords(othersBusy, sleptLooks) + ")";
}

ProcessEnd WatchProcessEnd(int pid, int64_t fromMs, const std::function<bool()>& ended, int boundMs)
{
    ProcessThreads threads(pid, ProcessThreads::From::FirstLook);
    return WatchProcessEnd(threads, pid, fromMs, ended, boundMs);
}

ProcessEnd WatchProcessEnd(ProcessThreads& threads, int pid, int64_t fromMs, const std::function<bool()>& ended,
                           int boundMs)
{
    ProcessEnd end;
    // Gives the share a starting point before the wait, since it needs two looks to measure
    // anything.
    threads.look();
    end.ended = WaitUntil(
        [&] {
            // Asked before looking, so the look that finds the end adds no place. A failed look
            // adds none either, and the wait goes on until ended() holds or the bound is reached.
            if (ended()) return true;
            if (!threads.look()) return false;
            end.lastWhere = threads.lastPlace();
            CountPlace(end.where, end.lastWhere);
            if (end.lastWhere.rfind("asleep", 0) == 0) {
                ++end.sleptLooks;
                for (const int id : ThreadIds(pid)) {
                    // The main thread's id is the process id, and its place is already counted
                    // above.
                    if (id == pid) continue;
                    const std::string task = ThreadTask(pid, id);
                    const std::string place = ThreadWhereabouts(task, false);
                    if (Busy(place)) CountPlace(end.othersBusy, ThreadName(task) + " " + place);
                }
            }
            return false;
        },
        boundMs, 10);
    // Taken before the closing look so that the look's own cost stays out. After a time-out it
    // holds the time waited so far, with ended false.
    end.tookMs = platform::MonotonicMs() - fromMs;
    // The looking thread's wait up to the moment it saw the end counts too.
    threads.look();
    end.share = threads.share(fromMs);
    return end;
}

} // namespace testing_support
