/*
 * Asks the display for a shared-memory image and hands its owning pointer to the caller, null on
 * failure; only then is the reason in whyNot traced.
 */
#include "shared_image.h"

#include <string>

#include "trace.h"

namespace ostrels::ddshow {

std::unique_ptr<x11::ShmImage> makeSharedImage(x11::Display& display, int width, int height, int stride, int spareRows)
{
    std::string whyNot;
    auto image = display.createShmImage(width, height, stride, spareRows, &whyNot);
    if (!image) {
        trace(("qn_ddshow: no shared image of " + std::to_string(width) + " x " + std::to_string(height) + ": " +
               whyNot + "\n")
                  .c_str());
    }
    return image;
}

} // namespace ostrels::ddshow
