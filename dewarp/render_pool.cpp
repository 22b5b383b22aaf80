#include "render_pool.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <string>
#include <system_error>

#include "platform/paths.h"
#include "platform/system_info.h"

namespace qn_dewarp {

namespace {

// The pool the engines share. An engine still alive when the library is
// unloaded keeps the pool: its workers are stopped here, so that none is
// left waiting in code that is about to go.
struct SharedPool {
    std::mutex lock;
    std::weak_ptr<RenderPool> pool;
    ~SharedPool()
    {
        std::shared_ptr<RenderPool> left;
        {
            std::lock_guard guard(lock);
            left = pool.lock();
        }
        if (left) left->stop();
    }
};

SharedPool& shared_pool()
{
    static SharedPool shared;
    return shared;
}

} // namespace

int usable_processor_count()
{
    int count = platform::UsableProcessorCount();
    if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(count, 1, kMaxRenderThreads);
}

int render_thread_count()
{
    int threads = usable_processor_count();
    if (const std::optional<std::string> value = platform::GetEnv(kRenderThreadsVariable)) {
        int wanted = 0;
        const char* end = value->data() + value->size();
        const auto [rest, error] = std::from_chars(value->data(), end, wanted);
        // Anything but a positive number leaves the library's choice.
        if (error == std::errc() && rest == end && wanted >= 1) threads = std::min(threads, wanted);
    }
    return threads;
}

RenderPool::RenderPool(int threads) : threads_(std::clamp(threads, 1, kMaxRenderThreads)) {}

RenderPool::~RenderPool() { stop(); }

void RenderPool::stop()
{
    std::vector<std::thread> ending;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        ending.swap(workers_);
    }
    wake_.notify_all();
    for (std::thread& worker : ending) worker.join();
}

int RenderPool::workers() const
{
    std::lock_guard guard(lock_);
    return static_cast<int>(workers_.size());
}

void RenderPool::start_workers()
{
    try {
        workers_.reserve(threads_ - 1);
        for (int i = 1; i < threads_; ++i) workers_.emplace_back([this] { worker_loop(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones that started do the work.
    } catch (const std::bad_alloc&) {
    }
}

void RenderPool::take_tasks(const std::function<void(int)>& task, int count)
{
    for (int i = next_.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next_.fetch_add(1, std::memory_order_relaxed))
        task(i);
}

void RenderPool::run(int count, int threads, const std::function<void(int)>& task)
{
    auto alone = [&] {
        for (int i = 0; i < count; ++i) task(i);
    };
    const int helpers = std::min({threads, threads_, count}) - 1;
    if (helpers <= 0) return alone();
    std::unique_lock turn(turn_, std::try_to_lock);
    if (!turn.owns_lock()) return alone();
    {
        std::lock_guard guard(lock_);
        if (!stopping_ && workers_.empty()) start_workers();
        if (stopping_ || workers_.empty()) return alone();
        task_ = &task;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        wanted_ = helpers;
        joined_ = 0;
        open_ = true;
        ++generation_;
    }
    // Only the workers wanted are woken; one still busy with the last run
    // finds this one open when it comes back to wait.
    for (int i = 0; i < helpers; ++i) wake_.notify_one();
    take_tasks(task, count);
    // Every task has been taken: workers that wake from now on stay out, and
    // the ones that joined finish theirs.
    std::unique_lock guard(lock_);
    open_ = false;
    finished_.wait(guard, [this] { return active_ == 0; });
    task_ = nullptr;
}

void RenderPool::worker_loop()
{
    uint64_t seen = 0;
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] { return stopping_ || (open_ && generation_ != seen && joined_ < wanted_); });
        if (stopping_) return;
        seen = generation_;
        ++joined_;
        ++active_;
        const std::function<void(int)>* task = task_;
        const int count = count_;
        guard.unlock();
        take_tasks(*task, count);
        guard.lock();
        if (--active_ == 0) finished_.notify_all();
    }
}

std::shared_ptr<RenderPool> shared_render_pool()
{
    SharedPool& shared = shared_pool();
    std::lock_guard guard(shared.lock);
    std::shared_ptr<RenderPool> pool = shared.pool.lock();
    if (pool) return pool;
    try {
        pool = std::make_shared<RenderPool>(usable_processor_count());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    shared.pool = pool;
    return pool;
}

}  // namespace qn_dewarp
