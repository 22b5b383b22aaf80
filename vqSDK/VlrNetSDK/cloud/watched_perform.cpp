#include "vqSDK/VlrNetSDK/cloud/watched_perform.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "Depend/lookup_beside.h"
#include "Depend/qn_log.h"
#include "platform/clock.h"
#include "platform/net_socket.h"
#include "platform/paths.h"
#include "vqSDK/VlrNetSDK/cloud/proxy_choice.h"

namespace qn_cloud {
namespace {

// The multi handle with the easy handle in it, taken apart on every path.
class OwnMulti {
public:
    explicit OwnMulti(CURL* easy) : multi_(curl_multi_init()), easy_(easy)
    {
        added_ = multi_ != nullptr && curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    }
    ~OwnMulti()
    {
        if (added_) curl_multi_remove_handle(multi_, easy_);
        if (multi_ != nullptr) curl_multi_cleanup(multi_);
    }
    OwnMulti(const OwnMulti&) = delete;
    OwnMulti& operator=(const OwnMulti&) = delete;

    bool Ready() const { return added_; }
    CURLM* Get() const { return multi_; }

private:
    CURLM* multi_;
    CURL* easy_;
    bool added_ = false;
};

// Every byte of the exchange so far, both ways, headers included.
curl_off_t BytesMoved(CURL* easy)
{
    curl_off_t received = 0;
    curl_off_t sent = 0;
    long headers = 0;
    long request = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headers);
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request);
    return received + sent + headers + request;
}

CURLcode FinishedCode(CURLM* multi)
{
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) return message->data.result;
    }
    return CURLE_RECV_ERROR;
}

CURLcode FailedMulti(CURLMcode code) { return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT; }

// A host to look up before the transfer: a name, as libcurl writes an IPv6
// address in brackets and an IPv4 one dotted.
bool IsName(const std::string& host)
{
    uint32_t ipv4 = 0;
    return !host.empty() && host.front() != '[' && !platform::TextToIPv4(host, &ipv4);
}

struct NamedHost {
    std::string name;
    std::string port;
    bool proxy = false;
};

// The addresses lookups found for hosts, handed to the easy handle in place
// of libcurl's own lookups until the transfer is taken apart.
class ResolvedHosts {
public:
    explicit ResolvedHosts(CURL* easy) : easy_(easy) {}
    ~ResolvedHosts()
    {
        if (list_ == nullptr) return;
        curl_easy_setopt(easy_, CURLOPT_RESOLVE, nullptr);
        curl_slist_free_all(list_);
    }
    ResolvedHosts(const ResolvedHosts&) = delete;
    ResolvedHosts& operator=(const ResolvedHosts&) = delete;

    // "name:port:address[,address]", an IPv6 address in brackets.
    bool Add(const NamedHost& host, const std::vector<std::string>& addresses)
    {
        // Enough to get past addresses that do not answer; a lookup that
        // gives more is cut.
        constexpr std::size_t kMostAddresses = 8;
        std::string entry = host.name + ":" + host.port + ":";
        const std::size_t count = std::min(addresses.size(), kMostAddresses);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& address = addresses[i];
            if (i > 0) entry += ",";
            entry += address.find(':') != std::string::npos ? "[" + address + "]" : address;
        }
        curl_slist* longer = curl_slist_append(list_, entry.c_str());
        if (longer == nullptr) return false;
        list_ = longer;
        return curl_easy_setopt(easy_, CURLOPT_RESOLVE, list_) == CURLE_OK;
    }

private:
    CURL* easy_;
    curl_slist* list_ = nullptr;
};

// The proxy of the environment, handed to libcurl explicitly (none, where
// the environment names none or exempts the host), and the names libcurl
// would look up itself for the transfer: the proxy's, and the host's where
// libcurl connects to it by address.
std::vector<NamedHost> HandOverProxy(CURL* easy, const std::string& url, const ProxyChoice& proxy)
{
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
    // The exemptions counted already: the environment's are not read again.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    std::vector<NamedHost> names;
    if (IsName(proxy.host)) names.push_back({proxy.host, proxy.port, true});
    if (!proxy.targetLookedUpHere) return names;
    const std::optional<UrlParts> target = TargetOf(url);
    if (target && IsName(target->host)) names.push_back({target->host, target->port, false});
    return names;
}

