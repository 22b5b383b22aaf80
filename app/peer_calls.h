// The controller's calls that may wait on a peer (a server, a camera, the
// object store) run here, off the window's thread, so that a peer that takes
// the connection and never answers cannot freeze the window. Each result
// comes back to the window's thread by a queued signal, where the work that
// asked for it goes on.
//
// The calls of the play and the records (and of the account, the talk and
// the stream type, which the play's stops and starts order themselves with)
// run on one thread in the order they were given, so the facade meets them
// as it met them from the window. The camera's controls (PTZ moves, its
// settings) and the snapshots, which wait for a stream's next picture, run
// on a second thread in their own order: every arrow click reaches the
// camera, and clicks held up by a camera that does not answer hold up no play.
//
// Every call belongs to a course of the user's work (the play, the record
// search, the camera's controls, the account). A later request of a course
// supersedes what the course still waits for: a request not yet started
// never runs, one under way is asked to give up (its ticket says so, and the
// course's interrupt cuts its wait short) and its result is dropped, so that
// no stale result lands after the request that replaced it. A required call
// (a stop, a sign-out) runs whatever follows it, and its result always comes
// back.
#pragma once

#include <QObject>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

class PeerCalls : public QObject {
    Q_OBJECT
public:
    enum class Course : int { Play, Records, StreamType, Talk, Account, Ptz, Settings, Snapshot };
    static constexpr int kCourses = 8;
    static constexpr int kLanes = 2;
    static constexpr int LaneOf(Course course) { return course >= Course::Ptz ? 1 : 0; }
    // The course as the daily log names it.
    static const char* CourseName(Course course);

    // What a call under way may ask about its course.
    class Ticket {
    public:
        // A later request of the course came: the call gives up as soon as
        // it can, between two attempts at the latest.
        bool superseded() const { return owner_->generation(course_) != generation_; }

    private:
        friend class PeerCalls;
        Ticket(const PeerCalls* owner, Course course, uint64_t generation)
            : owner_(owner), course_(course), generation_(generation)
        {}
        const PeerCalls* owner_;
        Course course_;
        uint64_t generation_;
    };

    explicit PeerCalls(QObject* parent = nullptr);
    // Finishes without waiting for what is still queued.
    ~PeerCalls() override;
    PeerCalls(const PeerCalls&) = delete;
    PeerCalls& operator=(const PeerCalls&) = delete;

    // Runs `call(ticket)` off the window's thread after every call of its
    // thread given before it, superseding what the course still waits for; `then(result)`
    // runs on the window's thread unless the course was superseded meanwhile.
    template <typename Call, typename Then>
    void request(Course course, Call call, Then then)
    {
        enqueue(course, false, bind(std::move(call), std::move(then)));
    }
    // Runs `call(ticket)` whatever follows it, superseding what the course
    // still waits for; `then(result)` always runs on the window's thread
    // (unless the calls were finished first).
    template <typename Call, typename Then>
    void require(Course course, Call call, Then then)
    {
        enqueue(course, true, bind(std::move(call), std::move(then)));
    }
    template <typename Call>
    void require(Course course, Call call)
    {
        require(course, std::move(call), [](auto&&...) {});
    }

    // Drops what the course still waits for (a request left behind by the
    // user's next step), interrupting a request of it under way.
    void supersede(Course course);
    // Cuts the wait of a call of the course under way short when a later
    // request supersedes it (a transfer aborted); runs on the window's
    // thread and must not wait.
    void setInterrupt(Course course, std::function<void()> interrupt);
    // A call of the course is queued or under way.
    bool waiting(Course course) const;
    // No call is queued or under way, and every result has come back.
    bool idle() const;

    // The exit. Every course is superseded: only the required calls (the
    // stops, the sign-out) still run, and they get at most `boundMs` to
    // reach the peers that answer. Then `giveUp` runs, which ends every wait
    // on a peer (the call under way returns at once, a call that follows
    // waits on nothing) and the threads end once what is still queued has
    // run; without one, what is still queued is dropped. The daily log says
    // what the bound cut short. Calls given after this, and results not yet
    // delivered, are dropped.
    void finish(int64_t boundMs, const std::function<void()>& giveUp = {});

Q_SIGNALS:
    void callDoneSignal(quint64 id);

private Q_SLOTS:
    void callDoneSlot(quint64 id);

private:
    // A call's work, which gives what is left for the window's thread.
    using Work = std::function<std::function<void()>(const Ticket&)>;

    template <typename Call, typename Then>
    static Work bind(Call call, Then then)
    {
        return [call = std::move(call), then = std::move(then)](const Ticket& ticket) mutable -> std::function<void()> {
            using Result = std::invoke_result_t<Call&, const Ticket&>;
            if constexpr (std::is_void_v<Result>) {
                call(ticket);
                return [then = std::move(then)]() mutable { then(); };
            } else {
                Result result = call(ticket);
                return [then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); };
            }
        };
    }

    struct Pending {
        quint64 id = 0;
        Course course = Course::Play;
        uint64_t generation = 0;
        bool required = false;
        Work work;
    };
    struct Done {
        Course course = Course::Play;
        uint64_t generation = 0;
        bool required = false;
        std::function<void()> then;
    };

    // One thread with its queue and the call it runs.
    struct Lane {
        std::deque<Pending> queue;
        bool underWay = false;
        Course underWayCourse = Course::Play;
        std::thread thread;
        bool busy() const { return underWay || !queue.empty(); }
    };

    void enqueue(Course course, bool required, Work work);
    uint64_t generation(Course course) const { return generations_[static_cast<int>(course)].load(); }
    // Raises the course's generation; interrupts its call under way.
    void supersedeLocked(Course course, std::unique_lock<std::mutex>& hold);
    void run(Lane& lane);
    bool anyLaneBusy() const;

    std::array<std::atomic<uint64_t>, kCourses> generations_{};
    std::array<std::function<void()>, kCourses> interrupts_{};
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::array<Lane, kLanes> lanes_;
    std::map<quint64, Done> done_;
    quint64 nextId_ = 1;
    bool finishing_ = false;
    bool finished_ = false;
};
