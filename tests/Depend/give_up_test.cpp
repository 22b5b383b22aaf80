// The one give-up of every wait on a peer: each kind of wait ends at once
// (within the bound of the program's exit) when it is given up, whether it
// was under way or began after, and the daily log names it; a pause goes by
// its owner's clock; a give-up made within others is given up with any of
// them and never gives them up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Depend/give_up.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/net_socket.h"
#include "support/daily_log.h"
#include "support/loopback_sockets.h"
#include "support/manual_clock.h"
#include "support/started_data_folder.h"
#include "support/stepping_clock.h"
#include "support/wait_until.h"

namespace {

using depend::GiveUp;
using Waited = GiveUp::Waited;
using testing_support::kEventBoundMs;
using testing_support::kGiveUpBoundMs;

// Each wait's own time: far beyond what a give-up is held to.
constexpr int64_t kOwnTimeOutMs = 3 * kEventBoundMs;

// A TCP connection whose peer reads nothing, its send buffer filled: it is
// not writable until the peer reads.
class FullConnection {
public:
    FullConnection()
    {
        listener_ = testing_support::ListenLoopback(platform::NetFamily::IPv4, 0, 1);
        client_ = platform::OpenSocket(platform::NetFamily::IPv4, platform::NetKind::Stream);
        if (listener_ < 0 || client_ < 0) return;
        if (platform::ConnectText(client_, platform::NetFamily::IPv4, "127.0.0.1", platform::LocalPort(listener_)) != 0)
            return;
        platform::SetNonBlocking(client_);
        const std::vector<char> chunk(64 * 1024, 'x');
        // The kernel's buffers on both sides hold some megabytes at most.
        for (int i = 0; i < 4096; ++i) {
            if (platform::SendBytes(client_, chunk.data(), chunk.size()) < 0) {
                full_ = platform::LastNetError() == platform::kNetWouldBlock;
                return;
            }
        }
    }
    ~FullConnection()
    {
        platform::CloseSocket(client_);
        platform::CloseSocket(listener_);
    }
    bool Full() const { return full_; }
    int Socket() const { return client_; }

private:
    int listener_ = platform::kNoSocket;
    int client_ = platform::kNoSocket;
    bool full_ = false;
};

// A wait of every kind that a peer's wait can be, on a peer that never answers.
struct WaitKind {
    const char* name;
    std::function<Waited(const GiveUp&, const std::string& what)> wait;
};

std::vector<WaitKind> WaitKinds(FullConnection& full, int quietSocket)
{
    return {
        {"an answer awaited (an event)",
         [](const GiveUp& giveUp, const std::string& what) {
             platform::Event never(true, false);
             return giveUp.Wait(never, kOwnTimeOutMs, what);
         }},
        {"a send the peer does not take",
         [&full](const GiveUp& giveUp, const std::string& what) {
             return giveUp.WaitWritable(full.Socket(), kOwnTimeOutMs, what);
         }},
        {"a datagram awaited",
         [quietSocket](const GiveUp& giveUp, const std::string& what) {
             std::vector<platform::PollItem> items(1);
             items[0].socket = quietSocket;
             return giveUp.PollReadable(items, kOwnTimeOutMs, what);
         }},
        {"a wait woken its own way (a watch)",
         [](const GiveUp& giveUp, const std::string& what) {
             std::mutex lock;
             std::condition_variable woken;
             bool wake = false;
             const GiveUp::Watch watch(giveUp, what, [&] {
                 std::lock_guard<std::mutex> hold(lock);
                 wake = true;
                 woken.notify_all();
             });
             std::unique_lock<std::mutex> hold(lock);
             if (watch.Given()) return Waited::GivenUp;
             const bool ended = woken.wait_for(hold, std::chrono::milliseconds(kOwnTimeOutMs), [&] { return wake; });
             return ended ? Waited::GivenUp : Waited::TimedOut;
         }},
    };
}

std::string LogSince(std::size_t offset)
{
    const std::string log = testing_support::DailyLogText(testing_support::StartedDataFolder());
    return log.size() > offset ? log.substr(offset) : std::string();
}

TEST(GiveUp, EveryKindOfWaitEndsAtOnceUnderWayOrBegunAfterAndTheLogNamesIt)
{
    ASSERT_FALSE(testing_support::StartedDataFolder().empty());
    FullConnection full;
    ASSERT_TRUE(full.Full()) << "the connection's buffers never filled";
    const int quiet = platform::OpenSocket(platform::NetFamily::IPv4, platform::NetKind::Datagram);
    ASSERT_EQ(platform::BindAny(quiet, platform::NetFamily::IPv4, 0), 0);
    int number = 0;
    for (const WaitKind& kind : WaitKinds(full, quiet)) {
        for (const bool underWay : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (underWay ? ", under way" : ", begun after"));
            const std::string what = "wait " + std::to_string(++number);
            const std::shared_ptr<GiveUp> giveUp = GiveUp::Make("the test's owner");
            const std::size_t logged = LogSince(0).size();
            if (!underWay) giveUp->Give();
            int64_t givenUpMs = platform::MonotonicMs();
            std::future<Waited> waiting = std::async(std::launch::async, [&] { return kind.wait(*giveUp, what); });
            if (underWay) {
                ASSERT_TRUE(testing_support::WaitUntil([&] { return giveUp->WaitsUnderWay() > 0; }));
                givenUpMs = platform::MonotonicMs();
                giveUp->Give();
            }
            ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kEventBoundMs)), std::future_status::ready);
            EXPECT_EQ(waiting.get(), Waited::GivenUp);
            EXPECT_LT(platform::MonotonicMs() - givenUpMs, kGiveUpBoundMs);
            EXPECT_EQ(giveUp->WaitsUnderWay(), 0u);
            const std::string line = underWay ? "the test's owner gave up waiting for " + what
                                              : what + " not waited for: the test's owner gave up";
            EXPECT_NE(LogSince(logged).find(line), std::string::npos) << LogSince(logged);
        }
    }
    platform::CloseSocket(quiet);
}

