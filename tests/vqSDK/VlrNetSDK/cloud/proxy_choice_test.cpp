// The proxy of the environment as libcurl chooses it. The expected column is
// libcurl's own doing: for each row the curl command (the same libcurl) runs
// with the row's environment against loopback listeners, one for each proxy
// the environment names and one for the host, and where its connection
// arrived is compared with the program's choice: the variable, the proxy's
// host and port, and the names it looks up (as libcurl looked them up: the
// listeners are reached only through the curl command's own list of names).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "platform/clock.h"
#include "support/run_command.h"
#include "support/skipped_checks.h"
#include "support/wait_until.h"
#include "vqSDK/VlrNetSDK/cloud/curl_text.h"
#include "vqSDK/VlrNetSDK/cloud/proxy_choice.h"

namespace {

using qn_cloud::ChooseProxy;
using qn_cloud::ProxyChoice;

using Variables = std::vector<std::pair<std::string, std::string>>;

struct Environment {
    Variables variables;
    std::optional<std::string> operator()(const char* name) const
    {
        for (const auto& [key, value] : variables)
            if (key == name) return value;
        return std::nullopt;
    }
};

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

bool IsProxyVariable(const std::string& name)
{
    const std::string lower = Lower(name);
    return lower != "no_proxy" && lower.size() > 6 && lower.compare(lower.size() - 6, 6, "_proxy") == 0;
}

// A host and port as the curl command's libcurl reads them from a URL or a
// proxy's text, the port empty where the text gives none.
struct HostAndPort {
    std::string scheme;
    std::string host; // a name outside ASCII in its IDNA form, an IPv6 address in brackets
    std::string port;
};

std::optional<HostAndPort> Read(const std::string& text)
{
    std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
    qn_cloud::CurlText scheme, host, port;
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) !=
            CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_HOST, &host.text, CURLU_PUNYCODE) != CURLUE_OK) {
        return std::nullopt;
    }
    curl_url_get(url.get(), CURLUPART_PORT, &port.text, 0);
    return HostAndPort{Lower(scheme.text), host.text, port.text == nullptr ? "" : port.text};
}

bool IsAddress(const std::string& host)
{
    in_addr ipv4{};
    return host.front() == '[' || inet_pton(AF_INET, host.c_str(), &ipv4) == 1;
}

