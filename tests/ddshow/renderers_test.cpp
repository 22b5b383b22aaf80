// Inside the renderers: rebuilds, monitor placement and shared-memory life.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "dd_offscreen_render.h"
#include "display_devices.h"
#include "platform/errors.h"
#include "support/hold_ups.h"
#include "support/test_window.h"
#include "support/top_levels.h"
#include "support/wait_until.h"
#include "support/window_picture.h"
#include "support/x_test_support.h"

using namespace ostrels::ddshow;
using ostrels::x11::Monitor;
using ddshow_test::TestWindow;
using ddshow_test::XvfbServer;
using ddshow_test::YuvPicture;

TEST(MonitorPlacement, NearestMonitorByOverlapThenDistance)
{
    const std::vector<Monitor> monitors = {{1, {0, 0, 960, 1080}}, {2, {960, 0, 1920, 1080}}};
    const struct {
        Rect window;
        int expected;
    } cases[] = {
        {{100, 100, 420, 340}, 0},
        {{1100, 100, 1420, 340}, 1},
        {{800, 0, 1200, 100}, 1},      // more of it on the right
        {{860, 0, 1060, 100}, 0},      // equal halves: the first wins
        {{2500, 50, 2600, 150}, 1},    // off every monitor: the nearest
        {{-500, -500, -400, -400}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, nearestMonitor(monitors, c.window)) << c.window.left;
    EXPECT_EQ(-1, nearestMonitor({}, {0, 0, 10, 10}));
}

TEST(MonitorPlacement, OriginIsTheMonitorsOwnCornerWhateverItsWidth)
{
    // A narrow secondary monitor left of a wide primary: an origin derived
    // from the primary's width would be wrong here.
    const std::vector<Monitor> monitors = {{1, {0, 0, 2560, 1440}, true}, {2, {-1024, 200, 0, 968}}};
    Placement p = placeWindow(monitors, {-900, 300, -500, 600}, 2560, 1440);
    EXPECT_EQ(1, p.device);
    EXPECT_EQ(-1024, p.originX);
    EXPECT_EQ(200, p.originY);
    EXPECT_EQ(1024, p.displayWidth);
    EXPECT_EQ(768, p.displayHeight);
    Placement none = placeWindow({}, {0, 0, 10, 10}, 1280, 1024);
    EXPECT_EQ(-1, none.device);
    EXPECT_EQ(0, none.originX);
    EXPECT_EQ(1280, none.displayWidth);
}

TEST(MonitorPlacement, LeavingTheDisplayAllowsFiftyPixelsBelow)
{
    Placement p;
    p.displayWidth = 960;
    p.displayHeight = 1080;
    const struct {
        Rect dest;
        bool left;
    } cases[] = {
        {{0, 0, 100, 100}, false},    {{-50, 0, -1, 100}, true},   {{961, 0, 1200, 100}, true},
        {{960, 0, 1200, 100}, false}, {{0, 1130, 100, 1200}, false}, {{0, 1131, 100, 1200}, true},
        {{0, -100, 100, -1}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.left, leftDisplay(c.dest, p)) << c.dest.left << "," << c.dest.top;
}

namespace {

int sharedSegmentsOfThisProcess()
{
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line); // column titles
    int count = 0;
    const std::string self = std::to_string(getpid());
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, id, perms, size, cpid;
        fields >> key >> id >> perms >> size >> cpid;
        if (cpid == self) ++count;
    }
    return count;
}

// A draw as a caller that goes on drawing makes it: a frame that the server
// cannot take yet, while it still reads the two before, is drawn again once
// it can. Frames drawn in a row come faster than a busy server takes them.
int drawTaken(DDOffscreenRender& renderer, YuvPicture& picture)
{
    int result = QN_DDR_DROPPED;
    testing_support::WaitUntil([&] { return (result = renderer.draw(&picture.record())) != QN_DDR_DROPPED; },
                               testing_support::kEventBoundMs, 1);
    return result;
}

class RenderersOnXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new XvfbServer("1920x1080x24"); }
    static void TearDownTestSuite()
    {
        DeviceList::setSourceForTesting(nullptr);
        delete server_;
    }
    void SetUp() override { ASSERT_TRUE(server_->running()) << server_->error(); }
    static XvfbServer* server_;
    DeviceList devices_;
};
XvfbServer* RenderersOnXvfb::server_ = nullptr;

