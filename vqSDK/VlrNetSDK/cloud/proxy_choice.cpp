#include "vqSDK/VlrNetSDK/cloud/proxy_choice.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include <curl/curl.h>

#include "platform/net_socket.h"
#include "vqSDK/VlrNetSDK/cloud/curl_text.h"

namespace qn_cloud {
namespace {

constexpr char kDefaultProxyPort[] = "1080";
constexpr char kDefaultHttpsProxyPort[] = "443";

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::string> Variable(const EnvironmentReader& environment, const std::string& name)
{
    std::optional<std::string> value = environment(name.c_str());
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// An IPv4 address in network order, as a number whose high bits are its
// first byte's.
uint32_t Numbered(uint32_t networkOrder)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &networkOrder, sizeof bytes);
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// An IPv4 entry, alone or with its prefix length; `address` in network order.
bool InNetwork(uint32_t address, std::string_view entry)
{
    int bits = 32;
    const std::size_t slash = entry.find('/');
    if (slash != std::string_view::npos) {
        const std::string_view length = entry.substr(slash + 1);
        if (length.empty() || length.size() > 2) return false;
        bits = 0;
        for (const char c : length) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            bits = bits * 10 + (c - '0');
        }
        if (bits > 32) return false;
        entry = entry.substr(0, slash);
    }
    uint32_t network = 0;
    if (!platform::TextToIPv4(std::string(entry), &network)) return false;
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    return (Numbered(network) & mask) == (Numbered(address) & mask);
}

bool NameInDomain(std::string_view name, std::string_view entry)
{
    if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    if (entry.empty() || entry.size() > name.size()) return false;
    if (entry.size() == name.size()) return SameText(entry, name);
    return name[name.size() - entry.size() - 1] == '.' && SameText(entry, name.substr(name.size() - entry.size()));
}

} // namespace

bool NoProxyNames(const std::string& noProxy, const std::string& host)
{
    if (Trimmed(noProxy) == "*") return true;
    std::string_view name = host;
    const bool ipv6 = name.size() >= 2 && name.front() == '[' && name.back() == ']';
    if (ipv6) name = name.substr(1, name.size() - 2);
    uint32_t ipv4 = 0;
    const bool isIpv4 = !ipv6 && platform::TextToIPv4(std::string(name), &ipv4);
    if (!ipv6 && !isIpv4 && !name.empty() && name.back() == '.') name.remove_suffix(1);
    std::string_view list = noProxy;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view entry = Trimmed(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (entry.empty()) continue;
        const bool match = isIpv4 ? InNetwork(ipv4, entry) : ipv6 ? SameText(entry, name) : NameInDomain(name, entry);
        if (match) return true;
    }
    return false;
}

ProxyChoice ChooseProxy(const std::string& scheme, const std::string& host, const EnvironmentReader& environment)
{
    ProxyChoice choice;
    const std::string own = Lower(scheme) + "_proxy";
    std::optional<std::string> proxy = Variable(environment, own);
    // Not HTTP_PROXY: a CGI program's environment carries the request's
    // "Proxy:" header under that name.
    if (!proxy && own != "http_proxy") proxy = Variable(environment, Upper(own));
    if (!proxy) proxy = Variable(environment, "all_proxy");
    if (!proxy) proxy = Variable(environment, "ALL_PROXY");
    if (!proxy) return choice;
    std::optional<std::string> noProxy = Variable(environment, "no_proxy");
    if (!noProxy) noProxy = Variable(environment, "NO_PROXY");
    if (noProxy && NoProxyNames(*noProxy, host)) return choice;

    choice.proxy = *proxy;
    choice.targetLookedUpHere = false;
    // Read as libcurl reads it: a text without a scheme is an HTTP proxy's.
    std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, proxy->c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK) {
        return choice;
    }
    CurlText proxyScheme, proxyHost, proxyPort;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &proxyScheme.text, 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &proxyHost.text, 0) != CURLUE_OK) {
        return choice;
    }
    const std::string kind = Lower(proxyScheme.text);
    choice.targetLookedUpHere = kind == "socks" || kind == "socks4" || kind == "socks5";
    choice.host = proxyHost.text;
    if (curl_url_get(parsed.get(), CURLUPART_PORT, &proxyPort.text, 0) == CURLUE_OK)
        choice.port = proxyPort.text;
    else
        choice.port = kind == "https" ? kDefaultHttpsProxyPort : kDefaultProxyPort;
    return choice;
}

} // namespace qn_cloud
