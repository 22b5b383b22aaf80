#include "support/x_pings.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace testing_support {
namespace {

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

void XPings::readEvents(bool queued)
{
    xcb_connection_t* c = connection_.get();
    while (xcb_generic_event_t* event = queued ? xcb_poll_for_queued_event(c) : xcb_poll_for_event(c)) {
        noteAnswer(event);
        std::free(event);
    }
}

bool XPings::noteAnswer(const xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (type == 0) {
        // The ping's own error: its window was gone.
        const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
        const auto refused = std::find_if(inFlight_.begin(), inFlight_.end(),
                                          [&](const InFlight& ping) { return ping.request == error->full_sequence; });
        if (refused == inFlight_.end()) return false;
        news_.refused.push_back(refused->serial);
        inFlight_.erase(refused);
        return true;
    }
    if (type != XCB_CLIENT_MESSAGE || pingAtom_ == XCB_ATOM_NONE) return false;
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    // An answer is the ping itself, sent back to the root.
    if (message->window != connection_.root() || message->format != 32 || message->type != protocolsAtom_ ||
        message->data.data32[0] != pingAtom_)
        return false;
    const uint32_t serial = message->data.data32[1];
    // A loaded server may take the ping and the answer before the round
    // trip sent after the ping: the answer says the ping was handed over.
    const auto early = inFlight(serial);
    if (early != inFlight_.end()) {
        xcb_discard_reply(connection_.get(), early->roundTrip);
        news_.handedOver.push_back(serial);
        inFlight_.erase(early);
    }
    news_.answered.push_back(serial);
    return true;
}

std::deque<XPings::InFlight>::iterator XPings::inFlight(uint32_t serial)
{
    return std::find_if(inFlight_.begin(), inFlight_.end(),
                        [&](const InFlight& ping) { return ping.serial == serial; });
}

void XPings::noteHandedOver()
{
    while (!inFlight_.empty()) {
        const InFlight ping = inFlight_.front();
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(connection_.get(), ping.roundTrip, &reply, &error)) break;
        std::free(reply);
        std::free(error);
        // The ping's error, had there been one, came before this reply.
        readEvents(true);
        const auto still = inFlight(ping.serial);
        if (still == inFlight_.end()) continue; // refused
        news_.handedOver.push_back(ping.serial);
        inFlight_.erase(still);
    }
}

bool XPings::ping(uint32_t window, uint32_t serial)
{
    xcb_connection_t* c = connection_.get();
    if (xcb_connection_has_error(c)) return false;
    if (pingAtom_ == XCB_ATOM_NONE) {
        // Qt sends its answers to the clients that follow the root's own
        // structure (or redirect its children, as a window manager does).
        if (!connection_.selectOnRoot(XCB_EVENT_MASK_STRUCTURE_NOTIFY)) return false;
        protocolsAtom_ = InternAtom(c, "WM_PROTOCOLS");
        pingAtom_ = InternAtom(c, "_NET_WM_PING");
        if (protocolsAtom_ == XCB_ATOM_NONE || pingAtom_ == XCB_ATOM_NONE) return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocolsAtom_;
    message.data.data32[0] = pingAtom_;
    message.data.data32[1] = serial; // in place of the time stamp, which the answer carries back
    message.data.data32[2] = window;
    // No event mask: the message goes to the window's owner alone. Its
    // error, if any, comes as an event; the round trip after it tells when
    // the server has dealt with it.
    const xcb_void_cookie_t sent =
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    const xcb_get_input_focus_cookie_t roundTrip = xcb_get_input_focus(c);
    inFlight_.push_back({serial, sent.sequence, roundTrip.sequence});
    return xcb_flush(c) > 0;
}

bool XPings::news(PingNews& news, int timeoutMs)
{
    xcb_connection_t* c = connection_.get();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (xcb_connection_has_error(c)) return false;
        readEvents(false);
        noteHandedOver();
        // Looking for a reply may have read events off the connection,
        // which the wait below would not see.
        readEvents(true);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!news_.empty() || left.count() <= 0) break;
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&readable, 1, int(std::min<int64_t>(left.count(), 1000)));
    }
    news = std::exchange(news_, {});
    return true;
}

bool AnswerPing(XConnection& connection, uint32_t serial)
{
    xcb_connection_t* c = connection.get();
    const xcb_window_t root = connection.root();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = root;
    message.type = InternAtom(c, "WM_PROTOCOLS");
    message.data.data32[0] = InternAtom(c, "_NET_WM_PING");
    message.data.data32[1] = serial;
    if (message.type == XCB_ATOM_NONE || message.data.data32[0] == XCB_ATOM_NONE) return false;
    // The masks a Qt program sends its answer with.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    return xcb_flush(c) > 0;
}

} // namespace testing_support
