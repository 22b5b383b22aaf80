/*
 * Reads the kernel's running counters under /proc and turns the difference between two readings
 * into the time other processes kept a thread waiting. LookBeside takes one reading of the looking
 * thread, its peer, the processors and the program; HeldBetween subtracts two such readings
 * through ProcessorUse. A processor or program count that could not be read travels on as -1 or an
 * empty list, Between then leaves the use unmeasured, and the parts computed from it come out as
 * 0.
 */
#include "support/processor_share.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {
namespace {

int64_t NsPerTick()
{
    // sysconf answers -1 on failure, and the floor of 1 keeps the divisor positive. At 100 ticks a
    // second a tick is 10,000,000 ns.
    static const int64_t ns = 1000000000 / std::max<long>(::sysconf(_SC_CLK_TCK), 1);
    return ns;
}

} // namespace

std::vector<int64_t> ProcessorsBusyNs()
{
    std::vector<int64_t> busy;
    std::ifstream in("/proc/stat");
    for (std::string line; std::getline(in, line);) {
        // "cpuN user nice system idle iowait irq softirq steal ...": the
        // whole machine's line ("cpu ") is left out. A guest's time is
        // counted in user's already, and steal is the time a hypervisor ran
        // something else, which no thread here was seen to wait for.
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream fields(line.substr(3));
        long long cpu = -1, user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
        if (!(fields >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq) || cpu < 0) return {};
        // Numbers may have gaps, as when a processor is offline. A gap keeps -1, which BusyOf
        // reports as missing instead of adding it as no busy time.
        if (busy.size() <= size_t(cpu)) busy.resize(size_t(cpu) + 1, -1);
        // idle and iowait are parsed only to reach the fields behind them; neither is busy time.
        busy[size_t(cpu)] = (user + nice + system + irq + softirq) * NsPerTick();
    }
    return busy;
}

std::vector<int> AllowedProcessors(int pid)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(pid, sizeof set, &set) != 0) return {};
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) processors.push_back(cpu);
    return processors;
}

int64_t BusyOf(const std::vector<int64_t>& busy, const std::vector<int>& processors)
{
    // Without this an empty list would sum to 0 and pass for a measured count.
    if (processors.empty()) return -1;
    int64_t sum = 0;
    for (const int cpu : processors) {
        if (cpu < 0 || size_t(cpu) >= busy.size() || busy[size_t(cpu)] < 0) return -1;
        sum += busy[size_t(cpu)];
    }
    return sum;
}

int64_t ProcessRunNs(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    // The name in parentheses may hold spaces and parentheses itself; the
    // state is the third field, utime and stime the fourteenth and fifteenth.
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) return -1;
    // The first field after the name is the state, hence the count from 3 below.
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    long long utime = -1, stime = -1;
    for (int at = 3; at <= 15 && fields >> field; ++at) {
        if (at == 14) utime = std::atoll(field.c_str());
        if (at == 15) stime = std::atoll(field.c_str());
    }
    if (utime < 0 || stime < 0) return -1;
    return (utime + stime) * NsPerTick();
}

ProcessorUse ProcessorUse::Between(int processors, int64_t busy0, int64_t program0, int64_t busy1, int64_t program1)
{
    ProcessorUse use;
    if (processors <= 0 || busy0 < 0 || busy1 < 0 || program0 < 0 || program1 < 0) return use;
    use.processors = processors;
    use.programMs = WholeMs(program1 - program0);
    // Each count is sampled apart: what the processors ran less the
    // program's may come out a little below nothing.
    use.othersMs = std::max<int64_t>(WholeMs(busy1 - busy0) - use.programMs, 0);
    return use;
}

int64_t ProcessorUse::othersPartMs(int64_t waitedMs, int64_t ranMs, bool ofTheProgram) const
{
    if (!measured() || waitedMs <= 0) return 0;
    // Say a thread waited 100 ms and ran 50, while others ran 350 and the program 100. Outside the
    // program, its 50 come off the others': 300 of the 400 beside it, so 75 ms. Inside, they come
    // off the program's: 350 of 400, so 87 ms.
    const int64_t others = ofTheProgram ? othersMs : othersMs - ranMs;
    const int64_t beside = othersMs + programMs - ranMs;
    if (others <= 0 || beside <= 0) return 0;
    // ranMs is counted apart from programMs and may exceed it; others is then larger than beside,
    // and the cap at the wait takes effect.
    return std::min({waitedMs * others / beside, waitedMs, others});
}

int64_t ProcessorUse::heldLooksMs(int64_t lookerWaitedMs, int64_t lookerRanMs, int64_t peerWaitedMs,
                                  int64_t peerRanMs) const
{
    // Both threads may have waited during the same run of another process, so the sum can count it
    // twice: parts of 60 and 50 ms with othersMs at 80 give 80.
    return std::min(othersPartMs(lookerWaitedMs, lookerRanMs, false) + othersPartMs(peerWaitedMs, peerRanMs, false),
                    othersMs);
}

std::string ProcessorUse::inWords() const
{
    if (!measured()) return "what ran on its processors was not read";
    return "others ran " + std::to_string(othersMs) + " ms and it " + std::to_string(programMs) + " ms on the " +
           std::to_string(processors) + (processors == 1 ? " processor" : " processors") + " it may use";
}

LookerLook LookBeside(const std::vector<int>& processors, int programPid, const std::string& peerTask)
{
    LookerLook look;
    // This path names whichever thread makes the call, so both looks of a span must come from the
    // same thread for their difference to mean anything.
    look.looker = ReadThreadTimes("/proc/thread-self");
    look.peer = ReadThreadTimes(peerTask);
    look.busyNs = BusyOf(ProcessorsBusyNs(), processors);
    look.programNs = ProcessRunNs(programPid);
    return look;
}

LooksHeld HeldBetween(const LookerLook& from, const LookerLook& to, int processors)
{
    LooksHeld held;
    held.use = ProcessorUse::Between(processors, from.busyNs, from.programNs, to.busyNs, to.programNs);
    // A thread unread at either look adds no wait, which can only lower the held time; the other
    // thread's part still counts.
    const auto waited = [](const ThreadTimes& a, const ThreadTimes& b) {
        return a.read() && b.read() ? WholeMs(b.waitNs - a.waitNs) : 0;
    };
    const auto ran = [](const ThreadTimes& a, const ThreadTimes& b) {
        return a.read() && b.read() ? WholeMs(b.runNs - a.runNs) : 0;
    };
    held.lookerWaitedMs = waited(from.looker, to.looker);
    held.peerWaitedMs = waited(from.peer, to.peer);
    held.heldMs = held.use.heldLooksMs(held.lookerWaitedMs, ran(from.looker, to.looker), held.peerWaitedMs,
                                       ran(from.peer, to.peer));
    return held;
}

std::string LooksHeld::inWords() const
{
    return "other processes held the looks " + std::to_string(heldMs) + " ms (the looking thread waited " +
           std::to_string(lookerWaitedMs) + " ms for a processor and the X server " + std::to_string(peerWaitedMs) +
           " ms; " + use.inWords() + ")";
}

} // namespace testing_support
