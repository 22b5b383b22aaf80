#include "dd_offscreen_render.h"

#include <new>

#include "colour_convert.h"
#include "shared_image.h"
#include "trace.h"

namespace ostrels::ddshow {
namespace {

// A set-up that failed is tried again at most this often, not on every frame.
constexpr auto kRebuildBackOff = std::chrono::seconds(1);
// How long a draw waits for the server to have read the frame before: a
// server that has not answered by then is taken as lost.
constexpr int kServerAnswerMs = 2000;

} // namespace

DDOffscreenRender::~DDOffscreenRender() { destroy(); }

int DDOffscreenRender::init(void* user, x11::WindowId window, int width, int height, QN_DDR_DRAW_CALLBACK callback)
{
    user_ = user;
    window_ = window;
    width_ = width;
    height_ = height;
    callback_ = callback;
    placement_ = {};
    destRect_ = {};
    try {
        return initDisplay();
    } catch (...) {
        trace("Exception: initDirectDraw unknown exception!\n");
        return -1;
    }
}

int DDOffscreenRender::destroy()
{
    try {
        destroyDisplayObjects();
        return 0;
    } catch (...) {
        trace("Exception: destroyDDObjects unknown exception!\n");
        return -1;
    }
}

x11::QueryResult DDOffscreenRender::queryWindow()
{
    ++windowQueries_;
    const x11::QueryResult result = display_->queryWindow(window_, windowState_);
    windowStateKnown_ = result == x11::QueryResult::ok;
    return result;
}

int DDOffscreenRender::initDisplay()
{
    if (width_ <= 0 || height_ <= 0) return -1;
    display_ = x11::Display::open();
    if (!display_) return -1;
    devices_.fillOnce(*display_);
    if (!display_->hasShm()) return -5;
    // Watched before it is looked at, so that no change in between is missed.
    if (!display_->watchStructure(window_)) return -2;
    display_->structureChanged();
    if (queryWindow() != x11::QueryResult::ok) return -2;
    if (!windowState_.takes32Bit) return -5;
    windowDepth_ = windowState_.depth;
    placement_ = devices_.place(*display_, windowState_.screenRect);
    destRect_ = inMonitorCoordinates(windowState_.screenRect, placement_);
    if (initSurfaces() < 0) return -4;
    ready_ = true;
    return 0;
}

std::unique_ptr<x11::ShmImage> DDOffscreenRender::makeSurface(int width, int height)
{
    // Room for what the conversion writes past the area, so that it writes
    // straight into the image.
    return makeSharedImage(*display_, width, height, SwsScaler::directStride(width), SwsScaler::kSpareRows);
}

int DDOffscreenRender::initSurfaces()
{
    const int w = destRect_.width() > 0 ? destRect_.width() : width_;
    const int h = destRect_.height() > 0 ? destRect_.height() : height_;
    surface_ = makeSurface(w, h);
    surfaceLost_ = false;
    return surface_ ? 0 : -1;
}

void DDOffscreenRender::destroyDisplayObjects()
{
    ready_ = false;
    windowStateKnown_ = false;
    surface_.reset(); // detaches from the server, so before the connection goes
    display_.reset();
}

void DDOffscreenRender::updateDestRect()
{
    if (display_ && queryWindow() == x11::QueryResult::ok) updateDestRect(windowState_);
}

void DDOffscreenRender::updateDestRect(const x11::WindowState& state)
{
    const Rect dest = inMonitorCoordinates(state.screenRect, placement_);
    if (dest == destRect_) return;
    destRect_ = dest;
    if (allNegative(dest) || !display_) return;
    if (surface_ && surface_->width() == dest.width() && surface_->height() == dest.height()) return;
    surface_.reset();
    surface_ = makeSurface(dest.width(), dest.height()); // retried by draw when it fails
}

bool DDOffscreenRender::needsRebuild(int width, int height) const
{
    return width != width_ || height != height_ || !ready_ || !display_ || display_->broken() || surfaceLost_;
}

int DDOffscreenRender::rebuild()
{
    if (rebuildFailed_ && clock_() - lastFailedRebuild_ < kRebuildBackOff) return -1;
    ++rebuildAttempts_;
    destroy();
    if (init(user_, window_, width_, height_, callback_) < 0) {
        rebuildFailed_ = true;
        lastFailedRebuild_ = clock_();
        return -1;
    }
    rebuildFailed_ = false;
    ++rebuilds_;
    return 0;
}

int DDOffscreenRender::draw(const _vm_screen* picture)
{
    YuvPlanes planes;
    if (!picture || !yuvPlanesOf(*picture, planes)) return 0;
    if (needsRebuild(planes.width, planes.height)) {
        width_ = planes.width;
        height_ = planes.height;
        if (rebuild() < 0) return -1;
    }

    // The window is asked again only when the server reported a change.
    if (display_->structureChanged() || !windowStateKnown_) {
        switch (queryWindow()) {
            case x11::QueryResult::connectionLost: return -1; // the next draw rebuilds
            case x11::QueryResult::noWindow: return 0;
            case x11::QueryResult::ok: break;
        }
    }
    const Rect& window = windowState_.screenRect;
    if (window.width() <= 1 || window.height() <= 1 || !windowState_.viewable || allNegative(window)) return 0;

    updateDestRect(windowState_);
    if (leftDisplay(destRect_, placement_)) {
        if (!offDisplay_.setUpFor(window)) return 0;
        return rebuild() == 0 ? 0 : -1;
    }
    offDisplay_.back();
    if (destRect_.left <= 0 && destRect_.top <= 0 && destRect_.right <= 0 && destRect_.bottom <= 0) return 0;

    if (!surface_) {
        surface_ = makeSurface(destRect_.width(), destRect_.height());
        if (!surface_) {
            trace("qn_ddshow: no shared image for the destination, frame dropped\n");
            return -1;
        }
    }
    // The server may still be reading the frame before out of the image.
    if (!display_->waitShmImage(*surface_, kServerAnswerMs)) {
        trace("qn_ddshow: the server did not finish the frame before; set up afresh at the next draw\n");
        surfaceLost_ = true; // window or segment gone: set up afresh on the next draw
        return -1;
    }
    const uint8_t* const source[3] = {planes.y, planes.u, planes.v};
    const int strides[3] = {planes.strideY, planes.strideU, planes.strideV};
    if (!scaler_.convertYuv420(source, strides, width_, height_, surface_->bits(), surface_->stride(),
                               surface_->width(), surface_->height())) {
        trace("Exception: m_colorConvert unknown exception!\n");
        return -1;
    }
    if (callback_) {
        QN_DDR_CANVAS canvas{surface_->bits(), surface_->width(), surface_->height(), surface_->stride()};
        callback_(user_, &canvas, canvas.width, canvas.height, width_, height_);
    }
    if (!display_->sendShmImage(window_, windowDepth_, *surface_, 0, 0)) {
        trace("qn_ddshow: the frame could not be sent; set up afresh at the next draw\n");
        surfaceLost_ = true;
        return -1;
    }
    return 0;
}

} // namespace ostrels::ddshow
