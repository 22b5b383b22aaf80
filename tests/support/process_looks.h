// What a test can see of another process from outside, through /proc: its
// state, its kernel name, and the processes whose end it waits for through
// pidfds (descriptors the kernel makes readable when their process ends).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// The state letter of /proc/<pid>/stat: 'R' running, 'S' asleep, 'T'
// stopped, 'Z' ended and not yet reaped...; '?' once the process is gone.
inline char ProcessState(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    // The name in parentheses may hold spaces and parentheses itself.
    const std::size_t name = stat.rfind(')');
    return name != std::string::npos && name + 2 < stat.size() ? stat[name + 2] : '?';
}

// The kernel's name of the process (its main thread's, at most 15 bytes);
// empty once the process is gone.
inline std::string KernelName(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The processes that process `pid` holds a pidfd of now. The kernel names
// a pidfd's process on the "Pid:" line of its fdinfo (-1 once it was reaped,
// 0 when it lies outside the holder's pid namespace), which are left out.
inline std::vector<int> PidfdTargets(int pid)
{
    std::vector<int> targets;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (std::filesystem::directory_iterator it(proc + "/fd", error), end; !error && it != end; it.increment(error)) {
        // "anon_inode:[pidfd]", or "pidfd:[...]" where pidfds have a file system of their own.
        std::error_code unread;
        if (std::filesystem::read_symlink(it->path(), unread).string().find("pidfd") == std::string::npos) continue;
        std::ifstream info(proc + "/fdinfo/" + it->path().filename().string());
        for (std::string line; std::getline(info, line);) {
            if (line.rfind("Pid:", 0) != 0) continue;
            const int target = std::atoi(line.c_str() + 4);
            if (target > 0) targets.push_back(target);
            break;
        }
    }
    return targets;
}

inline bool HoldsPidfdOf(int holder, int pid)
{
    for (const int target : PidfdTargets(holder))
        if (target == pid) return true;
    return false;
}

} // namespace testing_support
