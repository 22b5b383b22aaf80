// A test's private servers, started as a test starts them, in a process that
// then ends without running a destructor:
//
//   test_servers_child PIDS_FILE HOW
//
// starts a private X server, a private sound server and a peer that runs
// until its standard input closes, writes "<name> <pid>" for each to
// PIDS_FILE ("pulse 0" when pulseaudio is not installed), and ends as HOW
// says: abort, segv (a crash), term (a kill) or exit (exit() from deep
// inside, which skips the destructors of what is running).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "pulse_server.h"
#include "support/file_bytes.h"
#include "support/peer_process.h"
#include "support/x_test_support.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PIDS_FILE abort|segv|term|exit\n", argv[0]);
        return 2;
    }
    const std::string pids = argv[1], how = argv[2];
    ddshow_test::XvfbServer xvfb;
    player_test::PulseServer pulse;
    const std::string ready = pids + ".peer";
    testing_support::PeerProcess peer(
        "exec python3 -c 'import os, sys; open(sys.argv[1], \"w\").write(str(os.getpid())); sys.stdin.read()' " + ready,
        ready, 30);
    if (!xvfb.running() || !peer.Ready()) {
        std::fprintf(stderr, "the X server or the peer did not start\n");
        return 1;
    }
    std::ofstream(pids) << "xvfb " << xvfb.pid() << "\npulse " << pulse.Pid() << "\npeer "
                        << testing_support::ReadFileText(ready) << "\n";
    if (how == "abort") std::abort();
    if (how == "segv") ::raise(SIGSEGV);
    if (how == "term") ::kill(::getpid(), SIGTERM);
    if (how == "exit") std::exit(3);
    return 2;
}
