/*
 * Composes several pictures, their borders and the aimers into one image of the window's size, by
 * two routes. The shared-memory renderer scales straight into a shared image and sends that;
 * prepareFrame must succeed first, since it rebuilds what was lost and brings the image to the
 * window's size. The plain renderer converts into per-slot buffers, stretches them onto a canvas
 * and puts that into the window. Both take the border pens and the rectangle arithmetic from
 * MutiComposer, where a slot is a picture's position among the selected items, not its index in
 * the caller's array.
 */
#include "muti_render.h"

#include <algorithm>
#include <cstring>

#include "colour_convert.h"
#include "shared_image.h"
#include "trace.h"
#include "video_render.h"

namespace ostrels::ddshow {

// ---- MutiComposer ----

void MutiComposer::setSlotPen(int slot, QN_DDR_MUTI_ITEM& item)
{
    // A pen object takes precedence over the item's own border fields, and its width is forced
    // into 1 to 10. Without one, a border width of 0 resets the slot, so that a pen from an
    // earlier frame does not linger.
    BorderPen& pen = pens_[slot];
    if (item.hPen) {
        pen = {std::clamp(item.hPen->nWidth, 1, 10), item.hPen->nBlue, item.hPen->nGreen, item.hPen->nRed};
        return;
    }
    if (item.nBorderWidth == 0) {
        pen = {};
        return;
    }
    // The cap is written back into the caller's item.
    if (item.nBorderWidth > 10) item.nBorderWidth = 10;
    pen = {item.nBorderWidth, item.nBorderBlue, item.nBorderGreen, item.nBorderRed};
}

// Maps the item from its reference size to the canvas: left 100 of a 400-wide reference becomes
// 320 on a 1280-wide canvas. The products are 64-bit so that large coordinates do not overflow,
// and the reference sizes must not be zero. Edges are scaled separately rather than as position
// plus size, so items that share an edge still meet after rounding.
Rect MutiComposer::scaledRect(const QN_DDR_MUTI_ITEM& item, int width, int height)
{
    return {int(int64_t(item.nLeft) * width / item.nRefWidth), int(int64_t(item.nTop) * height / item.nRefHeight),
            int(int64_t(item.nRight) * width / item.nRefWidth), int(int64_t(item.nBottom) * height / item.nRefHeight)};
}

void MutiComposer::drawBorder(int slot, Bgrx32Buffer& canvas, const Rect& r, bool inside) const
{
    drawBorder(slot, canvas.bits(), canvas.width(), canvas.height(), canvas.stride(), r, inside);
}

void MutiComposer::drawBorder(int slot, uint8_t* bits, int width, int height, int stride, const Rect& r,
                              bool inside) const
{
    const BorderPen& pen = pens_[slot];
    if (pen.width <= 0) return;
    // Inside: the pen's outer edge lies on the rectangle. Centred: half of the
    // pen lies outside it.
    const int grow = inside ? 0 : pen.width / 2;
    // With a pen of 4 and a rectangle spanning 10 to 110, the inside border covers 10-14 and
    // 106-110; the centred one covers 8-12 and 108-112. An odd pen of 3 puts one pixel outside and
    // two inside.
    const Rect outer{r.left - grow, r.top - grow, r.right + grow, r.bottom + grow};
    const Rect inner{outer.left + pen.width, outer.top + pen.width, outer.right - pen.width, outer.bottom - pen.width};
    const uint32_t colour = uint32_t(pen.blue) | uint32_t(pen.green) << 8 | uint32_t(pen.red) << 16 | 0xff000000u;
    // The loops are clipped to the canvas, so a rectangle may reach past its edges.
    for (int y = std::max(0, outer.top); y < std::min(height, outer.bottom); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bits + size_t(y) * stride);
        const bool wholeRow = y < inner.top || y >= inner.bottom;
        for (int x = std::max(0, outer.left); x < std::min(width, outer.right); ++x) {
            if (wholeRow || x < inner.left || x >= inner.right) row[x] = colour;
        }
    }
}