// A loopback listener that takes connections and ends each at once.
class Listener {
public:
    // At `address` (IPv4, or IPv6 without brackets) and `port` (0: any).
    Listener(const std::string& address, uint16_t port) : address_(address)
    {
        const bool ipv6 = address.find(':') != std::string::npos;
        socket_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket_ < 0) return;
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (ipv6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
            length = sizeof *in6;
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(port);
            inet_pton(AF_INET, address.c_str(), &in4->sin_addr);
            length = sizeof *in4;
        }
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(socket_, 8) != 0) {
            error_ = errno;
            ::close(socket_);
            socket_ = -1;
            return;
        }
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&storage), &length);
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                           : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    ~Listener()
    {
        if (socket_ >= 0) ::close(socket_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool ok() const { return socket_ >= 0; }
    int error() const { return error_; }
    int socket() const { return socket_; }
    const std::string& address() const { return address_; }
    std::string port() const { return std::to_string(port_); }
    // Ends the connections that came; whether any did.
    bool takeConnections() const
    {
        bool came = false;
        for (int connection; (connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(connection);
            came = true;
        }
        return came;
    }

private:
    std::string address_;
    int socket_ = -1;
    int error_ = 0;
    uint16_t port_ = 0;
};

// Where a row's transfer may go: the host's listener ("straight") or a
// proxy variable's.
struct Endpoint {
    std::string role; // "straight" or the variable's name
    std::string host; // as the text names it, as libcurl looks it up
    std::unique_ptr<Listener> listener;
};

// A listener for `host` at `port` ("" any): at the host's own address, or,
// for a name, at an address of 127.64.0.0/10 of its own, which only the curl
// command's list of names leads to. A fixed port (a proxy's default) on a
// new address each try, should another suite's copy of this test hold one.
std::unique_ptr<Listener> ListenFor(const std::string& host, const std::string& port, std::mt19937& random)
{
    const uint16_t number = port.empty() ? 0 : static_cast<uint16_t>(std::stoi(port));
    if (host.front() == '[') return std::make_unique<Listener>(host.substr(1, host.size() - 2), number);
    if (IsAddress(host)) return std::make_unique<Listener>(host, number);
    std::unique_ptr<Listener> listener;
    for (int attempt = 0; attempt < 20 && (!listener || listener->error() == EADDRINUSE); ++attempt) {
        const uint32_t address = 0x7F400000u | (random() & 0x3FFFFFu);
        listener = std::make_unique<Listener>(
            std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
                std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF),
            number);
    }
    return listener;
}

// One case: the URL and the environment, "{port}" standing for the port of
// the host's or the variable's listener; the locale the names outside ASCII
// are read in.
struct Row {
    std::string url;
    Variables variables;
    const char* locale = "C.UTF-8";
};

const std::string kWeb = "http://web.test:{port}/";
const std::string kSecure = "https://web.test:{port}/";
const std::pair<std::string, std::string> kProxy = {"http_proxy", "http://proxy.test:{port}"};

// clang-format off
const Row kRows[] = {
    // Which variable names the proxy.
    {kWeb, {}},
    {kWeb, {kProxy}},
    {kWeb, {{"HTTP_PROXY", "http://upper.test:{port}"}}},
    {kWeb, {kProxy, {"HTTP_PROXY", "http://upper.test:{port}"}}},
    {kWeb, {{"HTTP_PROXY", "http://upper.test:{port}"}, {"all_proxy", "http://all.test:{port}"}}},
    {kSecure, {{"HTTPS_PROXY", "http://upper.test:{port}"}}},
    {kSecure, {{"https_proxy", "http://secure.test:{port}"}, {"HTTPS_PROXY", "http://upper.test:{port}"}}},
    {kSecure, {kProxy}},
    {kWeb, {{"https_proxy", "http://secure.test:{port}"}}},
    {kWeb, {{"all_proxy", "http://all.test:{port}"}}},
    {kSecure, {{"ALL_PROXY", "http://all-upper.test:{port}"}}},
    {kWeb, {{"all_proxy", "http://all.test:{port}"}, {"ALL_PROXY", "http://all-upper.test:{port}"}}},
    {kWeb, {kProxy, {"all_proxy", "http://all.test:{port}"}}},
    {kSecure, {kProxy, {"ALL_PROXY", "http://all-upper.test:{port}"}}},
    {kWeb, {{"http_proxy", ""}, {"all_proxy", "http://all.test:{port}"}}},
    {kSecure, {{"https_proxy", ""}, {"HTTPS_PROXY", "http://upper.test:{port}"}}},
    {"HTTP://web.test:{port}/", {kProxy}},
    {"web.test:{port}/", {kProxy}},
    // The proxy's text: schemes, ports, addresses, users.
    {kWeb, {{"http_proxy", "proxy.test:{port}"}}},
    {kWeb, {{"http_proxy", "http://proxy.test"}}},
    {kWeb, {{"http_proxy", "proxy.test"}}},
    {kWeb, {{"http_proxy", "http://proxy.test:{port}/"}}},
    {kWeb, {{"http_proxy", "http://user:secret@proxy.test:{port}"}}},
    {kWeb, {{"http_proxy", "HTTP://Proxy.Test:{port}"}}},
    {kWeb, {{"http_proxy", "https://proxy.test:{port}"}}},
    {kWeb, {{"http_proxy", "https://proxy.test"}}},
    {kSecure, {{"https_proxy", "https://secure.test:{port}"}}},
    {kWeb, {{"http_proxy", "http://127.0.0.7:{port}"}}},
    {kWeb, {{"http_proxy", "127.0.0.7:{port}"}}},
    {kWeb, {{"http_proxy", "http://[::1]:{port}"}}},
    {kWeb, {{"http_proxy", "http://proxy.test.:{port}"}}},
    {kWeb, {{"http_proxy", "http://prüxy.test:{port}"}}},
    {kWeb, {{"http_proxy", "ftp://proxy.test:{port}"}}},
    {kWeb, {{"http_proxy", "nonsense://proxy.test:{port}"}}},
    {kWeb, {{"all_proxy", "socks5://socks.test:{port}"}}},
    {kWeb, {{"all_proxy", "socks5h://socks.test:{port}"}}},
    {kWeb, {{"all_proxy", "socks4://socks.test:{port}"}}},
    {kWeb, {{"all_proxy", "socks4a://socks.test:{port}"}}},
    {kWeb, {{"all_proxy", "socks://socks.test:{port}"}}},
    {kWeb, {{"all_proxy", "SOCKS5://socks.test:{port}"}}},
    {kWeb, {{"all_proxy", "socks5://socks.test"}}},
    {kSecure, {{"all_proxy", "socks5h://socks.test:{port}"}}},
    {kWeb, {{"all_proxy", "socks5://socks.test:{port}"}, {"no_proxy", "web.test"}}},
    // no_proxy's names: domains, dots, case, separators.
    {kWeb, {kProxy, {"no_proxy", "web.test"}}},
    {kWeb, {kProxy, {"no_proxy", "WEB.Test"}}},
    {"http://WEB.test:{port}/", {kProxy, {"no_proxy", "web.test"}}},
    {kWeb, {kProxy, {"no_proxy", ".test"}}},
    {kWeb, {kProxy, {"no_proxy", "test"}}},
    {kWeb, {kProxy, {"no_proxy", "eb.test"}}},
    {kWeb, {kProxy, {"no_proxy", ".web.test"}}},
    {kWeb, {kProxy, {"no_proxy", "web.test."}}},
    {kWeb, {kProxy, {"no_proxy", "web.test.."}}},
    {kWeb, {kProxy, {"no_proxy", "sub.web.test"}}},
    {"http://sub.web.test:{port}/", {kProxy, {"no_proxy", "web.test"}}},
    {"http://sub.web.test:{port}/", {kProxy, {"no_proxy", ".web.test"}}},
    {"http://web.test.:{port}/", {kProxy, {"no_proxy", "web.test"}}},
    {"http://web.test.:{port}/", {kProxy, {"no_proxy", "web.test."}}},
    {kWeb, {kProxy, {"no_proxy", "web.test:{port}"}}},
    {kWeb, {kProxy, {"no_proxy", "web"}}},
    {kWeb, {kProxy, {"no_proxy", "*.test"}}},
    {kWeb, {kProxy, {"no_proxy", "other.test,web.test"}}},
    {kWeb, {kProxy, {"no_proxy", "other.test, web.test"}}},
    {kWeb, {kProxy, {"no_proxy", "other.test ,web.test"}}},
    {kWeb, {kProxy, {"no_proxy", "other.test web.test"}}},
    {kWeb, {kProxy, {"no_proxy", "other.test\tweb.test"}}},
    {kWeb, {kProxy, {"no_proxy", "other.test \t, \tweb.test"}}},
    {kWeb, {kProxy, {"no_proxy", "other.test,,web.test"}}},
    {kWeb, {kProxy, {"no_proxy", ",web.test,"}}},
    {kWeb, {kProxy, {"no_proxy", "other.test;web.test"}}},
    {kWeb, {kProxy, {"no_proxy", "other.test\nweb.test"}}},
    {kWeb, {kProxy, {"no_proxy", "web.test\n"}}},
    {kWeb, {kProxy, {"no_proxy", ","}}},
    {kWeb, {kProxy, {"no_proxy", "\t"}}},
    {kSecure, {{"https_proxy", "http://secure.test:{port}"}, {"no_proxy", "localhost web.test"}}},
    // "*" alone and otherwise.
    {kWeb, {kProxy, {"no_proxy", "*"}}},
    {kWeb, {kProxy, {"no_proxy", " * "}}},
    {kWeb, {kProxy, {"no_proxy", "*\t"}}},
    {kWeb, {kProxy, {"no_proxy", "*,other.test"}}},
    {kWeb, {kProxy, {"no_proxy", "other.test,*"}}},
    {kWeb, {kProxy, {"no_proxy", "other.test *"}}},
    {kWeb, {kProxy, {"no_proxy", "**"}}},
    // Which of no_proxy and NO_PROXY.
    {kWeb, {kProxy, {"NO_PROXY", "web.test"}}},
    {kWeb, {kProxy, {"no_proxy", "other.test"}, {"NO_PROXY", "web.test"}}},
    {kWeb, {kProxy, {"no_proxy", ""}, {"NO_PROXY", "web.test"}}},
    {kWeb, {kProxy, {"No_Proxy", "web.test"}}},
    // IPv4 addresses and networks.
    {"http://127.0.0.1:{port}/", {kProxy, {"no_proxy", "localhost 127.0.0.1"}}},
    {"http://127.0.0.1:{port}/", {kProxy, {"no_proxy", "localhost\t127.0.0.1"}}},
    {"http://127.0.0.1:{port}/", {kProxy, {"no_proxy", "localhost,127.0.0.1"}}},
    {"http://127.0.0.1:{port}/", {kProxy, {"no_proxy", "localhost"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.10"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.1"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "0.10"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.0/8"}}},
    {"http://127.1.2.3:{port}/", {kProxy, {"no_proxy", "127.0.0.0/8"}}},
    {"http://127.1.2.3:{port}/", {kProxy, {"no_proxy", "127.1.0.0/16"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.0/24"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.8/29"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.0/29"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.10/32"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.0/32"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.0/33"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "0.0.0.0/0"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.10/0"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.10/"}}},
    {"http://127.0.0.1:{port}/", {kProxy, {"no_proxy", "127.0.0.10/"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.0/8x"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.0/008"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.0/-8"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "127.0.0.0/8 localhost"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", " other.test , 127.0.0.0/8 "}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "*"}}},
    {"http://127.0.0.010:{port}/", {kProxy, {"no_proxy", "127.0.0.8"}}},
    {"http://2130706442:{port}/", {kProxy, {"no_proxy", "127.0.0.10"}}},
    {"http://127.0.0.10:{port}/", {kProxy, {"no_proxy", "::ffff:127.0.0.10"}}},
    // IPv6 addresses and networks.
    {"http://[::1]:{port}/", {kProxy}},
    {"http://[::1]:{port}/", {kProxy, {"no_proxy", "::1"}}},
    {"http://[::1]:{port}/", {kProxy, {"no_proxy", "[::1]"}}},
    {"http://[::1]:{port}/", {kProxy, {"no_proxy", "0:0::1"}}},
    {"http://[::1]:{port}/", {kProxy, {"no_proxy", "0000:0000:0000:0000:0000:0000:0000:0001"}}},
    {"http://[::1]:{port}/", {kProxy, {"no_proxy", "::2"}}},
    {"http://[::1]:{port}/", {kProxy, {"no_proxy", "::1/128"}}},
    {"http://[::1]:{port}/", {kProxy, {"no_proxy", "::/127"}}},
    {"http://[::1]:{port}/", {kProxy, {"no_proxy", "::/64"}}},
    {"http://[::1]:{port}/", {kProxy, {"no_proxy", "::/0"}}},
    {"http://[::1]:{port}/", {kProxy, {"no_proxy", "::1/"}}},
    {"http://[::1]:{port}/", {kProxy, {"no_proxy", "localhost ::1"}}},
    {"http://[::1]:{port}/", {kProxy, {"no_proxy", "localhost"}}},
    {"http://[::1]:{port}/", {kProxy, {"no_proxy", "127.0.0.1"}}},
    {"http://[0:0::1]:{port}/", {kProxy, {"no_proxy", "::1"}}},
    {"https://[::1]:{port}/", {{"https_proxy", "http://secure.test:{port}"}, {"no_proxy", "::1"}}},
    // Names outside ASCII, the host's and the proxy's.
    {"http://bücher.test:{port}/", {}},
    {"http://bücher.test:{port}/", {kProxy}},
    {"http://bücher.test:{port}/", {kProxy, {"no_proxy", "bücher.test"}}},
    {"http://bücher.test:{port}/", {kProxy, {"no_proxy", "xn--bcher-kva.test"}}},
    {"http://bücher.test:{port}/", {kProxy, {"no_proxy", ".test"}}},
    {"http://BÜCHER.test:{port}/", {kProxy, {"no_proxy", "xn--bcher-kva.test"}}},
    {"http://xn--bcher-kva.test:{port}/", {kProxy, {"no_proxy", "bücher.test"}}},
    {"http://straße.test:{port}/", {}},
    {"http://straße.test:{port}/", {kProxy, {"no_proxy", "strasse.test"}}},
    {"http://straße.test:{port}/", {kProxy, {"no_proxy", "xn--strae-oqa.test"}}},
    {"https://bücher.test:{port}/", {{"https_proxy", "http://prüxy.test:{port}"}}},
    {"http://bücher.test:{port}/", {{"all_proxy", "socks5://prüxy.test:{port}"}}},
    {"http://bücher.test:{port}/", {}, "C"},
    {"http://bücher.test:{port}/", {kProxy}, "C"},
    {kWeb, {{"http_proxy", "http://prüxy.test:{port}"}}, "C"},
};
// clang-format on

std::string Described(const Row& row)
{
    std::string text = row.url;
    for (const auto& [name, value] : row.variables) text += " " + name + "=\"" + value + "\"";
    if (std::string(row.locale) != "C.UTF-8") text += std::string(" in the locale ") + row.locale;
    return text;
}

// Where the curl command's connection arrived: "straight", "proxy of
// <variable>", or "nowhere" with how it ended.
class Oracle {
public:
    Oracle(const Row& row, std::mt19937& random, testing_support::SkippedChecks& skipped) : row_(row)
    {
        const std::optional<HostAndPort> target = Read(Replaced(row.url, "{port}", "1"));
        if (!target) {
            url_ = row.url;
        } else if (!Add("straight", *target, row.url, random, skipped)) {
            return;
        }
        for (const auto& [name, value] : row.variables) {
            if (!IsProxyVariable(name) || value.empty()) {
                // An entry of no_proxy may name the host's port.
                const std::string port = endpoints_.empty() ? "1" : endpoints_.front().listener->port();
                variables_.emplace_back(name, Replaced(value, "{port}", port));
                continue;
            }
            const std::optional<HostAndPort> proxy = Read(Replaced(value, "{port}", "1"));
            // A proxy libcurl cannot read gets no listener: its transfer goes nowhere.
            if (!proxy) {
                variables_.emplace_back(name, value);
                continue;
            }
            if (proxy->port.empty()) {
                HostAndPort fixed = *proxy;
                fixed.port = proxy->scheme == "https" ? "443" : "1080";
                if (!Add(name, fixed, value, random, skipped)) return;
            } else if (!Add(name, *proxy, value, random, skipped)) {
                return;
            }
        }
        ready_ = true;
    }

    bool ready() const { return ready_; }
    const std::string& url() const { return url_; }
    const Variables& variables() const { return variables_; }

    // Runs the curl command with the row's environment; `told` gets what it
    // said.
    std::string Run(std::string& told) const
    {
        std::vector<std::string> arguments = {"curl", "-q", "-sS", "-o", "/dev/null", "--max-time", "20"};
        for (const std::string& entry : resolved_) {
            arguments.push_back("--resolve");
            arguments.push_back(entry);
        }
        arguments.push_back(url_);
        std::vector<std::string> environment = {"PATH=/usr/bin:/bin", std::string("LC_ALL=") + row_.locale};
        for (const auto& [name, value] : variables_) environment.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (std::string& a : arguments) argv.push_back(a.data());
        for (std::string& e : environment) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) return "(no pipe)";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_adddup2(&actions, output[1], 2);
        pid_t pid = 0;
        const int spawned = ::posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (spawned != 0) {
            ::close(output[0]);
            return "(curl not started)";
        }
        std::vector<std::string> reached;
        const int64_t deadline = platform::MonotonicMs() + 3 * testing_support::kEventBoundMs;
        const auto take = [&] {
            for (const Endpoint& endpoint : endpoints_)
                if (endpoint.listener->takeConnections()) reached.push_back(endpoint.role);
        };
        for (bool ended = false; !ended && platform::MonotonicMs() < deadline;) {
            std::vector<pollfd> polled = {{output[0], POLLIN, 0}};
            for (const Endpoint& endpoint : endpoints_) polled.push_back({endpoint.listener->socket(), POLLIN, 0});
            if (::poll(polled.data(), polled.size(), 200) < 0 && errno != EINTR) break;
            take();
            if (polled[0].revents != 0) {
                char buffer[512];
                const ssize_t got = ::read(output[0], buffer, sizeof buffer);
                if (got > 0) told.append(buffer, static_cast<std::size_t>(got));
                ended = got <= 0;
            }
        }
        ::close(output[0]);
        take();
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        told = "curl exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ": " +
               testing_support::Chomp(told);
        if (reached.empty()) return "nowhere";
        std::string where;
        for (const std::string& role : reached) where += (where.empty() ? "" : ", then ") + Where(role);
        return where;
    }

    // The program's choice in the same words, its names those the curl
    // command's libcurl looked up.
    std::string Program() const
    {
        const Environment environment{variables_};
        const ProxyChoice choice = ChooseProxy(url_, environment);
        if (!qn_cloud::TargetOf(url_)) return "nowhere";
        if (choice.proxy.empty()) {
            const std::string host = qn_cloud::TargetOf(url_)->host;
            for (const Endpoint& endpoint : endpoints_)
                if (endpoint.role == "straight" && Lower(endpoint.host) != Lower(host))
                    return "straight, looking up " + host + " (libcurl looks up " + endpoint.host + ")";
            return "straight";
        }
        if (choice.host.empty()) return "nowhere";
        for (const Endpoint& endpoint : endpoints_) {
            if (endpoint.role == "straight" || Lower(endpoint.host) != Lower(choice.host) ||
                endpoint.listener->port() != choice.port)
                continue;
            if (endpoint.role != choice.variable)
                return Where(endpoint.role) + " (the program names " + choice.variable + ")";
            return Where(endpoint.role);
        }
        return "proxy " + choice.host + ":" + choice.port + " of " + choice.variable + ", where no listener is";
    }

private:
    static std::string Where(const std::string& role) { return role == "straight" ? role : "proxy of " + role; }

    // The listener of `role`, its port written into `text`, and the curl
    // command's lookup of its name.
    bool Add(const std::string& role, const HostAndPort& where, const std::string& text, std::mt19937& random,
             testing_support::SkippedChecks& skipped)
    {
        const bool placeholder = text.find("{port}") != std::string::npos;
        auto listener = ListenFor(where.host, placeholder ? "" : where.port, random);
        if (!listener || !listener->ok()) {
            skipped.Skip("the row " + Described(row_), "no listener for " + where.host + ":" + where.port + ": " +
                                                           std::strerror(listener ? listener->error() : 0));
            return false;
        }
        const std::string written = Replaced(text, "{port}", listener->port());
        if (role == "straight") {
            url_ = written;
        } else {
            variables_.emplace_back(role, written);
        }
        if (!IsAddress(where.host))
            resolved_.push_back(where.host + ":" + listener->port() + ":" + listener->address());
        endpoints_.push_back({role, where.host, std::move(listener)});
        return true;
    }

private:
    const Row& row_;
    bool ready_ = false;
    std::string url_;
    Variables variables_;
    std::vector<std::string> resolved_;
    std::vector<Endpoint> endpoints_;
};

// The process's locale for a row, as the program's own is the user's.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name)
        : old_(std::setlocale(LC_ALL, nullptr)), ok_(std::setlocale(LC_ALL, name) != nullptr)
    {}
    ~ScopedLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_;
};

TEST(ProxyChoice, AgreesWithLibcurlOnEveryFormOfTheProxyVariablesAndOfNoProxy)
{
    if (!testing_support::HaveCommand("curl"))
        GTEST_SKIP() << "no curl command: libcurl's own choice, the expected column, cannot be seen";
    ASSERT_GE(std::size(kRows), 100u);
    testing_support::SkippedChecks skipped;
    std::mt19937 random(std::random_device{}());
    for (const Row& row : kRows) {
        SCOPED_TRACE(Described(row));
        const ScopedLocale locale(row.locale);
        ASSERT_TRUE(locale.ok()) << "no locale " << row.locale;
        const Oracle oracle(row, random, skipped);
        if (!oracle.ready()) continue;
        std::string told;
        const std::string libcurls = oracle.Run(told);
        std::printf("proxy choice | %s | libcurl: %s\n", Described(row).c_str(), libcurls.c_str());
        EXPECT_EQ(oracle.Program(), libcurls) << told;
    }
}

// The proxy as the log shows it (no user, no password), and whether the
// host's name is looked up here, which only a SOCKS proxy that takes
// addresses needs.
TEST(ProxyChoice, TheLogsWordsAndTheHostsLookupFollowTheProxysKind)
{
    const struct {
        const char* proxy;
        const char* shown;
        bool targetLookedUpHere;
    } rows[] = {
        {"http://user:secret@proxy.lan:3128/", "http://proxy.lan:3128", false},
        {"proxy.lan", "http://proxy.lan:1080", false},
        {"https://proxy.lan", "https://proxy.lan:443", false},
        {"socks5://socks.lan", "socks5://socks.lan:1080", true},
        {"socks4://socks.lan:9", "socks4://socks.lan:9", true},
        {"socks://socks.lan:9", "socks://socks.lan:9", true},
        {"socks4a://socks.lan:9", "socks4a://socks.lan:9", false},
        {"socks5h://socks.lan:9", "socks5h://socks.lan:9", false},
        {"ftp://user:secret@proxy.lan", "(a text libcurl refuses)", false},
    };
    for (const auto& row : rows) {
        const ProxyChoice choice = ChooseProxy("http://store.lan/", Environment{{{"http_proxy", row.proxy}}});
        EXPECT_EQ(choice.shown, row.shown) << row.proxy;
        EXPECT_EQ(choice.variable, "http_proxy") << row.proxy;
        EXPECT_EQ(choice.targetLookedUpHere, row.targetLookedUpHere) << row.proxy;
    }
}

} // namespace
