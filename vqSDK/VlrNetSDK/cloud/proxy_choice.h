// The proxy a transfer goes through, chosen from the environment as libcurl
// chooses it, so that the transfer can look the proxy's host name up beside
// itself, as it does the host it reaches, and hand libcurl the proxy
// explicitly: libcurl then neither reads the environment again nor waits on
// a resolver of its own for the proxy's name.
//
// Which variable names the proxy is libcurl's documented order
// (`<scheme>_proxy`, upper case too but for HTTP_PROXY, then `all_proxy`,
// `ALL_PROXY`). Whether `no_proxy` exempts the host is left to libcurl
// itself: its reading of the list (separators, "*", networks, IPv6, names
// outside ASCII) has changed between its versions, so the linked library is
// asked, by a transfer of its own that goes as far as its first connection
// and is refused that and every lookup.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qn_cloud {

// A variable of the environment; empty or unset alike.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// A URL's parts as libcurl reads them, its host as libcurl looks it up: a
// name outside ASCII in its IDNA ("xn--") form, which depends on the
// process's locale as libcurl's own conversion does; an IPv6 address in
// brackets; an IPv4 one dotted.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port; // the scheme's default where the URL names none
};

// Nothing for a URL libcurl cannot read, which it refuses itself.
std::optional<UrlParts> TargetOf(const std::string& url);

struct ProxyChoice {
    // As the environment gives it, for CURLOPT_PROXY; empty: none.
    std::string proxy;
    // The variable that gave it ("https_proxy", "ALL_PROXY", ...).
    std::string variable;
    // The proxy as the log shows it: scheme, host and port, no user or
    // password.
    std::string shown;
    // The proxy's host as libcurl looks it up (see UrlParts) and the port
    // libcurl connects to there; empty when it cannot read the text
    // (libcurl then refuses the transfer itself).
    std::string host;
    std::string port;
    // Whether libcurl looks up the host the transfer reaches: it does with
    // no proxy and through a SOCKS proxy that takes addresses ("socks4",
    // "socks5"); an HTTP proxy, or "socks4a" and "socks5h", is handed the
    // name.
    bool targetLookedUpHere = true;
};

ProxyChoice ChooseProxy(const std::string& url, const EnvironmentReader& environment);

} // namespace qn_cloud
