// The windows directly below the root as a test sees them come and go: a
// thread of its own follows them through a connection of its own
// (TopLevels) and stamps each change with the monotonic
// moment it saw it, so that a box up for a moment is caught by its map
// event, with when it came.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/top_levels.h"

namespace testing_support {

struct SeenChange {
    TopLevelChange change;
    int64_t atMs = 0;
};

class ShownWindows {
public:
    // Follows the top levels of the X display named `display`.
    explicit ShownWindows(const std::string& display);
    ~ShownWindows();
    ShownWindows(const ShownWindows&) = delete;
    ShownWindows& operator=(const ShownWindows&) = delete;

    // Why the following stopped (no display, the connection lost); empty
    // while it goes on.
    std::string error() const;
    // The changes seen at `sinceMs` or later that meet `wanted`, in the
    // server's order.
    std::vector<SeenChange> since(int64_t sinceMs, const std::function<bool(const TopLevelChange&)>& wanted) const;
    // Waits up to `boundMs` for a change seen at `sinceMs` or later that
    // meets `wanted`: the first such, in `found`.
    bool waitFor(int64_t sinceMs, const std::function<bool(const TopLevelChange&)>& wanted, int boundMs,
                 SeenChange& found) const;

private:
    void run(std::string display);

    mutable std::mutex mutex_;
    std::vector<SeenChange> changes_;
    std::string error_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// A change that shows (or hides) a window of that size.
inline std::function<bool(const TopLevelChange&)> ShownOfSize(int width, int height, bool shown = true)
{
    return [=](const TopLevelChange& c) {
        return c.shown == shown && c.area.width() == width && c.area.height() == height;
    };
}

} // namespace testing_support
