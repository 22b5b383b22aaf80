// What the program tells a person and where, as they meet it: the real
// OstrelS against the demo service on a private Xvfb, signed in by itself,
// each notice caught by its window's map event (program_notices.h).
//
// A device list the login server left unanswered right after the sign-in is
// told as the server's failure in its box within seconds, never as an
// account without cameras, and comes by itself once the server answers: its
// camera plays live. A server hung for a while, whose answers then come to
// every ask that piled up meanwhile, brings the list once: each camera shows
// once, and the failure's box, still up, goes by itself. The person's answer
// to each box is in the daily log. An account without cameras is told so, and nothing
// else. A tip shows centred on the video area above the play bar, in the
// default and in the maximised window. With OSTRELS_SCREENSHOT_DIR the
// boxes, the tips and the whole screen beside them are kept there.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "program_fixture.h"
#include "program_notices.h"
#include "support/demo_service.h"
#include "support/held_peer.h"

namespace {

using namespace program_test;

const std::string kNotConnected = "Connecting to server, Please try again latter.";
const std::string kNoDevice = "No device yet,please bind the device on app.";
const std::string kSelectDevice = "Please select a device in list.";
// The person is told that the list did not come within this long of the sign-in.
constexpr int64_t kListFailureToldWithinMs = 15000;
// The program's online-state walk, which asks for a list still owed.
constexpr int kPollerWalkMs = 5000;
// The device list's cards, in the main window: the first begins below the
// title bar and the list's title row.
constexpr int kCardsTop = 59 + 30, kCardHeight = 97;
// The list's face where no card is (#F6F6F6).
constexpr uint8_t kListFace = 0xF6;
// How far the tip's centre may lie from the video area's.
constexpr int kCentreSlackPx = 10;
// The title bar's maximise button, second from the right: 32 x 20, 2 apart
// from the right edge and the top.
constexpr int kMaximiseFromRight = 2 + 32 + 2 + 16, kWindowButtonY = 2 + 10;
// A drag of the title bar, from a place clear of its text and buttons.
constexpr int kDragX = 500, kDragY = 40, kDragDx = 100, kDragDy = 120;
// How long a click's notice is waited for before the click is taken as lost.
constexpr int kClickToldMs = 10000;
// The fixture's X screen, which the maximised window covers.
constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

// The moment the program's daily log first held a text, watched by a thread
// of the test's own from before the program starts: a test busy elsewhere
// then does not take the moment as later than it was.
class FirstLogged {
public:
    explicit FirstLogged(std::function<bool()> holds)
        : thread_([this, holds = std::move(holds)] {
              while (!stop_.load()) {
                  if (holds()) {
                      atMs_ = platform::MonotonicMs();
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {}
    ~FirstLogged()
    {
        stop_ = true;
        thread_.join();
    }
    // -1 until seen.
    int64_t atMs() const { return atMs_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> atMs_{-1};
    std::thread thread_;
};

class ProgramNotices : public ProgramDay {
protected:
    // The demo service with `options`, and the program signed in to it by
    // itself; the notices counted from before its start.
    void Start(const std::string& tag, const std::string& options)
    {
        startOnDemo(service_, program_, tag,
                    "--picture-size 512 --clip-seconds 2 " + options + " " + testing_support::kServiceLifetime, [&] {
                        notices_ = std::make_unique<ToldNotices>(xvfb_->display(), data_, dir_.Path());
                        notices_->mark();
                        signedIn_ = std::make_unique<FirstLogged>([this] { return logged("bValue:1 LoginMsg:") > 0; });
                    });
    }
    // The next notice; a box is answered with Return once looked at, and
    // the whole screen with the notice up is kept as `shot`_screen.
    ::testing::AssertionResult Told(ToldNotice& notice, int boundMs, const std::string& shot)
    {
        if (!notices_->next(notice, boundMs, shot))
            return ::testing::AssertionFailure() << "nothing was told; the daily log since the start:\n"
                                                 << notices_->logSinceMark();
        KeepScreen(shot);
        if (notice.kind == NoticeKind::box && notice.box.id != 0) {
            key(notice.box, "Return");
            if (!dialogGone(notice.box))
                return ::testing::AssertionFailure() << "the box \"" << notice.text << "\" stayed after Return";
        }
        return ::testing::AssertionSuccess();
    }
    // The next notice is `text` in a box of its own that was painted; its
    // moment in `told`.
    void ToldInABox(const std::string& text, const std::string& shot, ToldNotice& told)
    {
        ASSERT_TRUE(Told(told, kStartBoundMs, shot));
        EXPECT_EQ(told.kind, NoticeKind::box) << NoticeKindName(told.kind);
        EXPECT_EQ(told.text, text);
        EXPECT_TRUE(told.painted) << told.unpainted;
    }
    // The whole screen as it is now, kept as `shot`_screen.
    void KeepScreen(const std::string& shot) const
    {
        ddshow_test::Bgr24Image screen;
        const auto keep = platform::GetEnv("OSTRELS_SCREENSHOT_DIR");
        if (keep && grabScreen("screen", screen)) ddshow_test::writePpm(*keep + "/" + shot + "_screen.ppm", screen);
    }
    // The notices told since the mark that no check took, a line each.
    std::string Untaken()
    {
        std::string lines;
        for (const ToldNotice& notice : notices_->untaken())
            lines += std::string("\n  ") + NoticeKindName(notice.kind) + ": \"" + notice.text + "\"";
        return lines;
    }
    // Clicks the bar's record button, with no camera chosen, until a tip
    // tells so (a click is made again only where the first told nothing for
    // seconds, so that no second tip follows); the tip's map event gives its
    // place.
    ::testing::AssertionResult RecordTips(ToldNotice& tip, const std::string& shot)
    {
        bool told = false;
        WaitUntil(
            [&] {
                // The play bar keeps its left end and lies along the window's bottom.
                click(main_, kRecordX, main_.height - 672 + kBarButtonY);
                xdotool("mousemove 0 0");
                return (told = notices_->next(tip, kClickToldMs, shot));
            },
            kStartBoundMs, 0);
        if (!told) return ::testing::AssertionFailure() << "the record button told nothing";
        KeepScreen(shot);
        if (tip.kind != NoticeKind::tip || tip.text != kSelectDevice)
            return ::testing::AssertionFailure()
                   << "the record button told \"" << tip.text << "\" in a " << NoticeKindName(tip.kind);
        if (!tip.painted) return ::testing::AssertionFailure() << "the tip was not painted: " << tip.unpainted;
        return ::testing::AssertionSuccess();
    }
    // The tip's centre, as the X server placed its window, is the video
    // window's, within a few pixels.
    static ::testing::AssertionResult CentredOnVideo(const ToldNotice& tip, const WindowBox& video)
    {
        const int tipX = tip.box.x + tip.box.width / 2, tipY = tip.box.y + tip.box.height / 2;
        const int videoX = video.x + video.width / 2, videoY = video.y + video.height / 2;
        std::printf("notice | tip %dx%d at %d,%d, centre %d,%d | video %dx%d at %d,%d, centre %d,%d\n", tip.box.width,
                    tip.box.height, tip.box.x, tip.box.y, tipX, tipY, video.width, video.height, video.x, video.y,
                    videoX, videoY);
        if (std::abs(tipX - videoX) <= kCentreSlackPx && std::abs(tipY - videoY) <= kCentreSlackPx)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the tip (" << tip.box.width << "x" << tip.box.height << " at " << tip.box.x << "," << tip.box.y
               << ") has its centre at " << tipX << "," << tipY << ", the video window (" << video.width << "x"
               << video.height << " at " << video.x << "," << video.y << ") at " << videoX << "," << videoY;
    }
    // The program's window, or its video window, as the X server has it now.
    std::optional<WindowBox> Now(const WindowBox& box) const
    {
        for (const WindowBox& found : windows(mine_))
            if (found.id == box.id) return found;
        return std::nullopt;
    }
    // The device list shows no card at `slot` (0 the first) of its column:
    // every pixel there is the list's face.
    ::testing::AssertionResult NoCardAt(int slot, const std::string& shot) const
    {
        ddshow_test::Bgr24Image image;
        if (!grab(main_, shot, image)) return ::testing::AssertionFailure() << "the window could not be read";
        const auto keep = platform::GetEnv("OSTRELS_SCREENSHOT_DIR");
        if (keep) ddshow_test::writePpm(*keep + "/" + shot + ".ppm", image);
        const int top = kCardsTop + slot * kCardPitch;
        for (int y = top; y < top + kCardHeight && y < image.height; ++y)
            for (int x = 4; x < kListWidth - 4; ++x) {
                const uint8_t* p = image.at(x, y);
                if (p[0] != kListFace || p[1] != kListFace || p[2] != kListFace)
                    return ::testing::AssertionFailure() << "a card shows at slot " << slot + 1 << " (pixel " << x
                                                         << "," << y << " is not the list's face)";
            }
        return ::testing::AssertionSuccess();
    }
    // Waits until the tip's window has gone again.
    bool TipHidden(const ToldNotice& tip) const
    {
        testing_support::SeenChange hidden;
        return notices_->windows().waitFor(
            tip.atMs, [&](const testing_support::TopLevelChange& c) { return c.window == tip.box.id && !c.shown; },
            testing_support::kEventBoundMs, hidden);
    }

    std::unique_ptr<testing_support::DemoService> service_;
    std::unique_ptr<ProgramCopy> program_;
    std::unique_ptr<ToldNotices> notices_;
    std::unique_ptr<FirstLogged> signedIn_;
};

// The login server leaves the device list unanswered right after the
// automatic sign-in, to both of the program's asks and to the first ask
// again of its online-state walk: the person is told the server's failure
// once, in its box, within seconds of the sign-in, then without an action
// of theirs the list comes and its camera plays live from a double click.
TEST_F(ProgramNotices, AListTheServerLeftUnansweredIsToldAsAFailureAndComesLater)
{
    ASSERT_NO_FATAL_FAILURE(Start("unanswered_list", "--cameras 2 --login-fault stall:10020:4"));
    ToldNotice failure;
    ASSERT_NO_FATAL_FAILURE(ToldInABox(kNotConnected, "list_failure_box", failure));
    ASSERT_GE(signedIn_->atMs(), 0) << "the sign-in was not seen in the daily log";
    const int64_t toldAfterMs = failure.atMs - signedIn_->atMs();
    std::printf("notice | the list's failure told %lld ms after the sign-in\n", (long long)toldAfterMs);
    EXPECT_LE(toldAfterMs, kListFailureToldWithinMs) << "the box came " << toldAfterMs << " ms after the sign-in";

    // The list comes by itself: its first camera plays live.
    ASSERT_TRUE(WaitUntil([&] { return logged("IPC Info:") > 0; }, kStartBoundMs))
        << "no card of the list was given its camera's information (no \"IPC Info\" line)\n"
        << notices_->logSinceMark();
    EXPECT_TRUE(playsFirstCameraLive("live_once_listed")) << notices_->logSinceMark();
    shoot("listed_and_playing", main_);
    // Asked again and left unanswered once more, the list was not told of again.
    EXPECT_GE(logged("the device list did not come"), 2u)
        << "fills of the list left unanswered, as the daily log counts them";
    EXPECT_EQ(Untaken(), "") << "told besides the failure";
    EXPECT_EQ(logged("MainView::listUnansweredSlot"), 2u) << "the box and the person's answer";
    EXPECT_EQ(logged("answer:OK"), 1u) << notices_->logSinceMark();
}

// The login server hangs right after the automatic sign-in and goes on once
// the program has asked for the list again and again: the asks that piled
// up all get their answer. The list shows each of the four cameras once,
// the failure's box left up goes by itself (its words no longer true), and
// the daily log says why it went.
TEST_F(ProgramNotices, AListThatComesAfterAHungServerShowsEachCameraOnceAndClosesItsFailureBox)
{
    constexpr int kCameras = 4;
    // The first asks go unanswered whenever the hold begins.
    ASSERT_NO_FATAL_FAILURE(Start("hung_list", "--cameras 4 --login-fault stall:10020:2"));
    ASSERT_TRUE(WaitUntil([&] { return signedIn_->atMs() >= 0; }, kStartBoundMs)) << notices_->logSinceMark();
    testing_support::HeldPeer server("login server", service_->Pid("login"));
    ASSERT_TRUE(server.held()) << server.error();
    ToldNotice failure;
    ASSERT_TRUE(notices_->next(failure, kStartBoundMs, "hung_list_box")) << notices_->logSinceMark();
    EXPECT_EQ(failure.kind, NoticeKind::box) << NoticeKindName(failure.kind);
    EXPECT_EQ(failure.text, kNotConnected);
    // Asked for twice more by the online-state walk while hung, each ask
    // left waiting; the server goes on while the next ask waits, the walk
    // (every 5 s) having asked once more behind it.
    ASSERT_TRUE(WaitUntil([&] { return logged("the device list did not come") >= 3; }, 3 * kStartBoundMs))
        << notices_->logSinceMark();
    ASSERT_TRUE(WaitUntil([&] { return logged("asks for the device list") >= 4; }, kStartBoundMs))
        << notices_->logSinceMark();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollerWalkMs + 1000));
    server.release();

    EXPECT_TRUE(dialogGone(failure.box)) << "the failure's box stayed after the list came";
    EXPECT_EQ(logged("MainView::listUnansweredSlot"), 2u) << notices_->logSinceMark();
    EXPECT_EQ(logged("answer:(closed: the device list came)"), 1u) << notices_->logSinceMark();
    // Every card got its camera's information: whatever the asks that piled
    // up brought has been shown by then.
    ASSERT_TRUE(WaitUntil([&] { return logged("IPC Info:") >= std::size_t(kCameras); }, kStartBoundMs))
        << notices_->logSinceMark();
    EXPECT_EQ(logged("the list shows"), 1u) << notices_->logSinceMark();
    EXPECT_EQ(logged("the list shows 4 cameras"), 1u) << notices_->logSinceMark();
    EXPECT_TRUE(NoCardAt(kCameras, "hung_list_once"));
    EXPECT_EQ(Untaken(), "") << "told besides the failure";
}

// An account without cameras is told so in its box, and of nothing else;
// then, with no camera to choose, the record button's tip shows centred on
// the video area above the play bar, in the default window (dragged aside)
// and in the maximised one.
TEST_F(ProgramNotices, AnAccountWithoutCamerasIsToldSoAndATipShowsOnTheVideoArea)
{
    ASSERT_NO_FATAL_FAILURE(Start("no_cameras", "--cameras 1 --login-fault empty:10020"));
    ToldNotice none;
    ASSERT_NO_FATAL_FAILURE(ToldInABox(kNoDevice, "no_device_box", none));

    // Dragged by its title bar away from the screen's middle, where the
    // maximised window's video area has its centre too.
    const WindowBox centred = main_;
    const auto dragged = [&] {
        const auto main = Now(main_);
        return main && main->x != centred.x && main->y != centred.y;
    };
    const std::string from = std::to_string(main_.x + kDragX) + " " + std::to_string(main_.y + kDragY);
    const std::string to =
        std::to_string(main_.x + kDragX - kDragDx) + " " + std::to_string(main_.y + kDragY - kDragDy);
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!dragged()) xdotool("mousemove " + from + " mousedown 1 mousemove " + to + " mouseup 1");
            return WaitUntil(dragged, 5000, 50);
        },
        kStartBoundMs, 0))
        << "the window did not follow its title bar";
    main_ = *Now(main_);
    WindowBox video = video_;
    ASSERT_TRUE(WaitUntil([&] {
        const auto now = Now(video_);
        if (now) video = *now;
        return now && video.x != video_.x;
    })) << "the video window stayed at "
        << video.x << "," << video.y;

