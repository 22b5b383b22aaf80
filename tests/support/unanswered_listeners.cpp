#include "support/unanswered_listeners.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "support/wait_until.h"

namespace testing_support {

namespace {

// The kernel's listen state in /proc/net/tcp.
constexpr char kListenState[] = "0A";
// A connection made, and one whose SYN is not yet answered.
constexpr char kEstablishedState[] = "01";
constexpr char kSynSentState[] = "02";
// Connections beyond those a queue lacked when it was read: one whose
// handshake the kernel finished after the read (its last ACK still on its
// way) is counted late, and the next made on top waits as a later client
// does. More means that something takes the connections, and the hold says
// so rather than open sockets without end.
constexpr unsigned kUncountedFillers = 16;

// The socket inodes among the process's open files.
std::set<std::string> SocketInodes(int pid)
{
    std::set<std::string> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return inodes;
    while (const dirent* entry = ::readdir(dir)) {
        char target[128] = {};
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        const std::string text(target, static_cast<std::size_t>(length));
        if (text.rfind("socket:[", 0) == 0) inodes.insert(text.substr(8, text.size() - 9));
    }
    ::closedir(dir);
    return inodes;
}

// The port of an address of /proc/net/tcp ("0100007F:1F90"), or -1.
int PortOf(const std::string& address)
{
    const std::size_t colon = address.rfind(':');
    return colon == std::string::npos ? -1 : static_cast<int>(std::stoul(address.substr(colon + 1), nullptr, 16));
}

// A socket's line of /proc/net/tcp or tcp6.
struct SocketLine {
    std::string local, remote, state, inode;
};

// Calls `each(line)` for every socket of /proc/net/tcp or tcp6 whose inode
// is among `inodes`.
template <typename Each>
void ForEachSocket(const std::string& table, const std::set<std::string>& inodes, Each each)
{
    std::ifstream in(table);
    std::string text;
    std::getline(in, text); // the heading
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        SocketLine line;
        std::string slot, queues, timer, retransmits, uid, timeout;
        if (!(fields >> slot >> line.local >> line.remote >> line.state >> queues >> timer >> retransmits >> uid >>
              timeout >> line.inode))
            continue;
        if (inodes.count(line.inode) != 0) each(line);
    }
}

// Adds the listening ports of /proc/net/tcp or tcp6 whose inode is among `inodes`.
void AddListeners(const std::string& table, bool ipv6, const std::set<std::string>& inodes,
                  std::vector<ListeningPort>& ports)
{
    ForEachSocket(table, inodes, [&](const SocketLine& line) {
        const int port = PortOf(line.local);
        if (line.state == kListenState && port >= 0) ports.push_back({port, ipv6, std::stoul(line.inode)});
    });
}

// A listening socket's accept queue as the kernel counts it.
struct AcceptQueue {
    // Connections made and not yet accepted.
    unsigned waiting = 0;
    // The listen() backlog as the kernel bounds it (net.core.somaxconn).
    unsigned backlog = 0;
    // The kernel drops a new SYN once more connections wait than the
    // backlog (sk_acceptq_is_full: one more than it, as `ss -ltn` shows
    // Recv-Q = Send-Q + 1).
    bool Full() const { return waiting > backlog; }
};

// Whether a whole part of a netlink answer lies within the `left` bytes read:
// NLMSG_OK, whose last test compares the part's unsigned length with the
// signed count.
bool PartFits(const nlmsghdr* part, int left)
{
    return left >= static_cast<int>(sizeof(nlmsghdr)) && part->nlmsg_len >= sizeof(nlmsghdr) &&
           part->nlmsg_len <= static_cast<unsigned>(left);
}

// The accept queue of `listener`, from the kernel's socket diagnostics (what
// `ss` reads): /proc/net/tcp shows the number waiting of a listening socket
// but not its backlog. None once the socket is gone, or the kernel did not
// answer.
std::optional<AcceptQueue> AcceptQueueOf(const ListeningPort& listener)
{
    const int diagnostics = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diagnostics < 0) return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    query.request.sdiag_family = listener.ipv6 ? AF_INET6 : AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = 1u << TCP_LISTEN;
    query.request.id.idiag_sport = htons(static_cast<uint16_t>(listener.port));
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<AcceptQueue> found;
    bool done = ::sendto(diagnostics, &query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&kernel),
                         sizeof kernel) != static_cast<ssize_t>(sizeof query);
    // As large as any part of a dump the kernel makes: a smaller buffer
    // would cut one. Its storage comes aligned for the headers in it.
    std::vector<char> answer(32768);
    while (!done) {
        const ssize_t got = ::recv(diagnostics, answer.data(), answer.size(), 0);
        if (got <= 0) break;
        int left = static_cast<int>(got);
        for (const auto* part = reinterpret_cast<const nlmsghdr*>(answer.data()); PartFits(part, left);
             part = NLMSG_NEXT(part, left)) {
            // The dump ends, or the kernel refused it.
            done = part->nlmsg_type == NLMSG_DONE || part->nlmsg_type == NLMSG_ERROR;
            if (done) break;
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(part));
            if (part->nlmsg_type == SOCK_DIAG_BY_FAMILY && socket->idiag_inode == listener.inode &&
                ntohs(socket->id.idiag_sport) == listener.port)
                found = AcceptQueue{socket->idiag_rqueue, socket->idiag_wqueue};
        }
    }
    ::close(diagnostics);
    return found;
}

