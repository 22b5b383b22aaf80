#include "vqSDK/VlrNetSDK/cloud/transfer_abort.h"

#include <algorithm>

namespace qn_cloud {

TransferAbort::Watch::Watch(const Ticket& ticket, Waiter& waiter) : owner_(ticket.owner_), waiter_(waiter)
{
    if (owner_ == nullptr) return;
    std::lock_guard<std::mutex> hold(owner_->lock_);
    owner_->waiters_.push_back(&waiter_);
}

TransferAbort::Watch::~Watch()
{
    if (owner_ == nullptr) return;
    std::lock_guard<std::mutex> hold(owner_->lock_);
    auto& waiters = owner_->waiters_;
    waiters.erase(std::find(waiters.begin(), waiters.end(), &waiter_));
}

void TransferAbort::AbortAll()
{
    std::lock_guard<std::mutex> hold(lock_);
    ++round_;
    for (Waiter* waiter : waiters_) waiter->Wake();
}

} // namespace qn_cloud
