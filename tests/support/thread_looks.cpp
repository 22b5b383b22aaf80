#include "support/thread_looks.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {
namespace {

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

std::string PollInWords(const std::string& syscallLine)
{
    constexpr long kPoll = 7, kPpoll = 271; // x86-64
    std::istringstream in(syscallLine);
    long number = -1;
    std::string descriptors, timeout;
    if (!(in >> number) || (number != kPoll && number != kPpoll)) return {};
    std::string fds;
    if (!(in >> fds >> descriptors >> timeout)) return {};
    const unsigned long long count = std::strtoull(descriptors.c_str(), nullptr, 16);
    // poll takes milliseconds, -1 for none; ppoll a pointer, null for none.
    const unsigned long long value = std::strtoull(timeout.c_str(), nullptr, 16);
    const bool none = number == kPoll ? static_cast<int>(value & 0xffffffffu) < 0 : value == 0;
    return " (a poll of " + std::to_string(count) + (count == 1 ? " descriptor" : " descriptors") +
           (none ? ", with no time-out)" : ", with a time-out)");
}

std::string ThreadWhereabouts(const std::string& task)
{
    const std::string stat = FileText(task + "/stat");
    // The name in parentheses may hold spaces and parentheses itself.
    const std::size_t name = stat.rfind(')');
    const char state = name != std::string::npos && name + 2 < stat.size() ? stat[name + 2] : '?';
    std::string wchan = FileText(task + "/wchan");
    while (!wchan.empty() && (wchan.back() == '\n' || wchan.back() == ' ')) wchan.pop_back();
    const std::string words = WhereaboutsInWords(state, wchan);
    if (state != 'S' || wchan.find("poll") == std::string::npos) return words;
    // Readable to a parent, or to the same user where tracing is open.
    return words + PollInWords(FileText(task + "/syscall"));
}

void CountPlace(PlaceCounts& counts, const std::string& place)
{
    auto at = std::find_if(counts.begin(), counts.end(), [&](const auto& count) { return count.first == place; });
    if (at == counts.end()) at = counts.insert(counts.end(), {place, 0});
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
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ids.push_back(std::stoi(name));
    }
    return ids;
}

} // namespace testing_support
