// The peer's side of a loopback connection, for tests that play a camera,
// a server or a broken peer: a listener on loopback, its next connection,
// and a connection closed with a reset. The program only connects out
// (platform/net_socket.h).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "platform/net_socket.h"

namespace testing_support {

// A listening TCP socket on loopback (port 0 picks one), or -1.
inline int ListenLoopback(platform::NetFamily family, uint16_t port, int backlog)
{
    const int fd = platform::OpenSocket(family, platform::NetKind::Stream);
    if (fd < 0) return platform::kNoSocket;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == platform::NetFamily::IPv6) {
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&address);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(port);
        ipv6->sin6_addr = in6addr_loopback;
        length = sizeof *ipv6;
    } else {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address);
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(port);
        ipv4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *ipv4;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return platform::kNoSocket;
    }
    return fd;
}

// The next connection of a listening socket, or -1.
inline int AcceptConnection(int listener)
{
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? platform::kNoSocket : fd;
}

// Closes with a reset instead of an orderly shutdown: the peer's next send
// or receive fails as aborted.
inline void AbortConnection(int socket)
{
    if (socket < 0) return;
    const linger abort{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(socket);
}

} // namespace testing_support
