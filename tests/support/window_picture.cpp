#include "support/window_picture.h"

#include <vector>

namespace testing_support {

bool LookAtWindow(ostrels::x11::Display& display, uint32_t window, ddshow_test::Bgr24Image& image, std::string& why)
{
    std::vector<uint8_t> bgrx;
    if (!display.getImage(static_cast<ostrels::x11::WindowId>(window), bgrx, image.width, image.height, &why))
        return false;
    const size_t pixels = bgrx.size() / 4;
    image.bytes.resize(pixels * 3);
    // Through pointers: the sanitizer builds leave test code unoptimised,
    // where indexing the vectors took a call for every byte of every look.
    const uint8_t* from = bgrx.data();
    uint8_t* to = image.bytes.data();
    for (size_t i = 0; i < pixels; ++i, from += 4, to += 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
    return true;
}

} // namespace testing_support