    ToldNotice tip;
    ASSERT_TRUE(RecordTips(tip, "tip_default"));
    EXPECT_TRUE(CentredOnVideo(tip, video));
    EXPECT_EQ(Untaken(), "") << "told besides an account without cameras";
    ASSERT_TRUE(TipHidden(tip)) << "the tip stayed up";

    // Maximised with the title bar's button: the window covers the screen,
    // the video window grows with it.
    const auto maximised = [&] {
        const auto main = Now(main_);
        return main && main->width == kScreenWidth && main->height == kScreenHeight;
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!maximised()) click(main_, main_.width - kMaximiseFromRight, kWindowButtonY);
            return WaitUntil(maximised, 5000, 50);
        },
        kStartBoundMs, 0))
        << "the window was not maximised";
    main_ = *Now(main_);
    ASSERT_TRUE(WaitUntil([&] {
        const auto now = Now(video_);
        if (now) video = *now;
        return now && video.width > kVideoWidth && video.height > kVideoHeight;
    })) << "the video window did not grow: "
        << video.width << "x" << video.height;
    notices_->mark();
    ASSERT_TRUE(RecordTips(tip, "tip_maximised"));
    EXPECT_TRUE(CentredOnVideo(tip, video));
    EXPECT_EQ(Untaken(), "") << "told besides the tip";
}

} // namespace