// ---- DDOffscreenRender_m ----

DDOffscreenRender_m::DDOffscreenRender_m(DeviceList& devices) : devices_(devices)
{
    // Same packing as setAimer receives: u in the low byte, v in the next.
    for (int i = 0; i < kAimerCount; ++i) aimers_[i].colour = defaultAimerU(i) | defaultAimerV(i) << 8;
}

DDOffscreenRender_m::~DDOffscreenRender_m() { destroy(); }

int DDOffscreenRender_m::init(void* user, x11::WindowId window, int, int, QN_DDR_DRAW_CALLBACK callback)
{
    user_ = user;
    window_ = window;
    callback_ = callback;
    try {
        return initDisplay();
    } catch (...) {
        trace("Exception: initDirectDraw unknown exception!\n");
        return -1;
    }
}

int DDOffscreenRender_m::initDisplay()
{
    // Assigning the new connection would close an old one, so the image made on that one must
    // already be gone; rebuild() calls destroy() first for this. The differing negative codes
    // reach only the caller of init; the exports turn them into one refusal.
    display_ = x11::Display::open();
    if (!display_) return -1;
    if (!display_->hasShm()) return -5;
    x11::WindowState state;
    if (display_->queryWindow(window_, state) != x11::QueryResult::ok) return -2;
    if (!state.takes32Bit) return -5;
    windowDepth_ = state.depth;
    placement_ = devices_.place(*display_, state.screenRect);
    destRect_ = inMonitorCoordinates(state.screenRect, placement_);
    // At least one pixel each way, so that a window with no area yet can still be set up;
    // updateDestRect replaces the image once the window has a size.
    composed_ = makeSharedImage(*display_, std::max(1, destRect_.width()), std::max(1, destRect_.height()));
    composedLost_ = false;
    return composed_ ? 0 : -4;
}

int DDOffscreenRender_m::destroy()
{
    try {
        // The image belongs to the connection, so it is released first.
        composed_.reset();
        display_.reset();
        return 0;
    } catch (...) {
        trace("Exception: destroyDDObjects unknown exception!\n");
        return -1;
    }
}

// Renews only the connection, the image and the placement. Aimers, pens and scalers survive, so
// aimers stay where they were set.
int DDOffscreenRender_m::rebuild()
{
    destroy();
    return init(user_, window_, 128, 128, callback_) < 0 ? -1 : 0;
}

void DDOffscreenRender_m::updateDestRect()
{
    x11::WindowState state;
    if (!display_ || display_->queryWindow(window_, state) != x11::QueryResult::ok) return;
    const Rect dest = inMonitorCoordinates(state.screenRect, placement_);
    if (dest == destRect_) return;
    destRect_ = dest;
    if (allNegative(dest) || dest.width() <= 0 || dest.height() <= 0) return;
    // A window that only moved keeps its image.
    if (composed_ && composed_->width() == dest.width() && composed_->height() == dest.height()) return;
    // The old image is released before the new one is requested. If the new one cannot be made,
    // composed_ stays null: prepareFrame reports -1 for this frame and rebuilds on the next.
    composed_.reset();
    composed_ = makeSharedImage(*display_, dest.width(), dest.height());
}

