// The start-up sequence behind the loading screen, apart from any window: a
// loading thread asks the GUI thread for eleven steps, one at a time, and
// moves the progress value on as each one ends.
//
// The hand-shake: before asking for a step the loading thread sets `busy`;
// the GUI thread runs the step and calls stepDone(), which clears it. The
// next step is asked for only then, so steps never overlap. While step 4
// (the long one: the main window's creation) runs, the bar keeps moving: every
// 10 ms it grows by 2 up to 80, with a tick at each multiple of 10 so that the
// GUI thread gets to its pending events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "Depend/qn_thread.h"

class StagedLoader {
public:
    static constexpr int kStepCount = 11;
    // The step that runs long and is animated, and where its animation stops.
    static constexpr int kAnimatedStep = 4;
    static constexpr int kAnimationLimit = 80;
    static constexpr int kAnimationStride = 2;
    static constexpr int kPollMs = 10;
    // After this step the loading screen may go.
    static constexpr int kLastShownStep = 6;

    // Called on the loading thread; each hands its work on to the GUI thread.
    struct Hooks {
        std::function<void(int step)> requestStep;
        std::function<void(int percent)> showProgress;
        std::function<void()> tick;
        std::function<void()> loadOver;
    };

    explicit StagedLoader(Hooks hooks);
    // Stops the loading thread.
    ~StagedLoader();
    StagedLoader(const StagedLoader&) = delete;
    StagedLoader& operator=(const StagedLoader&) = delete;

    // Starts the loading thread; false when it could not start or already runs.
    bool start();
    // Asks the loading thread to end, waits up to `ms` and joins it. A step
    // that never ends does not hold the thread.
    void stop(int ms);
    // GUI thread: the step asked for has ended.
    void stepDone();

    bool busy() const { return busy_.load(); }
    int progress() const { return progress_.load(); }
    // The loading thread has left (all steps done, or stopped).
    bool finished() const { return thread_.exited.load() != 0; }

    // The progress value shown after a step, -1 for none.
    static int ProgressAfter(int step);

private:
    static void ThreadMain(void* self);
    void run();
    // Asks for the step and waits for it; false when the loader was stopped.
    bool runStep(int step);
    void animate();

    Hooks hooks_;
    std::atomic<bool> busy_{false};
    std::atomic<int> progress_{0};
    std::mutex mutex_;
    std::condition_variable done_;
    QNThread thread_;
};
