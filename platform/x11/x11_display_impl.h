// What the Display and its shared images share inside the layer.
#ifndef OSTRELS_PLATFORM_X11_DISPLAY_IMPL_H
#define OSTRELS_PLATFORM_X11_DISPLAY_IMPL_H

#include "x11_display.h"

#include <xcb/xcb.h>

#include <vector>

namespace ostrels::x11 {

struct Display::Impl {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    bool shm = false;
    uint8_t shmFirstEvent = 0;
    bool randr = false;

    // One graphics context per depth, made with the first picture put into a
    // window of that depth and kept for every later one.
    std::vector<std::pair<uint8_t, xcb_gcontext_t>> contexts;
    // The shared pictures made on this connection, for the server's answers.
    std::vector<ShmImage*> images;
    // The watched window and its ancestors, and what changed of them.
    std::vector<WindowId> watched;
    bool structureChanged = false;
    bool reparented = false;

    ~Impl();
    // Reads every event and error that arrived: notes structure changes of
    // the watched windows and the answers to shared pictures, and drops the
    // rest, so that the queue does not grow on a connection that reads no
    // other events.
    void readEvents();
    // Notes one event, and frees it.
    void handleEvent(xcb_generic_event_t* event);
    // The graphics context for pictures of that depth; 0 when it cannot be made.
    xcb_gcontext_t contextFor(WindowId window, uint8_t depth);
};

} // namespace ostrels::x11

#endif
