/*
 * Reads the state of threads from /proc, puts it in words and sums it up over many looks.
 * ThreadWhereabouts joins the state and wait channel to what SyscallInWords and WakeUpsPolled make
 * of the system call. WaitsOnItsThreads and WaitsForItsEvents then search that text for fixed
 * phrases, so the wording is part of the logic and not only for reading. AwaitedWaits and
 * CountPlace gather what successive looks found.
 */
#include "support/thread_looks.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {
namespace {

// A file that cannot be opened gives an empty text, so callers cannot tell it from an empty file.
std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string ThreadTask(int pid, int tid) { return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid); }

ThreadTimes ReadThreadTimes(const std::string& task)
{
    std::ifstream in(task + "/schedstat");
    long long runNs = 0, waitNs = 0;
    // The defaults, -1 and -1, mark the pair as unread even when only the second number is
    // missing.
    if (!(in >> runNs >> waitNs)) return {};
    return {runNs, waitNs};
}

std::string WhereaboutsInWords(char state, const std::string& wchan)
{
    const std::string in = wchan.empty() || wchan == "0" ? std::string() : " in " + wchan;
    switch (state) {
        case 'R': return "running";
        case 'S': return "asleep" + in;
        case 'D': return "in an uninterruptible wait" + in;
        case 'T':
        case 't': return "stopped";
        case 'Z':
        case 'X': return "ended";
        case '?': return "gone";
        default: return std::string("in state ") + state + in;
    }
}

namespace {

constexpr long kPoll = 7, kFutex = 202, kPpoll = 271; // x86-64
// SyscallInWords writes this phrase and WaitsOnItsThreads looks for it.
constexpr char kUntimedFutex[] = "(a futex wait with no time-out)";
// SyscallInWords spells this phrase out in its own literals, which must keep it for
// WaitsForItsEvents to find. "no wake-up" does not contain it.
constexpr char kAWakeUp[] = "a wake-up";

// The call's number and its first arguments, from a "syscall" line;
// empty for a thread not in a call ("running") or one unread.
std::vector<unsigned long long> SyscallFields(const std::string& syscallLine)
{
    std::istringstream in(syscallLine);
    long number = -1;
    // "running" does not parse as a number, and a thread blocked outside a system call shows -1.
    if (!(in >> number) || number < 0) return {};
    std::vector<unsigned long long> fields{static_cast<unsigned long long>(number)};
    // The arguments are hexadecimal. Four are kept after the number, so index n holds the n-th
    // argument.
    for (std::string arg; fields.size() < 5 && in >> arg;) fields.push_back(std::strtoull(arg.c_str(), nullptr, 16));
    return fields;
}

} // namespace

std::string SyscallInWords(const std::string& syscallLine, int wakeUps)
{
    const std::vector<unsigned long long> call = SyscallFields(syscallLine);
    if (call.size() < 5) return {};
    const unsigned long long number = call[0];
    if (number == kFutex) {
        // The waits among the futex operations (a lock's too), less the
        // private and clock flags; each takes its time-out fourth.
        const unsigned long long op = call[2] & ~0x180ull;
        // An operation of 0x189 becomes 9, a wait, and goes on; 0x81 becomes 1, a wake, and gets
        // no words.
        if (op != 0 && op != 6 && op != 9 && op != 11 && op != 13) return {};
        return call[4] == 0 ? std::string(" ") + kUntimedFutex : " (a futex wait with a time-out)";
    }
    if (number != kPoll && number != kPpoll) return {};
    // For a poll with the arguments address, 3 and 0xffffffff, the count is 3 and the last one
    // reads as -1, no time-out.
    const unsigned long long count = call[2];
    // poll takes milliseconds, -1 for none; ppoll a pointer, null for none.
    const bool none = number == kPoll ? static_cast<int>(call[3] & 0xffffffffu) < 0 : call[3] == 0;
    std::string kinds;
    // With wakeUps at -1 the kinds stay empty, so the text claims nothing about wake-ups either
    // way.
    if (wakeUps >= 0 && count == 1) kinds = wakeUps > 0 ? ", a wake-up" : ", no wake-up";
    if (wakeUps >= 0 && count > 1) kinds = wakeUps > 0 ? ", a wake-up among them" : ", no wake-up among them";
    return " (a poll of " + std::to_string(count) + (count == 1 ? " descriptor" : " descriptors") + kinds +
           (none ? ", with no time-out)" : ", with a time-out)");
}

