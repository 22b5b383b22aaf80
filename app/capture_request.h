// A snapshot asked of the picture handlers that decode cloud and TF-card
// pictures on the players' threads: the GUI thread asks and waits, the
// handler writes its next picture and says so.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/event.h"
#include "vm_screen.h"

class CaptureRequest {
public:
    static constexpr int kWaits = 30;
    static constexpr int64_t kWaitMs = 100;

    // Asks for a snapshot at `path` and waits up to kWaits x kWaitMs on
    // `clock` for a handler to write it; true when one did. The request is
    // withdrawn in any case.
    bool ask(const std::string& path, const platform::Clock& clock);
    // The handler's side: writes `picture` when a snapshot is asked for; a
    // write that fails leaves the request for the next picture.
    void serve(const _vm_screen& picture);
    bool pending() const { return pending_.load(); }

private:
    std::mutex lock_; // the path and the end of a request
    std::atomic<bool> pending_{false};
    std::string path_;
    platform::Event served_{true, false};
};
