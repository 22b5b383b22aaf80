#include "support/thread_looks.h"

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

std::string ThreadWhereabouts(const std::string& task)
{
    const std::string stat = FileText(task + "/stat");
    // The name in parentheses may hold spaces and parentheses itself.
    const std::size_t name = stat.rfind(')');
    const char state = name != std::string::npos && name + 2 < stat.size() ? stat[name + 2] : '?';
    std::string wchan = FileText(task + "/wchan");
    while (!wchan.empty() && (wchan.back() == '\n' || wchan.back() == ' ')) wchan.pop_back();
    return WhereaboutsInWords(state, wchan);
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
