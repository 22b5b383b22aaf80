/*
 * Follows the windows directly under the root and reports each time one is mapped or unmapped,
 * with its area. watch() must succeed first: it asks for the root's events and reads the areas
 * that exist then. After that changes() drains the connection's queue through note(), which keeps
 * the areas current and collects the changes to hand over.
 */
#include "support/top_levels.h"

#include <cstdlib>
#include <utility>

#include "xcb_calls.h"

namespace testing_support {

using ostrels::x11::AreaOf;
using ostrels::x11::Reply;

void TopLevels::note(const xcb_generic_event_t* event)
{
    if (!following_) return;
    const xcb_window_t root = connection_.root();
    // The events the root's substructure brings name the root first.
    auto of = [&](const auto* e) { return e->event == root; };
    // The top bit marks an event sent by a client with SendEvent; without the mask such events
    // would match no case.
    switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
            if (e->parent == root) areas_[e->window] = AreaOf(e);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            // The root's own changes come too where the connection follows
            // the root's own structure as well.
            if (of(e) && e->window != root) areas_[e->window] = AreaOf(e);
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            // Map and unmap events carry no area, so the one last noted is used. That works
            // because events are noted in the order they came.
            if (of(e)) changes_.push_back({e->window, areas_[e->window], true});
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            // The area stays known after an unmap, since the window may be mapped again without
            // another create event.
            if (of(e)) changes_.push_back({e->window, areas_[e->window], false});
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            // A mapped window is unmapped before it is destroyed, so its unmap change has already
            // found the area.
            if (of(e)) areas_.erase(e->window);
            break;
        }
        default: break;
    }
}

bool TopLevels::watch()
{
    xcb_connection_t* c = connection_.get();
    if (xcb_connection_has_error(c)) return false;
    // The server is held while the areas are read, so that no change falls
    // between the first event asked for and the areas read.
    if (!connection_.holdServer(true)) return false;
    bool ok = connection_.selectOnRoot(XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    areas_.clear();
    changes_.clear();
    Reply<xcb_query_tree_reply_t> tree(ok ? xcb_query_tree_reply(c, xcb_query_tree(c, connection_.root()), nullptr)
                                          : nullptr);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::vector<xcb_get_geometry_cookie_t> geometries(count);
        // All requests go out before the first reply is awaited, which saves a round trip for each
        // window while the server is held.
        for (int i = 0; i < count; ++i) geometries[i] = xcb_get_geometry(c, children[i]);
        for (int i = 0; i < count; ++i) {
            Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometries[i], nullptr));
            // A window whose geometry cannot be read is left out and does not fail the watch.
            if (geometry) areas_[children[i]] = AreaOf(geometry.get());
        }
    }
    // Without the tree note() ignores all events, and changes() can still return true with an
    // empty list.
    following_ = ok = tree != nullptr;
    // The release stands first so that it runs even when ok is false; the other way round a
    // failure would leave the server held.
    return connection_.holdServer(false) && ok;
}

bool TopLevels::changes(std::vector<TopLevelChange>& changes)
{
    // On failure the caller's list is untouched, and changes already collected wait for the next
    // call.
    if (!connection_.sync()) return false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
        note(event);
        std::free(event);
    }
    // Replaces the caller's list rather than adding to it, and empties the own one so that each
    // change is reported once.
    changes = std::exchange(changes_, {});
    return true;
}

} // namespace testing_support
