#include "x11_display_impl.h"

#include <xcb/randr.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace ostrels::x11 {
namespace {

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

bool checkRequest(xcb_connection_t* c, xcb_void_cookie_t cookie)
{
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    if (!error) return true;
    std::free(error);
    return false;
}

const xcb_visualtype_t* findVisual(const xcb_screen_t* screen, xcb_visualid_t id)
{
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == id) return v.data;
        }
    }
    return nullptr;
}

int bitsPerPixelOfDepth(xcb_connection_t* c, uint8_t depth)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) return f.data->bits_per_pixel;
    }
    return 0;
}

// The area of anything the server describes by x, y, width and height: a
// window's geometry, its creation or configuration event, a monitor.
template <typename Described>
Rect AreaOf(const Described* d)
{
    return Rect{d->x, d->y, d->x + d->width, d->y + d->height};
}

} // namespace

Display::Impl::~Impl()
{
    if (connection) xcb_disconnect(connection);
}

bool Display::Impl::noteTopLevel(const xcb_generic_event_t* event, uint8_t type)
{
    if (!followingTopLevels) return false;
    // The events the root's substructure brings name the root first.
    auto of = [&](const auto* e) { return e->event == screen->root; };
    switch (type) {
    case XCB_CREATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (e->parent != screen->root) return false;
        topLevelAreas[e->window] = AreaOf(e);
        return true;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        // The root's own changes come too where the pings' answers are followed.
        if (!of(e) || e->window == screen->root) return false;
        topLevelAreas[e->window] = AreaOf(e);
        return true;
    }
    case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (!of(e)) return false;
        topLevelChanges.push_back({e->window, topLevelAreas[e->window], true});
        return true;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        if (!of(e)) return false;
        topLevelChanges.push_back({e->window, topLevelAreas[e->window], false});
        return true;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (!of(e)) return false;
        topLevelAreas.erase(e->window);
        return true;
    }
    case XCB_GRAVITY_NOTIFY:
        return of(reinterpret_cast<const xcb_gravity_notify_event_t*>(event));
    case XCB_CIRCULATE_NOTIFY:
        return of(reinterpret_cast<const xcb_circulate_notify_event_t*>(event));
    default:
        return false;
    }
}

void Display::Impl::readEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) handleEvent(event);
}

void Display::Impl::readQueuedEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) handleEvent(event);
}

