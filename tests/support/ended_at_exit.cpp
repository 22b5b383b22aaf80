#include "support/ended_at_exit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

// A sanitizer's runtime, when one is linked in, calls this back before it
// ends a process after its report; its own handlers take the crashes.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace testing_support {
namespace {

// Everything here may run in a signal handler: fixed slots, atomics and
// system calls only.
constexpr int kSlots = 64;
std::atomic<int> g_pids[kSlots];
// The processes stopped by the test, let go on before any is ended.
std::atomic<int> g_stopped[kSlots];
// The process that registered them: a child forked from it (a death test)
// ends none of them.
std::atomic<int> g_owner{0};

void Nap(long milliseconds)
{
    timespec pause{0, milliseconds * 1000000};
    ::nanosleep(&pause, nullptr);
}

// Whether the process is a zombie that no one reaps (a daemon whose parent
// is gone may wait so for a container's first process).
bool Zombie(int pid)
{
    char path[32] = "/proc/";
    char digits[16];
    int length = 0;
    for (int rest = pid; rest > 0 && length < 15; rest /= 10) digits[length++] = char('0' + rest % 10);
    int at = 6;
    while (length > 0) path[at++] = digits[--length];
    for (const char* tail = "/stat"; *tail != '\0'; ++tail) path[at++] = *tail;
    path[at] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char stat[512];
    const ssize_t got = ::read(fd, stat, sizeof stat);
    ::close(fd);
    for (ssize_t i = got - 3; i >= 0; --i)
        if (stat[i] == ')') return stat[i + 1] == ' ' && stat[i + 2] == 'Z';
    return false;
}

bool Gone(int pid)
{
    const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
    if (reaped == pid) return true;
    if (reaped == 0) return false; // a child of ours, running
    return (::kill(pid, 0) != 0 && errno == ESRCH) || Zombie(pid);
}

void EndAll()
{
    if (::getpid() != g_owner.load()) return;
    for (std::atomic<int>& slot : g_stopped) {
        const int pid = slot.exchange(0);
        if (pid > 0) ::kill(pid, SIGCONT);
    }
    int pids[kSlots];
    int count = 0;
    for (std::atomic<int>& slot : g_pids) {
        const int pid = slot.exchange(0);
        if (pid <= 0) continue;
        ::kill(pid, SIGTERM);
        pids[count++] = pid;
    }
    // A second at most to end as asked (an X server removes its lock file).
    for (int look = 0; look < 40 && count > 0; ++look) {
        int left = 0;
        for (int i = 0; i < count; ++i)
            if (!Gone(pids[i])) pids[left++] = pids[i];
        count = left;
        if (count > 0) Nap(25);
    }
    for (int i = 0; i < count; ++i) {
        ::kill(pids[i], SIGKILL);
        for (int look = 0; look < 40 && !Gone(pids[i]); ++look) Nap(25);
    }
}

void OnFatalSignal(int number)
{
    const int saved = errno;
    EndAll();
    errno = saved;
    // The handler was reset on entry: the signal now does what it would have.
    ::raise(number);
}

void Install()
{
    g_owner = ::getpid();
    std::atexit(EndAll);
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(EndAll);
    // Every signal whose default ends the process: a test whose output's
    // reader went away dies of SIGPIPE, too.
    for (const int number : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGTERM, SIGINT, SIGHUP,
                             SIGQUIT, SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ}) {
        struct sigaction current {};
        // A handler already there (a sanitizer's) stays, with its report.
        if (::sigaction(number, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL)
            continue;
        struct sigaction ours {};
        ours.sa_handler = OnFatalSignal;
        sigemptyset(&ours.sa_mask);
        ours.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(number, &ours, nullptr);
    }
}

bool Note(std::atomic<int> (&slots)[kSlots], int pid)
{
    static std::once_flag installed;
    std::call_once(installed, Install);
    if (pid <= 0) return true;
    for (std::atomic<int>& slot : slots) {
        int free = 0;
        if (slot.compare_exchange_strong(free, pid)) return true;
    }
    return false;
}

void Forget(std::atomic<int> (&slots)[kSlots], int pid)
{
    if (pid <= 0) return;
    for (std::atomic<int>& slot : slots) {
        int expected = pid;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

} // namespace

void EndAtExit(int pid)
{
    if (!Note(g_pids, pid))
        std::fprintf(stderr, "EndAtExit: no slot left for process %d; it may outlive this test\n", pid);
}

void ForgetAtExit(int pid) { Forget(g_pids, pid); }

void ContinueAtExit(int pid)
{
    if (!Note(g_stopped, pid))
        std::fprintf(stderr, "ContinueAtExit: no slot left for process %d; it may stay stopped\n", pid);
}

void ForgetContinueAtExit(int pid) { Forget(g_stopped, pid); }

} // namespace testing_support
