// The worker threads engines render a frame's bands of rows on. One pool
// serves every engine of the process: it is made for the first engine and
// ends, its workers joined, with the last one. The calling thread works too,
// so a pool of n threads starts n - 1 workers, on first use.
#ifndef QN_DEWARP_RENDER_POOL_H
#define QN_DEWARP_RENDER_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qn_dewarp {

// Environment variable that may lower the number of render threads ("1":
// every frame on the caller's thread alone).
inline constexpr const char* kRenderThreadsVariable = "QN_DEWARP_THREADS";
// More threads than this gain little on a frame's few milliseconds of work.
inline constexpr int kMaxRenderThreads = 8;

// The processors the calling thread may run on (its affinity mask), at most
// kMaxRenderThreads.
int usable_processor_count();

// The threads an engine made now renders on: usable_processor_count(),
// lowered by the variable.
int render_thread_count();

class RenderPool {
public:
    explicit RenderPool(int threads);
    ~RenderPool();
    RenderPool(const RenderPool&) = delete;
    RenderPool& operator=(const RenderPool&) = delete;

    int threads() const { return threads_; }

    // Runs task(0) .. task(count - 1), each once, on the calling thread and
    // at most `threads` - 1 workers; returns when all have finished. While
    // another caller has the workers, the calling thread runs every task
    // itself rather than wait for them.
    void run(int count, int threads, const std::function<void(int)>& task);

    // Ends and joins the workers; runs after it take the calling thread only.
    void stop();

    // Workers started so far (for the tests).
    int workers() const;

private:
    void start_workers();
    void worker_loop();
    void take_tasks(const std::function<void(int)>& task, int count);

    const int threads_;
    std::mutex turn_; // held by the run that has the workers
    mutable std::mutex lock_;
    std::condition_variable wake_, finished_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
    // The run in progress: workers join it until `wanted_` have, while it is
    // open; `active_` of them are still taking tasks.
    uint64_t generation_ = 0;
    bool open_ = false;
    int wanted_ = 0, joined_ = 0, active_ = 0;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
};

// The pool this process's engines share, made with usable_processor_count()
// threads when no engine holds one; null when it cannot be made.
std::shared_ptr<RenderPool> shared_render_pool();

}  // namespace qn_dewarp

#endif
