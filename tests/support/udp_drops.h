// Datagrams the kernel dropped for want of room in a UDP socket's receive
// buffer: what a receiver starved on a loaded machine loses before it could
// read them, which tells a test such a loss from one of the code under test.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

// The drops of the IPv4 and IPv6 sockets bound to this port (the last field
// of their lines in /proc/net/udp and udp6); 0 once no socket holds it.
inline uint64_t UdpReceiveDrops(uint16_t port)
{
    uint64_t drops = 0;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot;
            std::string local;  // address:port, in hexadecimal
            fields >> slot >> local;
            const auto colon = local.rfind(':');
            if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
            std::string field;
            std::string last;
            while (fields >> field) last = field;
            drops += std::stoull(last);
        }
    }
    return drops;
}

} // namespace testing_support
