/*
 * Lets one call end many waits at once, on events and on sockets alike. Each wait registers itself
 * through a Watch and then blocks on its own object together with ended_ or the waker, whichever
 * its kind of wait can watch. Give sets the flag, runs the wake functions, signals both and passes
 * on to the give-ups made within this one, collecting the names of the waits for a single log
 * line. Flag changes and registrations meet under lock_, so a wait is either woken by the give-up
 * or sees the flag itself.
 */
#include "Depend/give_up.h"

#include <utility>

#include "Depend/qn_log.h"

namespace depend {

GiveUp::GiveUp(std::string name) : name_(std::move(name)) {}

std::shared_ptr<GiveUp> GiveUp::Make(std::string name) { return std::shared_ptr<GiveUp>(new GiveUp(std::move(name))); }

std::shared_ptr<GiveUp> GiveUp::Within(std::string name, std::initializer_list<std::shared_ptr<const GiveUp>> within)
{
    std::shared_ptr<GiveUp> inner = Make(std::move(name));
    for (const std::shared_ptr<const GiveUp>& outer : within) {
        // Never is skipped because it would only gather entries in a list that nothing hands on.
        if (!outer || outer == Never()) continue;
        // Held over both the check and the push_back: a Give between them would pass over the new
        // inner one.
        std::lock_guard<std::mutex> hold(outer->lock_);
        if (outer->Given()) {
            // Nothing waits on it yet: there is nothing to wake or to log.
            inner->given_ = true;
            inner->ended_.Set();
            continue;
        }
        // Those given up meanwhile are let go here, so that a long-lived
        // owner's list stays as short as its requests under way.
        auto& list = outer->within_;
        for (auto it = list.begin(); it != list.end();) it = it->expired() ? list.erase(it) : it + 1;
        list.push_back(inner);
    }
    return inner;
}

const std::shared_ptr<const GiveUp>& GiveUp::Never()
{
    // Never destroyed: a wait may still hold it while the process ends.
    static const auto* never = new std::shared_ptr<const GiveUp>(Make("nothing"));
    return *never;
}

void GiveUp::Give()
{
    // Filled by the whole tree, and empty on a repeated call or when nothing waited, so neither is
    // logged.
    std::vector<std::string> cut;
    GiveInto(cut);
    if (cut.empty()) return;
    std::string list;
    for (const std::string& what : cut) list += (list.empty() ? "" : ", ") + what;
    QNLogPrint("%s(%d) %s gave up waiting for %s\n", "GiveUp", __LINE__, name_.c_str(), list.c_str());
}

void GiveUp::GiveInto(std::vector<std::string>& cut)
{
    // Strong references keep the inner ones alive after the lock is released, until their own turn
    // below.
    std::vector<std::shared_ptr<GiveUp>> inner;
    {
        // A watch made after this sees the flag; one made before is woken.
        std::lock_guard<std::mutex> hold(lock_);
        // The exchange lets one caller through, so an inner give-up reached through two outer ones
        // is handled once.
        if (given_.exchange(true)) return;
        for (WaitEntry& wait : waits_) {
            cut.push_back(wait.what);
            if (wait.wake) wait.wake();
        }
        if (waker_) waker_->Wake();
        ended_.Set();
        for (const std::weak_ptr<GiveUp>& weak : within_)
            if (std::shared_ptr<GiveUp> one = weak.lock()) inner.push_back(std::move(one));
        within_.clear();
    }
    // Outside this one's lock: each takes its own.
    for (const std::shared_ptr<GiveUp>& one : inner) one->GiveInto(cut);
}

std::size_t GiveUp::WaitsUnderWay() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return waits_.size();
}

GiveUp::Watch::Watch(const GiveUp& giveUp, std::string what, std::function<void()> wake) : giveUp_(giveUp)
{
    bool late = false;
    {
        std::lock_guard<std::mutex> hold(giveUp_.lock_);
        // Inserted under the same lock as the flag is read: the wait lands either in GiveInto's
        // list or in the late message below, never in both. The list iterator stays valid while
        // other watches come and go.
        entry_ = giveUp_.waits_.insert(giveUp_.waits_.end(), WaitEntry{std::move(what), std::move(wake)});
        late = giveUp_.Given();
    }
    if (late) {
        QNLogPrint("%s(%d) %s not waited for: %s gave up\n", "GiveUp", __LINE__, entry_->what.c_str(),
                   giveUp_.name_.c_str());
    }
}

GiveUp::Watch::~Watch()
{
    // Waits for a GiveInto that is walking the list, so `wake` cannot run once the watch is gone.
    std::lock_guard<std::mutex> hold(giveUp_.lock_);
    giveUp_.waits_.erase(entry_);
}

const platform::PollWaker& GiveUp::Waker() const
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!waker_) {
        waker_ = std::make_unique<platform::PollWaker>();
        // A waker made after the give-up missed the Wake in GiveInto, so it starts out woken.
        if (Given()) waker_->Wake();
    }
    return *waker_;
}

GiveUp::Waited GiveUp::Wait(platform::Event& event, int64_t ms, const std::string& what) const
{
    const Watch watch(*this, what);
    platform::EventSet both;
    both.Add(event);
    // The order of the Add calls sets the results below: 0 is the event, 1 the give-up.
    both.Add(ended_);
    // Both set: the event comes first.
    switch (both.WaitAny(ms)) {
        case 0: return Waited::Ready;
        case 1: return Waited::GivenUp;
        case platform::Event::kTimedOut: return Waited::TimedOut;
        default: return Waited::Failed;
    }
}

GiveUp::Waited GiveUp::WaitWritable(int socket, int64_t ms, const std::string& what) const
{
    const platform::PollWaker& waker = Waker();
    const Watch watch(*this, what);
    // Ends a late wait before the socket is looked at, even if it is writable.
    if (Given()) return Waited::GivenUp;
    switch (platform::WaitWritableUnlessWoken(socket, ms, waker)) {
        case 1: return Waited::Ready;
        case 0: return Waited::TimedOut;
        case 2: return Waited::GivenUp;
        default: return Waited::Failed;
    }
}

GiveUp::Waited GiveUp::PollReadable(std::vector<platform::PollItem>& items, int64_t ms, const std::string& what) const
{
    const platform::PollWaker& waker = Waker();
    const Watch watch(*this, what);
    if (Given()) return Waited::GivenUp;
    // Polls a copy with the waker as an extra last item; the caller's items stay as they were on
    // failure or give-up.
    std::vector<platform::PollItem> polled(items);
    polled.push_back(platform::PollItem{waker.Descriptor()});
    const int ready = platform::PollReadable(polled, ms);
    if (ready < 0) return Waited::Failed;
    // Checked before the count, so here the give-up wins over readable items, unlike in Wait.
    if (polled.back().readable) return Waited::GivenUp;
    polled.pop_back();
    items = std::move(polled);
    return ready == 0 ? Waited::TimedOut : Waited::Ready;
}

bool GiveUp::Pause(int64_t ms, const platform::Clock& clock) const
{
    if (Given()) return false;
    // WaitFor is true when ended_ was set, which means the pause was cut short.
    return !clock.WaitFor(ended_, ms);
}

} // namespace depend
