// The hold of a stopped peer's listening sockets: the kernel drops every new
// connection to them until the hold is released and the peer goes on.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net_socket.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/unanswered_listeners.h"
#include "support/wait_until.h"

namespace {

using testing_support::kEventBoundMs;
using testing_support::WaitUntil;

// Whether a connection never completes can only be watched for a while: this
// is hundreds of times a loopback handshake, and a slow machine makes it at
// worst miss a queue that is not full, never fail one that is.
constexpr int kUnansweredForMs = 300;

// A listening socket of the peer: its loopback address and listen() backlog.
struct Listen {
    const char* address;
    int backlog;
};

// A peer as a child process: it listens on each of `listens`, then accepts
// and closes every connection as long as it runs.
class ListeningPeer {
public:
    explicit ListeningPeer(const std::vector<Listen>& listens)
        : child_("/usr/bin/python3 -c '" + std::string(kScript) + "'" + Arguments(listens) + " >" + folder_.Path() +
                 "/ports")
    {
        WaitUntil([&] {
            std::ifstream in(folder_.Path() + "/ports");
            std::string line;
            if (!std::getline(in, line) || in.eof()) return false;
            std::istringstream ports(line);
            ports_.clear();
            for (int port = 0; ports >> port;) ports_.push_back(port);
            return true;
        });
    }

    int Pid() const { return child_.Pid(); }
    // Its ports, in the order of its listens; none when it did not start.
    const std::vector<int>& Ports() const { return ports_; }
    // Stops it, and tells whether it has stopped.
    bool Stop() const
    {
        if (::kill(Pid(), SIGSTOP) != 0) return false;
        int status = 0;
        return WaitUntil([&] { return ::waitpid(Pid(), &status, WUNTRACED | WNOHANG) == Pid(); });
    }
    void Continue() const { ::kill(Pid(), SIGCONT); }

private:
    static std::string Arguments(const std::vector<Listen>& listens)
    {
        std::string arguments;
        for (const Listen& listen : listens)
            arguments += std::string(" ") + listen.address + " " + std::to_string(listen.backlog);
        return arguments;
    }

    static constexpr const char* kScript =
        "import select, socket, sys\n"
        "listeners = []\n"
        "for address, backlog in zip(sys.argv[1::2], sys.argv[2::2]):\n"
        "    listener = socket.socket(socket.AF_INET6 if \":\" in address else socket.AF_INET)\n"
        "    listener.bind((address, 0))\n"
        "    listener.listen(int(backlog))\n"
        "    listeners.append(listener)\n"
        "print(*(listener.getsockname()[1] for listener in listeners), flush=True)\n"
        "while True:\n"
        "    for listener in select.select(listeners, [], [])[0]:\n"
        "        listener.accept()[0].close()\n";

    testing_support::TempFolder folder_;
    testing_support::ChildProcess child_;
    std::vector<int> ports_;
};

// A non-blocking socket whose connection to `port` of `address` is under
// way or made; kNoSocket when it could not be started.
int StartConnection(const std::string& address, int port)
{
    const platform::NetFamily family = platform::FamilyOfText(address);
    const int socket = platform::OpenSocket(family, platform::NetKind::Stream);
    if (socket == platform::kNoSocket) return socket;
    const int started = platform::SetNonBlocking(socket)
                            ? platform::ConnectText(socket, family, address, static_cast<uint16_t>(port))
                            : -1;
    if (started == 0 || started == platform::kNetWouldBlock) return socket;
    platform::CloseSocket(socket);
    return platform::kNoSocket;
}

// Whether the connection of `socket` is made within the bound of an event.
bool Completes(int socket)
{
    return platform::WaitWritable(socket, kEventBoundMs) == 1 && platform::PendingSocketError(socket) == 0;
}

TEST(UnansweredListeners, AStoppedPeerTakesNoNewConnectionUntilReleasedAndGoneOn)
{
    // Backlog 0 fills with one connection; the others with one more than their backlog.
    const std::vector<Listen> listens = {{"127.0.0.1", 0}, {"::1", 3}, {"127.0.0.1", 128}};
    ListeningPeer peer(listens);
    ASSERT_EQ(peer.Ports().size(), listens.size()) << "the peer did not listen";
    ASSERT_TRUE(peer.Stop());

    testing_support::UnansweredListeners hold(peer.Pid());
    ASSERT_EQ(hold.error(), "");
    std::vector<int> held = hold.ports();
    std::vector<int> ports = peer.Ports();
    std::sort(held.begin(), held.end());
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(held, ports);

    // Connections begun during the hold, watched together for one while.
    std::vector<pollfd> waiting;
    for (std::size_t i = 0; i < listens.size(); ++i) {
        const int socket = StartConnection(listens[i].address, peer.Ports()[i]);
        ASSERT_NE(socket, platform::kNoSocket) << listens[i].address;
        waiting.push_back({socket, POLLOUT, 0});
    }
    // Neither made nor failed: its SYN is dropped, it stays in SYN_SENT.
    EXPECT_EQ(::poll(waiting.data(), waiting.size(), kUnansweredForMs), 0);
    for (std::size_t i = 0; i < listens.size(); ++i)
        EXPECT_EQ(waiting[i].revents, 0) << listens[i].address << ", backlog " << listens[i].backlog;

    hold.release();
    peer.Continue();
    for (std::size_t i = 0; i < listens.size(); ++i) {
        SCOPED_TRACE(std::string(listens[i].address) + ", backlog " + std::to_string(listens[i].backlog));
        // A client that still tries gets through at its SYN's next try.
        EXPECT_TRUE(Completes(waiting[i].fd)) << "the connection begun during the hold";
        const int later = StartConnection(listens[i].address, peer.Ports()[i]);
        EXPECT_TRUE(Completes(later)) << "a connection begun after";
        platform::CloseSocket(later);
        platform::CloseSocket(waiting[i].fd);
    }
}

// A port that refuses loopback's connections (its socket listens on another
// address of it) is no port held, and the hold says why.
TEST(UnansweredListeners, APortThatRefusesTheFillingConnectionsIsAnError)
{
    ListeningPeer peer({{"127.0.0.2", 4}});
    ASSERT_EQ(peer.Ports().size(), 1u) << "the peer did not listen";
    ASSERT_TRUE(peer.Stop());

    testing_support::UnansweredListeners hold(peer.Pid());
    EXPECT_EQ(hold.error(), "port " + std::to_string(peer.Ports()[0]) + " refused a connection: Connection refused");
    EXPECT_TRUE(hold.ports().empty());
    peer.Continue();
}

} // namespace
