// The shared-memory renderer: converts each picture from its own planes
// straight into a shared-memory image of the window's size (libswscale, as
// display hardware would: unscaled when the sizes match, else scaled in the
// same pass), hands that image to the draw callback and sends it to the
// window without waiting for the server, which it waits for only before it
// writes the image again. The window's geometry is read again only when the
// server reports that it or an ancestor changed. It rebuilds itself on a new
// picture size, a lost connection or image, and when its window leaves its
// monitor.
#ifndef OSTRELS_DDSHOW_DD_OFFSCREEN_RENDER_H
#define OSTRELS_DDSHOW_DD_OFFSCREEN_RENDER_H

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
    // it placed it, and how often it asked the server for the window's state.
    int rebuildCount() const { return rebuilds_; }
    int rebuildAttempts() const { return rebuildAttempts_; }
    const Placement& placement() const { return placement_; }
    int windowQueries() const { return windowQueries_; }

private:
    int initDisplay();
    int initSurfaces();
    void destroyDisplayObjects();
    void updateDestRect(const x11::WindowState& state);
    std::unique_ptr<x11::ShmImage> makeSurface(int width, int height);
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
    std::unique_ptr<x11::ShmImage> surface_; // destination size; what the server shows
    bool surfaceLost_ = false;
    SwsScaler scaler_;
    Rect destRect_;
    Placement placement_;
    OffDisplay offDisplay_;

    int rebuilds_ = 0;
    int rebuildAttempts_ = 0;
    int windowQueries_ = 0;
    std::chrono::steady_clock::time_point lastFailedRebuild_{};
    bool rebuildFailed_ = false;
};

} // namespace ostrels::ddshow

#endif
