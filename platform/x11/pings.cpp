// The pings of WM_PROTOCOLS: whether a window's program still handles its
// events, as a window manager asks it.
#include "x11_display_impl.h"

#include <poll.h>
#include <sys/socket.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ostrels::x11 {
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

bool Display::Impl::notePingAnswer(const xcb_generic_event_t* event, uint8_t type)
{
    if (type == 0) {
        // The ping's own error: its window was gone.
        const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
        const auto refused = std::find_if(pingsInFlight.begin(), pingsInFlight.end(), [&](const PingInFlight& ping) {
            return ping.request == error->full_sequence;
        });
        if (refused == pingsInFlight.end()) return false;
        pingNews.refused.push_back(refused->serial);
        pingsInFlight.erase(refused);
        return true;
    }
    if (type != XCB_CLIENT_MESSAGE || pingAtom == XCB_ATOM_NONE) return false;
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    // An answer is the ping itself, sent back to the root.
    if (message->window != screen->root || message->format != 32 || message->type != protocolsAtom ||
        message->data.data32[0] != pingAtom)
        return false;
    const uint32_t serial = message->data.data32[1];
    // A loaded server may take the ping and the answer before the round
    // trip sent after the ping: the answer says the ping was handed over.
    const auto early = pingInFlight(serial);
    if (early != pingsInFlight.end()) {
        xcb_discard_reply(connection, early->roundTrip);
        pingNews.handedOver.push_back(serial);
        pingsInFlight.erase(early);
    }
    pingNews.answered.push_back(serial);
    return true;
}

std::deque<Display::Impl::PingInFlight>::iterator Display::Impl::pingInFlight(uint32_t serial)
{
    return std::find_if(pingsInFlight.begin(), pingsInFlight.end(),
                        [&](const PingInFlight& ping) { return ping.serial == serial; });
}

void Display::Impl::notePingsHandedOver()
{
    while (!pingsInFlight.empty()) {
        const PingInFlight ping = pingsInFlight.front();
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(connection, ping.roundTrip, &reply, &error)) break;
        std::free(reply);
        std::free(error);
        // The ping's error, had there been one, came before this reply.
        readQueuedEvents();
        const auto still = pingInFlight(ping.serial);
        if (still == pingsInFlight.end()) continue; // refused
        pingNews.handedOver.push_back(ping.serial);
        pingsInFlight.erase(still);
    }
}

bool Display::ping(WindowId window, uint32_t serial)
{
    xcb_connection_t* c = impl_->connection;
    if (xcb_connection_has_error(c)) return false;
    if (impl_->pingAtom == XCB_ATOM_NONE) {
        // Qt sends its answers to the clients that follow the root's own
        // structure (or redirect its children, as a window manager does).
        if (!impl_->selectOnRoot(XCB_EVENT_MASK_STRUCTURE_NOTIFY)) return false;
        impl_->protocolsAtom = InternAtom(c, "WM_PROTOCOLS");
        impl_->pingAtom = InternAtom(c, "_NET_WM_PING");
        if (impl_->protocolsAtom == XCB_ATOM_NONE || impl_->pingAtom == XCB_ATOM_NONE) return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = impl_->protocolsAtom;
    message.data.data32[0] = impl_->pingAtom;
    message.data.data32[1] = serial; // in place of the time stamp, which the answer carries back
    message.data.data32[2] = window;
    // No event mask: the message goes to the window's owner alone. Its
    // error, if any, comes as an event; the round trip after it tells when
    // the server has dealt with it.
    const xcb_void_cookie_t sent =
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    const xcb_get_input_focus_cookie_t roundTrip = xcb_get_input_focus(c);
    impl_->pingsInFlight.push_back({serial, sent.sequence, roundTrip.sequence});
    return xcb_flush(c) > 0;
}

bool Display::answerPing(uint32_t serial)
{
    xcb_connection_t* c = impl_->connection;
    const xcb_window_t root = impl_->screen->root;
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

bool Display::pingNews(PingNews& news, int timeoutMs)
{
    xcb_connection_t* c = impl_->connection;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (xcb_connection_has_error(c)) return false;
        impl_->readEvents();
        impl_->notePingsHandedOver();
        // Looking for a reply may have read events off the connection,
        // which the wait below would not see.
        impl_->readQueuedEvents();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!impl_->pingNews.empty() || left.count() <= 0) break;
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&readable, 1, int(std::min<int64_t>(left.count(), 1000)));
    }
    news = std::exchange(impl_->pingNews, {});
    return true;
}

int Display::serverProcessId() const
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(xcb_get_file_descriptor(impl_->connection), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.pid <= 0)
        return -1;
    return int(peer.pid);
}

} // namespace ostrels::x11
