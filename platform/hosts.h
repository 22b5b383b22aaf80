// Host names and their addresses, and network adapters (IPv4).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// Looks host names up for a TCP connection: the system's resolver, or a
// test's stand-in (a lookup that hangs, fails or answers as the test says),
// given to the modules that connect by name.
class HostLookup {
public:
    virtual ~HostLookup() = default;
    // The numeric addresses of `host`, IPv4 dotted and IPv6 as text, each
    // once, in the resolver's order; empty when the lookup fails. Takes as
    // long as the resolver does, which a name server that does not answer
    // makes many seconds.
    virtual std::vector<std::string> Addresses(const std::string& host) const;
    // Shared, so that a lookup left running by a caller that stopped waiting
    // keeps what it uses.
    static std::shared_ptr<const HostLookup> System();
};

// Dotted IPv4 addresses of `host` in the order the resolver gives them, each
// once, at most `limit`. Empty when the look-up fails.
std::vector<std::string> ResolveIPv4(const std::string& host, std::size_t limit);

std::string LocalHostName();

struct AdapterAddress {
    std::string adapter;  // interface name
    std::string address;  // dotted
    std::string mask;     // dotted
    std::string gateway;  // dotted default gateway of the interface, "0.0.0.0" when none
};

// Every IPv4 address of every interface that is up, in interface order.
std::vector<AdapterAddress> ListAdapterAddresses();

} // namespace platform
