/*
 * Finds processes by walking the numeric entries of /proc, and coordinates a process that is
 * shutting down with one that waits for it. MarkThisProcessEnding overwrites the process's kernel
 * name with kEndingProcessName; AwaitEndingProcessesNamed looks for processes that carry this mark
 * and whose executable has the wanted name. That works because ProcessName prefers the exe link,
 * which the mark does not change.
 */
#include "platform/processes.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// A process that has ended but was not yet reaped is no running copy.
bool IsZombie(const std::string& pid)
{
    auto stat = ReadWholeFile("/proc/" + pid + "/stat");
    if (!stat) return true; // gone meanwhile
    // The name in parentheses may itself contain ")", so the last one is searched. In "12 (a) b) Z
    // 1" the state letter stands two characters after it.
    std::size_t close = stat->rfind(')');
    return close == std::string::npos || close + 2 >= stat->size() || (*stat)[close + 2] == 'Z';
}

// The kernel's name of the process (its main thread's), at most 15 bytes.
std::string KernelName(const std::string& pid)
{
    auto comm = ReadWholeFile("/proc/" + pid + "/comm");
    if (!comm) return {};
    while (!comm->empty() && comm->back() == '\n') comm->pop_back();
    return *comm;
}

// The exe link gives the full file name, where the kernel name may be cut. The kernel name serves
// only when the link cannot be read or fills the buffer.
std::string ProcessName(const std::string& pid)
{
    std::string exe(4096, '\0');
    std::string link = "/proc/" + pid + "/exe";
    ssize_t n = ::readlink(link.c_str(), exe.data(), exe.size());
    if (n > 0 && static_cast<std::size_t>(n) < exe.size()) {
        exe.resize(static_cast<std::size_t>(n));
        const std::string deleted = " (deleted)";
        // The kernel adds this suffix once the executable file is removed or replaced; without
        // stripping it, a copy still running after an update would not match.
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        return FileNamePart(exe);
    }
    return KernelName(pid);
}

// Visits processes until the visitor returns false. Entries can vanish during the walk, so
// visitors must cope with files that are gone.
template <typename Visit>
void ForEachProcess(Visit visit)
{
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return;
    while (dirent* entry = ::readdir(proc)) {
        std::string id = entry->d_name;
        if (id.empty() || !std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        if (!visit(std::stoi(id), id)) break;
    }
    ::closedir(proc);
}

} // namespace

int CountProcessesNamed(const std::string& name, int limit)
{
    int count = 0;
    ForEachProcess([&](int, const std::string& id) {
        if (ProcessName(id) == name && !IsZombie(id)) ++count;
        // Stops as soon as the limit is reached; a limit of 0 or less counts them all.
        return limit <= 0 || count < limit;
    });
    return count;
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

namespace {

std::vector<int> EndingProcessesNamed(const std::string& name)
{
    std::vector<int> ending;
    const int self = CurrentProcessId();
    ForEachProcess([&](int pid, const std::string& id) {
        // The own process is left out, or a caller that has marked itself would wait for its own
        // end. The kernel name must equal the mark exactly, so a mark longer than 15 bytes would
        // never match.
        if (pid != self && KernelName(id) == kEndingProcessName && ProcessName(id) == name && !IsZombie(id))
            ending.push_back(pid);
        return true;
    });
    return ending;
}

// Waits up to `timeoutMs` for the process to end, through a descriptor the
// kernel makes readable at its end; where there is none, a short pause.
void AwaitEnd(int pid, int64_t timeoutMs)
{
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0) {
        // Opening also fails when the process has just ended. The pause is capped at 20 ms so that
        // the caller soon scans again.
        SleepMs(std::min<int64_t>(timeoutMs, 20));
        return;
    }
    pollfd item{descriptor, POLLIN, 0};
    ::poll(&item, 1, static_cast<int>(timeoutMs));
    ::close(descriptor);
}

} // namespace

void MarkThisProcessEnding()
{
    // The process's name is its main thread's, which any thread may set.
    const std::string path = "/proc/self/task/" + std::to_string(::getpid()) + "/comm";
    const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(file, kEndingProcessName, std::strlen(kEndingProcessName));
    ::close(file);
}

bool AwaitEndingProcessesNamed(const std::string& name, int64_t timeoutMs)
{
    // A fixed deadline on the monotonic clock keeps repeated rounds within one total timeout.
    const int64_t deadline = MonotonicMs() + timeoutMs;
    for (;;) {
        const std::vector<int> ending = EndingProcessesNamed(name);
        if (ending.empty()) return true;
        const int64_t left = deadline - MonotonicMs();
        if (left <= 0) return false;
        // Waits for one process only, then scans again, since others may have ended or been marked
        // meanwhile. With a timeout of 0 the scan still runs once.
        AwaitEnd(ending.front(), left);
    }
}

} // namespace platform