// A shared image that cannot be made says why: what the X layer refuses
// itself, and a segment larger than the process can map, in the system's own
// words. A renderer writes the reason into its trace.
TEST_F(RenderersOnXvfb, ASharedImageThatCannotBeMadeSaysWhy)
{
    auto display = ostrels::x11::Display::open();
    ASSERT_TRUE(display);
    std::string why;
    EXPECT_EQ(display->createShmImage(100, 10, 402, 0, &why), nullptr);
    EXPECT_EQ(why, "a row stride of 402 bytes for 100 pixels");
    EXPECT_EQ(display->createShmImage(100, 0, 0, 0, &why), nullptr);
    EXPECT_EQ(why, "no picture of that size");

    // 512 TiB: more than a process's address space, if the system makes the segment at all.
    const size_t bytes = size_t(65535 * 4) * size_t(INT32_MAX);
    EXPECT_EQ(display->createShmImage(65535, INT32_MAX, 0, 0, &why), nullptr);
    const std::string ofTheSize = " of " + std::to_string(bytes) + " bytes: ";
    bool named = false;
    for (const char* call : {"shmget", "shmat"})
        for (int error : {EINVAL, ENOMEM, ENOSPC})
            named = named || why == call + ofTheSize + platform::ErrorText(error);
    EXPECT_TRUE(named) << why;

    // Made, the image leaves the reason alone.
    why = "untouched";
    EXPECT_NE(display->createShmImage(100, 10, 0, 0, &why), nullptr);
    EXPECT_EQ(why, "untouched");
}

TEST_F(RenderersOnXvfb, ANewPictureSizeRebuildsOnce)
{
    TestWindow window(0, 0, 320, 240);
    ASSERT_TRUE(window.ok());
    DDOffscreenRender renderer(devices_);
    ASSERT_EQ(0, renderer.init(nullptr, window.id(), 352, 288, nullptr));
    YuvPicture cif(352, 288), d1(704, 576);
    cif.fill(100, 128, 128);
    d1.fill(100, 128, 128);
    EXPECT_EQ(0, drawTaken(renderer, cif));
    EXPECT_EQ(0, renderer.rebuildCount());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, drawTaken(renderer, d1));
    EXPECT_EQ(1, renderer.rebuildCount());
}

TEST_F(RenderersOnXvfb, MovingToAnotherMonitorRebuildsOnceAndKeepsThePicture)
{
    DeviceList::setSourceForTesting([](ostrels::x11::Display&) {
        return std::vector<Monitor>{{1, {0, 0, 960, 1080}, true}, {2, {960, 0, 1920, 1080}}};
    });
    TestWindow window(100, 100, 320, 240);
    ASSERT_TRUE(window.ok());
    DDOffscreenRender renderer(devices_);
    ASSERT_EQ(0, renderer.init(nullptr, window.id(), 64, 48, nullptr));
    EXPECT_EQ(0, renderer.placement().device);
    YuvPicture red(64, 48);
    red.fill(82, 90, 240);
    EXPECT_EQ(0, drawTaken(renderer, red));

    window.move(1100, 100, 320, 240);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, drawTaken(renderer, red));
    EXPECT_EQ(1, renderer.rebuildCount());
    EXPECT_EQ(1, renderer.placement().device);
    EXPECT_EQ(960, renderer.placement().originX);

    ddshow_test::TempDir dir;
    ddshow_test::Bgr24Image shot;
    ASSERT_TRUE(ddshow_test::grabWindow(server_->display(), window.id(), dir.file("shot.xwd"), shot));
    const uint8_t* centre = shot.at(160, 120);
    EXPECT_GT(centre[2], 200) << "red";
    EXPECT_LT(centre[1], 40);
    DeviceList::setSourceForTesting(nullptr);
}

