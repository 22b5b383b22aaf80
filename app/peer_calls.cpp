#include "app/peer_calls.h"

#include <chrono>
#include <memory>
#include <utility>

#include "Depend/qn_log.h"

PeerCalls::PeerCalls(QObject* parent) : QObject(parent)
{
    // Emitted on the calls' threads, handled on this object's (the window's).
    connect(this, &PeerCalls::callDoneSignal, this, &PeerCalls::callDoneSlot, Qt::QueuedConnection);
    for (int course = 0; course < kCourses; ++course)
        courses_[course] = depend::GiveUp::Within(CourseName(static_cast<Course>(course)), {all_});
    for (Lane& lane : lanes_) lane.thread = std::thread([this, &lane] { run(lane); });
}

PeerCalls::~PeerCalls() { finish(0); }

const char* PeerCalls::CourseName(Course course)
{
    switch (course) {
        case Course::Play: return "the play";
        case Course::Records: return "the record search";
        case Course::StreamType: return "the stream type";
        case Course::Talk: return "the talk";
        case Course::Account: return "the account";
        case Course::Ptz: return "the PTZ";
        case Course::Settings: return "the camera's settings";
        case Course::Snapshot: return "the snapshot";
    }
    return "?";
}

void PeerCalls::enqueue(Course course, bool required, Work work)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (finishing_) return;
    supersedeLocked(course);
    Pending pending;
    pending.id = nextId_++;
    pending.course = course;
    // A required call is given up by the finish alone, never by a request.
    pending.giveUp = required ? depend::GiveUp::Within(CourseName(course), {all_}) : courses_[static_cast<int>(course)];
    pending.required = required;
    pending.work = std::move(work);
    lanes_[LaneOf(course)].queue.push_back(std::move(pending));
    wake_.notify_all();
}

void PeerCalls::supersede(Course course)
{
    std::lock_guard<std::mutex> hold(lock_);
    supersedeLocked(course);
}

void PeerCalls::supersedeLocked(Course course)
{
    // Requests of the course not yet started never run now.
    Lane& lane = lanes_[LaneOf(course)];
    for (auto it = lane.queue.begin(); it != lane.queue.end();)
        it = it->course == course && !it->required ? lane.queue.erase(it) : it + 1;
    // The one under way ends its waits on peers at once.
    std::shared_ptr<depend::GiveUp>& current = courses_[static_cast<int>(course)];
    current->Give();
    current = depend::GiveUp::Within(CourseName(course), {all_});
}

bool PeerCalls::waiting(Course course) const
{
    std::lock_guard<std::mutex> hold(lock_);
    const Lane& lane = lanes_[LaneOf(course)];
    if (lane.underWay && lane.underWayCourse == course) return true;
    for (const Pending& pending : lane.queue)
        if (pending.course == course) return true;
    return false;
}

bool PeerCalls::anyLaneBusy() const
{
    for (const Lane& lane : lanes_)
        if (lane.busy()) return true;
    return false;
}

bool PeerCalls::idle() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return !anyLaneBusy() && done_.empty();
}

void PeerCalls::run(Lane& lane)
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [&] { return finishing_ || !lane.queue.empty(); });
        if (lane.queue.empty()) return;
        Pending pending = std::move(lane.queue.front());
        lane.queue.pop_front();
        lane.underWay = true;
        lane.underWayCourse = pending.course;
        hold.unlock();
        // A request superseded before it started was taken from the queue;
        // one that got here runs, and may ask its ticket whether to go on.
        const Ticket ticket(pending.giveUp);
        std::function<void()> then = pending.work(ticket);
        hold.lock();
        lane.underWay = false;
        wake_.notify_all();
        if (finishing_) continue;
        done_[pending.id] = Done{std::move(pending.giveUp), pending.required, std::move(then)};
        Q_EMIT callDoneSignal(pending.id);
    }
}

void PeerCalls::callDoneSlot(quint64 id)
{
    Done done;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto found = done_.find(id);
        if (found == done_.end()) return;
        done = std::move(found->second);
        done_.erase(found);
    }
    // A request superseded while it was under way gives nothing.
    if (!done.required && done.giveUp->Given()) return;
    done.then();
}

void PeerCalls::finish(int64_t boundMs, const std::function<void()>& giveUp)
{
    std::unique_lock<std::mutex> hold(lock_);
    if (finished_) return;
    // No request's result is wanted any more: those queued never run, and
    // one under way is given up.
    for (int course = 0; course < kCourses; ++course) supersedeLocked(static_cast<Course>(course));
    const bool drained =
        wake_.wait_for(hold, std::chrono::milliseconds(boundMs > 0 ? boundMs : 0), [this] { return !anyLaneBusy(); });
    if (!drained) {
        for (const Lane& lane : lanes_) {
            if (!lane.busy()) continue;
            QNLogPrint("%s(%d) gave up after %d ms on a call of %s, %d queued behind it %s\n", "PeerCalls::finish",
                       __LINE__, static_cast<int>(boundMs),
                       lane.underWay ? CourseName(lane.underWayCourse) : CourseName(lane.queue.front().course),
                       static_cast<int>(lane.queue.size()) - (lane.underWay ? 0 : 1),
                       giveUp ? "to run without waiting" : "dropped");
        }
    }
    // The required calls too: what they still wait for, and what they wait
    // for next, ends at once.
    hold.unlock();
    all_->Give();
    // Outside the lock: it reaches into the facade, whose calls the lanes run.
    if (giveUp) giveUp();
    hold.lock();
    if (!giveUp) {
        for (Lane& lane : lanes_) lane.queue.clear();
    }
    finishing_ = true;
    finished_ = true;
    done_.clear();
    wake_.notify_all();
    hold.unlock();
    // Each thread ends once the call it runs returns.
    for (Lane& lane : lanes_) lane.thread.join();
}
