#include "vqSDK/VlrNetSDK/cloud/proxy_choice.h"

#include <cctype>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "platform/net_socket.h"
#include "vqSDK/VlrNetSDK/cloud/curl_global.h"
#include "vqSDK/VlrNetSDK/cloud/curl_text.h"

namespace qn_cloud {
namespace {

constexpr char kDefaultProxyPort[] = "1080";
constexpr char kDefaultHttpsProxyPort[] = "443";

// The proxy of libcurl's own judgement of no_proxy: a name its handle finds
// in its own list, at an address of the range kept for documentation, which
// no connection ever reaches (every one is refused before it is made).
constexpr char kStandInProxy[] = "http://stand-in-proxy.invalid:9";
constexpr char kStandInResolved[] = "stand-in-proxy.invalid:9:192.0.2.1";
constexpr char kStandInAddress[] = "192.0.2.1";
constexpr uint16_t kStandInPort = 9;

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

using OwnUrl = std::unique_ptr<CURLU, void (*)(CURLU*)>;

// `text` as libcurl reads it: as a transfer's URL (its scheme's default
// port filled in) or as a proxy (a missing port left empty); `asWritten`
// gets the host as the text writes it.
std::optional<UrlParts> ReadUrl(const std::string& text, bool transferUrl, std::string* asWritten = nullptr)
{
    OwnUrl parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    CurlText scheme, host, written, port;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host.text, CURLU_PUNYCODE) != CURLUE_OK) {
        return std::nullopt;
    }
    UrlParts parts{Lower(scheme.text), host.text, {}};
    const CURLUcode found =
        curl_url_get(parsed.get(), CURLUPART_PORT, &port.text, transferUrl ? CURLU_DEFAULT_PORT : 0);
    if (found == CURLUE_OK) {
        parts.port = port.text;
    } else if (transferUrl) {
        return std::nullopt;
    }
    if (asWritten != nullptr && curl_url_get(parsed.get(), CURLUPART_HOST, &written.text, 0) == CURLUE_OK)
        *asWritten = written.text;
    return parts;
}

// The kinds of proxy libcurl takes; it refuses a transfer through any other
// (a text without a scheme may be guessed another: "ftp.lan:21" is FTP's).
bool KnownKind(const std::string& scheme)
{
    for (const char* kind : {"http", "https", "socks", "socks4", "socks4a", "socks5", "socks5h"})
        if (scheme == kind) return true;
    return false;
}

enum class Route { ThroughTheProxy, Straight, Refused };

// What the judging transfer was asked to connect to.
struct Attempts {
    bool standIn = false;
    bool other = false;
};

int RefuseLookup(void*, void*, void*) { return 1; }

curl_socket_t RefuseConnection(void* seen, curlsocktype, curl_sockaddr* address)
{
    auto* attempts = static_cast<Attempts*>(seen);
    uint16_t port = 0;
    const std::string text = platform::SocketAddressText(&address->addr, address->addrlen, &port);
    (text == kStandInAddress && port == kStandInPort ? attempts->standIn : attempts->other) = true;
    return CURL_SOCKET_BAD;
}

// Where libcurl itself sends a transfer to `url` with `noProxy` as its
// no_proxy: through the stand-in proxy, straight (to the host's lookup,
// which is refused, or to its address), or nowhere, the URL refused first.
// Nothing leaves the process: every lookup and connection is refused.
Route LibcurlRoute(const std::string& url, const std::string& noProxy)
{
    InitialiseCurlOnce();
    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> resolved(curl_slist_append(nullptr, kStandInResolved),
                                                                curl_slist_free_all);
    if (!easy || !resolved) return Route::Refused;
    Attempts attempts;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_PROXY, kStandInProxy);
    curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_RESOLVE, resolved.get());
    curl_easy_setopt(easy.get(), CURLOPT_RESOLVER_START_FUNCTION, RefuseLookup);
    curl_easy_setopt(easy.get(), CURLOPT_OPENSOCKETFUNCTION, RefuseConnection);
    curl_easy_setopt(easy.get(), CURLOPT_OPENSOCKETDATA, &attempts);
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = curl_easy_perform(easy.get());
    if (attempts.standIn) return Route::ThroughTheProxy;
    if (attempts.other || code == CURLE_COULDNT_RESOLVE_HOST) return Route::Straight;
    return Route::Refused;
}

} // namespace

std::optional<UrlParts> TargetOf(const std::string& url) { return ReadUrl(url, true); }

ProxyChoice ChooseProxy(const std::string& url, const EnvironmentReader& environment)
{
    ProxyChoice choice;
    const std::optional<UrlParts> target = TargetOf(url);
    if (!target) return choice;
    std::string variable = target->scheme + "_proxy";
    std::optional<std::string> proxy = Variable(environment, variable);
    // Not HTTP_PROXY: a CGI program's environment carries the request's
    // "Proxy:" header under that name.
    if (!proxy && variable != "http_proxy") proxy = Variable(environment, variable = Upper(variable));
    if (!proxy) proxy = Variable(environment, variable = "all_proxy");
    if (!proxy) proxy = Variable(environment, variable = "ALL_PROXY");
    if (!proxy) return choice;
    std::optional<std::string> noProxy = Variable(environment, "no_proxy");
    if (!noProxy) noProxy = Variable(environment, "NO_PROXY");
    // A URL libcurl refuses before it connects keeps the proxy: handed it,
    // libcurl looks up no name of the URL's, whatever it does.
    if (noProxy && LibcurlRoute(url, *noProxy) == Route::Straight) return choice;

    choice.proxy = *proxy;
    choice.variable = variable;
    choice.targetLookedUpHere = false;
    // Read as libcurl reads it: a text without a scheme is an HTTP proxy's.
    std::string written;
    const std::optional<UrlParts> parts = ReadUrl(*proxy, false, &written);
    if (!parts || !KnownKind(parts->scheme)) {
        choice.shown = "(a text libcurl refuses)";
        return choice;
    }
    choice.targetLookedUpHere = parts->scheme == "socks" || parts->scheme == "socks4" || parts->scheme == "socks5";
    choice.host = parts->host;
    choice.port = !parts->port.empty()       ? parts->port
                  : parts->scheme == "https" ? kDefaultHttpsProxyPort
                                             : kDefaultProxyPort;
    choice.shown = parts->scheme + "://" + written + ":" + choice.port;
    return choice;
}

} // namespace qn_cloud
