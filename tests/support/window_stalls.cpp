#include "support/window_stalls.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace testing_support {
namespace {

// Where the window's thread was at `look`; empty where the look did not ask.
const std::string& PlaceOf(const PingRecords& records, const ThreadLook& look)
{
    static const std::string none;
    return look.where >= 0 && size_t(look.where) < records.places.size() ? records.places[size_t(look.where)] : none;
}

// Between looks `a` and `b` in a row, the first of which saw the window's
// thread waiting on other threads, counts the waits of those it waited on
// (the render threads while it waited on its threads, the X event reader
// while it waited for its events): a wait is counted as the thread gets a
// processor, which may wake the window's thread before the next look. A
// look that did not see it so ends the stretch.
void CountAwaited(const PingRecords& records, const ThreadLook& a, const ThreadLook& b, AwaitedWaits& awaited)
{
    const std::string& from = PlaceOf(records, a);
    const bool onItsThreads = WaitsOnItsThreads(from), forItsEvents = WaitsForItsEvents(from);
    if (!onItsThreads && !forItsEvents) return awaited.end(a.afterMs * 1000000);
    awaited.during(a.beforeMs * 1000000);
    if (onItsThreads)
        for (const auto& [id, times] : b.renderers)
            for (const auto& [earlierId, earlier] : a.renderers)
                if (earlierId == id) awaited.count(id, earlier, times);
    if (forItsEvents) awaited.count(-1, a.reader, b.reader);
}

// One ping's wait within the span.
struct Wait {
    int64_t fromMs = 0;
    int64_t endMs = 0;
    const PingRecord* ping = nullptr;
    bool endedByAnswer = false;
};

// What the looks within the wait measured of it. Each look was taken
// between its two clock readings, so the times between the first look that
// began in the wait and the last that ended in it lie within the wait.
void Measure(const PingRecords& records, const Wait& wait, WindowStall& stall)
{
    const auto& looks = records.looks;
    const auto first = std::lower_bound(looks.begin(), looks.end(), wait.fromMs,
                                        [](const ThreadLook& look, int64_t ms) { return look.beforeMs < ms; });
    const auto last = std::upper_bound(first, looks.end(), wait.endMs,
                                       [](int64_t ms, const ThreadLook& look) { return ms < look.afterMs; });
    const ThreadLook *window0 = nullptr, *window1 = nullptr, *pinger0 = nullptr, *pinger1 = nullptr;
    const ThreadLook *server0 = nullptr, *server1 = nullptr, *reader0 = nullptr, *reader1 = nullptr;
    const ThreadLook *machine0 = nullptr, *machine1 = nullptr, *pingerBefore = nullptr, *serverBefore = nullptr;
    std::vector<int> counts(records.places.size(), 0);
    int lastWhere = -1;
    AwaitedWaits awaited;
    for (auto look = first; look < last; ++look) {
        if (look != first) CountAwaited(records, *std::prev(look), *look, awaited);
        if (look->busyNs >= 0 && look->programNs >= 0) {
            if (!machine0) machine0 = &*look;
            machine1 = &*look;
        }
        if (look->window.read()) {
            if (!window0) window0 = &*look;
            window1 = &*look;
        }
        if (look->pinger.read()) {
            if (!pinger0) pinger0 = &*look;
            pingerBefore = pinger1;
            pinger1 = &*look;
        }
        if (look->server.read()) {
            if (!server0) server0 = &*look;
            serverBefore = server1;
            server1 = &*look;
        }
        if (look->reader.read()) {
            if (!reader0) reader0 = &*look;
            reader1 = &*look;
        }
        if (look->where >= 0 && size_t(look->where) < counts.size()) {
            ++counts[size_t(look->where)];
            lastWhere = look->where;
        }
    }
    const int64_t waitMs = wait.endMs - wait.fromMs;
    if (window0 && window1 != window0) {
        stall.measured = true;
        stall.ranMs = std::min(WholeMs(window1->window.runNs - window0->window.runNs), waitMs);
        stall.waitedMs = std::min(WholeMs(window1->window.waitNs - window0->window.waitNs), waitMs);
    }
    if (pinger0 && pinger1 != pinger0) {
        stall.pingerWaitedMs = std::min(WholeMs(pinger1->pinger.waitNs - pinger0->pinger.waitNs), waitMs);
        stall.pingerRanMs = std::min(WholeMs(pinger1->pinger.runNs - pinger0->pinger.runNs), waitMs);
    }
    if (last != first) {
        stall.awaitedMs = std::min(WholeMs(awaited.waitedNs(std::prev(last)->afterMs * 1000000)), waitMs);
        stall.awaitedRanMs = std::min(WholeMs(awaited.ranNs(std::prev(last)->afterMs * 1000000)), waitMs);
    }
    // Where an answer ended the wait, the pinging thread and the X server
    // between the last two looks that read them, in which it came.
    if (wait.endedByAnswer && pingerBefore) {
        stall.pingerLastWaitedMs = WholeMs(pinger1->pinger.waitNs - pingerBefore->pinger.waitNs);
        stall.pingerLastRanMs = WholeMs(pinger1->pinger.runNs - pingerBefore->pinger.runNs);
    }
    if (wait.endedByAnswer && serverBefore) {
        stall.serverLastWaitedMs = WholeMs(server1->server.waitNs - serverBefore->server.waitNs);
        stall.serverLastRanMs = WholeMs(server1->server.runNs - serverBefore->server.runNs);
    }
    if (machine0 && machine1 != machine0)
        stall.use = ProcessorUse::Between(records.processors, machine0->busyNs, machine0->programNs, machine1->busyNs,
                                          machine1->programNs);
    if (server0 && server1 != server0) {
        stall.serverMeasured = true;
        stall.serverRanMs = std::min(WholeMs(server1->server.runNs - server0->server.runNs), waitMs);
        stall.serverWaitedMs = std::min(WholeMs(server1->server.waitNs - server0->server.waitNs), waitMs);
    }
    if (reader0 && reader1 != reader0) {
        stall.readerMeasured = true;
        stall.readerWaitedMs = std::min(WholeMs(reader1->reader.waitNs - reader0->reader.waitNs), waitMs);
    }
    // Each render thread between the first and the last look that read it.
    std::map<int, std::pair<ThreadTimes, ThreadTimes>> rendererTimes; // id: first and last
    for (auto look = first; look < last; ++look)
        for (const auto& [id, times] : look->renderers) {
            if (!times.read()) continue;
            const auto [at, added] = rendererTimes.try_emplace(id, times, times);
            if (!added) {
                at->second.second = times;
                stall.renderersMeasured = true;
            }
        }
    for (const auto& [id, times] : rendererTimes) {
        const auto& [from, to] = times;
        stall.rendererWaitedMs = std::max(stall.rendererWaitedMs, std::min(WholeMs(to.waitNs - from.waitNs), waitMs));
        stall.rendererRanMs = std::max(stall.rendererRanMs, std::min(WholeMs(to.runNs - from.runNs), waitMs));
    }
    // The late part came after the answer arrived, which was after the
    // ping's sending: what of it lay before a later start of the span is
    // not counted.
    if (wait.endedByAnswer)
        stall.pingerLateMs =
            std::clamp<int64_t>(WholeMs(wait.ping->lateNs) - (wait.fromMs - wait.ping->sentMs), 0, waitMs);
    for (size_t place = 0; place < counts.size(); ++place)
        if (counts[place] > 0) stall.where.emplace_back(records.places[place], counts[place]);
    std::stable_sort(stall.where.begin(), stall.where.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (lastWhere >= 0) stall.lastWhere = records.places[size_t(lastWhere)];
}

std::string Ms(int64_t ms) { return std::to_string(ms) + " ms"; }

} // namespace

int64_t WindowStall::outsideMs() const
{
    if (!measured) return 0;
    const int64_t asleepMs = std::max<int64_t>(longestMs - ranMs - waitedMs, 0);
    return std::min(use.othersPartMs(waitedMs, ranMs) + use.othersPartMs(std::min(awaitedMs, asleepMs), awaitedRanMs),
                    use.othersMs);
}

int64_t WindowStall::ownMs() const
{
    return longestMs - std::clamp<int64_t>(std::max(pingerLateMs, outsideMs()), 0, longestMs);
}

int64_t WindowStall::unsureMs() const
{
    const int64_t partMs =
        use.heldLooksMs(pingerLastWaitedMs - pingerLateMs, pingerLastRanMs, serverLastWaitedMs, serverLastRanMs);
    return std::clamp<int64_t>(std::min(partMs, use.othersMs - outsideMs()), 0, ownMs());
}

std::string WindowStall::inWords(int64_t startMs, const std::string& start) const
{
    if (fromMs < 0) return "no ping was sent after " + start;
    char from[48];
    std::snprintf(from, sizeof from, "%.2f s", double(fromMs - startMs) / 1000);
    const int64_t unsure = unsureMs();
    std::string words = Ms(longestMs) + " (its own " + Ms(ownMs()) +
                        (unsure > 0 ? ", " + Ms(unsure) + " of it unsure" : std::string()) + "), from " + from +
                        " after " + start + "; ";
    words += measured ? "its thread was on a processor " + Ms(ranMs) + " and waited " + Ms(waitedMs) +
                            " for one, the threads it waited on " + Ms(awaitedMs) + " while it did"
                      : "its thread's times were not read within it";
    words += ", the pinging thread waited " + Ms(pingerWaitedMs) + " for one";
    if (pingerLateMs > 0) words += " (" + Ms(pingerLateMs) + " after the answer was there)";
    if (renderersMeasured)
        words += ", a render thread up to " + Ms(rendererWaitedMs) + " (one ran up to " + Ms(rendererRanMs) + ")";
    if (serverMeasured) words += ", the X server ran " + Ms(serverRanMs) + " and waited " + Ms(serverWaitedMs);
    if (readerMeasured) words += ", its X event reader waited " + Ms(readerWaitedMs);
    words += "; " + use.inWords();
    if (where.empty()) return words + "; no look saw where its thread was";
    return words + "; its thread was " + PlacesInWords(where, lastWhere);
}

WindowStall StallAmong(const PingRecords& records, int64_t sinceMs, int64_t untilMs, StallChoice choice)
{
    WindowStall chosen;
    Wait chosenWait;
    int64_t chosenOwnMs = -1;
    int pings = 0, answered = 0;
    for (const PingRecord& ping : records.pings) {
        if (ping.sentMs > untilMs) break;
        const bool endedByAnswer = ping.answeredMs >= 0 && ping.answeredMs <= untilMs;
        const Wait wait{std::max(ping.sentMs, sinceMs), endedByAnswer ? ping.answeredMs : untilMs, &ping,
                        endedByAnswer};
        if (wait.endMs < sinceMs) continue;
        if (ping.sentMs >= sinceMs) {
            ++pings;
            answered += ping.answeredMs >= 0;
        }
        const int64_t waitMs = wait.endMs - wait.fromMs;
        if (choice == StallChoice::Longest) {
            if (chosen.fromMs >= 0 && waitMs <= chosen.longestMs) continue;
            chosen.longestMs = waitMs;
            chosen.fromMs = wait.fromMs;
            chosenWait = wait;
            continue;
        }
        // A wait no longer than the chosen one's own share cannot beat it.
        if (chosen.fromMs >= 0 && waitMs <= chosenOwnMs) continue;
        WindowStall candidate;
        candidate.longestMs = waitMs;
        candidate.fromMs = wait.fromMs;
        Measure(records, wait, candidate);
        const int64_t ownMs = candidate.ownMs();
        if (chosen.fromMs >= 0 && (ownMs < chosenOwnMs || (ownMs == chosenOwnMs && waitMs <= chosen.longestMs)))
            continue;
        chosen = std::move(candidate);
        chosenOwnMs = ownMs;
    }
    if (choice == StallChoice::Longest && chosen.fromMs >= 0) Measure(records, chosenWait, chosen);
    chosen.pings = pings;
    chosen.answered = answered;
    return chosen;
}

} // namespace testing_support
