/*
 * Opens the connection to the X server, asks it about windows and monitors, and puts pictures into
 * windows with plain requests. Display::open fills the Impl whose connection, screen and extension
 * flags the other methods rely on. Events and unchecked errors pass through readEvents to
 * handleEvent, which keeps no event but turns it into flags: those of the shared images, and those
 * that structureChanged hands out. Graphics contexts are made on first need and kept per depth.
 */
#include "x11_display_impl.h"
#include "xcb_calls.h"

#include <xcb/randr.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace ostrels::x11 {
namespace {

const xcb_visualtype_t* findVisual(const xcb_screen_t* screen, xcb_visualid_t id)
{
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == id) return v.data;
        }
    }
    return nullptr;
}

// Depth counts the bits that carry colour, this the bits a pixel takes in a picture: depth 24 is
// commonly stored in 32. An unlisted depth gives 0, which fails queryWindow's comparison with 32.
int bitsPerPixelOfDepth(xcb_connection_t* c, uint8_t depth)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) return f.data->bits_per_pixel;
    }
    return 0;
}

} // namespace

Display::Impl::~Impl()
{
    // xcb_connect returns an object even when connecting fails, and that too must be disconnected,
    // so the early returns of Display::open release it here.
    if (connection) xcb_disconnect(connection);
}

void Display::Impl::readEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) handleEvent(event);
}

void Display::Impl::handleEvent(xcb_generic_event_t* event)
{
    // The top bit marks events another client sent; without it they match the same types as the
    // server's own. Type 0 is an error.
    const uint8_t type = event->response_type & 0x7f;
    if (type == 0) {
        // An error of a request nobody checks: a shared picture's put.
        const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
        // The error names no segment, so the put is found by its sequence number. Clearing sent_
        // ends waitShmImage's loop, and refused_ makes it return false.
        for (ShmImage* image : images) {
            if (image->sent_ && image->sentSequence_ == error->full_sequence) {
                image->sent_ = false;
                image->refused_ = true;
            }
        }
    } else if (shm && type == shmFirstEvent + XCB_SHM_COMPLETION) {
        // The server assigns an extension's event numbers when it runs, hence the offset from
        // shmFirstEvent. A completion names its segment, which belongs to one image.
        const auto* done = reinterpret_cast<const xcb_shm_completion_event_t*>(event);
        for (ShmImage* image : images)
            if (image->segment_ == done->shmseg) image->sent_ = false;
    } else if (type == XCB_REPARENT_NOTIFY) {
        structureChanged = reparented = true;
    } else if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY ||
               type == XCB_GRAVITY_NOTIFY || type == XCB_DESTROY_NOTIFY || type == XCB_CIRCULATE_NOTIFY) {
        structureChanged = true;
    }
    std::free(event);
}

xcb_gcontext_t Display::Impl::contextFor(WindowId window, uint8_t depth)
{
    for (const auto& [known, gc] : contexts)
        if (known == depth) return gc;
    // A context made on one window serves every drawable of its screen and depth.
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    // A failure, such as a window that is gone, is not remembered, so the next picture of this
    // depth tries again.
    if (!CheckRequest(connection, xcb_create_gc_checked(connection, gc, window, 0, nullptr))) return 0;
    contexts.emplace_back(depth, gc);
    return gc;
}

