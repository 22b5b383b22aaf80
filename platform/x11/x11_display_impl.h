// What the Display and its shared images share inside the layer.
#ifndef OSTRELS_PLATFORM_X11_DISPLAY_IMPL_H
#define OSTRELS_PLATFORM_X11_DISPLAY_IMPL_H

#include "x11_display.h"

#include <xcb/xcb.h>

#include <deque>
#include <unordered_map>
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
    // The root's children while they are followed: their areas, and their
    // maps and unmaps not yet taken.
    bool followingTopLevels = false;
    std::unordered_map<WindowId, Rect> topLevelAreas;
    std::vector<TopLevelChange> topLevelChanges;
    // What this connection selects of the root's events: the top levels'
    // changes, the answers to pings, or both.
    uint32_t rootEventMask = 0;
    // The pings' atoms once a ping was sent; the pings the server has not
    // yet handed over, each with its request and the round trip sent after
    // it; and the news not yet taken.
    xcb_atom_t protocolsAtom = 0, pingAtom = 0;
    struct PingInFlight {
        uint32_t serial = 0;
        unsigned int request = 0;
        unsigned int roundTrip = 0;
    };
    std::deque<PingInFlight> pingsInFlight;
    Display::PingNews pingNews;

    ~Impl();
    // Reads every event and error that arrived: notes structure changes of
    // the watched windows and the top levels and the answers to shared
    // pictures, and drops the rest, so that the queue does not grow on a
    // connection that reads no other events.
    void readEvents();
    // The same, for the events already read off the connection only.
    void readQueuedEvents();
    // Notes one event, and frees it.
    void handleEvent(xcb_generic_event_t* event);
    // Notes a top level's event; false when the event is not one.
    bool noteTopLevel(const xcb_generic_event_t* event, uint8_t type);
    // Notes the answer to a ping, or its refusal; false when the event is
    // neither.
    bool notePingAnswer(const xcb_generic_event_t* event, uint8_t type);
    // Notes the pings whose round trip came back.
    void notePingsHandedOver();
    // The ping of `serial` still in flight; the end when there is none.
    std::deque<PingInFlight>::iterator pingInFlight(uint32_t serial);
    // Adds `mask` to the root's events this connection selects; false when
    // the server refused.
    bool selectOnRoot(uint32_t mask);
    // The graphics context for pictures of that depth; 0 when it cannot be made.
    xcb_gcontext_t contextFor(WindowId window, uint8_t depth);
};

} // namespace ostrels::x11

#endif
