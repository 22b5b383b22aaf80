/*
 * Runs builds and table preparations one at a time on a thread started by the first request.
 * Callers leave a request under lock_ and signal wake_; run() takes it and releases the lock for
 * the slow work, and buildOne() stores the result in built_ before calling ready_. Every order or
 * cancel raises generation_, and a build whose number no longer matches destroys its context
 * instead of handing it over.
 */
#include "pano_builder.h"

#include <chrono>

#include "Depend/qn_log.h"
#include "platform/clock.h"

namespace {

// How long the end of the builder waits for a build under way before it
// says so in the log (and then waits on: the engine cannot be interrupted).
constexpr auto kStopWait = std::chrono::seconds(5);

} // namespace

PanoBuilder::PanoBuilder(std::function<void()> ready) : ready_(std::move(ready)) {}

PanoBuilder::~PanoBuilder()
{
    std::unique_lock<std::mutex> hold(lock_);
    stopping_ = true;
    ++generation_;
    order_.reset();
    prepare_.reset();
    wake_.notify_all();
    if (!wake_.wait_for(hold, kStopWait, [this] { return !working_; }))
        QNLogPrint("%s(%d) a build of views still runs after %lld s; waiting for it\n", "PanoBuilder::~PanoBuilder",
                   __LINE__, static_cast<long long>(kStopWait.count()));
    // The thread needs lock_ to finish its round, so joining with it held would deadlock.
    hold.unlock();
    if (thread_.joinable()) thread_.join();
    if (built_ && built_->context) qnPanoDestroy(built_->context);
}

void PanoBuilder::startThread()
{
    // Called with lock_ held. The thread stays joinable until the destructor, so it is started
    // only once.
    if (!thread_.joinable()) thread_ = std::thread(&PanoBuilder::run, this);
}

void PanoBuilder::build(Order order)
{
    std::lock_guard<std::mutex> hold(lock_);
    ++generation_;
    if (built_ && built_->context) qnPanoDestroy(built_->context);
    built_.reset();
    order_ = std::move(order);
    orderedMs_ = platform::MonotonicMs();
    startThread();
    wake_.notify_all();
}

void PanoBuilder::prepare(const QN_PANO_CREATE_PARAM& param)
{
    std::lock_guard<std::mutex> hold(lock_);
    prepare_ = param;
    startThread();
    wake_.notify_all();
}

bool PanoBuilder::wantedLocked() const
{
    // A dropped build still running has an older generation and does not count, so busy() can be
    // false while idle() is false too.
    return order_.has_value() || (building_ && buildingGeneration_ == generation_) || built_.has_value();
}

bool PanoBuilder::cancel()
{
    std::lock_guard<std::mutex> hold(lock_);
    const bool had = wantedLocked();
    // Makes a build under way stale; it notices at its next check. A waiting preparation is left
    // alone.
    ++generation_;
    order_.reset();
    if (built_ && built_->context) qnPanoDestroy(built_->context);
    built_.reset();
    return had;
}

bool PanoBuilder::busy() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return wantedLocked();
}

bool PanoBuilder::idle() const
{
    std::lock_guard<std::mutex> hold(lock_);
    // built_ is not looked at: a finished build that nobody took still counts as idle, though
    // busy() reports it.
    return !order_ && !prepare_ && !working_;
}

std::optional<PanoBuilder::Built> PanoBuilder::take()
{
    std::lock_guard<std::mutex> hold(lock_);
    std::optional<Built> taken = std::move(built_);
    // A moved-from optional still holds a value, here with the same context pointer; without the
    // reset the context could be destroyed twice.
    built_.reset();
    return taken;
}

bool PanoBuilder::current(uint64_t generation) const
{
    // The mutex is not recursive, so this must be called without lock_ held.
    std::lock_guard<std::mutex> hold(lock_);
    return generation == generation_ && !stopping_;
}

void PanoBuilder::run()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || order_ || prepare_; });
        if (stopping_) return;
        working_ = true;
        // An order goes ahead of a preparation; if both wait, the preparation gets the next round.
        if (order_) {
            Order order = std::move(*order_);
            order_.reset();
            building_ = true;
            // Read under the same lock that took the order, so the number belongs to exactly this
            // order.
            const uint64_t generation = buildingGeneration_ = generation_;
            const int64_t orderedMs = orderedMs_;
            hold.unlock();
            buildOne(std::move(order), generation, orderedMs);
            hold.lock();
        } else {
            const QN_PANO_CREATE_PARAM param = *prepare_;
            prepare_.reset();
            hold.unlock();
            // An engine made and dropped leaves the tables it needed behind.
            QN_PRO_ENGINE_PARA para{};
            para.width = param.src_width;
            para.height = param.src_height;
            para.camera_code = param.camera_code;
            para.mount_angle = param.mount_tilt;
            para.circle_x = param.circle_x;
            para.circle_y = param.circle_y;
            para.circle_r = param.circle_r;
            QN_PRO_ENGINE* engine = nullptr;
            const int64_t startedMs = platform::MonotonicMs();
            const int result = qn_pro_CreateEngine(&engine, &para);
            if (result == 0) qn_pro_DestroyEngine(engine);
            // Seconds of work on a busy machine, which the builder's end waits for.
            QNLogPrint("%s(%d) look-up tables prepared in %lld ms, result %d\n", "PanoBuilder::run", __LINE__,
                       static_cast<long long>(platform::MonotonicMs() - startedMs), result);
            hold.lock();
        }
        working_ = false;
        // The destructor waits on the same condition for working_ to clear.
        wake_.notify_all();
    }
}

void PanoBuilder::buildOne(Order order, uint64_t generation, int64_t orderedMs)
{
    Built built;
    built.width = order.param.out_width;
    built.height = order.param.out_height;
    built.layoutPath = order.layoutPath;
    built.result = qnPanoCreate(&built.context, &order.param, &built.work);
    // A build dropped during qnPanoCreate skips the remaining steps with result 0; its context is
    // destroyed at the generation check below.
    if (built.result == 0 && current(generation))
        built.result = qnPanoLoadLayout(built.context, order.layoutPath.c_str(),
                                        order.presetPath.empty() ? nullptr : order.presetPath.c_str());
    // The views make their maps with their first pictures: made here, the
    // window's first frames with them are as quick as any later one.
    for (int i = 0; i < 2 && built.result == 0 && order.first && current(generation); ++i)
        qnPanoProcessVideo(built.context, &order.first.screen());
    order.first.reset();
    if (built.result != 0 && built.context) {
        qnPanoDestroy(built.context);
        built.context = nullptr;
        built.work = nullptr;
    }
    std::unique_lock<std::mutex> hold(lock_);
    // Done with the order, in the same step that hands it over, so that
    // whoever takes it finds the builder idle.
    building_ = false;
    // Checked under the lock that also guards the hand-over, so no cancel can slip in between. A
    // refused build passes too, with a null context and its error code.
    if (generation != generation_ || stopping_) {
        hold.unlock();
        if (built.context) qnPanoDestroy(built.context);
        return;
    }
    built.buildMs = platform::MonotonicMs() - orderedMs;
    built_ = std::move(built);
    hold.unlock();
    // Called without the lock, so the receiver may call take() from here. working_ is still set,
    // so idle() stays false until this returns.
    if (ready_) ready_();
}
