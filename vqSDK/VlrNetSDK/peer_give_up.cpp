/*
 * Routes the SDK's waits on peers through a give-up and maps its outcomes to integers. The
 * overloads without a give-up take the current session's at the moment of the call.
 */
#include "vqSDK/VlrNetSDK/peer_give_up.h"

#include "vqSDK/VlrNetSDK/sdk_session.h"

namespace qn_net {

std::shared_ptr<depend::GiveUp> make_session_give_up() { return depend::GiveUp::Make("QN_NET_GiveUpWaits"); }

int wait_for_peer(const depend::GiveUp& give_up, COSEvent& event, int64_t ms) { return event.WaitUnless(give_up, ms); }

int wait_writable_for_peer(const depend::GiveUp& give_up, int socket, int64_t ms, const std::string& what)
{
    switch (give_up.WaitWritable(socket, ms, what)) {
        case depend::GiveUp::Waited::Ready: return 1;
        case depend::GiveUp::Waited::Failed: return -1;
        default: return 0;
    }
}

std::shared_ptr<const depend::GiveUp> current_give_up() { return session()->give_up; }

int wait_for_peer(COSEvent& event, int64_t ms) { return wait_for_peer(*current_give_up(), event, ms); }

int wait_writable_for_peer(int socket, int64_t ms, const std::string& what)
{
    // The temporary shared pointer lives until the call returns, so the give-up outlasts the wait
    // even if the session ends.
    return wait_writable_for_peer(*current_give_up(), socket, ms, what);
}

} // namespace qn_net
