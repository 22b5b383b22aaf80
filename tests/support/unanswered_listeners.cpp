#include "support/unanswered_listeners.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace testing_support {

namespace {

// The kernel's listen state in /proc/net/tcp.
constexpr char kListenState[] = "0A";
// A connection made, and one whose SYN is not yet answered.
constexpr char kEstablishedState[] = "01";
constexpr char kSynSentState[] = "02";
// More than any accept queue the system allows (net.core.somaxconn is 4096
// on current kernels): a queue that never fills means something takes the
// connections, and the hold says so rather than open sockets without end.
constexpr int kMostFillers = 4200;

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

// Calls `each(local, remote, state)` for every socket of /proc/net/tcp or
// tcp6 whose inode is among `inodes`.
template <typename Each>
void ForEachSocket(const std::string& table, const std::set<std::string>& inodes, Each each)
{
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (inodes.count(inode) != 0) each(local, remote, state);
    }
}

// Adds the listening ports of /proc/net/tcp or tcp6 whose inode is among `inodes`.
void AddListeners(const std::string& table, bool ipv6, const std::set<std::string>& inodes,
                  std::vector<ListeningPort>& ports)
{
    ForEachSocket(table, inodes, [&](const std::string& local, const std::string&, const std::string& state) {
        const int port = PortOf(local);
        if (state == kListenState && port >= 0) ports.push_back({port, ipv6});
    });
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
        ForEachSocket(table, inodes, [&](const std::string&, const std::string& remote, const std::string& state) {
            found = found || (PortOf(remote) == port && (state == kEstablishedState || state == kSynSentState));
        });
    return found;
}

UnansweredListeners::UnansweredListeners(int pid)
{
    // A peer of datagrams alone (the video server) has no connection to
    // hold: its stop alone leaves every request unanswered.
    for (const ListeningPort& listener : ListeningPortsOf(pid)) {
        fill(listener.port, listener.ipv6);
        if (!error_.empty()) return;
        ports_.push_back(listener.port);
    }
}

void UnansweredListeners::fill(int port, bool ipv6)
{
    // On loopback the handshake is done, or its SYN dropped, before connect
    // returns: the first connection left waiting for its SYN's answer shows
    // the queue full. It stays open, as a client that still tries.
    for (int made = 0; made < kMostFillers; ++made) {
        const int socket = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            error_ = std::string("no socket to fill port ") + std::to_string(port) + ": " + std::strerror(errno);
            return;
        }
        fillers_.push_back(socket);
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
        if (connected != 0 && errno != EINPROGRESS) {
            error_ = "port " + std::to_string(port) + " refused a connection: " + std::strerror(errno);
            return;
        }
        if (TcpState(socket) == TCP_SYN_SENT) return;
    }
    error_ = "port " + std::to_string(port) + " took " + std::to_string(kMostFillers) +
             " connections: its process still accepts";
}

void UnansweredListeners::release()
{
    for (const int socket : fillers_) ::close(socket);
    fillers_.clear();
}

} // namespace testing_support
