// A network whose name server does not answer, as a program of the test
// meets it: a UDP socket on a loopback address of its own, port 53, takes
// every query and answers none, and the program runs in a mount namespace of
// its own where /etc/resolv.conf names that server alone (and the host
// lookups go to files, then to it). The system's resolver then waits its
// whole time-out on every name not in /etc/hosts, as on a network without a
// working name server. Nothing outside the test's folder changes: the
// namespace is the program's.
//
// The queries are read as they come, so that a test can wait until a
// program looks a name up. Making one needs root (port 53 and the mount
// namespace); error() tells why one could not be made.
#pragma once

#include <set>
#include <string>

namespace testing_support {

class SilentNameServer {
public:
    // Its files (the resolver's settings, the launchers) go into `folder`.
    explicit SilentNameServer(const std::string& folder);
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Its address, dotted.
    const std::string& address() const { return address_; }

    // A script that starts `program` behind this name server; `tag` names
    // the script.
    std::string launcher(const std::string& program, const std::string& tag) const;

    // Every name asked for so far (queries of all kinds, in lower case).
    std::set<std::string> askedNames();
    bool asked(const std::string& name) { return askedNames().count(name) > 0; }

private:
    std::string folder_;
    std::string address_;
    std::string error_;
    int socket_ = -1;
    std::set<std::string> asked_;
};

// The name asked for in a DNS query (RFC 1035, section 4.1.2), lower case;
// empty when the datagram holds none that can be read.
std::string QueriedName(const unsigned char* datagram, std::size_t length);

} // namespace testing_support