TEST(GiveUp, AWaitEndsItsOwnWayWhenNothingGivesItUp)
{
    const std::shared_ptr<GiveUp> giveUp = GiveUp::Make("the test's owner");
    platform::Event answer(true, false);
    EXPECT_EQ(giveUp->Wait(answer, 20, "the answer"), Waited::TimedOut);
    answer.Set();
    EXPECT_EQ(giveUp->Wait(answer, kOwnTimeOutMs, "the answer"), Waited::Ready);
    // An answer that came counts, even beside a give-up.
    giveUp->Give();
    EXPECT_EQ(giveUp->Wait(answer, kOwnTimeOutMs, "the answer"), Waited::Ready);
    EXPECT_TRUE(GiveUp::Never()->Pause(1));
    EXPECT_FALSE(giveUp->Pause(kOwnTimeOutMs));
}

// A pause between attempts goes by its owner's clock: one that the clock
// lets run its length returns at once without sleeping; one under way on a
// clock that never moves ends at its give-up, or its owner's.
TEST(GiveUp, APauseGoesByTheClockAndEndsAtTheGiveUp)
{
    const std::shared_ptr<GiveUp> owner = GiveUp::Make("the test's owner");
    const std::shared_ptr<GiveUp> giveUp = GiveUp::Within("the test's start-up", {owner});
    // An hour of the system clock would hold the test for that long.
    constexpr int64_t kHourMs = 3600 * 1000;
    testing_support::SteppingClock stepping;
    EXPECT_TRUE(giveUp->Pause(kHourMs, stepping));
    EXPECT_EQ(stepping.WaitedMs(), kHourMs);

    for (const bool ownersGiveUp : {false, true}) {
        SCOPED_TRACE(ownersGiveUp ? "the owner's give-up" : "its own give-up");
        const std::shared_ptr<GiveUp> paused = ownersGiveUp ? giveUp : GiveUp::Make("a pause's owner");
        testing_support::ManualClock still;
        std::future<bool> pausing = std::async(std::launch::async, [&] { return paused->Pause(kHourMs, still); });
        ASSERT_TRUE(still.Settle(1)) << "it never paused on the clock";
        (ownersGiveUp ? owner : paused)->Give();
        ASSERT_EQ(pausing.wait_for(std::chrono::milliseconds(kEventBoundMs)), std::future_status::ready)
            << "it paused on";
        EXPECT_FALSE(pausing.get());
        // Given up before it begins: no time of the clock goes by.
        const int64_t waited = stepping.WaitedMs();
        EXPECT_FALSE(paused->Pause(kHourMs, stepping));
        EXPECT_EQ(stepping.WaitedMs(), waited);
    }
}

// The program's exit gives an owner up, which gives up its requests; the
// user's next step gives one request up, and only that one. A request may
// serve two owners (an object-store transfer: its player's stop, and the
// controller's request).
TEST(GiveUp, OneMadeWithinOthersIsGivenUpWithAnyOfThemAndGivesUpNoneOfThem)
{
    const std::shared_ptr<GiveUp> exit = GiveUp::Make("the exit");
    const std::shared_ptr<GiveUp> stop = GiveUp::Make("the stop");
    const std::shared_ptr<GiveUp> first = GiveUp::Within("the first request", {exit});
    const std::shared_ptr<GiveUp> second = GiveUp::Within("the second request", {exit, stop});
    const std::shared_ptr<GiveUp> third = GiveUp::Within("the third request", {exit, nullptr, GiveUp::Never()});

    first->Give();
    EXPECT_FALSE(exit->Given());
    EXPECT_FALSE(second->Given());
    stop->Give();
    EXPECT_TRUE(second->Given());
    EXPECT_FALSE(third->Given());
    EXPECT_FALSE(exit->Given());

    // A wait under way on a request is woken by its owner's give-up.
    platform::Event never(true, false);
    std::future<Waited> waiting =
        std::async(std::launch::async, [&] { return third->Wait(never, kOwnTimeOutMs, "the third's answer"); });
    ASSERT_TRUE(testing_support::WaitUntil([&] { return third->WaitsUnderWay() > 0; }));
    const int64_t givenUpMs = platform::MonotonicMs();
    exit->Give();
    EXPECT_EQ(waiting.get(), Waited::GivenUp);
    EXPECT_LT(platform::MonotonicMs() - givenUpMs, kGiveUpBoundMs);
    // Made within an owner given up already, a request is given up from the start.
    EXPECT_TRUE(GiveUp::Within("a late request", {exit})->Given());
}

// Requests come and go for as long as their owner lives: the owner keeps
// none of them alive.
TEST(GiveUp, AnOwnerKeepsNoRequestAlive)
{
    const std::shared_ptr<GiveUp> owner = GiveUp::Make("the owner");
    std::weak_ptr<GiveUp> taken = GiveUp::Within("a request", {owner});
    std::weak_ptr<GiveUp> givenUp;
    {
        const std::shared_ptr<GiveUp> request = GiveUp::Within("a request given up", {owner});
        request->Give();
        givenUp = request;
    }
    EXPECT_TRUE(taken.expired());
    EXPECT_TRUE(givenUp.expired());
    const std::shared_ptr<GiveUp> last = GiveUp::Within("the last request", {owner});
    owner->Give();
    EXPECT_TRUE(last->Given());
}

} // namespace
