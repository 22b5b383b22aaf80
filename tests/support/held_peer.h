// A peer of the test made to hang, as a half-dead server or a weak network
// leaves it: its process stopped (SIGSTOP). The kernel still completes
// connections to its listening sockets and queues its datagrams, so the peer
// takes a connection and never answers. It goes on (SIGCONT) when the hold
// is released or ends, and at the latest when the test process ends, however
// it ends (see ContinueAtExit).
#pragma once

#include <signal.h>

#include <string>
#include <utility>

#include "support/ended_at_exit.h"

namespace testing_support {

class HeldPeer {
public:
    // Stops the process `pid`, named `name` in the test's messages; held()
    // tells whether it could.
    HeldPeer(std::string name, int pid) : name_(std::move(name)), pid_(pid)
    {
        if (pid_ <= 0) return;
        // Noted before the stop, so that no moment leaves it stopped for good.
        ContinueAtExit(pid_);
        held_ = ::kill(pid_, SIGSTOP) == 0;
        if (!held_) ForgetContinueAtExit(pid_);
    }
    ~HeldPeer() { release(); }
    HeldPeer(const HeldPeer&) = delete;
    HeldPeer& operator=(const HeldPeer&) = delete;

    bool held() const { return held_; }
    const std::string& name() const { return name_; }
    int pid() const { return pid_; }
    // Lets the peer go on; nothing once it has.
    void release()
    {
        if (!held_) return;
        ::kill(pid_, SIGCONT);
        ForgetContinueAtExit(pid_);
        held_ = false;
    }

private:
    std::string name_;
    int pid_ = 0;
    bool held_ = false;
};

} // namespace testing_support
