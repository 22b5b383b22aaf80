// Performs one libcurl easy handle to its end the way the object-store
// client needs: through a multi handle of its own, whose wait for the peer an
// abort from another thread wakes at once, and watched for a peer that has
// gone quiet, which libcurl's whole-transfer time-out would only tell at its
// end. The watch counts from the last byte: libcurl's low-speed limit
// averages the speed over its last five seconds, so a transfer that stops in
// the middle of its body would fail some 15 s after it stopped.
#pragma once

#include <cstdint>

#include <curl/curl.h>

#include "vqSDK/VlrNetSDK/cloud/transfer_abort.h"

namespace qn_cloud {

enum class TransferEnd {
    Finished, // by libcurl: done, failed or timed out
    Stalled,  // no byte came or went for the quiet limit
    Aborted,  // the ticket was aborted
};

struct WatchedOutcome {
    CURLcode code = CURLE_OK;
    TransferEnd end = TransferEnd::Finished;
};

// A stalled transfer gives libcurl's time-out code, an aborted one its abort
// code, as its low-speed limit and its transfer-info callback would. An
// already aborted ticket ends the transfer before it makes a request.
WatchedOutcome PerformWatched(CURL* easy, const TransferAbort::Ticket& abort, int64_t quietLimitMs);

} // namespace qn_cloud
