/*
 * Runs one blocking GET and returns 1 with the body for a 2xx answer, else 0 with the body empty.
 * Bytes gather in a local string through a size-limited writer and reach the caller only after the
 * checks on size, give-up, transfer and status have passed.
 */
#include "app/http_get.h"

#include <curl/curl.h>

#include "Depend/qn_log.h"
#include "vqSDK/VlrNetSDK/cloud/curl_body.h"
#include "vqSDK/VlrNetSDK/cloud/curl_global.h"
#include "vqSDK/VlrNetSDK/cloud/watched_perform.h"

int HttpGet(const std::string& url, std::string* body, const depend::GiveUp& giveUp, const HttpGetLimits& limits,
            const std::shared_ptr<const platform::HostLookup>& lookup)
{
    if (body == nullptr) return 0;
    body->clear();
    InitialiseCurlOnce();
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return 0;
    std::string received;
    BoundedBody bounded(received, limits.maxBodyBytes);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    // Keeps libcurl from using signals for its time-outs, which would be unsafe with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    bounded.Attach(easy);
    // The whole time-out is the watch's too: the look-up counts in it, and
    // a server that goes quiet is waited for no longer than the whole.
    const qn_cloud::WatchedOutcome outcome = qn_cloud::PerformWatched(
        {easy, url, "GET " + url, lookup, limits.totalTimeoutMs, limits.totalTimeoutMs}, giveUp);
    long status = 0;
    // The status must be read while the handle still lives.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    // Checked ahead of the transfer result so that an oversized body is logged with its limit.
    if (bounded.Overflowed()) {
        QNLogPrint("%s(%d) GET %s refused: the answer runs past %zu bytes\n", __FUNCTION__, __LINE__, url.c_str(),
                   bounded.Limit());
        return 0;
    }
    if (outcome.end == qn_cloud::TransferEnd::Aborted) {
        QNLogPrint("%s(%d) gave up on GET %s\n", __FUNCTION__, __LINE__, url.c_str());
        return 0;
    }
    if (outcome.code != CURLE_OK) {
        QNLogPrint("%s(%d) GET %s failed: %s\n", __FUNCTION__, __LINE__, url.c_str(), curl_easy_strerror(outcome.code));
        return 0;
    }
    // By default libcurl counts a 404 as a successful transfer, so the status needs its own test.
    if (status < 200 || status > 299) {
        QNLogPrint("%s(%d) GET %s answered %ld\n", __FUNCTION__, __LINE__, url.c_str(), status);
        return 0;
    }
    *body = std::move(received);
    return 1;
}
