/*
 * Follows the top-level windows of an X display on a background thread and answers questions about
 * the changes it has stored. The constructor starts the thread and waits for it to be watching or
 * to have reported an error. The thread then polls and appends to a list, which since() filters
 * and waitFor() searches repeatedly. One mutex guards the list and the error text.
 */
#include "support/shown_windows.h"

#include <memory>

#include "platform/clock.h"
#include "support/wait_until.h"

namespace testing_support {
namespace {

// How often the thread asks for the changes: each question is one round trip.
constexpr int kLookGapMs = 5;

} // namespace

ShownWindows::ShownWindows(const std::string& display) : thread_(&ShownWindows::run, this, display)
{
    // Changes made once the constructor returned are all seen.
    WaitUntil([&] { return ready_.load() || !error().empty(); });
}

ShownWindows::~ShownWindows()
{
    // Cleared before the join, which would otherwise wait on a loop that goes on.
    running_ = false;
    thread_.join();
}

std::string ShownWindows::error() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return error_;
}

void ShownWindows::run(std::string name)
{
    std::string why;
    const auto display = XConnection::open(name.c_str(), &why);
    const auto topLevels = display ? std::make_unique<TopLevels>(*display) : nullptr;
    if (!topLevels || !topLevels->watch()) {
        std::lock_guard<std::mutex> hold(mutex_);
        error_ = "no top levels to follow on X display " + name + (why.empty() ? "" : ": " + why);
        return;
    }
    ready_ = true;
    std::vector<TopLevelChange> changes;
    while (running_.load()) {
        if (!topLevels->changes(changes)) {
            std::lock_guard<std::mutex> hold(mutex_);
            error_ = "the connection to X display " + name + " was lost";
            return;
        }
        // One stamp serves the whole batch, taken after the changes were fetched.
        const int64_t now = platform::MonotonicMs();
        {
            std::lock_guard<std::mutex> hold(mutex_);
            for (const auto& change : changes) changes_.push_back({change, now});
        }
        platform::SleepMs(kLookGapMs);
    }
}

std::vector<SeenChange> ShownWindows::since(int64_t sinceMs,
                                            const std::function<bool(const TopLevelChange&)>& wanted) const
{
    std::vector<SeenChange> found;
    std::lock_guard<std::mutex> hold(mutex_);
    // `wanted` runs with the mutex held, so it must not call back into since() or error().
    for (const SeenChange& seen : changes_)
        if (seen.atMs >= sinceMs && wanted(seen.change)) found.push_back(seen);
    return found;
}

bool ShownWindows::waitFor(int64_t sinceMs, const std::function<bool(const TopLevelChange&)>& wanted, int boundMs,
                           SeenChange& found) const
{
    return WaitUntil(
        [&] {
            // `found` is written only on a match and keeps its value when the time runs out.
            const std::vector<SeenChange> seen = since(sinceMs, wanted);
            if (seen.empty()) return false;
            found = seen.front();
            return true;
        },
        boundMs, 10);
}

} // namespace testing_support