// A window beyond every monitor is set up again once for where it went, not
// on every frame (each set-up is a new connection to the server); moved, it
// is set up again once more.
TEST_F(RenderersOnXvfb, AWindowBeyondEveryMonitorIsSetUpOnceForWhereItWent)
{
    DeviceList::setSourceForTesting([](ostrels::x11::Display&) {
        return std::vector<Monitor>{{1, {0, 0, 960, 1080}, true}};
    });
    TestWindow window(100, 100, 320, 240);
    ASSERT_TRUE(window.ok());
    DDOffscreenRender renderer(devices_);
    ASSERT_EQ(0, renderer.init(nullptr, window.id(), 64, 48, nullptr));
    YuvPicture red(64, 48);
    red.fill(82, 90, 240);
    EXPECT_EQ(0, drawTaken(renderer, red));
    EXPECT_EQ(0, renderer.rebuildCount());

    for (const int x : {1200, 1500}) {
        const int before = renderer.rebuildCount();
        window.move(x, 100, 320, 240);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(0, drawTaken(renderer, red)) << x;
        EXPECT_EQ(before + 1, renderer.rebuildCount()) << "at " << x;
    }
    // Back on the monitor it draws without a set-up.
    const int before = renderer.rebuildCount();
    window.move(100, 100, 320, 240);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, drawTaken(renderer, red));
    EXPECT_LE(renderer.rebuildCount(), before + 1);
    ddshow_test::TempDir dir;
    ddshow_test::Bgr24Image shot;
    ASSERT_TRUE(ddshow_test::grabWindow(server_->display(), window.id(), dir.file("shot.xwd"), shot));
    EXPECT_GT(shot.at(160, 120)[2], 200) << "red";
    DeviceList::setSourceForTesting(nullptr);
}

// A draw sends its picture and returns, and never waits for the server:
// the drawing thread is the window's own, which a server busy elsewhere
// (held here by another client, as a screen grab holds it) must not hold
// up. The two images each take one frame while the server is held; every
// later frame is dropped at once and told as such, its draw callback not
// called and nothing queued for it. Let go, the server shows the newest
// frame drawn after.
TEST_F(RenderersOnXvfb, ADrawNeverWaitsForTheServerAndDropsWhatItCannotTakeYet)
{
    TestWindow window(0, 0, 160, 120);
    ASSERT_TRUE(window.ok());
    DDOffscreenRender renderer(devices_);
    int called = 0;
    const QN_DDR_DRAW_CALLBACK count = [](void* user, QN_DDR_CANVAS*, int, int, int, int) {
        ++*static_cast<int*>(user);
    };
    ASSERT_EQ(0, renderer.init(&called, window.id(), 64, 48, count));
    YuvPicture red(64, 48), blue(64, 48);
    red.fill(82, 90, 240);
    blue.fill(41, 240, 110);
    ddshow_test::TempDir dir;
    ddshow_test::Bgr24Image shot;
    const auto drawnAndShown = [&](YuvPicture& picture, int channel) {
        return renderer.draw(&picture.record()) == 0 &&
               ddshow_test::grabWindow(server_->display(), window.id(), dir.file("shot.xwd"), shot) &&
               shot.at(80, 60)[channel] > 200;
    };
    // Once the picture is in the window, the server has finished its put.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return drawnAndShown(red, 2); }));
    const int segments = sharedSegmentsOfThisProcess();

    ASSERT_TRUE(window.connection().holdServer(true));
    // Each draw on a thread of its own: one that waited for the held server
    // until let go would otherwise hang the test. What a draw took is its
    // own thread's time less that thread's wait for a processor, so that a
    // loaded machine does not count against it while a wait for the server
    // does.
    struct HeldDraw {
        int result;
        double tookMs;
    };
    const auto drawWhileHeld = [&] {
        auto draw = std::async(std::launch::async, [&] {
            const double queuedBefore = testing_support::RunQueueWaitMs();
            const auto from = std::chrono::steady_clock::now();
            const int result = renderer.draw(&red.record());
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - from;
            const double queuedMs = queuedBefore < 0 ? 0 : testing_support::RunQueueWaitMs() - queuedBefore;
            return HeldDraw{result, took.count() - queuedMs};
        });
        const bool answered = draw.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!answered) window.connection().holdServer(false);
        EXPECT_TRUE(answered) << "a draw waited for the held server";
        return draw.get();
    };
    // A draw that does not wait takes well under a millisecond. A bound some
    // hundred times that still holds on a starved machine (page faults, a
    // sanitizer's bookkeeping), yet fails a renderer that holds the window's
    // thread a third of a second per frame, as a wait for the server bounded
    // that long would: the window then stalls.
    constexpr double kHeldDrawAtMostMs = 200;
    const int calledBefore = called, droppedBefore = renderer.droppedFrames();
    constexpr int kDraws = 12;
    std::vector<int> results;
    for (int i = 0; i < kDraws; ++i) {
        const HeldDraw draw = drawWhileHeld();
        results.push_back(draw.result);
        EXPECT_LT(draw.tookMs, kHeldDrawAtMostMs) << "draw " << i << " waited for the held server";
    }
    std::vector<int> expected(kDraws, QN_DDR_DROPPED);
    expected[0] = expected[1] = 0; // one frame into each image
    EXPECT_EQ(results, expected);
    EXPECT_EQ(called - calledBefore, 2) << "the draw callback ran for a frame that was dropped";
    EXPECT_EQ(renderer.droppedFrames() - droppedBefore, kDraws - 2);
    EXPECT_EQ(sharedSegmentsOfThisProcess(), segments) << "frames were kept for the server";
    ASSERT_TRUE(window.connection().holdServer(false));

    // Let go, the server takes frames again, and the window shows the newest.
    EXPECT_TRUE(testing_support::WaitUntil([&] { return drawnAndShown(blue, 0); }));
    EXPECT_EQ(renderer.rebuildCount(), 0) << "a busy server is no lost one";
}

