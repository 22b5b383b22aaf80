// A host name looked up beside the transfer that needs it. libcurl's own
// resolver thread is waited for when its transfer is taken apart, so a
// lookup that hung held an abort, and the quiet watch, until the system's
// resolver gave up, 20 s and more. Here each lookup runs on a thread that a
// process-wide owner keeps and joins; the transfer waits for it only until
// its ticket is aborted or its deadline passes, and an answer that comes
// after the transfer stopped waiting is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hosts.h"
#include "vqSDK/VlrNetSDK/cloud/transfer_abort.h"

namespace qn_cloud {

enum class LookupEnd {
    Found,
    NotFound, // the lookup answered without an address
    Aborted,  // the ticket was aborted first
    Late,     // no answer by the deadline
};

struct LookupOutcome {
    LookupEnd end = LookupEnd::NotFound;
    std::vector<std::string> addresses; // when found
};

// The addresses of `host` through `lookup`, waited for until `deadlineMs`
// (monotonic) or an abort of `abort`, whichever comes first.
LookupOutcome LookUpBeside(const std::shared_ptr<const platform::HostLookup>& lookup, const std::string& host,
                           const TransferAbort::Ticket& abort, int64_t deadlineMs);

} // namespace qn_cloud