void Display::Impl::handleEvent(xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (noteTopLevel(event, type) || notePingAnswer(event, type)) {
        // A top level's change or a ping's news, not a watched window's.
    } else if (type == 0) {
        // An error of a request nobody checks: a shared picture's put.
        const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
        for (ShmImage* image : images) {
            if (image->sent_ && image->sentSequence_ == error->full_sequence) {
                image->sent_ = false;
                image->refused_ = true;
            }
        }
    } else if (shm && type == shmFirstEvent + XCB_SHM_COMPLETION) {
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

bool Display::Impl::selectOnRoot(uint32_t mask)
{
    const uint32_t selected = rootEventMask | mask;
    if (!checkRequest(connection,
                      xcb_change_window_attributes_checked(connection, screen->root, XCB_CW_EVENT_MASK, &selected)))
        return false;
    rootEventMask = selected;
    return true;
}

xcb_gcontext_t Display::Impl::contextFor(WindowId window, uint8_t depth)
{
    for (const auto& [known, gc] : contexts)
        if (known == depth) return gc;
    // A context made on one window serves every drawable of its screen and depth.
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    if (!checkRequest(connection, xcb_create_gc_checked(connection, gc, window, 0, nullptr))) return 0;
    contexts.emplace_back(depth, gc);
    return gc;
}

Display::Display(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Display::~Display() = default;

std::unique_ptr<Display> Display::open(const char* name, std::string* error)
{
    auto impl = std::make_unique<Impl>();
    int screenNumber = 0;
    {
        // xcb_connect finds its credentials through libXau, whose
        // XauFileName keeps the authority file's name in a buffer of its own
        // that it frees and grows: two threads connecting at once wrote into
        // a freed one.
        static std::mutex connecting;
        std::lock_guard<std::mutex> one(connecting);
        impl->connection = xcb_connect(name, &screenNumber);
    }
    if (xcb_connection_has_error(impl->connection)) {
        if (error) *error = "cannot connect to the X display";
        return nullptr;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(impl->connection));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        if (error) *error = "the X display has no such screen";
        return nullptr;
    }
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
    state.screenRect = {origin->dst_x, origin->dst_y, origin->dst_x + geometry->width,
                        origin->dst_y + geometry->height};
    state.depth = geometry->depth;
    state.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const xcb_visualtype_t* visual = findVisual(impl_->screen, attributes->visual);
    const xcb_setup_t* setup = xcb_get_setup(c);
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
        if (!checkRequest(c, xcb_change_window_attributes_checked(c, w, XCB_CW_EVENT_MASK, &mask))) return false;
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
    const int bandRows = int(std::min<size_t>((limit - header) / rowBytes, size_t(height)));

    std::vector<uint8_t> packed; // rows must be contiguous in a request
    std::vector<xcb_void_cookie_t> cookies;
    for (int row = 0; row < height; row += bandRows) {
        const int rows = std::min(bandRows, height - row);
        const uint8_t* band = bits + size_t(row) * stride;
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
    for (auto cookie : cookies) ok = checkRequest(c, cookie) && ok;
    return ok;
}

bool Display::watchTopLevels()
{
    xcb_connection_t* c = impl_->connection;
    if (xcb_connection_has_error(c)) return false;
    // The server is held while the areas are read, so that no change falls
    // between the first event asked for and the areas read.
    if (!holdServer(true)) return false;
    bool ok = impl_->selectOnRoot(XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    impl_->topLevelAreas.clear();
    impl_->topLevelChanges.clear();
    Reply<xcb_query_tree_reply_t> tree(
        ok ? xcb_query_tree_reply(c, xcb_query_tree(c, impl_->screen->root), nullptr) : nullptr);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::vector<xcb_get_geometry_cookie_t> geometries(count);
        for (int i = 0; i < count; ++i) geometries[i] = xcb_get_geometry(c, children[i]);
        for (int i = 0; i < count; ++i) {
            Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometries[i], nullptr));
            if (geometry) impl_->topLevelAreas[children[i]] = AreaOf(geometry.get());
        }
    }
    impl_->followingTopLevels = ok = tree != nullptr;
    return holdServer(false) && ok;
}

bool Display::topLevelChanges(std::vector<TopLevelChange>& changes)
{
    if (!sync()) return false;
    impl_->readEvents();
    changes = std::exchange(impl_->topLevelChanges, {});
    return true;
}

bool Display::getImage(WindowId window, std::vector<uint8_t>& bgrx, int& width, int& height, std::string* whyNot)
{
    auto fail = [whyNot](const std::string& why) {
        if (whyNot) *whyNot = why;
        return false;
    };
    xcb_connection_t* c = impl_->connection;
    if (xcb_connection_has_error(c)) return fail("the connection to the X server is lost");
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry) return fail("window " + std::to_string(window) + " is gone");
    if (geometry->depth != 24 && geometry->depth != 32)
        return fail("window " + std::to_string(window) + " has depth " + std::to_string(geometry->depth));
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u), &error));
    if (!image) {
        const int code = error ? error->error_code : 0;
        std::free(error);
        return fail("the X server refused window " + std::to_string(window) + "'s picture (error " +
                    std::to_string(code) + ", a window not viewable gives 8)");
    }
    const size_t bytes = size_t(geometry->width) * geometry->height * 4;
    if (size_t(xcb_get_image_data_length(image.get())) != bytes)
        return fail("window " + std::to_string(window) + "'s picture is not 32 bits a pixel");
    const uint8_t* data = xcb_get_image_data(image.get());
    bgrx.assign(data, data + bytes);
    width = geometry->width;
    height = geometry->height;
    return true;
}

WindowId Display::createWindow(int x, int y, int width, int height, const char* title)
{
    xcb_connection_t* c = impl_->connection;
    xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {impl_->screen->black_pixel, 1 /* override redirect */};
    auto cookie = xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, window, impl_->screen->root,
                                            int16_t(x), int16_t(y), uint16_t(width), uint16_t(height), 0,
                                            XCB_WINDOW_CLASS_INPUT_OUTPUT, impl_->screen->root_visual,
                                            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    if (!checkRequest(c, cookie)) return 0;
    if (title) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(std::strlen(title)), title);
    }
    return window;
}

bool Display::mapWindow(WindowId window, bool visible)
{
    xcb_connection_t* c = impl_->connection;
    auto cookie = visible ? xcb_map_window_checked(c, window) : xcb_unmap_window_checked(c, window);
    return checkRequest(c, cookie);
}

bool Display::setBackground(WindowId window, uint32_t pixel)
{
    xcb_connection_t* c = impl_->connection;
    const uint32_t values[] = {pixel};
    if (!checkRequest(c, xcb_change_window_attributes_checked(c, window, XCB_CW_BACK_PIXEL, values))) return false;
    return checkRequest(c, xcb_clear_area_checked(c, 0, window, 0, 0, 0, 0));
}

bool Display::moveWindow(WindowId window, int x, int y, int width, int height)
{
    xcb_connection_t* c = impl_->connection;
    const uint32_t values[] = {uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)};
    auto cookie = xcb_configure_window_checked(
        c, window,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
        values);
    return checkRequest(c, cookie);
}

void Display::destroyWindow(WindowId window)
{
    checkRequest(impl_->connection, xcb_destroy_window_checked(impl_->connection, window));
}

bool Display::holdServer(bool hold)
{
    xcb_connection_t* c = impl_->connection;
    return checkRequest(c, hold ? xcb_grab_server_checked(c) : xcb_ungrab_server_checked(c));
}

bool Display::sync()
{
    xcb_connection_t* c = impl_->connection;
    Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return reply != nullptr;
}

} // namespace ostrels::x11
