// A renderer's shared image, made through the X11 layer; when none can be
// made, the trace says why (the segment's system error, the server's refusal).
#ifndef OSTRELS_DDSHOW_SHARED_IMAGE_H
#define OSTRELS_DDSHOW_SHARED_IMAGE_H

#include <memory>

#include "x11_display.h"

namespace ostrels::ddshow {

std::unique_ptr<x11::ShmImage> makeSharedImage(x11::Display& display, int width, int height, int stride = 0,
                                               int spareRows = 0);

} // namespace ostrels::ddshow

#endif
