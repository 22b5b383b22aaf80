// The time servers the client asks over NTP: the list Config.ini names
// ("Service", "TimeServers"), and the order in which their addresses are
// asked until one answers or the attempts run out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TimeServer {
    std::string host; // a name or a dotted IPv4 address
    uint16_t port = 123;

    // "host:port", as the daily log names the server.
    std::string Text() const;
    bool operator==(const TimeServer&) const = default;
};

// The servers asked when Config.ini names none.
inline constexpr char kDefaultTimeServers[] = "0.pool.ntp.org,1.pool.ntp.org,2.pool.ntp.org";
inline constexpr std::size_t kMaxTimeServers = 3;

// "host[:port]" (port 123 when left out); empty for an empty host, a host with
// blanks or more than one ":", or a port outside 1-65535.
std::optional<TimeServer> ParseTimeServer(const std::string& text);

struct TimeServerList {
    std::vector<TimeServer> servers;  // at most kMaxTimeServers, in the order given
    std::vector<std::string> refused; // entries that are no "host[:port]", and those past the third
};

// Entries separated by commas; blanks around an entry and empty entries are
// ignored, so an empty text names no server.
TimeServerList ParseTimeServers(const std::string& text);

// The servers of Config.ini in the data folder, section "Service", key
// "TimeServers", beside the service's other endpoints (app/service_endpoints.h):
// kDefaultTimeServers without the key, none when its value is empty (the
// computer's clock counts). Each entry left out is logged.
std::vector<TimeServer> ReadTimeServers();

// Which of the known addresses to ask next, and when to stop asking: every
// failed attempt counts, whether there was no address to ask or no answer;
// each address is asked twice before the next one, round and round.
class TimeServerAttempts {
public:
    static constexpr int kTriesPerAddress = 2;

    explicit TimeServerAttempts(int maxFailures) : maxFailures_(maxFailures) {}

    // The index of the address to ask among `addresses` (not 0).
    std::size_t Next(std::size_t addresses) const { return addresses == 0 ? 0 : index_ % addresses; }
    // No name gave an address.
    void NoAddress() { ++failures_; }
    // The address Next gave did not answer.
    void NoAnswer(std::size_t addresses);
    int Failures() const { return failures_; }
    bool GaveUp() const { return failures_ >= maxFailures_; }

private:
    int maxFailures_;
    int failures_ = 0;
    int triesHere_ = 0;
    std::size_t index_ = 0;
};