// Starts a connection to `port` on loopback from the non-blocking `socket`:
// 0, or the errno of a refusal.
int ConnectToLoopback(int socket, int port, bool ipv6)
{
    int connected = -1;
    if (ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        address.sin6_addr = in6addr_loopback;
        connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    return connected == 0 || errno == EINPROGRESS ? 0 : errno;
}

// The TCP state of a socket of ours.
int TcpState(int socket)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
    return info.tcpi_state;
}

} // namespace

std::vector<ListeningPort> ListeningPortsOf(int pid)
{
    std::vector<ListeningPort> ports;
    const std::set<std::string> inodes = SocketInodes(pid);
    if (inodes.empty()) return ports;
    AddListeners("/proc/net/tcp", false, inodes, ports);
    AddListeners("/proc/net/tcp6", true, inodes, ports);
    return ports;
}

bool ConnectionUnderWay(int pid, int port)
{
    bool found = false;
    const std::set<std::string> inodes = SocketInodes(pid);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
        ForEachSocket(table, inodes, [&](const SocketLine& line) {
            found = found ||
                    (PortOf(line.remote) == port && (line.state == kEstablishedState || line.state == kSynSentState));
        });
    return found;
}

UnansweredListeners::UnansweredListeners(int pid)
{
    // A peer of datagrams alone (the video server) has no connection to
    // hold: its stop alone leaves every request unanswered.
    for (const ListeningPort& listener : ListeningPortsOf(pid)) {
        fill(listener);
        if (!error_.empty()) return;
        ports_.push_back(listener.port);
    }
}

void UnansweredListeners::fill(const ListeningPort& listener)
{
    const std::string port = "port " + std::to_string(listener.port);
    std::optional<AcceptQueue> queue = AcceptQueueOf(listener);
    if (!queue) {
        error_ = "the kernel tells nothing of the accept queue of " + port +
                 " (its socket went, or the kernel has no socket diagnostics)";
        return;
    }
    const unsigned most = queue->backlog + 1 + kUncountedFillers;
    unsigned made = 0;
    for (; queue && !queue->Full() && made < most; ++made) {
        const int socket = ::socket(listener.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            error_ = "no socket to fill " + port + ": " + std::strerror(errno);
            return;
        }
        fillers_.push_back(socket);
        if (const int refused = ConnectToLoopback(socket, listener.port, listener.ipv6)) {
            error_ = port + " refused a connection: " + std::strerror(refused);
            return;
        }
        // On loopback the handshake is mostly done, or its SYN dropped,
        // before connect returns; a kernel that left its packets to its
        // softirq thread finishes it a moment later. Once the queue is
        // full this connection stays in SYN_SENT, as a client that still
        // tries.
        const bool settled = WaitUntil([&] {
            queue = AcceptQueueOf(listener);
            return !queue || queue->Full() || TcpState(socket) != TCP_SYN_SENT;
        });
        if (TcpState(socket) == TCP_CLOSE) {
            int refused = 0;
            socklen_t length = sizeof refused;
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &refused, &length);
            error_ = port + " refused a connection: " + std::strerror(refused);
            return;
        }
        if (!settled) {
            error_ = "a connection to " + port + " was neither made nor refused within " +
                     std::to_string(kEventBoundMs) + " ms, and its accept queue is not full";
            return;
        }
    }
    if (!queue)
        error_ = "the listening socket of " + port + " went while its accept queue was filled";
    else if (!queue->Full())
        error_ = port + " took " + std::to_string(made) + " connections and its accept queue holds " +
                 std::to_string(queue->waiting) + ", not the " + std::to_string(queue->backlog + 1) +
                 " that fill it: its process still accepts";
}

void UnansweredListeners::release()
{
    for (const int socket : fillers_) ::close(socket);
    fillers_.clear();
}

} // namespace testing_support
