// A host name looked up beside the thread that needs its address. The
// system's resolver cannot be interrupted: with a name server that does not
// answer it takes 10 to 20 s, and one that is broken may take longer. So the
// lookup runs on a thread of its own that nobody waits for, and the caller
// waits for its answer only until its give-up is given up or its deadline
// passes; an answer that comes after the caller stopped waiting changes
// nothing. The lookup thread holds only what it shares with its callers, so
// it may go on past any of them, and past the end of the program.
//
// Callers that ask for the same name through the same lookup while it is
// under way share its answer, so that a name server that does not answer
// costs one thread per name however often the name is asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Depend/give_up.h"
#include "platform/hosts.h"

namespace depend {

enum class LookupEnd {
    Found,
    NotFound, // the resolver answered without an address, or no thread could look
    GivenUp,  // the give-up came first
    Late,     // no answer by the deadline
};

struct LookupOutcome {
    LookupEnd end = LookupEnd::NotFound;
    std::vector<std::string> addresses; // when found
};

// Without a deadline the wait lasts until the resolver answers or the
// give-up comes.
inline constexpr int64_t kNoDeadline = -1;

// The addresses of `host` through `lookup`, waited for until `deadlineMs`
// (monotonic; kNoDeadline for none) or a give-up of `giveUp`, whichever
// comes first. The wait is named "the address of <host>" in the log.
LookupOutcome LookUpBeside(const std::shared_ptr<const platform::HostLookup>& lookup, const std::string& host,
                           const GiveUp& giveUp, int64_t deadlineMs = kNoDeadline);

// How many lookups are under way in the process, their callers gone or not.
int LookupsUnderWay();

} // namespace depend