TEST_F(RenderersOnXvfb, SharedSegmentsGoWithTheRendererAfterManyResizes)
{
    TestWindow window(0, 0, 200, 150);
    ASSERT_TRUE(window.ok());
    {
        DDOffscreenRender renderer(devices_);
        ASSERT_EQ(0, renderer.init(nullptr, window.id(), 64, 48, nullptr));
        YuvPicture picture(64, 48);
        picture.fill(120, 128, 128);
        for (int i = 0; i < 40; ++i) {
            if (i % 2 == 0) window.move(0, 0, 200 + 8 * i, 150 + 4 * i);
            EXPECT_EQ(0, drawTaken(renderer, picture));
            // The server lets go of the segment of a size gone a put or two
            // later; more would be a segment left behind on every resize.
            EXPECT_LE(sharedSegmentsOfThisProcess(), 3) << "after resize " << i;
        }
        EXPECT_GE(sharedSegmentsOfThisProcess(), 1);
    }
    EXPECT_EQ(0, sharedSegmentsOfThisProcess());
}

TEST_F(RenderersOnXvfb, AFailedRebuildIsRetriedAtMostOnceASecond)
{
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    auto window = std::make_unique<TestWindow>(0, 0, 160, 120);
    ASSERT_TRUE(window->ok());
    DDOffscreenRender renderer(devices_, [&] { return now; });
    ASSERT_EQ(0, renderer.init(nullptr, window->id(), 64, 48, nullptr));
    window.reset(); // the window goes: a rebuild cannot succeed
    YuvPicture picture(96, 64);
    picture.fill(100, 128, 128);
    EXPECT_EQ(-1, renderer.draw(&picture.record()));
    EXPECT_EQ(1, renderer.rebuildAttempts());
    now += std::chrono::milliseconds(500);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(-1, renderer.draw(&picture.record()));
    EXPECT_EQ(1, renderer.rebuildAttempts()) << "no set-up on every frame";
    now += std::chrono::milliseconds(600);
    EXPECT_EQ(-1, renderer.draw(&picture.record()));
    EXPECT_EQ(2, renderer.rebuildAttempts());
    EXPECT_EQ(0, renderer.rebuildCount());
}

// The window is asked for its state only when the server reports a change
// of it: frames in a row cost no question each. A resize reaches the
// renderer as such a report, and the picture then fills the new size; a
// window unmapped is seen the same way and not drawn into.
TEST_F(RenderersOnXvfb, TheWindowIsAskedAgainOnlyWhenTheServerReportsAChange)
{
    TestWindow window(0, 0, 200, 150);
    ASSERT_TRUE(window.ok());
    DDOffscreenRender renderer(devices_);
    // Counts the frames drawn into the window's image.
    int drawn = 0;
    const QN_DDR_DRAW_CALLBACK count = [](void* user, QN_DDR_CANVAS*, int, int, int, int) {
        ++*static_cast<int*>(user);
    };
    ASSERT_EQ(0, renderer.init(&drawn, window.id(), 64, 48, count));
    YuvPicture red(64, 48);
    red.fill(82, 90, 240);
    ASSERT_EQ(0, drawTaken(renderer, red));
    EXPECT_EQ(drawn, 1);
    const int asked = renderer.windowQueries();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(0, drawTaken(renderer, red));
    EXPECT_EQ(renderer.windowQueries(), asked) << "a question a frame";

    window.move(0, 0, 320, 240);
    ddshow_test::TempDir dir;
    ddshow_test::Bgr24Image shot;
    const auto corner = [&] {
        EXPECT_EQ(0, drawTaken(renderer, red));
        return ddshow_test::grabWindow(server_->display(), window.id(), dir.file("shot.xwd"), shot) &&
               shot.width == 320 && shot.at(316, 236)[2] > 200 && shot.at(316, 236)[1] < 40;
    };
    EXPECT_TRUE(testing_support::WaitUntil(corner)) << "the picture did not fill the resized window";
    EXPECT_GT(renderer.windowQueries(), asked);
    const int afterResize = renderer.windowQueries();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(0, drawTaken(renderer, red));
    EXPECT_EQ(renderer.windowQueries(), afterResize);

    window.show(false);
    EXPECT_TRUE(testing_support::WaitUntil([&] {
        EXPECT_EQ(0, drawTaken(renderer, red));
        return renderer.windowQueries() > afterResize;
    })) << "the unmap was not seen";
    const int afterUnmap = renderer.windowQueries(), drawnBeforeUnmap = drawn;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(0, drawTaken(renderer, red)) << "skipped, not failed";
    EXPECT_EQ(renderer.windowQueries(), afterUnmap);
    EXPECT_EQ(drawn, drawnBeforeUnmap) << "drawn into a window that is not shown";
}