// The transfer, `names` looked up beside it first and handed to libcurl in
// `resolved`.
WatchedOutcome PerformResolved(const WatchedTransfer& transfer, const depend::GiveUp& giveUp,
                               const std::vector<NamedHost>& names, ResolvedHosts& resolved, int64_t startMs)
{
    CURL* const easy = transfer.easy;
    const bool wholeFirst = transfer.timeoutMs > 0 && transfer.timeoutMs < transfer.quietLimitMs;
    const int64_t waitMs = wholeFirst ? transfer.timeoutMs : transfer.quietLimitMs;
    for (const NamedHost& host : names) {
        const depend::LookupOutcome found = depend::LookUpBeside(transfer.lookup, host.name, giveUp, startMs + waitMs);
        switch (found.end) {
            case depend::LookupEnd::GivenUp: return {CURLE_ABORTED_BY_CALLBACK, TransferEnd::Aborted};
            case depend::LookupEnd::Late:
                return {CURLE_OPERATION_TIMEDOUT, wholeFirst ? TransferEnd::Finished : TransferEnd::Stalled};
            case depend::LookupEnd::NotFound:
                return {host.proxy ? CURLE_COULDNT_RESOLVE_PROXY : CURLE_COULDNT_RESOLVE_HOST, TransferEnd::Finished};
            case depend::LookupEnd::Found:
                if (!resolved.Add(host, found.addresses)) return {CURLE_OUT_OF_MEMORY, TransferEnd::Finished};
                break;
        }
    }
    if (transfer.timeoutMs > 0) {
        // libcurl's time-out counts from here: what the lookup took is taken off it.
        const int64_t leftMs = std::max<int64_t>(1, transfer.timeoutMs - (platform::MonotonicMs() - startMs));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(leftMs));
    }
    OwnMulti multi(easy);
    if (!multi.Ready()) return {CURLE_FAILED_INIT, TransferEnd::Finished};
    CURLM* const wakeable = multi.Get();
    const depend::GiveUp::Watch watch(giveUp, transfer.what, [wakeable] { curl_multi_wakeup(wakeable); });
    const int64_t quietLimitMs = transfer.quietLimitMs;
    curl_off_t moved = 0;
    int64_t lastMoveMs = startMs;
    for (;;) {
        if (watch.Given()) return {CURLE_ABORTED_BY_CALLBACK, TransferEnd::Aborted};
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi.Get(), &running);
        if (performed != CURLM_OK) return {FailedMulti(performed), TransferEnd::Finished};
        if (running == 0) return {FinishedCode(multi.Get()), TransferEnd::Finished};
        const int64_t now = platform::MonotonicMs();
        const curl_off_t total = BytesMoved(easy);
        if (total != moved) {
            moved = total;
            lastMoveMs = now;
        }
        const int64_t quietMs = now - lastMoveMs;
        if (quietMs >= quietLimitMs) return {CURLE_OPERATION_TIMEDOUT, TransferEnd::Stalled};
        // libcurl shortens the wait to its own next deadline; a give-up ends it.
        const CURLMcode polled =
            curl_multi_poll(multi.Get(), nullptr, 0, static_cast<int>(quietLimitMs - quietMs), nullptr);
        if (polled != CURLM_OK) return {FailedMulti(polled), TransferEnd::Finished};
    }
}

} // namespace

WatchedOutcome PerformWatched(const WatchedTransfer& transfer, const depend::GiveUp& giveUp)
{
    if (giveUp.Given()) return {CURLE_ABORTED_BY_CALLBACK, TransferEnd::Aborted};
    const int64_t startMs = platform::MonotonicMs();
    // Outlives the multi handle of the transfer, which is taken apart first.
    ResolvedHosts resolved(transfer.easy);
    const ProxyChoice proxy = ChooseProxy(transfer.url, &platform::GetEnv);
    const std::vector<NamedHost> names = HandOverProxy(transfer.easy, transfer.url, proxy);
    const WatchedOutcome outcome = PerformResolved(transfer, giveUp, names, resolved, startMs);
    // A proxy the person may not know the environment names is told where
    // the transfer failed; a give-up is no failure of the proxy's.
    if (!proxy.proxy.empty() && outcome.code != CURLE_OK && outcome.end != TransferEnd::Aborted) {
        QNLogPrint("%s(%d) %s through the proxy %s of %s failed: %s\n", "PerformWatched", __LINE__,
                   transfer.what.c_str(), proxy.shown.c_str(), proxy.variable.c_str(),
                   curl_easy_strerror(outcome.code));
    }
    return outcome;
}

} // namespace qn_cloud
