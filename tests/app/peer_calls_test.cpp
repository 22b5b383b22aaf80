// The controller's calls off the window's thread: order, the results that
// come back and the ones a later request supersedes, the give-ups of the
// calls under way, and the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "Depend/give_up.h"
#include "app/peer_calls.h"
#include "platform/event.h"
#include "support/qt_test_env.h"
#include "support/wait_until.h"

namespace {

using Course = PeerCalls::Course;
using Ticket = PeerCalls::Ticket;

// A call that waits until the test opens it, as one waiting on a peer does.
struct Gate {
    platform::Event open{true, false};
    std::atomic<bool> entered{false};
    void pass()
    {
        entered = true;
        open.Wait(platform::Event::kInfinite);
    }
    // As a call that hands its ticket's give-up to its wait on the peer:
    // true when the give-up ended it.
    bool passUnlessGivenUp(const Ticket& ticket)
    {
        entered = true;
        return ticket.giveUp()->Wait(open, platform::Event::kInfinite, "the test's peer") ==
               depend::GiveUp::Waited::GivenUp;
    }
};

TEST(PeerCalls, CallsRunOffTheWindowsThreadInOrderAndTheirResultsComeBackOnIt)
{
    PeerCalls calls;
    const std::thread::id window = std::this_thread::get_id();
    std::vector<std::string> ran, delivered;
    std::atomic<bool> offWindow{true};
    // The play's thread: the order given is the order run.
    const Course courses[] = {Course::Play, Course::Records, Course::Talk, Course::Account, Course::Play};
    for (int i = 0; i < 5; ++i) {
        const std::string name = "call " + std::to_string(i);
        auto call = [&, name](const Ticket&) {
            offWindow = offWindow && std::this_thread::get_id() != window;
            ran.push_back(name);
            return name;
        };
        auto then = [&](std::string result) {
            EXPECT_EQ(std::this_thread::get_id(), window);
            delivered.push_back(result);
        };
        // Required calls keep their place among the requests.
        if (i % 2 == 0) {
            calls.request(courses[i], call, then);
        } else {
            calls.require(courses[i], call, then);
        }
    }
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return delivered.size() == 4; }));
    EXPECT_TRUE(offWindow);
    // The first play request was superseded by the last before it started,
    // or ran and gave nothing: either way the order holds and it is not delivered.
    const std::vector<std::string> expected = {"call 1", "call 2", "call 3", "call 4"};
    EXPECT_EQ(delivered, expected);
    EXPECT_FALSE(calls.waiting(Course::Play));
}

TEST(PeerCalls, ACameraControlHeldUpByItsPeerHoldsUpNoPlayAndEveryClickRunsInOrder)
{
    PeerCalls calls;
    Gate gate;
    std::vector<int> moves;
    bool played = false;
    calls.require(Course::Ptz, [&](const Ticket&) {
        gate.pass();
        moves.push_back(1);
    });
    for (int move = 2; move <= 3; ++move)
        calls.require(Course::Ptz, [&, move](const Ticket&) { moves.push_back(move); });
    ASSERT_TRUE(testing_support::WaitUntil([&] { return gate.entered.load(); }));
    calls.request(
        Course::Play, [](const Ticket&) { return true; }, [&](bool started) { played = started; });
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return played; }));
    EXPECT_TRUE(calls.waiting(Course::Ptz));
    gate.open.Set();
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return calls.idle(); }));
    EXPECT_EQ(moves, (std::vector<int>{1, 2, 3}));
}

TEST(PeerCalls, ALaterRequestSupersedesWhatItsCourseWaitsForButNotAnotherCourseNorARequiredCall)
{
    PeerCalls calls;
    Gate gate;
    std::vector<std::string> ran, delivered;
    std::atomic<bool> ticketSaidSuperseded{false};
    auto record = [&](const char* name) {
        return [&, name](const Ticket&) {
            ran.push_back(name);
            return std::string(name);
        };
    };
    auto deliver = [&](std::string result) { delivered.push_back(result); };

    // A start waits on its peer.
    calls.request(
        Course::Play,
        [&](const Ticket& ticket) {
            gate.pass();
            ticketSaidSuperseded = ticket.superseded();
            return std::string("start A");
        },
        deliver);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return gate.entered.load(); }));
    calls.request(Course::Records, record("search"), deliver);
    calls.request(Course::Play, record("start B"), deliver); // never starts
    calls.require(Course::Play, record("stop"), deliver);    // supersedes A and B, runs
    calls.request(Course::Play, record("start C"), deliver);
    EXPECT_TRUE(calls.waiting(Course::Play));
    gate.open.Set();

    ASSERT_TRUE(qt_test::ProcessUntil([&] { return delivered.size() == 3; }));
    EXPECT_TRUE(ticketSaidSuperseded);
    EXPECT_EQ(ran, (std::vector<std::string>{"search", "stop", "start C"}));
    EXPECT_EQ(delivered, (std::vector<std::string>{"search", "stop", "start C"}));
    // Nothing more comes: the superseded start's result was dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.size(), 3u);
}