// A test's connection reads a window's picture back as xwd sees it (the
// program tests look at a playing video through it, many times a second),
// and a window not shown has none to read and says so.
TEST_F(RenderersOnXvfb, AWindowsPictureReadsBackAsXwdSeesIt)
{
    constexpr int kWidth = 96, kHeight = 64;
    TestWindow window(40, 40, kWidth, kHeight);
    ASSERT_TRUE(window.ok());
    std::vector<uint8_t> drawn(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < drawn.size(); ++i) drawn[i] = uint8_t(i * 7 + i / 384);
    auto display = ostrels::x11::Display::open();
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->putImage(window.id(), 24, 0, 0, kWidth, kHeight, drawn.data(), kWidth * 4));

    ddshow_test::Bgr24Image read;
    std::string why;
    ASSERT_TRUE(testing_support::LookAtWindow(window.connection(), window.id(), read, why)) << why;
    ASSERT_EQ(read.width, kWidth);
    ASSERT_EQ(read.height, kHeight);
    ddshow_test::TempDir dir;
    ddshow_test::Bgr24Image shot;
    ASSERT_TRUE(ddshow_test::grabWindow(server_->display(), window.id(), dir.file("shot.xwd"), shot));
    int differ = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = (size_t(y) * kWidth + x) * 4;
            for (int c = 0; c < 3; ++c) {
                differ += read.at(x, y)[c] != drawn[at + c];
                differ += read.at(x, y)[c] != shot.at(x, y)[c];
            }
        }
    }
    EXPECT_EQ(differ, 0) << "of " << kWidth * kHeight * 3 << " colour bytes";

    window.show(false);
    EXPECT_FALSE(testing_support::LookAtWindow(window.connection(), window.id(), read, why));
    EXPECT_NE(why.find("(error 8,"), std::string::npos) << why;
}

// A test's connection tells each time a top level is shown or hidden, with
// its area then, in the server's order, however briefly it was shown: the
// program tests see a waiting box that the first picture closes at once.
TEST_F(RenderersOnXvfb, TopLevelsShownAndHiddenAreToldInTheirOrder)
{
    using testing_support::TopLevelChange;
    TestWindow early(30, 20, 77, 33); // made and shown before the watch
    ASSERT_TRUE(early.ok());
    std::string why;
    auto watcher = testing_support::XConnection::open(nullptr, &why);
    ASSERT_TRUE(watcher) << why;
    testing_support::TopLevels topLevels(*watcher);
    ASSERT_TRUE(topLevels.watch());

    early.show(false);
    early.move(40, 50, 61, 29);
    early.show(true);
    TestWindow late(5, 6, 70, 80); // made and shown after it
    ASSERT_TRUE(late.ok());
    late.show(false);

    std::vector<TopLevelChange> told, changes;
    ASSERT_TRUE(topLevels.changes(changes));
    for (const TopLevelChange& change : changes)
        if (change.window == early.id() || change.window == late.id()) told.push_back(change);
    const std::vector<TopLevelChange> expected = {
        {early.id(), {30, 20, 30 + 77, 20 + 33}, false},
        {early.id(), {40, 50, 40 + 61, 50 + 29}, true},
        {late.id(), {5, 6, 5 + 70, 6 + 80}, true},
        {late.id(), {5, 6, 5 + 70, 6 + 80}, false},
    };
    EXPECT_EQ(told, expected);
    ASSERT_TRUE(topLevels.changes(changes));
    EXPECT_TRUE(changes.empty()) << "a change was told twice";
}

} // namespace
