/*
 * Reads the list of network time servers from the settings and keeps track of which address to ask
 * next. Text is split at commas, trimmed and parsed entry by entry; what does not parse, or
 * exceeds the allowed number, is collected as refused and logged rather than failing the whole
 * list. TimeServerAttempts moves on to another address after repeated silence.
 */
#include "app/time_servers.h"

#include <algorithm>

#include "Depend/ini_config.h"
#include "Depend/qn_log.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trimmed(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

} // namespace

std::string TimeServer::Text() const { return host + ":" + std::to_string(port); }

std::optional<TimeServer> ParseTimeServer(const std::string& text)
{
    TimeServer server;
    const std::size_t colon = text.find(':');
    // Without a colon, find gives npos and the whole text becomes the host; the port then keeps
    // its default.
    server.host = text.substr(0, colon);
    if (server.host.empty() || std::any_of(server.host.begin(), server.host.end(), IsBlank)) return std::nullopt;
    if (colon == std::string::npos) return server;
    const std::string digits = text.substr(colon + 1);
    // Five digits at most keep std::stoi from overflowing or throwing. A second colon fails the
    // digit test, so a bare IPv6 address is refused.
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int port = std::stoi(digits);
    if (port < 1 || port > 65535) return std::nullopt;
    server.port = static_cast<uint16_t>(port);
    return server;
}

TimeServerList ParseTimeServers(const std::string& text)
{
    TimeServerList list;
    std::size_t from = 0;
    while (from <= text.size()) {
        // For "a,,b:123" the entries are "a", an empty one that is skipped, and "b:123". At the
        // last one the comma position becomes the text's size, 8, so `from` turns 9 and the loop
        // ends.
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string entry = Trimmed(text.substr(from, comma - from));
        from = comma + 1;
        if (entry.empty()) continue;
        const auto server = ParseTimeServer(entry);
        // Servers are kept in the order written; once the list is full, even a valid entry counts
        // as refused.
        if (server && list.servers.size() < kMaxTimeServers) {
            list.servers.push_back(*server);
        } else {
            list.refused.push_back(entry);
        }
    }
    return list;
}

std::vector<TimeServer> ReadTimeServers()
{
    // A key with an empty value is no missing key: it turns network time off.
    const auto text = platform::ReadIniValue(platform::NormalizePath(platform::WideToUtf8(IniConfig().FullPath())),
                                             "Service", "TimeServers");
    // The defaults stand in for a missing key only; an empty value parses to an empty list.
    const TimeServerList list = ParseTimeServers(text ? *text : kDefaultTimeServers);
    for (const std::string& entry : list.refused) {
        QNLogPrint("%s(%d) TimeServers: \"%s\" left out (up to three host[:port])\n", __FUNCTION__, __LINE__,
                   entry.c_str());
    }
    return list.servers;
}

void TimeServerAttempts::NoAnswer(std::size_t addresses)
{
    ++failures_;
    if (++triesHere_ < kTriesPerAddress) return;
    triesHere_ = 0;
    // Wraps round to the first: with two addresses, index 1 is followed by 0. With none, the index
    // stays and a division by zero is avoided.
    if (addresses != 0) index_ = (index_ + 1) % addresses;
}
