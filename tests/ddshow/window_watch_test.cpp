// What a test sees of a program's windows through connections of its own,
// against a Qt window of the test's own on a private Xvfb: the pings of
// WM_PROTOCOLS, which only the GUI thread answers (here the test's own
// thread, blocked on purpose where a program's would wait on the network),
// and the top levels shown and hidden, each with the moment it came.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/processes.h"
#include "support/qt_test_env.h"
#include "support/shown_windows.h"
#include "support/thread_looks.h"
#include "support/window_pings.h"
#include "support/x_pings.h"

namespace {

using testing_support::PingNews;
using testing_support::WindowPings;
using testing_support::WindowStall;
using testing_support::XConnection;
using testing_support::XPings;

// The GUI thread does not run for this long, as a window whose program
// waits on a peer.
constexpr int kBlockedMs = 800;

class WindowWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qt_test::OnPrivateXvfb());
        window_ = std::make_unique<QWidget>();
        window_->setWindowTitle("pinged");
        window_->setGeometry(40, 30, 211, 97);
        window_->show();
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return window_->windowHandle()->isExposed(); }));
    }
    uint32_t id() const { return uint32_t(window_->winId()); }

    // The GUI thread stops handling events for `ms`, as a slot that waits would.
    static void Block(int ms) { platform::SleepMs(ms); }

    std::unique_ptr<QWidget> window_;
};

TEST_F(WindowWatch, APingIsAnsweredByTheGuiThreadAloneOnceItHandlesItsEvents)
{
    std::string why;
    const auto display = XConnection::open(qt_test::XDisplay().c_str(), &why);
    ASSERT_TRUE(display) << why;
    XPings pings(*display);
    ASSERT_TRUE(pings.ping(id(), 7));
    // The server hands the ping over at once; the GUI thread blocked, Qt's
    // reader thread takes it off the connection, but nothing answers it.
    PingNews news;
    ASSERT_TRUE(pings.news(news, kBlockedMs));
    EXPECT_EQ(news.handedOver, std::vector<uint32_t>{7});
    ASSERT_TRUE(pings.news(news, kBlockedMs));
    EXPECT_TRUE(news.empty()) << "a ping was answered while the GUI thread did not run";
    // Once it handles its events, the ping comes back with its serial, once.
    std::vector<uint32_t> answers;
    EXPECT_TRUE(qt_test::ProcessUntil([&] {
        pings.news(news, 0);
        answers.insert(answers.end(), news.answered.begin(), news.answered.end());
        return !answers.empty();
    }));
    EXPECT_EQ(answers, std::vector<uint32_t>{7});

    // A window that is gone cannot be pinged: the server says so.
    const uint32_t gone = display->createWindow(0, 0, 10, 10);
    ASSERT_NE(gone, 0u);
    display->destroyWindow(gone);
    ASSERT_TRUE(pings.ping(gone, 8));
    ASSERT_TRUE(pings.news(news, kBlockedMs));
    EXPECT_EQ(news.refused, std::vector<uint32_t>{8});
    EXPECT_TRUE(news.handedOver.empty());
    // The X server is this test's private one, a process of its own.
    EXPECT_GT(display->serverProcessId(), 0);
    EXPECT_NE(display->serverProcessId(), platform::CurrentProcessId());
}

// A loaded server may switch to the window's program between the ping and
// the round trip sent after it, so that the answer comes first: it counts as
// the handing over too, and is not lost.
TEST_F(WindowWatch, AnAnswerThatComesBeforeTheHandingOverCountsAsBoth)
{
    std::string why;
    const auto pinger = XConnection::open(qt_test::XDisplay().c_str(), &why);
    const auto program = XConnection::open(qt_test::XDisplay().c_str(), &why);
    ASSERT_TRUE(pinger && program) << why;
    XPings pings(*pinger);
    const uint32_t target = program->createWindow(0, 0, 10, 10);
    ASSERT_NE(target, 0u);
    ASSERT_TRUE(program->sync());
    // The first ping learns the pings' names, which takes round trips.
    ASSERT_TRUE(pings.ping(target, 1));
    PingNews news;
    ASSERT_TRUE(pings.news(news, kBlockedMs));
    ASSERT_EQ(news.handedOver, std::vector<uint32_t>{1});
    // The second waits behind the held server; the answer goes first, and
    // is read while the round trip still waits.
    ASSERT_TRUE(program->holdServer(true));
    ASSERT_TRUE(pings.ping(target, 2));
    ASSERT_TRUE(testing_support::AnswerPing(*program, 2));
    ASSERT_TRUE(program->sync());
    ASSERT_TRUE(pings.news(news, kBlockedMs));
    EXPECT_EQ(news.answered, std::vector<uint32_t>{2});
    EXPECT_EQ(news.handedOver, std::vector<uint32_t>{2});
    // Its round trip's reply, come later, is no news.
    ASSERT_TRUE(program->holdServer(false));
    ASSERT_TRUE(pinger->sync());
    ASSERT_TRUE(pings.news(news, 0));
    EXPECT_TRUE(news.empty());
}

