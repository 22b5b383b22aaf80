// The proxy of the environment as libcurl chooses it: which variable counts
// for which scheme, which hosts no_proxy exempts, and the proxy's host and
// port as libcurl reads them, which the transfer looks up beside itself.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "vqSDK/VlrNetSDK/cloud/proxy_choice.h"

namespace {

using qn_cloud::ChooseProxy;
using qn_cloud::NoProxyNames;
using qn_cloud::ProxyChoice;

struct Environment {
    std::map<std::string, std::string> variables;
    std::optional<std::string> operator()(const char* name) const
    {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};

TEST(ProxyChoice, TheVariableOfTheSchemeThenAllProxyAsLibcurlReadsThem)
{
    const struct {
        const char* name;
        std::map<std::string, std::string> variables;
        const char* scheme;
        const char* proxy; // chosen; empty: none
        const char* host;
        const char* port;
        bool targetLookedUpHere;
    } rows[] = {
        {"none", {}, "http", "", "", "", true},
        {"http_proxy",
         {{"http_proxy", "http://proxy.lan:3128"}},
         "http",
         "http://proxy.lan:3128",
         "proxy.lan",
         "3128",
         false},
        {"HTTP_PROXY is not read", {{"HTTP_PROXY", "http://proxy.lan:3128"}}, "http", "", "", "", true},
        {"HTTPS_PROXY is",
         {{"HTTPS_PROXY", "http://proxy.lan:3128"}},
         "https",
         "http://proxy.lan:3128",
         "proxy.lan",
         "3128",
         false},
        {"the scheme's own before all_proxy",
         {{"https_proxy", "http://own.lan:1"}, {"all_proxy", "http://all.lan:2"}},
         "https",
         "http://own.lan:1",
         "own.lan",
         "1",
         false},
        {"http_proxy is not https's",
         {{"http_proxy", "http://own.lan:1"}, {"ALL_PROXY", "http://all.lan:2"}},
         "https",
         "http://all.lan:2",
         "all.lan",
         "2",
         false},
        {"an empty variable is none",
         {{"http_proxy", ""}, {"all_proxy", "http://all.lan:2"}},
         "http",
         "http://all.lan:2",
         "all.lan",
         "2",
         false},
        {"no scheme: an HTTP proxy on port 1080",
         {{"http_proxy", "proxy.lan"}},
         "http",
         "proxy.lan",
         "proxy.lan",
         "1080",
         false},
        {"an HTTPS proxy on port 443",
         {{"http_proxy", "https://proxy.lan"}},
         "http",
         "https://proxy.lan",
         "proxy.lan",
         "443",
         false},
        {"by address",
         {{"http_proxy", "http://192.0.2.7:8080"}},
         "http",
         "http://192.0.2.7:8080",
         "192.0.2.7",
         "8080",
         false},
        {"with a user",
         {{"http_proxy", "http://user:secret@proxy.lan:3128/"}},
         "http",
         "http://user:secret@proxy.lan:3128/",
         "proxy.lan",
         "3128",
         false},
        {"SOCKS5 takes addresses",
         {{"all_proxy", "socks5://socks.lan"}},
         "http",
         "socks5://socks.lan",
         "socks.lan",
         "1080",
         true},
        {"SOCKS4 takes addresses",
         {{"all_proxy", "socks4://socks.lan:9"}},
         "http",
         "socks4://socks.lan:9",
         "socks.lan",
         "9",
         true},
        {"SOCKS5h takes names",
         {{"all_proxy", "socks5h://socks.lan"}},
         "http",
         "socks5h://socks.lan",
         "socks.lan",
         "1080",
         false},
        {"exempted", {{"http_proxy", "http://proxy.lan:3128"}, {"no_proxy", "store.lan"}}, "http", "", "", "", true},
        {"NO_PROXY", {{"http_proxy", "http://proxy.lan:3128"}, {"NO_PROXY", "*"}}, "http", "", "", "", true},
        {"no_proxy before NO_PROXY",
         {{"http_proxy", "http://p.lan:1"}, {"no_proxy", "x.lan"}, {"NO_PROXY", "*"}},
         "http",
         "http://p.lan:1",
         "p.lan",
         "1",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ProxyChoice choice = ChooseProxy(row.scheme, "store.lan", Environment{row.variables});
        EXPECT_EQ(choice.proxy, row.proxy);
        EXPECT_EQ(choice.host, row.host);
        EXPECT_EQ(choice.port, row.port);
        EXPECT_EQ(choice.targetLookedUpHere, row.targetLookedUpHere);
    }
}

TEST(ProxyChoice, NoProxyNamesHostsTheirDomainsAndNetworks)
{
    const struct {
        const char* list;
        const char* host;
        bool named;
    } rows[] = {
        {"*", "any.where", true},
        {"", "store.lan", false},
        {"store.lan", "store.lan", true},
        {"store.lan", "STORE.Lan", true},
        {"store.lan", "eu.store.lan", true},
        {".store.lan", "eu.store.lan", true},
        {".store.lan", "store.lan", true},
        {"store.lan.", "store.lan.", true},
        {"store.lan", "mystore.lan", false},
        {"eu.store.lan", "store.lan", false},
        {"a.lan, store.lan ,b.lan", "store.lan", true},
        {"a.lan,,b.lan", "store.lan", false},
        {"*.lan", "store.lan", false},
        {"10.0.0.0/8", "10.20.30.40", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"192.0.2.7", "192.0.2.7", true},
        {"192.0.2.7", "192.0.2.8", false},
        {"192.0.2.0/33", "192.0.2.7", false},
        {"0.0.0.0/0", "198.51.100.1", true},
        {"10.0.0.0/8", "store.lan", false},
        {"::1", "[::1]", true},
        {"store.lan", "[::1]", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(NoProxyNames(row.list, row.host), row.named) << '"' << row.list << "\" and " << row.host;
    }
}

} // namespace
