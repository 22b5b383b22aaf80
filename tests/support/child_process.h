// A program a test runs beside itself as its own child process: started
// through the shell, which then gives way to it, so that the child is the
// program. It ends with the test however the test ends: its owner stops it,
// EndAtExit ends it when the test dies without its destructors, and a test
// runner that kills a timed-out test's process tree reaches it too (a
// daemon that detached itself, or a program left behind by a shell that
// ended, is no longer in that tree).
#pragma once

#include <string>

namespace testing_support {

class ChildProcess {
public:
    // Runs "exec <command>" in the shell: `command` is the program's command
    // line with its environment and redirections.
    explicit ChildProcess(const std::string& command);
    // Kills it if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // 0 when it could not be started.
    int Pid() const { return pid_; }
    bool Ended() const;
    // Its exit status, 128 + the signal that ended it, or -1 while it runs.
    int Status() const;
    // Sends `signal`, waits up to `boundMs` for it to end, then kills it.
    void Stop(int signal, int boundMs);

private:
    int pid_ = 0;
    mutable int status_ = -1;
};

} // namespace testing_support