TEST_F(WindowWatch, ThePingsTellTheLongestAWindowLeftAPingUnansweredAndWhen)
{
    // The window's thread is this process's main thread, the test's own.
    WindowPings pings(qt_test::XDisplay(), id(), platform::CurrentProcessId());
    const auto answeredPings = [&](int64_t sinceMs, int count) {
        return qt_test::ProcessUntil([&] { return pings.longestSince(sinceMs).answered >= count; });
    };

    // Idle: every ping is answered far sooner than a block lasts (within a
    // few milliseconds, tens on a busy machine under a sanitizer).
    const int64_t idleMs = platform::MonotonicMs();
    ASSERT_TRUE(answeredPings(idleMs, 5)) << pings.error();
    const WindowStall idle = pings.longestSince(idleMs);
    const WindowStall idleOwn = pings.longestOwnSince(idleMs);
    std::printf("idle: %d pings, the longest answered in %lld ms; judged %s\n", idle.pings, (long long)idle.longestMs,
                idleOwn.inWords(idleMs, "the start").c_str());
    EXPECT_LT(idleOwn.ownMs(), kBlockedMs / 4) << idleOwn.inWords(idleMs, "the start");

    // Blocked: the longest wait began with a ping sent within the block and
    // lasted until the GUI thread ran again, and it was over once a ping
    // sent after the block had its answer. (How soon within the block the
    // first ping went is the pinging thread's lot on a busy machine.)
    const int64_t blockedMs = platform::MonotonicMs();
    Block(kBlockedMs);
    const int64_t resumedMs = platform::MonotonicMs();
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return pings.answeredSince(resumedMs); })) << pings.error();
    const int64_t seenAnsweredMs = platform::MonotonicMs();
    const WindowStall blocked = pings.longestSince(blockedMs);
    std::printf("blocked %lld ms: the longest wait %lld ms, from %lld ms after the block began\n",
                (long long)(resumedMs - blockedMs), (long long)blocked.longestMs,
                (long long)(blocked.fromMs - blockedMs));
    EXPECT_GE(blocked.fromMs, blockedMs);
    EXPECT_LT(blocked.fromMs, resumedMs);
    EXPECT_GE(blocked.fromMs + blocked.longestMs, resumedMs);
    EXPECT_LE(blocked.fromMs + blocked.longestMs, seenAnsweredMs);
    // The looks during the block found the thread asleep, as it was, and
    // its times were read at both ends of the wait (where the kernel counts them).
    std::printf("blocked: %s\n", blocked.inWords(blockedMs, "the block's start").c_str());
    EXPECT_EQ(blocked.measured, testing_support::ReadThreadTimes("/proc/thread-self").read());
    if (!blocked.where.empty()) {
        EXPECT_EQ(blocked.where.front().first.rfind("asleep", 0), 0u) << blocked.lastWhere;
    }

    // Still blocked when asked: the ping not yet answered counts until then.
    const int64_t stillMs = platform::MonotonicMs();
    Block(kBlockedMs);
    const int64_t askedMs = platform::MonotonicMs();
    const WindowStall still = pings.longestSince(stillMs);
    EXPECT_GE(still.fromMs, stillMs);
    EXPECT_GE(still.fromMs + still.longestMs, askedMs);
    EXPECT_LT(still.answered, still.pings);
    // Up to a moment within the block, the wait counts up to that moment.
    EXPECT_LE(pings.longestSince(stillMs, stillMs + kBlockedMs / 4).longestMs, kBlockedMs / 4);
    ASSERT_TRUE(answeredPings(platform::MonotonicMs(), 1)) << pings.error();
    EXPECT_TRUE(pings.error().empty()) << pings.error();
}

TEST_F(WindowWatch, AWindowShownForAMomentIsSeenWithTheMomentItCame)
{
    testing_support::ShownWindows shown(qt_test::XDisplay());
    ASSERT_TRUE(shown.error().empty()) << shown.error();
    QWidget box;
    box.setWindowFlags(Qt::FramelessWindowHint);
    box.setGeometry(300, 200, 123, 45);
    const int64_t beforeMs = platform::MonotonicMs();
    // Shown and hidden again before any look could see it up.
    box.show();
    const uint32_t boxId = uint32_t(box.winId());
    QCoreApplication::processEvents();
    box.hide();
    QCoreApplication::processEvents();
    testing_support::SeenChange up, down;
    ASSERT_TRUE(shown.waitFor(beforeMs, testing_support::ShownOfSize(123, 45), testing_support::kEventBoundMs, up))
        << shown.error();
    ASSERT_TRUE(
        shown.waitFor(beforeMs, testing_support::ShownOfSize(123, 45, false), testing_support::kEventBoundMs, down));
    EXPECT_EQ(up.change.window, boxId);
    EXPECT_EQ(up.change.area, (ostrels::x11::Rect{300, 200, 300 + 123, 200 + 45}));
    EXPECT_GE(up.atMs, beforeMs);
    EXPECT_LE(up.atMs, down.atMs);
    // Nothing of that size came before.
    EXPECT_TRUE(shown.since(0, testing_support::ShownOfSize(123, 45)).size() == 1);
}

} // namespace
