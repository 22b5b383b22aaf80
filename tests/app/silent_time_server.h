// A time server that never answers: a UDP socket on a loopback port that
// takes the requests sent to it, for the tests to count them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net_socket.h"

namespace app_test {

class SilentTimeServer {
public:
    SilentTimeServer() : socket_(platform::OpenSocket(platform::NetFamily::IPv4, platform::NetKind::Datagram))
    {
        if (socket_ != platform::kNoSocket && platform::BindAny(socket_, platform::NetFamily::IPv4, 0) == 0)
            port_ = platform::LocalPort(socket_);
    }
    ~SilentTimeServer() { platform::CloseSocket(socket_); }
    SilentTimeServer(const SilentTimeServer&) = delete;
    SilentTimeServer& operator=(const SilentTimeServer&) = delete;

    // 0 when no port could be had.
    uint16_t Port() const { return port_; }
    // The requests that arrived since the last call, each as it came.
    std::vector<std::string> Requests()
    {
        std::vector<std::string> requests;
        std::vector<platform::PollItem> items(1);
        items[0].socket = socket_;
        while (platform::PollReadable(items, 0) > 0) {
            char bytes[512];
            const platform::Datagram got = platform::ReceiveDatagram(socket_, bytes, sizeof bytes);
            if (got.length < 0) break;
            requests.emplace_back(bytes, static_cast<std::size_t>(got.length));
        }
        return requests;
    }

private:
    int socket_;
    uint16_t port_ = 0;
};

// What a client in mode 3, version 1, sends: the first word 0x0B000000, the rest 0.
inline std::string NtpClientRequest() { return std::string("\x0b\0\0\0", 4) + std::string(44, '\0'); }

} // namespace app_test
