// Ends an owner's object-store transfers from another thread at once, so
// that a stop never waits for a transfer's time-out. An operation takes a
// ticket as it begins, a give-up (depend::GiveUp) that it hands to each of
// its transfers; AbortAll gives up every ticket taken before it, a transfer
// in flight as well as one yet to begin, and leaves the tickets taken later
// alone.
//
// A ticket may also be made within the give-up of the request it serves: an
// operation begun for a request that was given up before it took its ticket
// (the user asked for something else meanwhile) makes no transfer, and one
// whose request is given up while it runs ends at once.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Depend/give_up.h"

namespace qn_cloud {

class TransferAbort {
public:
    // `name` names the owner's transfers in the daily log.
    explicit TransferAbort(std::string name);
    TransferAbort(const TransferAbort&) = delete;
    TransferAbort& operator=(const TransferAbort&) = delete;

    // The ticket of an operation that begins now, for the request whose
    // give-up `request` is (none: it is never given up).
    std::shared_ptr<const depend::GiveUp> Take(const std::shared_ptr<const depend::GiveUp>& request = nullptr);
    void AbortAll();

private:
    const std::string name_;
    std::mutex lock_;
    std::shared_ptr<depend::GiveUp> round_; // under lock_
};

} // namespace qn_cloud
