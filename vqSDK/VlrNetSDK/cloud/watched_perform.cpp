#include "vqSDK/VlrNetSDK/cloud/watched_perform.h"

#include "platform/clock.h"

namespace qn_cloud {
namespace {

class MultiWaker final : public TransferAbort::Waiter {
public:
    explicit MultiWaker(CURLM* multi) : multi_(multi) {}
    void Wake() override { curl_multi_wakeup(multi_); }

private:
    CURLM* multi_;
};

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

} // namespace

WatchedOutcome PerformWatched(CURL* easy, const TransferAbort::Ticket& abort, int64_t quietLimitMs)
{
    OwnMulti multi(easy);
    if (!multi.Ready()) return {CURLE_FAILED_INIT, TransferEnd::Finished};
    MultiWaker waker(multi.Get());
    const TransferAbort::Watch watch(abort, waker);
    curl_off_t moved = -1;
    int64_t lastMoveMs = 0;
    for (;;) {
        if (abort.Aborted()) return {CURLE_ABORTED_BY_CALLBACK, TransferEnd::Aborted};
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
        // libcurl shortens the wait to its own next deadline; an abort ends it.
        const CURLMcode polled =
            curl_multi_poll(multi.Get(), nullptr, 0, static_cast<int>(quietLimitMs - quietMs), nullptr);
        if (polled != CURLM_OK) return {FailedMulti(polled), TransferEnd::Finished};
    }
}

} // namespace qn_cloud