Display::Display(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Display::~Display() = default;

std::unique_ptr<Display> Display::open(const char* name, std::string* error)
{
    auto impl = std::make_unique<Impl>();
    int screenNumber = 0;
    impl->connection = Connect(name, &screenNumber);
    if (xcb_connection_has_error(impl->connection)) {
        if (error) *error = "cannot connect to the X display";
        return nullptr;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(impl->connection));
    // Screen 1 of two takes one step. A number past the end leaves rem at 0, which the next test
    // catches.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        if (error) *error = "the X display has no such screen";
        return nullptr;
    }
    // Points into the setup data the connection owns, so it is valid only as long as the
    // connection.
    impl->screen = it.data;

    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(impl->connection, &xcb_shm_id);
    if (shm && shm->present) {
        Reply<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(impl->connection, xcb_shm_query_version(impl->connection), nullptr));
        impl->shm = version != nullptr;
        impl->shmFirstEvent = shm->first_event;
    }
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(impl->connection, &xcb_randr_id);
    if (randr && randr->present) {
        Reply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
            impl->connection, xcb_randr_query_version(impl->connection, 1, 5), nullptr));
        // The monitor list came with RandR 1.5: 1.4 leaves the flag false and monitors() falls
        // back to the whole screen, while 2.0 passes.
        impl->randr = version && (version->major_version > 1 ||
                                  (version->major_version == 1 && version->minor_version >= 5));
    }
    return std::unique_ptr<Display>(new Display(std::move(impl)));
}

bool Display::broken() const { return xcb_connection_has_error(impl_->connection) != 0; }
int Display::screenWidth() const { return impl_->screen->width_in_pixels; }
int Display::screenHeight() const { return impl_->screen->height_in_pixels; }
bool Display::hasShm() const { return impl_->shm; }

size_t Display::maxRequestBytes() const
{
    // XCB counts the length in units of four bytes: 65535 units are 262140 bytes.
    return size_t(xcb_get_maximum_request_length(impl_->connection)) * 4;
}

QueryResult Display::queryWindow(WindowId window, WindowState& state)
{
    xcb_connection_t* c = impl_->connection;
    if (xcb_connection_has_error(c)) return QueryResult::connectionLost;
    // Send all three requests before waiting, so one frame costs one round trip.
    auto attributesCookie = xcb_get_window_attributes(c, window);
    auto geometryCookie = xcb_get_geometry(c, window);
    auto translateCookie = xcb_translate_coordinates(c, window, impl_->screen->root, 0, 0);
    // Each reply is fetched even if an earlier one failed, since XCB would keep an unfetched one
    // in memory.
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, &error));
    std::free(error);
    error = nullptr;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, &error));
    std::free(error);
    error = nullptr;
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, translateCookie, &error));
    std::free(error);
    if (!attributes || !geometry || !origin) {
        return xcb_connection_has_error(c) ? QueryResult::connectionLost : QueryResult::noWindow;
    }
    // Right and bottom lie just past the window: an origin of 100 and a width of 640 give 740.
    state.screenRect = {origin->dst_x, origin->dst_y, origin->dst_x + geometry->width,
                        origin->dst_y + geometry->height};
    state.depth = geometry->depth;
    state.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const xcb_visualtype_t* visual = findVisual(impl_->screen, attributes->visual);
    const xcb_setup_t* setup = xcb_get_setup(c);
    // These tests together fix the byte order B, G, R, X: with the low byte first, the colour
    // 0x112233 lies in memory as 33 22 11 and a fourth, unused byte. A visual that was not found,
    // or a depth of 30, gives false.
    state.takes32Bit = visual && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                       visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
                       visual->blue_mask == 0xff && (geometry->depth == 24 || geometry->depth == 32) &&
                       bitsPerPixelOfDepth(c, geometry->depth) == 32 &&
                       setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    return QueryResult::ok;
}

bool Display::watchStructure(WindowId window)
{
    xcb_connection_t* c = impl_->connection;
    impl_->watched.clear();
    impl_->reparented = false;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Event masks are each client's own: the window's owner keeps its own.
    for (WindowId w = window; w != 0 && w != impl_->screen->root;) {
        if (!CheckRequest(c, xcb_change_window_attributes_checked(c, w, XCB_CW_EVENT_MASK, &mask))) return false;
        // Events are selected before the parent is asked for, so a reparenting after the answer is
        // still reported; the other way round, one in between would be missed. For a window inside
        // a frame the list becomes window, frame, and structureChanged counts on the window being
        // first.
        impl_->watched.push_back(w);
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree) return false;
        w = tree->parent;
    }
    impl_->structureChanged = true;
    return true;
}

