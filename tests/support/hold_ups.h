// What held a test's threads up on a busy machine, as measured rather than
// guessed: how long a thread waited for a processor while it could have run
// (the kernel's count of its time on a run queue), and when the whole
// machine stood still (a probe thread of the test's own woke far later than
// it asked without having waited for a processor that long: a virtual
// machine its host held, a stopped process). A timing test that missed may
// try again when such a hold-up explains the miss, and says which it was.
#pragma once

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

// The calling thread's time on a run queue since it started, in
// milliseconds; -1 when the kernel does not count it.
inline double RunQueueWaitMs()
{
    std::ifstream in("/proc/thread-self/schedstat");
    unsigned long long runningNs = 0, waitingNs = 0;
    if (!(in >> runningNs >> waitingNs)) return -1;
    return static_cast<double>(waitingNs) / 1e6;
}

// A thread that sleeps a millisecond at a time while it lives and notes
// each time it woke more than `noticedMs` later than it asked, beyond what
// it waited for a processor: the machine stood still then.
class StallProbe {
public:
    using Moment = std::chrono::steady_clock::time_point;
    struct Stall {
        Moment from, to;
        double stoodMs = 0;
    };

    explicit StallProbe(double noticedMs = 20) : noticedMs_(noticedMs), thread_([this] { Run(); }) {}
    ~StallProbe()
    {
        running_ = false;
        thread_.join();
    }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // How long the machine stood still between `from` and `to`, in all.
    double StoodMs(Moment from, Moment to) const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        double stood = 0;
        for (const Stall& stall : stalls_)
            if (stall.to > from && stall.from < to) stood += stall.stoodMs;
        return stood;
    }

private:
    void Run()
    {
        constexpr auto kStep = std::chrono::milliseconds(1);
        while (running_) {
            const Moment before = std::chrono::steady_clock::now();
            const double waitedBefore = RunQueueWaitMs();
            std::this_thread::sleep_for(kStep);
            const Moment after = std::chrono::steady_clock::now();
            const double waited = RunQueueWaitMs() - waitedBefore;
            const double late = std::chrono::duration<double, std::milli>(after - before - kStep).count() - waited;
            if (late > noticedMs_) {
                std::lock_guard<std::mutex> hold(mutex_);
                stalls_.push_back({before, after, late});
            }
        }
    }

    const double noticedMs_;
    std::atomic<bool> running_{true};
    mutable std::mutex mutex_;
    std::vector<Stall> stalls_;
    std::thread thread_; // last: started once the rest is ready
};

} // namespace testing_support
