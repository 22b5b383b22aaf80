#include "vqSDK/VlrNetSDK/cloud/watched_perform.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "Depend/lookup_beside.h"
#include "platform/clock.h"
#include "platform/net_socket.h"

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

// A text libcurl allocated, freed with it.
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

struct NamedHost {
    std::string name;
    std::string port;
};

// The host `url` names and the port libcurl connects to, when the host is
// a name to look up: an address needs none, and a URL libcurl cannot read
// it refuses itself.
std::optional<NamedHost> NamedHostOf(const std::string& url)
{
    std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    CurlText host;
    CurlText port;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_PORT, &port.text, CURLU_DEFAULT_PORT) != CURLUE_OK) {
        return std::nullopt;
    }
    const std::string name = host.text;
    uint32_t ipv4 = 0;
    // libcurl writes an IPv6 address in brackets and an IPv4 one dotted.
    if (name.empty() || name.front() == '[' || platform::TextToIPv4(name, &ipv4)) return std::nullopt;
    return NamedHost{name, port.text};
}

// The addresses a lookup found for a host, handed to the easy handle in
// place of libcurl's own lookup until the transfer is taken apart.
class ResolvedHost {
public:
    explicit ResolvedHost(CURL* easy) : easy_(easy) {}
    ~ResolvedHost()
    {
        if (list_ == nullptr) return;
        curl_easy_setopt(easy_, CURLOPT_RESOLVE, nullptr);
        curl_slist_free_all(list_);
    }
    ResolvedHost(const ResolvedHost&) = delete;
    ResolvedHost& operator=(const ResolvedHost&) = delete;

    // "name:port:address[,address]", an IPv6 address in brackets.
    bool Set(const NamedHost& host, const std::vector<std::string>& addresses)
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
        list_ = curl_slist_append(nullptr, entry.c_str());
        return list_ != nullptr && curl_easy_setopt(easy_, CURLOPT_RESOLVE, list_) == CURLE_OK;
    }

private:
    CURL* easy_;
    curl_slist* list_ = nullptr;
};

} // namespace

WatchedOutcome PerformWatched(const WatchedTransfer& transfer, const depend::GiveUp& giveUp)
{
    if (giveUp.Given()) return {CURLE_ABORTED_BY_CALLBACK, TransferEnd::Aborted};
    CURL* const easy = transfer.easy;
    const int64_t startMs = platform::MonotonicMs();
    // Outlives the multi handle below, which is taken apart first.
    ResolvedHost resolved(easy);
    if (const std::optional<NamedHost> host = NamedHostOf(transfer.url)) {
        const bool wholeFirst = transfer.timeoutMs > 0 && transfer.timeoutMs < transfer.quietLimitMs;
        const int64_t waitMs = wholeFirst ? transfer.timeoutMs : transfer.quietLimitMs;
        const depend::LookupOutcome found = depend::LookUpBeside(transfer.lookup, host->name, giveUp, startMs + waitMs);
        switch (found.end) {
            case depend::LookupEnd::GivenUp: return {CURLE_ABORTED_BY_CALLBACK, TransferEnd::Aborted};
            case depend::LookupEnd::Late:
                return {CURLE_OPERATION_TIMEDOUT, wholeFirst ? TransferEnd::Finished : TransferEnd::Stalled};
            case depend::LookupEnd::NotFound: return {CURLE_COULDNT_RESOLVE_HOST, TransferEnd::Finished};
            case depend::LookupEnd::Found:
                if (!resolved.Set(*host, found.addresses)) return {CURLE_OUT_OF_MEMORY, TransferEnd::Finished};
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

} // namespace qn_cloud