bool Display::structureChanged()
{
    // However many changes arrived, they give one true. If watching anew fails after a
    // reparenting, the flag handleEvent set still makes this true, so the caller asks for the
    // state again.
    impl_->readEvents();
    // A new parent has ancestors of its own to watch.
    if (impl_->reparented && !impl_->watched.empty()) watchStructure(impl_->watched.front());
    return std::exchange(impl_->structureChanged, false);
}

std::vector<Monitor> Display::monitors()
{
    std::vector<Monitor> list;
    xcb_connection_t* c = impl_->connection;
    if (impl_->randr) {
        // The last argument asks for active monitors only.
        Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
            c, xcb_randr_get_monitors(c, impl_->screen->root, 1), nullptr));
        if (reply) {
            for (auto m = xcb_randr_get_monitors_monitors_iterator(reply.get()); m.rem;
                 xcb_randr_monitor_info_next(&m)) {
                const xcb_randr_monitor_info_t* info = m.data;
                list.push_back({info->name, AreaOf(info), info->primary != 0});
            }
        }
    }
    if (list.empty()) list.push_back({0, {0, 0, screenWidth(), screenHeight()}, true});
    return list;
}

bool Display::putImage(WindowId window, int depth, int x, int y, int width, int height,
                       const uint8_t* bits, int stride)
{
    xcb_connection_t* c = impl_->connection;
    if (width <= 0 || height <= 0 || stride < width * 4) return false;
    if (xcb_connection_has_error(c)) return false;
    impl_->readEvents();
    const xcb_gcontext_t gc = impl_->contextFor(window, uint8_t(depth));
    if (gc == 0) return false;
    const size_t header = 6 * 4; // fixed part of a PutImage request
    const size_t rowBytes = size_t(width) * 4;
    const size_t limit = maxRequestBytes();
    if (limit <= header + rowBytes) return false;
    // With a limit of 262140 bytes and a width of 1000, a row takes 4000 bytes and a band 65 rows,
    // so a height of 200 goes out as 65, 65, 65 and 5. The test above guarantees at least one row,
    // without which the loop would not advance.
    const int bandRows = int(std::min<size_t>((limit - header) / rowBytes, size_t(height)));

    std::vector<uint8_t> packed; // rows must be contiguous in a request
    std::vector<xcb_void_cookie_t> cookies;
    for (int row = 0; row < height; row += bandRows) {
        const int rows = std::min(bandRows, height - row);
        const uint8_t* band = bits + size_t(row) * stride;
        // Rows without padding are sent straight from the caller's bits. The packed copy can be
        // reused for the next band, as XCB is done with the data when the call returns.
        if (size_t(stride) != rowBytes) {
            packed.resize(rowBytes * rows);
            for (int r = 0; r < rows; ++r)
                std::memcpy(packed.data() + r * rowBytes, band + size_t(r) * stride, rowBytes);
            band = packed.data();
        }
        cookies.push_back(xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, uint16_t(width),
                                                uint16_t(rows), int16_t(x), int16_t(y + row), 0, uint8_t(depth),
                                                uint32_t(rowBytes * rows), band));
    }
    bool ok = true;
    // CheckRequest stands left of && so that every cookie is checked even after a failure.
    // Checking after all bands are sent spares a round trip for each.
    for (auto cookie : cookies) ok = CheckRequest(c, cookie) && ok;
    return ok;
}

bool Display::setBackground(WindowId window, uint32_t pixel)
{
    xcb_connection_t* c = impl_->connection;
    const uint32_t values[] = {pixel};
    if (!CheckRequest(c, xcb_change_window_attributes_checked(c, window, XCB_CW_BACK_PIXEL, values))) return false;
    // The new background alone repaints nothing, so the window is cleared with it. A width and
    // height of 0 reach to the window's far edges, and the first 0 asks for no expose events.
    return CheckRequest(c, xcb_clear_area_checked(c, 0, window, 0, 0, 0, 0));
}

} // namespace ostrels::x11
