/*
 * Starts a command as a child process, polls for its end and stops it. Ended collects the exit
 * status once and keeps it; Status, Stop and the destructor all go through it.
 */
#include "support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ended_at_exit.h"
#include "support/wait_until.h"

namespace testing_support {

ChildProcess::ChildProcess(const std::string& command)
{
    const std::string line = "exec " + command;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // pid_ stays 0, which Ended takes as over, so Stop never signals process 0, the caller's own
    // group.
    if (pid < 0) return;
    pid_ = pid;
    EndAtExit(pid_);
}

ChildProcess::~ChildProcess() { Stop(SIGKILL, kEventBoundMs); }

bool ChildProcess::Ended() const
{
    if (pid_ <= 0 || status_ >= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ForgetAtExit(pid_);
    return true;
}

int ChildProcess::Status() const { return Ended() ? status_ : -1; }

void ChildProcess::Stop(int signal, int boundMs)
{
    // A child already collected gets no signal, since its pid may belong to another process by
    // then.
    if (Ended()) return;
    ::kill(pid_, signal);
    if (WaitUntil([this] { return Ended(); }, boundMs, 10)) return;
    ::kill(pid_, SIGKILL);
    WaitUntil([this] { return Ended(); }, kEventBoundMs, 10);
}

} // namespace testing_support
