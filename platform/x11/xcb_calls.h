// What every connection to the X server does alike, the display library's
// and a test's own: connecting, replies freed with their owner, a checked
// request's outcome, and the area of what the server describes.
#ifndef OSTRELS_PLATFORM_X11_XCB_CALLS_H
#define OSTRELS_PLATFORM_X11_XCB_CALLS_H

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "x11_display.h"

namespace ostrels::x11 {

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Connects to the display named by $DISPLAY (or `name`); the screen's number
// goes to `screenNumber`. Check the connection with xcb_connection_has_error.
xcb_connection_t* Connect(const char* name, int* screenNumber);

// Whether the server took a checked request.
bool CheckRequest(xcb_connection_t* c, xcb_void_cookie_t cookie);

// The area of anything the server describes by x, y, width and height: a
// window's geometry, its creation or configuration event, a monitor.
template <typename Described>
Rect AreaOf(const Described* d)
{
    return Rect{d->x, d->y, d->x + d->width, d->y + d->height};
}

} // namespace ostrels::x11

#endif
