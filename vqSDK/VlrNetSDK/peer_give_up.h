// The SDK's waits on its peers (an answer awaited, a connection being made,
// a send the peer does not take), each through the give-up of the session
// it serves (depend::GiveUp), or of a work made within it that is given up
// on its own as well (the live play's route race, which a stop or a newer
// start gives up). QN_NET_GiveUpWaits gives the session's up as the program
// ends: from then on no call of the session waits on a peer, and each fails
// as against a peer that never answered. Messages still go out where the
// connection takes them: a stop or a sign-out sent after the give-up reaches
// its peer, it only waits for no answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Depend/give_up.h"
#include "vqSDK/VlrNetSDK/os_event.h"

namespace qn_net {

// A new session's give-up.
std::shared_ptr<depend::GiveUp> make_session_give_up();

// Waits up to `ms` for `event`, which the answer of a peer sets: 0 when it
// came, 258 when the time ran out or the waits were given up first, -1 when
// the event is not created. The event's name names the wait in the log.
int wait_for_peer(const depend::GiveUp& give_up, COSEvent& event, int64_t ms);
// Waits up to `ms` until `socket` can be written: 1, 0 when the time ran out
// or the waits were given up, -1 on failure.
int wait_writable_for_peer(const depend::GiveUp& give_up, int socket, int64_t ms, const std::string& what);

// The current session's give-up (see session()): the give-up alone, not its
// session, so that a wait keeps no session alive, and the thread that ends
// one is never the last to hold it.
std::shared_ptr<const depend::GiveUp> current_give_up();
// The same waits through it.
int wait_for_peer(COSEvent& event, int64_t ms);
int wait_writable_for_peer(int socket, int64_t ms, const std::string& what);

} // namespace qn_net
