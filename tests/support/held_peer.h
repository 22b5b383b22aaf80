// A peer of the test made to hang, as a half-dead server or a weak network
// leaves it: its process stopped (SIGSTOP). The kernel still completes
// connections to its listening sockets and queues its datagrams, so the peer
// takes a connection and never answers (Hang::Silent). With
// Hang::Unreachable its listening sockets' accept queues are filled as
// well, so that a new connection never completes, as where every packet to
// its ports is dropped. It goes on (SIGCONT) when the hold is released or
// ends, and at the latest when the test process ends, however it ends (see
// ContinueAtExit).
#pragma once

#include <signal.h>

#include <memory>
#include <string>
#include <utility>

#include "support/ended_at_exit.h"
#include "support/unanswered_listeners.h"

namespace testing_support {

enum class Hang { Silent, Unreachable };

class HeldPeer {
public:
    // Stops the process `pid`, named `name` in the test's messages; held()
    // tells whether it could, error() why not.
    HeldPeer(std::string name, int pid, Hang hang = Hang::Silent) : name_(std::move(name)), pid_(pid), hang_(hang)
    {
        if (pid_ <= 0) {
            error_ = "no process";
            return;
        }
        // Noted before the stop, so that no moment leaves it stopped for good.
        ContinueAtExit(pid_);
        held_ = ::kill(pid_, SIGSTOP) == 0;
        if (!held_) {
            ForgetContinueAtExit(pid_);
            error_ = "it could not be stopped";
            return;
        }
        if (hang_ != Hang::Unreachable) return;
        listeners_ = std::make_unique<UnansweredListeners>(pid_);
        if (listeners_->error().empty()) return;
        error_ = listeners_->error();
        release();
    }
    ~HeldPeer() { release(); }
    HeldPeer(const HeldPeer&) = delete;
    HeldPeer& operator=(const HeldPeer&) = delete;

    bool held() const { return held_; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }
    int pid() const { return pid_; }
    Hang hang() const { return hang_; }
    // Lets the peer go on; nothing once it has. Its queues are emptied of
    // the hold's own connections first, which it then takes as clients
    // that left.
    void release()
    {
        listeners_.reset();
        if (!held_) return;
        ::kill(pid_, SIGCONT);
        ForgetContinueAtExit(pid_);
        held_ = false;
    }

private:
    std::string name_;
    int pid_ = 0;
    Hang hang_ = Hang::Silent;
    bool held_ = false;
    std::string error_;
    std::unique_ptr<UnansweredListeners> listeners_;
};

// The hang's name in a test's messages.
inline const char* HangName(Hang hang) { return hang == Hang::Unreachable ? "unreachable" : "silent"; }

} // namespace testing_support
