// The render threads: sized by the processors a thread may use, every task
// run once however many callers share the pool, and workers joined when the
// pool stops (ThreadSanitizer runs these tests).
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "render_pool.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

namespace {

using qn_dewarp::RenderPool;

// The threads this process runs.
int process_threads()
{
    int threads = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
    return threads;
}

// The tasks one run gave each index, and the threads they ran on.
struct Tally {
    std::vector<std::atomic<int>> runs;
    std::mutex lock;
    std::set<std::thread::id> threads;
    explicit Tally(int count) : runs(count) {}
    void task(int i)
    {
        ++runs[i];
        std::lock_guard guard(lock);
        threads.insert(std::this_thread::get_id());
    }
    bool each_once() const
    {
        for (const std::atomic<int>& r : runs)
            if (r != 1) return false;
        return true;
    }
};

TEST(RenderPool, RunsEachTaskOnceOnAtMostTheThreadsAskedFor)
{
    RenderPool pool(4);
    for (int threads : {1, 2, 4, 8}) {
        for (int count : {0, 1, 3, 64}) {
            Tally tally(count);
            pool.run(count, threads, [&](int i) { tally.task(i); });
            EXPECT_TRUE(tally.each_once()) << threads << " threads, " << count << " tasks";
            EXPECT_LE(tally.threads.size(), size_t(std::min(threads, 4)));
        }
    }
    // One thread asked for: the caller's alone.
    Tally alone(16);
    pool.run(16, 1, [&](int i) { alone.task(i); });
    EXPECT_EQ(alone.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// The workers render: two tasks that each wait for the other to start can
// only both finish in time when a worker runs one beside the caller.
TEST(RenderPool, AWorkerRunsTasksBesideTheCaller)
{
    RenderPool pool(2);
    std::atomic<int> started{0};
    std::atomic<bool> alone{false};
    Tally tally(2);
    pool.run(2, 2, [&](int i) {
        ++started;
        if (!testing_support::WaitUntil([&] { return started.load() == 2; })) alone = true;
        tally.task(i);
    });
    EXPECT_FALSE(alone) << "one task waited in vain for the other to start beside it";
    EXPECT_TRUE(tally.each_once());
    EXPECT_EQ(tally.threads.size(), 2u);
}

// Engines on several threads share one pool: whoever finds the workers taken
// renders on its own thread, and every run still finishes all its tasks.
TEST(RenderPool, CallersOnSeveralThreadsAtOnce)
{
    RenderPool pool(3);
    std::atomic<bool> wrong{false};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&] {
            for (int frame = 0; frame < 200; ++frame) {
                Tally tally(17);
                pool.run(17, 3, [&](int i) { tally.task(i); });
                if (!tally.each_once()) wrong = true;
            }
        });
    for (std::thread& caller : callers) caller.join();
    EXPECT_FALSE(wrong);
}

TEST(RenderPool, StoppingJoinsTheWorkersAndLeavesTheCaller)
{
    const int before = process_threads();
    RenderPool pool(4);
    EXPECT_EQ(pool.workers(), 0); // started on first use
    Tally first(32);
    pool.run(32, 4, [&](int i) { first.task(i); });
    EXPECT_EQ(pool.workers(), 3);
    EXPECT_EQ(process_threads(), before + 3);
    pool.stop();
    EXPECT_EQ(pool.workers(), 0);
    // A joined thread is reaped a moment after its join returns: on a loaded
    // machine it may still be listed.
    EXPECT_TRUE(testing_support::WaitUntil([&] { return process_threads() == before; }))
        << process_threads() << " threads, " << before << " before the pool";
    Tally after(32);
    pool.run(32, 4, [&](int i) { after.task(i); });
    EXPECT_TRUE(after.each_once());
    EXPECT_EQ(after.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// The count follows the calling thread's affinity mask, as a process pinned
// to some cores (taskset, a container's quota of cores) has it.
TEST(RenderPool, ThreadCountFollowsTheAffinityMaskAndTheVariable)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int usable = std::min(CPU_COUNT(&all), qn_dewarp::kMaxRenderThreads);
    EXPECT_EQ(qn_dewarp::usable_processor_count(), usable);
    {
        testing_support::ScopedEnv unset(qn_dewarp::kRenderThreadsVariable, nullptr);
        EXPECT_EQ(qn_dewarp::render_thread_count(), usable);
    }
    for (const char* unreadable : {"", "0", "-2", "3x", "many"}) {
        testing_support::ScopedEnv variable(qn_dewarp::kRenderThreadsVariable, unreadable);
        EXPECT_EQ(qn_dewarp::render_thread_count(), usable) << '"' << unreadable << '"';
    }
    {
        testing_support::ScopedEnv one(qn_dewarp::kRenderThreadsVariable, "1");
        EXPECT_EQ(qn_dewarp::render_thread_count(), 1);
    }
    // A thread pinned to its first core counts one, whatever the variable asks.
    int pinned_count = 0, pinned_threads = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        if (sched_setaffinity(0, sizeof one, &one) != 0) return;
        pinned_count = qn_dewarp::usable_processor_count();
        testing_support::ScopedEnv more(qn_dewarp::kRenderThreadsVariable, "6");
        pinned_threads = qn_dewarp::render_thread_count();
    });
    pinned.join();
    EXPECT_EQ(pinned_count, 1);
    EXPECT_EQ(pinned_threads, 1);
}

} // namespace
