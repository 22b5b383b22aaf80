#include "xcb_calls.h"

#include <mutex>

namespace ostrels::x11 {

xcb_connection_t* Connect(const char* name, int* screenNumber)
{
    // xcb_connect finds its credentials through libXau, whose XauFileName
    // keeps the authority file's name in a buffer of its own that it frees
    // and grows: two threads connecting at once wrote into a freed one.
    static std::mutex connecting;
    std::lock_guard<std::mutex> one(connecting);
    return xcb_connect(name, screenNumber);
}

bool CheckRequest(xcb_connection_t* c, xcb_void_cookie_t cookie)
{
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    if (!error) return true;
    std::free(error);
    return false;
}

} // namespace ostrels::x11