// Returns 1 when a frame can be composed now. Otherwise it returns 0 and `result` holds what the
// caller should return: 0 for a frame skipped because there is nothing to show it on, -1 for a
// failure.
int DDOffscreenRender_m::prepareFrame(int& result)
{
    result = 0;
    if (!composed_ || composedLost_ || !display_ || display_->broken()) {
        if (rebuild() < 0) {
            result = -1;
            return 0;
        }
    }
    x11::WindowState state;
    if (display_->queryWindow(window_, state) != x11::QueryResult::ok) return 0;
    const Rect& window = state.screenRect;
    if (window.width() <= 1 || window.height() <= 1 || !state.viewable || allNegative(window)) return 0;
    updateDestRect();
    if (leftDisplay(destRect_, placement_)) {
        // Setting up again picks the monitor that now shows the window. It happens once per window
        // position, or a window lying beyond every monitor would cause a rebuild on every frame.
        // This frame is skipped either way; the next one uses the new placement.
        if (offDisplay_.setUpFor(window)) result = rebuild() == 0 ? 0 : -1;
        return 0;
    }
    offDisplay_.back();
    if (destRect_.left <= 0 && destRect_.top <= 0 && destRect_.right <= 0 && destRect_.bottom <= 0) return 0;
    if (!composed_) {
        result = -1;
        return 0;
    }
    // Turns the aimers by a fixed step per prepared frame, coming round after 36 of them. clear()
    // advances it too.
    angle_ = (angle_ + 10) % 360;
    // Kept apart from the image because findAimer needs the size of the last prepared frame, even
    // when the image has since been released.
    composedWidth_ = composed_->width();
    composedHeight_ = composed_->height();
    return 1;
}

int DDOffscreenRender_m::draw(QN_DDR_MUTI_ITEM* items, int count)
{
    const std::vector<int> list = selectItems(items, count);
    if (list.empty()) return 3;
    int result = 0;
    if (!prepareFrame(result)) return result;

    uint8_t* bits = composed_->bits();
    const int stride = composed_->stride();
    for (size_t slot = 0; slot < list.size(); ++slot) {
        QN_DDR_MUTI_ITEM& item = items[list[slot]];
        const Rect r = scaledRect(item, composedWidth_, composedHeight_);
        YuvPlanes planes;
        if (r.width() > 0 && r.height() > 0 && yuvPlanesOf(*item.pImage, planes)) {
            // One scaler per slot, made on first use and kept for later frames.
            if (!scalers_[slot]) scalers_[slot] = std::make_unique<SwsScaler>();
            const uint8_t* const source[3] = {planes.y, planes.u, planes.v};
            const int strides[3] = {planes.strideY, planes.strideU, planes.strideV};
            // Scales directly into the item's place in the composed image: with a stride of 5120,
            // a rectangle at (320, 180) starts at byte 180 * 5120 + 320 * 4 = 922880. A failure is
            // only traced, so one bad picture does not cost the others their frame.
            if (!scalers_[slot]->scaleYuv420(source, strides, planes.width, planes.height,
                                             bits + size_t(r.top) * stride + size_t(r.left) * 4, stride, r.width(),
                                             r.height()))
                trace("qn_ddshow: a picture could not be scaled into its rectangle\n");
        }
        setSlotPen(int(slot), item);
        // Drawn after the picture, which would otherwise cover it, and inside the rectangle so
        // that it does not run into a neighbour.
        drawBorder(int(slot), bits, composedWidth_, composedHeight_, stride, r, true);
    }
    // Aimers come after all the pictures and borders so that they lie on top.
    if (aimerGlyphsReady()) {
        for (Aimer& aimer : aimers_) drawAimer(aimer, bits, composedWidth_, composedHeight_, stride, angle_);
    }
    if (callback_) {
        QN_DDR_CANVAS canvas{bits, composedWidth_, composedHeight_, stride};
        callback_(user_, &canvas, destRect_.width(), destRect_.height(), 0, 0);
    }
    if (!display_->putShmImage(window_, windowDepth_, *composed_, 0, 0)) {
        // Makes the next prepareFrame rebuild instead of using this image again.
        composedLost_ = true;
        return -1;
    }
    return 0;
}

int DDOffscreenRender_m::clear()
{
    int result = 0;
    if (!prepareFrame(result)) return result;
    // Every byte becomes 128, a mid grey. draw() does not wipe the image, so the grey stays
    // wherever no later picture, border or aimer is drawn.
    std::memset(composed_->bits(), 128, size_t(composed_->stride()) * composed_->height());
    if (!display_->putShmImage(window_, windowDepth_, *composed_, 0, 0)) composedLost_ = true;
    return 0;
}

