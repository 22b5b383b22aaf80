#include "vqSDK/VlrNetSDK/peer_give_up.h"

#include <memory>

#include "Depend/qn_log.h"
#include "vqSDK/VlrNetSDK/sdk_session.h"

namespace qn_net {

peer_give_up::under_way::under_way(peer_give_up& owner, const std::string& what) : owner_(owner)
{
    bool late = false;
    {
        std::lock_guard<std::mutex> hold(owner_.lock_);
        entry_ = owner_.waits_.insert(what);
        late = owner_.givenUp_.load();
    }
    if (late)
        QNLogPrint("%s(%d) %s not waited for: the peers were given up\n", "QN_NET_GiveUpWaits", __LINE__, what.c_str());
}

peer_give_up::under_way::~under_way()
{
    std::lock_guard<std::mutex> hold(owner_.lock_);
    owner_.waits_.erase(entry_);
}

void peer_give_up::give_up()
{
    std::string cut;
    {
        // A wait marked after this sees the flag, and finds the event set.
        std::lock_guard<std::mutex> hold(lock_);
        if (givenUp_.exchange(true)) return;
        for (const std::string& what : waits_) cut += (cut.empty() ? "" : ", ") + what;
    }
    ended_.Set();
    waker_.Wake();
    if (cut.empty()) {
        QNLogPrint("%s(%d) no call waited on a peer\n", "QN_NET_GiveUpWaits", __LINE__);
    } else {
        QNLogPrint("%s(%d) gave up waiting for %s\n", "QN_NET_GiveUpWaits", __LINE__, cut.c_str());
    }
}

std::size_t peer_give_up::waiting() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return waits_.size();
}

int peer_give_up::wait(COSEvent& event, int64_t ms, const std::string& what)
{
    const under_way marked(*this, what);
    return event.WaitUnless(ended_, ms);
}

int peer_give_up::wait_writable(int socket, int64_t ms, const std::string& what)
{
    const under_way marked(*this, what);
    const int ready = platform::WaitWritableUnlessWoken(socket, ms, waker_);
    return ready == 2 ? 0 : ready;
}

namespace {

// The give-up alone, not its session: a wait keeps no session alive, and the
// thread that ends one is never the last to hold it.
std::shared_ptr<peer_give_up> current_give_up() { return session()->give_up; }

} // namespace

bool peers_given_up() { return current_give_up()->given_up(); }

int wait_for_peer(COSEvent& event, int64_t ms) { return current_give_up()->wait(event, ms, event.Name()); }

int wait_writable_for_peer(int socket, int64_t ms, const std::string& what)
{
    return current_give_up()->wait_writable(socket, ms, what);
}

} // namespace qn_net
