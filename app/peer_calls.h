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
// never runs, and one under way has its result dropped, so that no stale
// result lands after the request that replaced it. How soon one under way
// ends depends on its waits. A call that hands its ticket's give-up to its
// waits on peers (the cloud calls, the card index search) ends them at once.
// The SDK's calls (a play's start, the card search without an index, the
// camera's controls) wait through the SDK session's give-up, which only the
// exit gives up: the call ends its current try as it would have (the peer's
// answer or the try's own time-out), and one that asks its ticket between
// tries (a play's start) makes no further one. A required call (a stop, a
// sign-out) is not superseded: it runs whatever follows it, and its result
// always comes back.
#pragma once

#include <QObject>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "Depend/give_up.h"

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
        // A later request of the course came, or the calls are finishing (a
        // required call: once the finish's bound ran out). A call that makes
        // several tries asks between them and makes no further one; a try
        // under way ends early only where its waits take giveUp().
        bool superseded() const { return giveUp_->Given(); }
        // What the call hands to its waits on peers where they take one (the
        // cloud calls, the card index search): it ends them at once when the
        // call is superseded. The SDK's calls wait through its session's.
        const std::shared_ptr<const depend::GiveUp>& giveUp() const { return giveUp_; }

    private:
        friend class PeerCalls;
        explicit Ticket(std::shared_ptr<const depend::GiveUp> giveUp) : giveUp_(std::move(giveUp)) {}
        std::shared_ptr<const depend::GiveUp> giveUp_;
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
    // user's next step), giving up a request of it under way.
    void supersede(Course course);
    // A call of the course is queued or under way.
    bool waiting(Course course) const;
    // No call is queued or under way, and every result has come back.
    bool idle() const;

    // The exit. Every course is superseded: only the required calls (the
    // stops, the sign-out) still run, and they get at most `boundMs` to
    // reach the peers that answer. Then every call's give-up is given up,
    // and `giveUp` runs, which gives up the peers' owners (the call under
    // way returns at once, a call that follows waits on nothing), and the
    // threads end once what is still queued has run; without it, what is
    // still queued is dropped. The daily log says what the bound cut short.
    // Calls given after this, and results not yet delivered, are dropped.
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
        // Given up when the call is superseded.
        std::shared_ptr<depend::GiveUp> giveUp;
        bool required = false;
        Work work;
    };
    struct Done {
        std::shared_ptr<depend::GiveUp> giveUp;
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
    // Gives the course's requests up and begins the course anew.
    void supersedeLocked(Course course);
    void run(Lane& lane);
    bool anyLaneBusy() const;

    // Every call's give-up is made within this one, which the finish's
    // bound gives up.
    const std::shared_ptr<depend::GiveUp> all_ = depend::GiveUp::Make("the calls on peers");
    // Each course's current requests are made within its give-up, which a
    // later request gives up.
    std::array<std::shared_ptr<depend::GiveUp>, kCourses> courses_; // under lock_
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::array<Lane, kLanes> lanes_;
    std::map<quint64, Done> done_;
    quint64 nextId_ = 1;
    bool finishing_ = false;
    bool finished_ = false;
};