int WakeUpsPolled(const std::string& task, const std::string& syscallLine)
{
    const std::vector<unsigned long long> call = SyscallFields(syscallLine);
    if (call.size() < 3 || (call[0] != kPoll && call[0] != kPpoll)) return -1;
    // An event loop polls a few descriptors; a count past this is no wake-up's.
    constexpr unsigned long long kMostRead = 64;
    // Of 100 descriptors only the first 64 are looked at.
    const std::size_t count = std::size_t(std::min(call[2], kMostRead));
    std::vector<pollfd> polled(count);
    const int mem = ::open((task + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return -1;
    // The offset in the mem file is the address in the thread's memory, here the poll's first
    // argument: its array of pollfd.
    const ssize_t bytes = ::pread(mem, polled.data(), count * sizeof(pollfd), off_t(call[1]));
    ::close(mem);
    // After a short read the rest of the array would still be zeros and pass for descriptor 0.
    if (bytes != ssize_t(count * sizeof(pollfd))) return -1;
    int wakeUps = 0;
    for (const pollfd& at : polled) {
        // poll itself ignores entries with a negative descriptor.
        if (at.fd < 0) continue;
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(task + "/fd/" + std::to_string(at.fd), error);
        // One descriptor that cannot be resolved makes the whole count unknown, rather than too
        // low.
        if (error) return -1;
        if (target == "anon_inode:[eventfd]" || target.rfind("pipe:", 0) == 0) ++wakeUps;
    }
    return wakeUps;
}

std::string ThreadWhereabouts(const std::string& task, bool whatItWaitsOn)
{
    const std::string stat = FileText(task + "/stat");
    // The name in parentheses may hold spaces and parentheses itself.
    const std::size_t name = stat.rfind(')');
    // In "12 (a) b) S 1" the last parenthesis is at index 8 and the state, S, at index 10.
    const char state = name != std::string::npos && name + 2 < stat.size() ? stat[name + 2] : '?';
    std::string wchan = FileText(task + "/wchan");
    while (!wchan.empty() && (wchan.back() == '\n' || wchan.back() == ' ')) wchan.pop_back();
    const std::string words = WhereaboutsInWords(state, wchan);
    // The wait channel only picks candidates: a sleep in ep_poll passes this test, but
    // SyscallInWords has no words for its call and adds nothing.
    if (!whatItWaitsOn || state != 'S' ||
        (wchan.find("poll") == std::string::npos && wchan.find("futex") == std::string::npos))
        return words;
    // Readable to a parent, or to the same user where tracing is open.
    const std::string call = FileText(task + "/syscall");
    // The line is read once for both uses, so the wake-ups counted belong to the call described.
    // If the thread has woken since its state was read, the line may say "running" and nothing is
    // added.
    return words + SyscallInWords(call, WakeUpsPolled(task, call));
}

// False for a place taken with whatItWaitsOn off, since the phrase is then absent.
bool WaitsOnItsThreads(const std::string& place)
{
    return place.rfind("asleep", 0) == 0 && place.find(kUntimedFutex) != std::string::npos;
}

bool WaitsForItsEvents(const std::string& place)
{
    return place.rfind("asleep", 0) == 0 && place.find("(a poll of") != std::string::npos &&
           place.find(kAWakeUp) != std::string::npos;
}

void AwaitedWaits::count(int id, const ThreadTimes& earlier, const ThreadTimes& later)
{
    if (!earlier.read() || !later.read()) return;
    auto at = std::find_if(stretch_.begin(), stretch_.end(), [&](const auto& thread) { return thread.first == id; });
    if (at == stretch_.end()) at = stretch_.insert(stretch_.end(), {id, {0, 0}});
    // Both times are running totals, so the differences of successive looks add up to the thread's
    // share of the stretch.
    at->second.first += later.waitNs - earlier.waitNs;
    at->second.second += later.runNs - earlier.runNs;
}

void AwaitedWaits::end(int64_t toNs)
{
    // Taken before the stretch is cleared, as longest() reads both the list and the start. With no
    // stretch under way it gives zeros, so a repeated end() adds nothing.
    const auto [waited, ran] = longest(toNs);
    waitedNs_ += waited;
    ranNs_ += ran;
    stretch_.clear();
    fromNs_ = -1;
}

std::pair<int64_t, int64_t> AwaitedWaits::longest(int64_t toNs) const
{
    std::pair<int64_t, int64_t> longest{0, 0};
    if (fromNs_ < 0) return longest;
    for (const auto& [id, times] : stretch_)
        if (times.first > longest.first) longest = times;
    // A wait of 30 in a stretch from 100 to 120 counts as 20. The run is not cut. A thread that
    // never waited is not picked, so its run is left out as well.
    longest.first = std::clamp<int64_t>(longest.first, 0, std::max<int64_t>(toNs - fromNs_, 0));
    return longest;
}

void CountPlace(PlaceCounts& counts, const std::string& place)
{
    auto at = std::find_if(counts.begin(), counts.end(), [&](const auto& count) { return count.first == place; });
    if (at == counts.end()) at = counts.insert(counts.end(), {place, 0});
    // The list must already be in order. With a 2, b 2 and c 2, a look at c makes it 3 and moves
    // it ahead of both.
    ++at->second;
    // Up past those it now outnumbers; among equals the first seen stays first.
    for (; at != counts.begin() && std::prev(at)->second < at->second; --at) std::iter_swap(at, std::prev(at));
}

std::string PlacesInWords(const PlaceCounts& counts, const std::string& last)
{
    int looks = 0;
    for (const auto& [place, count] : counts) looks += count;
    if (looks == 0) return "no look saw where it was";
    std::string words;
    for (const auto& [place, count] : counts)
        words += (words.empty() ? "" : ", ") + place + " " + std::to_string((count * 100 + looks / 2) / looks) + "%";
    return words + " of " + std::to_string(looks) + (looks == 1 ? " look" : " looks") + ", at the last " + last;
}

std::string ThreadName(const std::string& task)
{
    std::string name = FileText(task + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

std::vector<int> ThreadIds(int pid)
{
    std::vector<int> ids;
    std::error_code error;
    // With the error argument a missing folder gives an empty range instead of throwing, hence no
    // ids for a process that is gone.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ids.push_back(std::stoi(name));
    }
    return ids;
}

} // namespace testing_support
