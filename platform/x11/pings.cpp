// The pings of WM_PROTOCOLS: whether a window's program still handles its
// events, as a window manager asks it.
#include "x11_display_impl.h"

#include <poll.h>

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
    if (type != XCB_CLIENT_MESSAGE || pingAtom == XCB_ATOM_NONE) return false;
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    // An answer is the ping itself, sent back to the root.
    if (message->window != screen->root || message->format != 32 || message->type != protocolsAtom ||
        message->data.data32[0] != pingAtom)
        return false;
    pingAnswers.push_back(message->data.data32[1]);
    return true;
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
    // No event mask: the message goes to the window's owner alone.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message)));
    if (!error) return true;
    std::free(error);
    return false;
}

bool Display::pingAnswers(std::vector<uint32_t>& serials, int timeoutMs)
{
    xcb_connection_t* c = impl_->connection;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (xcb_connection_has_error(c)) return false;
        impl_->readEvents();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!impl_->pingAnswers.empty() || left.count() <= 0) break;
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&readable, 1, int(std::min<int64_t>(left.count(), 1000)));
    }
    serials = std::exchange(impl_->pingAnswers, {});
    return true;
}

} // namespace ostrels::x11
