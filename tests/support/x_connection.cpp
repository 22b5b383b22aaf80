/*
 * Opens a connection of its own to an X server and sends it window, grab, root event and process
 * id requests through xcb. The object owns the connection from open() until its destructor
 * disconnects it. Requests whose success matters go out checked, so their errors come back through
 * CheckRequest and not as events. Only the root's event mask is remembered between calls.
 */
#include "support/x_connection.h"

#include <sys/socket.h>

#include <cstring>

#include "xcb_calls.h"

namespace testing_support {

using ostrels::x11::CheckRequest;
using ostrels::x11::Reply;

std::unique_ptr<XConnection> XConnection::open(const char* name, std::string* why)
{
    int screenNumber = 0;
    xcb_connection_t* connection = ostrels::x11::Connect(name, &screenNumber);
    const auto refuse = [&](const char* reason) {
        // Even a connection in error has to be disconnected, as xcb frees its memory there.
        xcb_disconnect(connection);
        if (why) *why = reason;
        return nullptr;
    };
    if (xcb_connection_has_error(connection)) return refuse("cannot connect to the X display");
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Each step lowers rem, so a number past the last screen ends with rem at 0: number 1 on a
    // server with one screen takes one step and is refused.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return refuse("the X display has no such screen");
    return std::unique_ptr<XConnection>(new XConnection(connection, it.data));
}

XConnection::~XConnection() { xcb_disconnect(connection_); }

bool XConnection::sync()
{
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return reply != nullptr;
}

bool XConnection::holdServer(bool hold)
{
    return CheckRequest(connection_,
                        hold ? xcb_grab_server_checked(connection_) : xcb_ungrab_server_checked(connection_));
}

int XConnection::serverProcessId() const
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(xcb_get_file_descriptor(connection_), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
        return -1;
    return int(peer.pid);
}

bool XConnection::selectOnRoot(uint32_t mask)
{
    // The server replaces this client's whole mask on the root, so the events selected earlier are
    // sent again with the new ones. The sum is kept only once the server has taken it.
    const uint32_t selected = rootEventMask_ | mask;
    if (!CheckRequest(connection_,
                      xcb_change_window_attributes_checked(connection_, root(), XCB_CW_EVENT_MASK, &selected)))
        return false;
    rootEventMask_ = selected;
    return true;
}

uint32_t XConnection::createWindow(int x, int y, int width, int height, const char* title)
{
    xcb_window_t window = xcb_generate_id(connection_);
    // xcb wants the values in the rising order of their mask bits: the back pixel before override
    // redirect.
    const uint32_t values[] = {screen_->black_pixel, 1 /* override redirect */};
    auto cookie = xcb_create_window_checked(connection_, XCB_COPY_FROM_PARENT, window, root(), int16_t(x), int16_t(y),
                                            uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                            screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    if (!CheckRequest(connection_, cookie)) return 0;
    if (title) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(std::strlen(title)), title);
    }
    return window;
}

bool XConnection::mapWindow(uint32_t window, bool visible)
{
    auto cookie = visible ? xcb_map_window_checked(connection_, window) : xcb_unmap_window_checked(connection_, window);
    return CheckRequest(connection_, cookie);
}

bool XConnection::moveWindow(uint32_t window, int x, int y, int width, int height)
{
    // A negative position wraps here and is undone by the server, which reads the low 16 bits: -5
    // goes out as 4294967291 and arrives as -5.
    const uint32_t values[] = {uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)};
    auto cookie = xcb_configure_window_checked(
        connection_, window,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    return CheckRequest(connection_, cookie);
}

void XConnection::destroyWindow(uint32_t window)
{
    CheckRequest(connection_, xcb_destroy_window_checked(connection_, window));
}

} // namespace testing_support
