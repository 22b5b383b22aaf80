// Performs one libcurl easy handle to its end the way the program's HTTP
// clients need: through a multi handle of its own, whose wait for the peer a
// give-up from another thread wakes at once, and watched for a peer that has
// gone quiet, which libcurl's whole-transfer time-out would only tell at its
// end. The watch counts from the last byte: libcurl's low-speed limit
// averages the speed over its last five seconds, so a transfer that stops in
// the middle of its body would fail some 15 s after it stopped.
//
// Every host name libcurl would look up for the transfer (the host's, and
// the name of the proxy the environment gives) is looked up beside the
// transfer and handed to libcurl as resolved, with the proxy chosen here
// (proxy_choice.h), so that libcurl never waits on its own resolver, which
// neither a give-up nor the watch could cut short, nor its clean-up after
// them. The lookups count as quiet time: nothing came or went while they
// ran. A transfer through a proxy that fails says in the daily log which
// proxy it went through and which variable of the environment named it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "Depend/give_up.h"
#include "platform/hosts.h"

namespace qn_cloud {

enum class TransferEnd {
    Finished, // by libcurl: done, failed or timed out
    Stalled,  // no byte came or went for the quiet limit
    Aborted,  // given up
};

struct WatchedOutcome {
    CURLcode code = CURLE_OK;
    TransferEnd end = TransferEnd::Finished;
};

struct WatchedTransfer {
    CURL* easy = nullptr;
    std::string url;  // the easy handle's, whose host is looked up
    std::string what; // names the wait in the log
    std::shared_ptr<const platform::HostLookup> lookup;
    int64_t timeoutMs = 0; // the whole transfer's, its lookup included; 0 none
    int64_t quietLimitMs = 0;
};

// A stalled transfer gives libcurl's time-out code, one given up its abort
// code, as its low-speed limit and its transfer-info callback would, and a
// host name without an address libcurl's code for it. A give-up that came
// before ends the transfer before it looks anything up.
WatchedOutcome PerformWatched(const WatchedTransfer& transfer, const depend::GiveUp& giveUp);

} // namespace qn_cloud
