/*
 * Turns host names into numeric addresses and lists the machine's IPv4 interfaces. Both
 * HostLookup::Addresses and ResolveIPv4 go through LookUp, which differs for them only in address
 * family and limit. ListAdapterAddresses joins two sources by interface name: the addresses from
 * getifaddrs and the gateways that DefaultGateways reads from the kernel's route table. Failures
 * give empty results, not errors.
 */
#include "platform/hosts.h"

#include "platform/files.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

namespace platform {
namespace {

std::string Dotted(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Default gateway per interface from the kernel's routing table.
std::map<std::string, std::string> DefaultGateways()
{
    std::map<std::string, std::string> gateways;
    auto table = ReadWholeFile("/proc/net/route");
    if (!table) return gateways;
    std::istringstream lines(*table);
    std::string line;
    std::getline(lines, line); // column heads
    while (std::getline(lines, line)) {
        char name[64];
        unsigned destination = 0, gateway = 0;
        // A destination of 0 marks a default route. The width of 63 leaves room for the
        // terminating zero in `name`.
        if (std::sscanf(line.c_str(), "%63s %x %x", name, &destination, &gateway) == 3 && destination == 0) {
            in_addr address;
            // The kernel prints the address's memory as one hexadecimal number, so storing the
            // number back unchanged restores the bytes: on a little-endian machine 0101A8C0
            // becomes 192.168.1.1.
            address.s_addr = gateway; // the table holds it in network order
            // emplace keeps the first entry, so with several default routes on one interface the
            // one listed first counts.
            gateways.emplace(name, Dotted(address));
        }
    }
    return gateways;
}

// The addresses of `host` in `family` (AF_UNSPEC for both), as text.
std::vector<std::string> LookUp(const std::string& host, int family, std::size_t limit)
{
    std::vector<std::string> addresses;
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM; // one entry per address, not one per socket type
    addrinfo* result = nullptr;
    // An empty name is refused before the resolver is asked. On failure there is no list to free,
    // so returning here leaks nothing.
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0) return addresses;
    // The limit is compared with the addresses kept, so skipped duplicates do not use it up, and a
    // limit of 0 gives an empty list.
    for (addrinfo* ai = result; ai != nullptr && addresses.size() < limit; ai = ai->ai_next) {
        std::string text;
        if (ai->ai_family == AF_INET) {
            text = Dotted(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr);
        } else if (ai->ai_family == AF_INET6) {
            char ipv6[INET6_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr, ipv6, sizeof ipv6);
            text = ipv6;
        }
        if (text.empty() || (family != AF_UNSPEC && ai->ai_family != family)) continue;
        // A linear search keeps the resolver's order, which a sorted set would lose; the lists are
        // short.
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.push_back(text);
    }
    ::freeaddrinfo(result);
    return addresses;
}

} // namespace

std::vector<std::string> HostLookup::Addresses(const std::string& host) const
{
    // More than any host needs to be reached; a reply cannot grow the list without end.
    constexpr std::size_t kMostAddresses = 32;
    return LookUp(host, AF_UNSPEC, kMostAddresses);
}

std::shared_ptr<const HostLookup> HostLookup::System()
{
    // Created on first use, which the language makes safe from several threads at once, and then
    // shared by all callers.
    static const std::shared_ptr<const HostLookup> system = std::make_shared<HostLookup>();
    return system;
}

std::vector<std::string> ResolveIPv4(const std::string& host, std::size_t limit)
{
    return LookUp(host, AF_INET, limit);
}

std::string LocalHostName()
{
    char name[256] = {};
    // The last byte is held back and stays zero, so the text is terminated even if the system cuts
    // a long name without ending it.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::vector<AdapterAddress> ListAdapterAddresses()
{
    std::vector<AdapterAddress> list;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return list;
    auto gateways = DefaultGateways();
    for (ifaddrs* ifa = all; ifa != nullptr; ifa = ifa->ifa_next) {
        // getifaddrs may list an interface without an address, so the null test must come before
        // the family is read. An interface with several IPv4 addresses gives one entry for each.
        if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET || !(ifa->ifa_flags & IFF_UP))
            continue;
        AdapterAddress entry;
        entry.adapter = ifa->ifa_name;
        entry.address = Dotted(reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr);
        entry.mask = ifa->ifa_netmask
                         ? Dotted(reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr)
                         : std::string("0.0.0.0");
        // The gateway belongs to the interface, so each of its addresses gets the same one.
        auto gateway = gateways.find(entry.adapter);
        entry.gateway = gateway != gateways.end() ? gateway->second : "0.0.0.0";
        list.push_back(std::move(entry));
    }
    ::freeifaddrs(all);
    return list;
}

} // namespace platform