// A later request of a course gives its call under way up at once, and no
// other course's; a required call is given up by no request.
TEST(PeerCalls, SupersedingACallUnderWayGivesUpOnlyItsCoursesRequest)
{
    PeerCalls calls;
    Gate search, stop;
    std::atomic<bool> searchGivenUp{false}, stopGivenUp{false};
    bool delivered = false;
    calls.request(
        Course::Records,
        [&](const Ticket& ticket) {
            searchGivenUp = search.passUnlessGivenUp(ticket);
            return 1;
        },
        [&](int) { delivered = true; });
    calls.require(Course::Ptz, [&](const Ticket& ticket) { stopGivenUp = stop.passUnlessGivenUp(ticket); });
    ASSERT_TRUE(testing_support::WaitUntil([&] { return search.entered && stop.entered; }));
    calls.supersede(Course::Play); // another course: the search goes on
    calls.supersede(Course::Ptz);  // the required call goes on
    EXPECT_TRUE(calls.waiting(Course::Records));
    calls.supersede(Course::Records);
    EXPECT_TRUE(
        testing_support::WaitUntil([&] { return !calls.waiting(Course::Records); }, testing_support::kGiveUpBoundMs));
    EXPECT_TRUE(searchGivenUp);
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(calls.waiting(Course::Ptz));
    stop.open.Set();
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return calls.idle(); }));
    EXPECT_FALSE(stopGivenUp);
}

TEST(PeerCalls, FinishRunsWhatIsQueuedWithinItsBoundAndTakesNothingAfter)
{
    auto calls = std::make_unique<PeerCalls>();
    std::atomic<int> ran{0};
    Gate gate;
    calls->require(Course::Play, [&](const Ticket&) { gate.pass(); });
    calls->require(Course::Account, [&](const Ticket&) { ++ran; });
    // The exit's stop and sign-out run once the call under way returns.
    std::thread opener([&] {
        testing_support::WaitUntil([&] { return gate.entered.load(); });
        gate.open.Set();
    });
    calls->finish(testing_support::kEventBoundMs);
    opener.join();
    EXPECT_EQ(ran.load(), 1);
    calls->require(Course::Account, [&](const Ticket&) { ++ran; });
    calls.reset();
    EXPECT_EQ(ran.load(), 1);
}

TEST(PeerCalls, FinishPastItsBoundDropsWhatIsQueuedOnceTheCallUnderWayReturns)
{
    PeerCalls calls;
    Gate gate;
    std::atomic<int> ran{0};
    calls.require(Course::Play, [&](const Ticket&) { gate.pass(); });
    calls.require(Course::Account, [&](const Ticket&) { ++ran; });
    ASSERT_TRUE(testing_support::WaitUntil([&] { return gate.entered.load(); }));
    std::thread opener([&] {
        // Opened only once finish gave up waiting for the queue.
        while (calls.waiting(Course::Account)) std::this_thread::yield();
        gate.open.Set();
    });
    calls.finish(1);
    opener.join();
    EXPECT_EQ(ran.load(), 0);
}

// The exit with a give-up: requests never run any more and one under way is
// given up; the required calls (the stop, the sign-out) run within the bound
// as they are, before the give-up. Past it their tickets are given up with
// the peers, and the required calls still queued run all the same, as they
// then wait on nothing (in whatever order beside the give-up). The give-up
// comes once either way, before the threads end; no result comes back.
TEST(PeerCalls, FinishGivesUpOnThePeersPastItsBoundAndStillRunsTheRequiredCalls)
{
    const struct {
        const char* name;
        bool stopHangs; // the stop's peer does not answer: only its ticket's give-up ends it
        std::vector<std::string> order;
    } cases[] = {
        {"the stop's peer answers", false, {"search given up", "stop", "sign-out", "give-up"}},
        {"the stop's peer hangs", true, {"give-up", "search given up", "sign-out", "stop given up"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerCalls calls;
        Gate searchPeer, stopPeer;
        std::mutex lock;
        std::vector<std::string> order;
        const auto note = [&](const std::string& what) {
            std::lock_guard<std::mutex> hold(lock);
            order.push_back(what);
        };
        bool delivered = false;
        calls.request(
            Course::Records,
            [&](const Ticket& ticket) {
                if (searchPeer.passUnlessGivenUp(ticket)) note("search given up");
                return 1;
            },
            [&](int) { delivered = true; });
        ASSERT_TRUE(testing_support::WaitUntil([&] { return searchPeer.entered.load(); }));
        calls.request(
            Course::Play, [&](const Ticket&) { note("start"); }, [&] { delivered = true; });
        calls.require(
            Course::Play,
            [&](const Ticket& ticket) {
                if (!c.stopHangs) stopPeer.open.Set();
                note(stopPeer.passUnlessGivenUp(ticket) ? "stop given up" : "stop");
            },
            [&] { delivered = true; });
        calls.require(Course::Account, [&](const Ticket&) { note("sign-out"); });
        calls.finish(c.stopHangs ? 1 : testing_support::kEventBoundMs, [&] { note("give-up"); });
        if (c.stopHangs) std::sort(order.begin(), order.end());
        EXPECT_EQ(order, c.order);
        QCoreApplication::processEvents();
        EXPECT_FALSE(delivered);
    }
}

} // namespace
