// The windows directly below the root (a program's top levels on a server
// without a window manager, which tests and their tools find by their size)
// as they are shown and hidden, followed through the server's events on a
// test's own connection: a window shown for less than the time between two
// looks is still seen.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "support/x_connection.h"
#include "x11_display.h"

namespace testing_support {

// A top level shown or hidden, with its area then.
struct TopLevelChange {
    uint32_t window = 0;
    ostrels::x11::Rect area;
    bool shown = false;
    bool operator==(const TopLevelChange&) const = default;
};

// Reads the connection's events, and drops those that are not its own.
class TopLevels {
public:
    explicit TopLevels(XConnection& connection) : connection_(connection) {}
    TopLevels(const TopLevels&) = delete;
    TopLevels& operator=(const TopLevels&) = delete;

    // Starts following them. False when the connection is lost.
    bool watch();
    // The top levels shown and hidden since watch() or the last call, in the
    // server's order, each with its area at that moment. It makes a round
    // trip first, so every change the server made before the call is in it.
    // False when the connection is lost.
    bool changes(std::vector<TopLevelChange>& changes);

private:
    // Notes a top level's event.
    void note(const xcb_generic_event_t* event);

    XConnection& connection_;
    // The root's children while they are followed: their areas, and their
    // maps and unmaps not yet taken.
    bool following_ = false;
    std::unordered_map<uint32_t, ostrels::x11::Rect> areas_;
    std::vector<TopLevelChange> changes_;
};

} // namespace testing_support