int DDOffscreenRender_m::setAimer(int index, const QN_DDR_FRAME_POINT& point, int colour, bool active)
{
    Aimer& aimer = aimers_[index];
    aimer.active = active;
    // A frame of 20 pixels or less either way changes only the active flag. The exports rely on
    // this to switch aimers off with an all-zero point while keeping position and colour. The
    // index must already be in range.
    if (point.w > 20 && point.h > 20) {
        aimer.position = point;
        aimer.colour = colour;
    }
    return index;
}

// Converts from the caller's frame to the composed image: x = 160 in a 640-wide frame is looked up
// at 320 in a 1280-wide image. Before the first prepared frame there is no size to convert to, and
// the answer is -1.
int DDOffscreenRender_m::findAimer(const QN_DDR_FRAME_POINT& point)
{
    if (composedWidth_ <= 0 || composedHeight_ <= 0 || point.w <= 0 || point.h <= 0) return -1;
    const int x = int(point.x * float(composedWidth_) / float(point.w));
    const int y = int(point.y * float(composedHeight_) / float(point.h));
    return findAimerAt(aimers_, x, y);
}

// Does not reserve the aimer: it stays free until setAimer activates it, so both calls must happen
// under one hold of the family's lock.
int DDOffscreenRender_m::allocAimer()
{
    for (int i = 0; i < kAimerCount; ++i)
        if (!aimers_[i].active) return i;
    return -1;
}

// ---- GDIRender_m ----

int GDIRender_m::init(void* user, x11::WindowId window, int, int, QN_DDR_DRAW_CALLBACK callback)
{
    user_ = user;
    callback_ = callback;
    if (!target_.open(window)) return -1;
    x11::WindowState state;
    return target_.display()->queryWindow(window, state) == x11::QueryResult::ok ? 0 : -1;
}

int GDIRender_m::draw(QN_DDR_MUTI_ITEM* items, int count)
{
    x11::WindowState state;
    switch (target_.query(state)) {
    case WindowTarget::State::failed: return -1;
    case WindowTarget::State::skip: return 0;
    case WindowTarget::State::drawable: break;
    }
    const std::vector<int> list = selectItems(items, count);
    if (list.empty()) return 3;
    const int w = state.screenRect.width(), h = state.screenRect.height();
    if (!composed_.resize(w, h)) return -1;
    // Starts each frame from black, so areas that no picture covers show nothing of the frame
    // before.
    std::memset(composed_.bits(), 0, size_t(composed_.stride()) * h);
    for (size_t slot = 0; slot < list.size(); ++slot) {
        QN_DDR_MUTI_ITEM& item = items[list[slot]];
        YuvPlanes planes;
        // An item whose planes cannot be read gets no border either.
        if (!yuvPlanesOf(*item.pImage, planes)) continue;
        PictureBuffer& buffer = pictures_[slot];
        if (buffer.width != planes.width || buffer.height != planes.height) {
            // The new size is recorded only once the buffer has been allocated. If that throws,
            // the export returns -1 and a later frame of that size tries again.
            buffer.rgb.assign(size_t(planes.width) * 3 * planes.height, 0);
            buffer.width = planes.width;
            buffer.height = planes.height;
        }
        convertToBgr24(planes, buffer.rgb.data(), planes.width * 3, -planes.height);
        const Rect r = scaledRect(item, w, h);
        const PixelView view{buffer.rgb.data(), planes.width, planes.height, planes.width * 3, 3, true};
        stretchNearest(view, composed_.bits(), composed_.stride(), w, h, r.left, r.top, r.width(), r.height());
        setSlotPen(int(slot), item);
        // Centred on the rectangle's edge, unlike in the shared-memory renderer; a later slot may
        // paint over the outer half.
        drawBorder(int(slot), composed_, r, false);
    }
    if (callback_) {
        QN_DDR_CANVAS canvas{composed_.bits(), w, h, composed_.stride()};
        callback_(user_, &canvas, w, h, 0, 0);
    }
    return target_.put(state, 0, 0, w, h, composed_.bits(), composed_.stride()) ? 0 : -1;
}

} // namespace ostrels::ddshow
