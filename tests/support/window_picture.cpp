/*
 * Copies a window's pixels from the X server in two round trips: the geometry gives the depth to
 * check and the size that the image request needs. Each failure sets the reason and returns false
 * before the caller's image is touched.
 */
#include "support/window_picture.h"

#include <cstdlib>

#include "xcb_calls.h"

namespace testing_support {

using ostrels::x11::Reply;

bool LookAtWindow(XConnection& connection, uint32_t window, ddshow_test::Bgr24Image& image, std::string& why)
{
    auto fail = [&why](const std::string& reason) {
        why = reason;
        return false;
    };
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c)) return fail("the connection to the X server is lost");
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry) return fail("window " + std::to_string(window) + " is gone");
    if (geometry->depth != 24 && geometry->depth != 32)
        return fail("window " + std::to_string(window) + " has depth " + std::to_string(geometry->depth));
    xcb_generic_error_t* error = nullptr;
    // A window that shrinks after its geometry was read fails here too, since the rectangle must
    // lie inside it.
    Reply<xcb_get_image_reply_t> picture(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u), &error));
    if (!picture) {
        // With no reply, a null error means the connection broke, reported as 0; otherwise the
        // error is ours to free.
        const int code = error ? error->error_code : 0;
        std::free(error);
        return fail("the X server refused window " + std::to_string(window) + "'s picture (error " +
                    std::to_string(code) + ", a window not viewable gives 8)");
    }
    // Widening first matters: 16-bit sides multiply as int, which 50000 by 50000 overflows.
    const size_t pixels = size_t(geometry->width) * geometry->height;
    if (size_t(xcb_get_image_data_length(picture.get())) != pixels * 4)
        return fail("window " + std::to_string(window) + "'s picture is not 32 bits a pixel");
    image.width = geometry->width;
    image.height = geometry->height;
    image.bytes.resize(pixels * 3);
    // B, G, R, X to B, G, R, through pointers: the sanitizer builds leave
    // test code unoptimised, where indexing the vectors took a call for
    // every byte of every look.
    const uint8_t* from = xcb_get_image_data(picture.get());
    uint8_t* to = image.bytes.data();
    // Two pixels read 8 bytes and write 6, skipping each fourth byte.
    for (size_t i = 0; i < pixels; ++i, from += 4, to += 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
    return true;
}

} // namespace testing_support
