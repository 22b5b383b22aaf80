// A test's own connection to the X server, for what only tests and their
// tools ask of it: windows of their own, the server held as a server busy
// elsewhere holds it, and the server's process. The pings (x_pings.h), the
// top levels' watch (top_levels.h) and a window's picture
// (window_picture.h) go through it. The program's connection is the display
// library's (platform/x11), which holds only what the program asks.
//
// XPings and TopLevels each read the connection's events and drop what is
// not theirs: a connection serves one of them.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>

namespace testing_support {

class XConnection {
public:
    // Connects to the display named by $DISPLAY (or `name`); null with a
    // reason in `why` when there is none.
    static std::unique_ptr<XConnection> open(const char* name = nullptr, std::string* why = nullptr);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return screen_->root; }

    bool sync(); // a round trip; false when the connection is gone
    // Holds every other client's requests until released, as a server busy
    // elsewhere would; false when the connection is gone.
    bool holdServer(bool hold);
    // The process of the X server at the other end (the local socket's
    // peer); -1 over a network or when it cannot be told.
    int serverProcessId() const;
    // Adds `mask` to the root's events this connection selects; false when
    // the server refused.
    bool selectOnRoot(uint32_t mask);

    // A window directly below the root, which no window manager takes
    // (override-redirect), black until drawn; 0 when the server refused.
    uint32_t createWindow(int x, int y, int width, int height, const char* title = nullptr);
    bool mapWindow(uint32_t window, bool visible);
    bool moveWindow(uint32_t window, int x, int y, int width, int height);
    void destroyWindow(uint32_t window);

private:
    XConnection(xcb_connection_t* connection, xcb_screen_t* screen) : connection_(connection), screen_(screen) {}
    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    uint32_t rootEventMask_ = 0;
};

} // namespace testing_support
