/*
 * Reads the service addresses and ports from the configuration and turns the login host into an
 * IPv4 address. ReadServiceEndpoints replaces unusable ports with defaults, and LoginServerAddress
 * works from its result, returning an empty string when no address can be had.
 */
#include "app/service_endpoints.h"

#include <cstring>

#include "Depend/ini_config.h"
#include "Depend/lookup_beside.h"
#include "Depend/qn_log.h"

namespace {

constexpr const wchar_t* kSection = L"Service";

std::string ReadText(IniConfig& config, const wchar_t* key)
{
    char value[IniConfig::kValueCapacity] = {};
    config.ReadStringA(kSection, key, value);
    return value;
}

void ReadPort(IniConfig& config, const wchar_t* key, uint16_t* port)
{
    // The port keeps its default unless the read succeeds with a value from 1 to 65535.
    int value = -1;
    if (config.ReadInt(kSection, key, &value) == 1 && value > 0 && value <= 65535) {
        *port = static_cast<uint16_t>(value);
    }
}

// Four decimal parts of 0 to 255, as QN_NET_Init takes them.
bool IsDottedIPv4(const std::string& text)
{
    int parts = 0;
    std::size_t at = 0;
    // The loop also runs at the end of the text, so "1.2.3.4." fails there for want of digits. A
    // fourth digit in a part fails as well, being no dot.
    while (at <= text.size()) {
        std::size_t digits = 0;
        int value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
            value = value * 10 + (text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || value > 255) return false;
        ++parts;
        if (at == text.size()) return parts == 4;
        if (text[at] != '.' || parts == 4) return false;
        ++at;
    }
    return false;
}

} // namespace

ServiceEndpoints ReadServiceEndpoints()
{
    IniConfig config;
    ServiceEndpoints endpoints;
    endpoints.loginHost = ReadText(config, L"LoginHost");
    endpoints.webServer = ReadText(config, L"WebServer");
    while (!endpoints.webServer.empty() && endpoints.webServer.back() == '/') endpoints.webServer.pop_back();
    endpoints.regionDomain = ReadText(config, L"RegionDomain");
    ReadPort(config, L"LoginPort", &endpoints.loginPort);
    ReadPort(config, L"UdpPortFirst", &endpoints.udpFirst);
    ReadPort(config, L"UdpPortLast", &endpoints.udpLast);
    // Both ends go back together, as one default beside one configured port could still be a
    // reversed range. Equal ports are a valid range of one.
    if (endpoints.udpLast < endpoints.udpFirst) {
        endpoints.udpFirst = ServiceEndpoints{}.udpFirst;
        endpoints.udpLast = ServiceEndpoints{}.udpLast;
    }
    return endpoints;
}

std::string LoginServerAddress(const ServiceEndpoints& endpoints, const std::string& region,
                               const depend::GiveUp& giveUp, const std::shared_ptr<const platform::HostLookup>& lookup)
{
    // A configured host takes precedence; the region and its domain serve only when there is none.
    std::string host = endpoints.loginHost;
    if (host.empty()) {
        if (region.empty() || endpoints.regionDomain.empty()) return {};
        host = region + "." + endpoints.regionDomain;
    }
    if (IsDottedIPv4(host)) return host;
    // Off the resolver's own wait: a name server that does not answer holds
    // the start-up only until it is given up.
    const depend::LookupOutcome found = depend::LookUpBeside(lookup, host, giveUp);
    // Takes the first dotted IPv4 address in the order found, passing over other forms such as
    // IPv6.
    for (const std::string& address : found.addresses)
        if (IsDottedIPv4(address)) return address;
    QNLogPrint("%s(%d) Error:%d\n", __FUNCTION__, __LINE__, static_cast<int>(found.end));
    return {};
}
