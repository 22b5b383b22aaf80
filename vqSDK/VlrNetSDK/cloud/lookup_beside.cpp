#include "vqSDK/VlrNetSDK/cloud/lookup_beside.h"

#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/event.h"

namespace qn_cloud {
namespace {

// What a lookup and the transfer waiting for it share: either may be gone
// first.
struct Pending {
    // Set by the answer, and by an abort of the waiter's ticket.
    platform::Event wake{true, false};
    std::mutex lock;
    bool answered = false;
    std::vector<std::string> addresses;

    bool Answered()
    {
        std::lock_guard<std::mutex> hold(lock);
        return answered;
    }
};

class PendingWaker final : public TransferAbort::Waiter {
public:
    explicit PendingWaker(Pending& pending) : pending_(pending) {}
    void Wake() override { pending_.wake.Set(); }

private:
    Pending& pending_;
};

// Every lookup thread of the process. A thread is joined once its lookup
// has answered, when the next lookup starts, and the rest when the process
// ends: one whose resolver still hangs then is waited for, as long as the
// resolver's own limit, never left running over memory freed under it.
class LookupThreads {
public:
    static LookupThreads& Get()
    {
        static LookupThreads threads;
        return threads;
    }

    // False when no thread could be made.
    bool Start(std::shared_ptr<const platform::HostLookup> lookup, std::string host, std::shared_ptr<Pending> pending)
    {
        std::lock_guard<std::mutex> hold(lock_);
        JoinAnswered();
        try {
            std::thread thread([lookup = std::move(lookup), host = std::move(host), pending] {
                std::vector<std::string> addresses = lookup->Addresses(host);
                {
                    std::lock_guard<std::mutex> hold(pending->lock);
                    pending->addresses = std::move(addresses);
                    pending->answered = true;
                }
                pending->wake.Set();
            });
            running_.push_back({std::move(thread), std::move(pending)});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    ~LookupThreads()
    {
        for (Running& running : running_) running.thread.join();
    }

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<Pending> pending;
    };

    // An answered thread has only its return left: joining it is short.
    void JoinAnswered()
    {
        for (auto it = running_.begin(); it != running_.end();) {
            if (!it->pending->Answered()) {
                ++it;
                continue;
            }
            it->thread.join();
            it = running_.erase(it);
        }
    }

    std::mutex lock_;
    std::list<Running> running_;
};

} // namespace

LookupOutcome LookUpBeside(const std::shared_ptr<const platform::HostLookup>& lookup, const std::string& host,
                           const TransferAbort::Ticket& abort, int64_t deadlineMs)
{
    if (abort.Aborted()) return {LookupEnd::Aborted, {}};
    auto pending = std::make_shared<Pending>();
    // Without a thread of its own the lookup would hold the transfer as
    // libcurl's did: it counts as a host that could not be found.
    if (!LookupThreads::Get().Start(lookup, host, pending)) return {LookupEnd::NotFound, {}};
    PendingWaker waker(*pending);
    const TransferAbort::Watch watch(abort, waker);
    for (;;) {
        if (abort.Aborted()) return {LookupEnd::Aborted, {}};
        {
            std::lock_guard<std::mutex> hold(pending->lock);
            if (pending->answered) {
                if (pending->addresses.empty()) return {LookupEnd::NotFound, {}};
                return {LookupEnd::Found, std::move(pending->addresses)};
            }
        }
        const int64_t leftMs = deadlineMs - platform::MonotonicMs();
        if (leftMs <= 0) return {LookupEnd::Late, {}};
        pending->wake.Wait(leftMs);
    }
}

} // namespace qn_cloud
