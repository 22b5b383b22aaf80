// The shared-memory renderer: converts each picture from its own planes
// straight into a shared-memory image of the window's size (libswscale, as
// display hardware would: unscaled when the sizes match, else scaled in the
// same pass), hands that image to the draw callback and sends it to the
// window without waiting for the server. Two images take the frames in
// turn, so that the server reads one while the next frame is written into
// the other; a frame that finds the server still reading both is dropped,
// never waited for. The window's geometry is read again only when the
// server reports that it or an ancestor changed. It rebuilds itself on a new
// picture size, a lost connection or image, and when its window leaves its
// monitor.
#ifndef OSTRELS_DDSHOW_DD_OFFSCREEN_RENDER_H
#define OSTRELS_DDSHOW_DD_OFFSCREEN_RENDER_H

#include <array>
#include <chrono>
#include <functional>
#include <memory>

#include "display_devices.h"
#include "sws_scaler.h"
#include "video_render.h"

namespace ostrels::ddshow {

class DDOffscreenRender : public VideoRender {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `clock` times the back-off between failed rebuilds (tests pass their own).
    explicit DDOffscreenRender(DeviceList& devices, Clock clock = std::chrono::steady_clock::now)
        : devices_(devices), clock_(std::move(clock))
    {
    }
    ~DDOffscreenRender() override;

    int init(void* user, x11::WindowId window, int width, int height, QN_DDR_DRAW_CALLBACK callback) override;
    int destroy() override;
    int draw(const _vm_screen* picture) override;
    void updateDestRect() override;

    // For tests: how often draw rebuilt the renderer (and tried to), where
    // it placed it, how often it asked the server for the window's state,
    // and how many frames it dropped because the server was still reading
    // the frames before.
    int rebuildCount() const { return rebuilds_; }
    int rebuildAttempts() const { return rebuildAttempts_; }
    const Placement& placement() const { return placement_; }
    int windowQueries() const { return windowQueries_; }
    int droppedFrames() const { return dropped_; }

private:
    int initDisplay();
    int initSurfaces();
    void destroyDisplayObjects();
    void updateDestRect(const x11::WindowState& state);
    std::unique_ptr<x11::ShmImage> makeSurface(int width, int height);
    // Both images at that size; false when one could not be made.
    bool makeSurfaces(int width, int height);
    // The image the next frame goes into, made when missing; null when the
    // frame cannot be drawn, with draw's result in `result`.
    x11::ShmImage* nextSurface(int& result);
    bool surfacesFit(const Rect& dest) const;
    x11::QueryResult queryWindow();
    int rebuild();
    bool needsRebuild(int width, int height) const;

    DeviceList& devices_;
    Clock clock_;
    void* user_ = reinterpret_cast<void*>(intptr_t(-1));
    int width_ = 352, height_ = 288;
    x11::WindowId window_ = 0;
    QN_DDR_DRAW_CALLBACK callback_ = nullptr;

    std::unique_ptr<x11::Display> display_;
    int windowDepth_ = 24;
    x11::WindowState windowState_;
    bool windowStateKnown_ = false;
    bool ready_ = false;                     // set up, and not destroyed since
    // Of the destination size, taking the frames in turn.
    std::array<std::unique_ptr<x11::ShmImage>, 2> surfaces_;
    size_t next_ = 0; // the one the next frame goes into
    bool surfaceLost_ = false;
    SwsScaler scaler_;
    Rect destRect_;
    Placement placement_;
    OffDisplay offDisplay_;

    int rebuilds_ = 0;
    int rebuildAttempts_ = 0;
    int windowQueries_ = 0;
    int dropped_ = 0;
    int droppedInARow_ = 0;
    std::chrono::steady_clock::time_point lastFailedRebuild_{};
    bool rebuildFailed_ = false;
};

} // namespace ostrels::ddshow

#endif
