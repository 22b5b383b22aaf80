/*
 * One thread posts a path and sleeps on an event; a picture thread saves its next frame there and
 * clears the pending flag, by which the asker knows.
 */
#include "app/capture_request.h"

#include "imageprocess/qn_imageprocess.h"

namespace {

constexpr int kJpegQuality = 100;

} // namespace

bool CaptureRequest::ask(const std::string& path, const platform::Clock& clock)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        path_ = path;
        served_.Reset();
        pending_ = true;
    }
    for (int wait = 0; wait < kWaits && pending_.load(); ++wait) {
        if (clock.WaitFor(served_, kWaitMs)) break;
    }
    // Taking the lock waits out a save already under way, so a picture finished just after the
    // last wait still counts.
    std::lock_guard<std::mutex> hold(lock_);
    // A handler that wrote the picture cleared the request first.
    const bool written = !pending_.load();
    pending_ = false;
    return written;
}

void CaptureRequest::serve(const _vm_screen& picture)
{
    if (!pending_.load()) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (!pending_.load()) return;
    const int parameters[1] = {kJpegQuality};
    if (qnSaveImage(path_.c_str(), &picture, parameters) != QN_IMG_OK) return;
    pending_ = false;
    served_.Set();
}
