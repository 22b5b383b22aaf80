/*
 * Opens, connects and writes to sockets for IPv4 and IPv6 alike. The family is chosen from the
 * address text and remembered in lastWasIPv6_, which later calls without an address fall back on.
 * Functions that make a socket hand it over open to the caller, or close it and return -1. Framed
 * TCP sends take a lock chosen by socket number, so messages from several threads do not mix on
 * one connection.
 */
#include "vqSDK/VlrNetSDK/net_utils.h"

#include <cstring>

#include "Depend/qn_log.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "vqSDK/VlrNetSDK/msg_header.h"
#include "vqSDK/VlrNetSDK/peer_give_up.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_report.h"

namespace qn_net {

using platform::NetFamily;

utils& utils::instance()
{
    // The language has a function-local static built once, even when several threads arrive here
    // first.
    static utils single;
    return single;
}

NetFamily utils::family() const { return lastWasIPv6_.load() ? NetFamily::IPv6 : NetFamily::IPv4; }

// Not a plain query: a non-null address also changes what family() answers for everyone. After an
// IPv6 text, a null address means IPv6 until another text is passed.
NetFamily utils::family_for(const char* address)
{
    if (address == nullptr) return family();
    NetFamily chosen = platform::FamilyOfText(address);
    lastWasIPv6_.store(chosen == NetFamily::IPv6);
    return chosen;
}

// A fixed set of locks shared by all sockets. One socket always maps to the same lock, but with N
// locks sockets s and s + N share one, so a slow send can hold up another connection.
std::mutex& utils::send_lock(int socket) { return sendLocks_[static_cast<unsigned>(socket) % sendLocks_.size()]; }

int utils::bindEx(int socket, uint16_t port, NetFamily family)
{
    int result = platform::BindAny(socket, family, port);
    if (result != 0) QNLogPrint("%s(%d) WSAGetLastError:%d Return:%d\n", "utils::bindEx", 174, result, -1);
    return result;
}

int utils::make_udp_socket(const char* address, uint16_t port)
{
    NetFamily family = family_for(address);
    int socket = platform::OpenSocket(family, platform::NetKind::Datagram);
    if (socket < 0) {
        SetLastError(QN_NET_ERR_SOCKET);
        return -1;
    }
    if (bindEx(socket, port, family) != 0) {
        platform::CloseSocket(socket);
        SetLastError(QN_NET_ERR_BIND);
        return -1;
    }
    return socket;
}

int utils::connect_with_timeout(const char* address, uint16_t port, int seconds, int tenths)
{
    return connect_with_timeout(address, port, seconds, tenths, *current_give_up());
}

int utils::connect_with_timeout(const char* address, uint16_t port, int seconds, int tenths,
                                const depend::GiveUp& give_up)
{
    char text[64] = {};
    if (address != nullptr) platform::CopyBounded(text, sizeof text, address);
    NetFamily family = family_for(address == nullptr ? nullptr : text);
    int socket = platform::OpenSocket(family, platform::NetKind::Stream);
    if (socket < 0) {
        SetLastError(QN_NET_ERR_SOCKET);
        return -1;
    }
    if (!platform::SetNonBlocking(socket)) {
        platform::CloseSocket(socket);
        return -1;
    }
    int result = platform::ConnectText(socket, family, text, port);
    if (result == 0) return socket;
    if (result == platform::kNetWouldBlock) {
        // The two parts add up to milliseconds: 3 seconds and 5 tenths give 3500. Widening to 64
        // bits first keeps the products from overflowing.
        int64_t waitMs = int64_t{seconds} * 1000 + int64_t{tenths} * 100;
        const std::string what = std::string("connect to ") + text + ":" + std::to_string(port);
        if (wait_writable_for_peer(give_up, socket, waitMs, what) == 1) {
            // Writable only means that the attempt has ended, not that it succeeded; the pending
            // error tells which. A socket returned from here is still non-blocking, which is why
            // send_msg_tcp has to deal with kNetWouldBlock.
            int error = platform::PendingSocketError(socket);
            if (error == 0) return socket;
            QNConsoleTrace("getsockopt  err  %d\n", error);
        }
    }
    platform::CloseSocket(socket);
    return -1;
}

// Returns the bytes sent including the header, so a 100-byte body gives 120. Failure is -1 or
// kNetAborted, so callers should not test for -1 alone. A null body is accepted when the length is
// 0.
int utils::send_msg_tcp(int socket, uint32_t msgId, const void* body, std::size_t length)
{
    if (length > kMaxSendBody || (body == nullptr && length != 0)) {
        SetLastError(QN_NET_ERR_ILLEGAL_PARAM);
        return -1;
    }
    uint8_t frame[kSendBufferSize];
    WriteHeader(frame, msgId, static_cast<uint32_t>(length));
    if (length != 0) std::memcpy(frame + kHeaderSize, body, length);
    const std::size_t total = length + kHeaderSize;

    // Held until the whole frame is out. A frame may need several SendBytes calls, and another
    // thread's bytes between them would break the framing.
    std::lock_guard<std::mutex> lock(send_lock(socket));
    std::size_t done = 0;
    int failures = 0;
    // Set once, after the lock is taken, so waiting for the lock does not count and partial
    // progress does not extend it.
    const int64_t deadline = platform::MonotonicMs() + kSendStallMs;
    while (done < total) {
        long sent = platform::SendBytes(socket, frame + done, total - done);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        int error = platform::LastNetError();
        QNConsoleTrace("send_msg_tcp:%d\n", error);
        QNLogPrint("%s(%d) fd:%d error:%d\n", "utils::send_msg_tcp", 55, socket, error);
        if (error == platform::kNetAborted) return platform::kNetAborted;
        if (error == platform::kNetWouldBlock) {
            int64_t left = deadline - platform::MonotonicMs();
            if (left > 0 && wait_writable_for_peer(socket, left, "send of message " + std::to_string(msgId)) == 1)
                continue;
            return -1;
        }
        if (error == platform::kNetInterrupted) continue;
        // Interrupted calls and waits for room do not count here. The count is not reset by
        // progress, so the third other failure ends the send even if bytes went out in between.
        if (++failures >= 3) return -1;
    }
    return static_cast<int>(total);
}

long utils::udp_send(int socket, uint32_t ipv4, uint16_t port, const void* data, std::size_t length)
{
    NetFamily family = NetFamily::IPv4;
    // Asks the socket itself, because the remembered family may have changed since this socket was
    // opened.
    if (!platform::SocketFamily(socket, &family)) return -1;
    return platform::SendDatagram(socket, family, ipv4, port, data, length);
}

bool utils::ipv4_to_text(uint32_t ipv4, char* out, std::size_t capacity)
{
    if (out == nullptr) return false;
    // The limit is the smaller of the capacity and 22, so a 64-byte buffer is treated as 22 bytes
    // and a 16-byte one as 16.
    return platform::CopyBounded(out, capacity < 22 ? capacity : 22, platform::IPv4ToText(ipv4));
}

bool utils::ipv6_to_text(const uint32_t words[4], char* out, std::size_t capacity)
{
    if (out == nullptr || words == nullptr) return false;
    return platform::CopyBounded(out, capacity < 65 ? capacity : 65, platform::IPv6ToText(words));
}

} // namespace qn_net
