#include "dd_offscreen_render.h"

#include <new>
#include <string>

#include "colour_convert.h"
#include "shared_image.h"
#include "trace.h"

namespace ostrels::ddshow {
namespace {

// A set-up that failed is tried again at most this often, not on every frame.
constexpr auto kRebuildBackOff = std::chrono::seconds(1);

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
    surfaceLost_ = false;
    return makeSurfaces(w, h) ? 0 : -1;
}

bool DDOffscreenRender::makeSurfaces(int width, int height)
{
    // Each is a round trip to the server: made here, at set-up and on a
    // resize, rather than between two frames.
    for (auto& surface : surfaces_) surface.reset();
    next_ = 0;
    bool made = true;
    for (auto& surface : surfaces_) made = (surface = makeSurface(width, height)) && made;
    return made;
}

void DDOffscreenRender::destroyDisplayObjects()
{
    ready_ = false;
    windowStateKnown_ = false;
    // They detach from the server, so before the connection goes.
    for (auto& surface : surfaces_) surface.reset();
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
    if (allNegative(dest) || !display_ || surfacesFit(dest)) return;
    makeSurfaces(dest.width(), dest.height()); // one not made is retried by draw
}

bool DDOffscreenRender::surfacesFit(const Rect& dest) const
{
    for (const auto& surface : surfaces_)
        if (surface && (surface->width() != dest.width() || surface->height() != dest.height())) return false;
    return true;
}

x11::ShmImage* DDOffscreenRender::nextSurface(int& result)
{
    std::unique_ptr<x11::ShmImage>& surface = surfaces_[next_];
    if (!surface) {
        surface = makeSurface(destRect_.width(), destRect_.height());
        if (!surface) {
            trace("qn_ddshow: no shared image for the destination, frame dropped\n");
            result = -1;
            return nullptr;
        }
    }
    // The server still reads the frame this image took two draws ago, and so
    // the one after it. Waiting would hold the caller, the window's own
    // thread, for as long as the server is busy elsewhere: a newer frame
    // comes soon enough.
    if (display_->shmImagePending(*surface)) {
        if (droppedInARow_++ == 0) trace("qn_ddshow: the server still reads the frames before; frames dropped\n");
        ++dropped_;
        result = QN_DDR_DROPPED;
        return nullptr;
    }
    if (droppedInARow_ > 0) {
        trace(("qn_ddshow: the server takes frames again, " + std::to_string(droppedInARow_) + " dropped\n").c_str());
        droppedInARow_ = 0;
    }
    if (!display_->waitShmImage(*surface, 0)) {
        trace("qn_ddshow: the server refused the frame before; set up afresh at the next draw\n");
        surfaceLost_ = true; // window or segment gone
        result = -1;
        return nullptr;
    }
    return surface.get();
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

    int result = 0;
    x11::ShmImage* const surface = nextSurface(result);
    if (!surface) return result;
    const uint8_t* const source[3] = {planes.y, planes.u, planes.v};
    const int strides[3] = {planes.strideY, planes.strideU, planes.strideV};
    if (!scaler_.convertYuv420(source, strides, width_, height_, surface->bits(), surface->stride(), surface->width(),
                               surface->height())) {
        trace("Exception: m_colorConvert unknown exception!\n");
        return -1;
    }
    if (callback_) {
        QN_DDR_CANVAS canvas{surface->bits(), surface->width(), surface->height(), surface->stride()};
        callback_(user_, &canvas, canvas.width, canvas.height, width_, height_);
    }
    if (!display_->sendShmImage(window_, windowDepth_, *surface, 0, 0)) {
        trace("qn_ddshow: the frame could not be sent; set up afresh at the next draw\n");
        surfaceLost_ = true;
        return -1;
    }
    next_ = (next_ + 1) % surfaces_.size();
    return 0;
}

} // namespace ostrels::ddshow
