// The pings of WM_PROTOCOLS (_NET_WM_PING): whether a window's program still
// handles its events, asked as a window manager asks it, through a test's
// own connection.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "support/x_connection.h"

namespace testing_support {

// The serials of the pings each step reached, in the server's order.
struct PingNews {
    std::vector<uint32_t> handedOver; // the server has handed the ping to the window's program
    std::vector<uint32_t> answered;   // the program sent it back
    std::vector<uint32_t> refused;    // the window was gone
    bool empty() const { return handedOver.empty() && answered.empty() && refused.empty(); }
};

// Reads the connection's events, and drops those that are not its own.
class XPings {
public:
    explicit XPings(XConnection& connection) : connection_(connection) {}
    XPings(const XPings&) = delete;
    XPings& operator=(const XPings&) = delete;

    // Sends the window the ping with `serial` in the place of its time
    // stamp, and returns without waiting for the server. A program that
    // takes part answers from the thread that handles its events (a Qt
    // program from its GUI thread) by sending the ping back to the root
    // window. news() tells when the server has handed the ping over, when
    // the answer came, or that the window was gone. The first ping starts
    // following the answers. False when the connection is lost.
    bool ping(uint32_t window, uint32_t serial);
    // The news since the last call; waits up to `timeoutMs` for news when
    // none has come yet. False when the connection is lost.
    bool news(PingNews& news, int timeoutMs);

private:
    struct InFlight {
        uint32_t serial = 0;
        unsigned int request = 0;
        unsigned int roundTrip = 0;
    };
    // Reads every event that arrived (`queued`: only those already read off
    // the connection), noting the pings' news.
    void readEvents(bool queued);
    // Notes the answer to a ping, or its refusal; false when the event is
    // neither.
    bool noteAnswer(const xcb_generic_event_t* event);
    // Notes the pings whose round trip came back.
    void noteHandedOver();
    // The ping of `serial` still in flight; the end when there is none.
    std::deque<InFlight>::iterator inFlight(uint32_t serial);

    XConnection& connection_;
    // The pings' atoms once a ping was sent; the pings the server has not
    // yet handed over, each with its request and the round trip sent after
    // it; and the news not yet taken.
    xcb_atom_t protocolsAtom_ = XCB_ATOM_NONE, pingAtom_ = XCB_ATOM_NONE;
    std::deque<InFlight> inFlight_;
    PingNews news_;
};

// Answers the ping of `serial` as a window's program does, on `connection`.
bool AnswerPing(XConnection& connection, uint32_t serial);

} // namespace testing_support
