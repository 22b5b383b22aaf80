// The proxy a transfer goes through, chosen from the environment by
// libcurl's own rules (`<scheme>_proxy`, upper case too but for
// HTTP_PROXY, then `all_proxy`; `no_proxy` naming the hosts that go
// straight), so that the transfer can look the proxy's host name up beside
// itself, as it does the host it reaches, and hand libcurl the proxy
// explicitly: libcurl then neither reads the environment again nor waits
// on a resolver of its own for the proxy's name.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qn_cloud {

// A variable of the environment; empty or unset alike.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

struct ProxyChoice {
    // As the environment gives it, for CURLOPT_PROXY; empty: none.
    std::string proxy;
    // The proxy's host and the port libcurl connects to there, as libcurl
    // reads the text; empty when it cannot read it (libcurl then refuses
    // the transfer itself).
    std::string host;
    std::string port;
    // Whether libcurl looks up the host the transfer reaches: it does with
    // no proxy and through a SOCKS proxy that takes addresses ("socks4",
    // "socks5"); an HTTP proxy, or "socks4a" and "socks5h", is handed the
    // name.
    bool targetLookedUpHere = true;
};

// For a transfer to `host` (a name or an address, an IPv6 one in
// brackets) over `scheme` ("http", "https").
ProxyChoice ChooseProxy(const std::string& scheme, const std::string& host, const EnvironmentReader& environment);

// Whether a `no_proxy` list names `host`: "*" alone names every host; each
// entry of the list, separated by commas, names a host and every host of
// its domain (a leading or trailing dot aside, case aside), or an address,
// an IPv4 one with a prefix length ("10.0.0.0/8") its whole network.
bool NoProxyNames(const std::string& noProxy, const std::string& host);

} // namespace qn_cloud
