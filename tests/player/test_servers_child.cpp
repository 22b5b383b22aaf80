// A test's private servers, started as a test starts them, in a process that
// then ends without running a destructor:
//
//   test_servers_child PIDS_FILE HOW
//
// starts a private X server, a private sound server and a peer that runs
// until its standard input closes, writes "<name> <pid> <parent's pid>" for
// itself ("test") and each of them to PIDS_FILE ("pulse 0 0" when pulseaudio
// did not start), and ends as HOW
// says: abort, segv (a crash), term (a kill), pipe (its output's reader
// went away) or exit (exit() from deep inside, which skips the destructors
// of what is running).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "pulse_server.h"
#include "support/file_bytes.h"
#include "support/peer_process.h"
#include "support/x_test_support.h"

namespace {

// The process's parent, from the kernel's stat line; 0 when it has gone.
int ParentOf(int pid)
{
    const std::string stat = testing_support::ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(')');
    return name == std::string::npos ? 0 : std::atoi(stat.c_str() + name + 4);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PIDS_FILE abort|segv|term|pipe|exit\n", argv[0]);
        return 2;
    }
    const std::string pids = argv[1], how = argv[2];
    ddshow_test::XvfbServer xvfb;
    player_test::PulseServer pulse;
    const std::string ready = pids + ".peer";
    // The pid is written under another name and renamed, so that the ready
    // file never stands empty for the reader.
    testing_support::PeerProcess peer(
        "exec python3 -c 'import os, sys\n"
        "with open(sys.argv[1] + \".tmp\", \"w\") as f: f.write(str(os.getpid()))\n"
        "os.replace(sys.argv[1] + \".tmp\", sys.argv[1]); sys.stdin.read()' " +
            ready,
        ready, 30);
    if (!xvfb.running() || !peer.Ready()) {
        std::fprintf(stderr, "the X server or the peer did not start: %s\n", xvfb.error().c_str());
        return 1;
    }
    if (!pulse.Running()) std::fprintf(stderr, "%s\n", pulse.Error().c_str());
    std::ofstream out(pids);
    out << "test " << ::getpid() << " " << ::getppid() << "\n";
    const int peerPid = std::atoi(testing_support::ReadFileText(ready).c_str());
    for (const auto& [name, pid] : {std::pair{"xvfb", xvfb.pid()}, {"pulse", pulse.Pid()}, {"peer", peerPid}})
        out << name << " " << pid << " " << ParentOf(pid) << "\n";
    out.close();
    if (how == "abort") std::abort();
    if (how == "segv") ::raise(SIGSEGV);
    if (how == "term") ::kill(::getpid(), SIGTERM);
    if (how == "pipe") ::raise(SIGPIPE);
    if (how == "exit") std::exit(3);
    return 2;
}
