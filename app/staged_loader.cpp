/*
 * Runs the start-up steps in order on a loading thread, while the GUI thread does the actual work
 * and answers with stepDone(). The two meet in runStep(), which waits on `done_` under `mutex_`
 * until the step ends or the thread is told to stop. That wait also serves as the clock for the
 * progress animation. Hooks are called without the lock held.
 */
#include "app/staged_loader.h"

#include <chrono>
#include <utility>

StagedLoader::StagedLoader(Hooks hooks) : hooks_(std::move(hooks)) { QNThreadInit(&thread_); }

StagedLoader::~StagedLoader() { stop(1000); }

bool StagedLoader::start() { return QNThreadStart(&thread_, &StagedLoader::ThreadMain, this) != 0; }

void StagedLoader::stop(int ms)
{
    {
        // Under the lock, so that a wait that has just checked the run flag
        // cannot miss the wake-up.
        std::lock_guard lock(mutex_);
        thread_.run = 0;
    }
    done_.notify_all();
    QNThreadStop(&thread_, ms);
}

void StagedLoader::stepDone()
{
    {
        std::lock_guard lock(mutex_);
        // Cleared under the lock for the same reason as the run flag in stop(): otherwise the
        // wake-up could fall between the waiter's check and its wait.
        busy_ = false;
    }
    done_.notify_all();
}

int StagedLoader::ProgressAfter(int step)
{
    switch (step) {
        case 0: return 5;
        case 1: return 10;
        case 2: return 15;
        case 3: return 20;
        case kAnimatedStep: return kAnimationLimit;
        case 5: return 85;
        // Steps 6 to 10 have no value of their own, so run() leaves the progress as it is.
        default: return -1;
    }
}

void StagedLoader::ThreadMain(void* self) { static_cast<StagedLoader*>(self)->run(); }

void StagedLoader::run()
{
    for (int step = 0; step < kStepCount; ++step) {
        // Not shown: the loading screen goes once this step is over.
        if (step == kLastShownStep) progress_ = 90;
        if (!runStep(step)) return;
        const int shown = ProgressAfter(step);
        if (shown >= 0) {
            progress_ = shown;
            hooks_.showProgress(shown);
        }
        // The screen may go here, but the loop carries on with steps 7 to 10.
        if (step == kLastShownStep) hooks_.loadOver();
    }
}

bool StagedLoader::runStep(int step)
{
    // Set before the request, since the GUI thread may finish the step before requestStep returns.
    // Set afterwards, it would overwrite the clearing and the wait would not end by itself.
    busy_ = true;
    hooks_.requestStep(step);
    const auto period = std::chrono::milliseconds(kPollMs);
    auto nextFrame = std::chrono::steady_clock::now() + period;
    std::unique_lock lock(mutex_);
    while (busy_ && thread_.run) {
        done_.wait_until(lock, nextFrame);
        // Woken before the frame was due, by a notification or for no reason: the loop condition
        // decides whether to go on waiting.
        if (std::chrono::steady_clock::now() < nextFrame) continue;
        nextFrame += period;
        if (step == kAnimatedStep && busy_ && thread_.run) {
            // Released during the hooks, because stepDone() and stop() need this lock and would be
            // held up on the GUI thread.
            lock.unlock();
            animate();
            lock.lock();
        }
    }
    return thread_.run != 0;
}

void StagedLoader::animate()
{
    const int value = progress_;
    if (value >= kAnimationLimit) return;
    // Step 3 leaves 20, so the bar runs 22, 24 and on to 80 in 30 frames, with ticks at 30, 40,
    // 50, 60, 70 and 80.
    const int next = value + kAnimationStride;
    progress_ = next;
    hooks_.showProgress(next);
    if (next % 10 == 0) hooks_.tick();
}
