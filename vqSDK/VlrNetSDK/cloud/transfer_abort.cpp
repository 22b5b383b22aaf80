/*
 * Makes each ticket within the current round's give-up; ending them swaps in a fresh round, then
 * gives up the old one.
 */
#include "vqSDK/VlrNetSDK/cloud/transfer_abort.h"

#include <utility>

namespace qn_cloud {

TransferAbort::TransferAbort(std::string name) : name_(std::move(name)), round_(depend::GiveUp::Make(name_)) {}

std::shared_ptr<const depend::GiveUp> TransferAbort::Take(const std::shared_ptr<const depend::GiveUp>& request)
{
    std::lock_guard<std::mutex> hold(lock_);
    return depend::GiveUp::Within(name_, {round_, request});
}

void TransferAbort::AbortAll()
{
    std::shared_ptr<depend::GiveUp> ended;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ended = std::exchange(round_, depend::GiveUp::Make(name_));
    }
    // Given after the lock is let go, so whatever it wakes can call Take.
    ended->Give();
}

} // namespace qn_cloud
