#include "Depend/lookup_beside.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "Depend/qn_log.h"
#include "platform/clock.h"
#include "platform/event.h"

namespace depend {
namespace {

// More than the program ever looks up at once (the login host, the web
// server, three time servers, the object store): a resolver that hangs on
// ever new names holds no more threads than this.
constexpr int kMostUnderWay = 16;

// One lookup under way and its answer, shared by its thread and its callers.
struct Pending {
    platform::Event answered{true, false};
    std::mutex lock;
    std::vector<std::string> addresses; // under lock, once answered
};

using Key = std::pair<const platform::HostLookup*, std::string>;

// The lookups under way. Never destroyed: a lookup thread may end after the
// program's statics are gone.
class UnderWay {
public:
    static UnderWay& Get()
    {
        static auto* underWay = new UnderWay;
        return *underWay;
    }

    // The lookup of `host` under way, or a new one; null when none can start.
    std::shared_ptr<Pending> Join(const std::shared_ptr<const platform::HostLookup>& lookup, const std::string& host)
    {
        std::lock_guard<std::mutex> hold(lock_);
        const Key key(lookup.get(), host);
        if (const auto found = pending_.find(key); found != pending_.end()) return found->second;
        if (static_cast<int>(pending_.size()) >= kMostUnderWay) {
            QNLogPrint("%s(%d) %s not looked up: %d lookups wait on the resolver\n", "LookUpBeside", __LINE__,
                       host.c_str(), kMostUnderWay);
            return nullptr;
        }
        auto pending = std::make_shared<Pending>();
        // In the list before the thread starts: its answer takes it out.
        pending_.emplace(key, pending);
        try {
            // The thread keeps the lookup alive, and the key's pointer with it.
            std::thread([this, lookup, key, pending] {
                Answer(*pending, key, lookup->Addresses(key.second));
            }).detach();
        } catch (const std::system_error&) {
            pending_.erase(key);
            return nullptr;
        }
        return pending;
    }

    int Count()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return static_cast<int>(pending_.size());
    }

private:
    void Answer(Pending& pending, const Key& key, std::vector<std::string> addresses)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            pending_.erase(key);
        }
        {
            std::lock_guard<std::mutex> hold(pending.lock);
            pending.addresses = std::move(addresses);
        }
        pending.answered.Set();
    }

    std::mutex lock_;
    std::map<Key, std::shared_ptr<Pending>> pending_;
};

} // namespace

LookupOutcome LookUpBeside(const std::shared_ptr<const platform::HostLookup>& lookup, const std::string& host,
                           const GiveUp& giveUp, int64_t deadlineMs)
{
    if (giveUp.Given()) return {LookupEnd::GivenUp, {}};
    const std::shared_ptr<Pending> pending = UnderWay::Get().Join(lookup, host);
    if (!pending) return {LookupEnd::NotFound, {}};
    const int64_t leftMs =
        deadlineMs < 0 ? platform::Event::kInfinite : std::max<int64_t>(0, deadlineMs - platform::MonotonicMs());
    switch (giveUp.Wait(pending->answered, leftMs, "the address of " + host)) {
        case GiveUp::Waited::Ready: break;
        case GiveUp::Waited::GivenUp: return {LookupEnd::GivenUp, {}};
        case GiveUp::Waited::TimedOut: return {LookupEnd::Late, {}};
        case GiveUp::Waited::Failed: return {LookupEnd::NotFound, {}};
    }
    std::lock_guard<std::mutex> hold(pending->lock);
    if (pending->addresses.empty()) return {LookupEnd::NotFound, {}};
    return {LookupEnd::Found, pending->addresses};
}

int LookupsUnderWay() { return UnderWay::Get().Count(); }

} // namespace depend
