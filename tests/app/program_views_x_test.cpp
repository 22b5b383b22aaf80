// The unwrap switch and a picture that stands still, as a user meets them:
// the real OstrelS against the demo service on a private X server, driven
// by xdotool alone, its daily log read for what it did.
//
// The switch answers at once: the views are made while the picture plays on
// as it is, so that a second click while they are made is taken then and
// drops them; the picture plays on. A picture that stands still (the
// camera's media peers stopped by the test) is not drawn again tick after
// tick, but a drag in a view turns the view on the screen at once; the
// window's own counts of frames shown and drawn again, which it logs when
// the pictures stop and when they come again, tell how often it drew.
// Screenshots are kept with OSTRELS_KEEP_SHOTS.
#include <cstdio>
#include <memory>
#include <vector>

#include "program_fixture.h"
#include "support/demo_service.h"
#include "support/held_peer.h"
#include "support/text_pattern.h"

namespace {

using namespace program_test;

// The unwrap switch, at the right end of the play-control bar's upper row, 32 wide.
constexpr int kUnwrapX = 1024 - 4 - 16;
// The views of the ceiling layout in the default video area.
const char kViewsOpened[] = "top/4P1O.txt on 824x520";
const char kViewsDropped[] = "views under way dropped: the unwrap switch went off";
// Pointer events of the drag below: a press, eight moves, a release. Each
// may draw the standing picture once; a few more drawings (an expose) are
// allowed, while ticks that drew would draw 25 a second.
constexpr int kDragEvents = 10;
constexpr int kMostRedraws = kDragEvents + 5;

// The window's counts in a "no new picture" or "pictures again" line.
struct DrawCounts {
    long long shown = -1, redrawn = -1;
};

class ProgramViews : public ProgramDay {
protected:
    void SetUp() override
    {
        ProgramDay::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        startOnDemo(service_, program_, "views", "--cameras 1 --clip-seconds 4 " + testing_support::kServiceLifetime);
    }

    std::string log() const { return dailyLog(); }
    // Waits until the log, from `from` on, holds `text`; gives where.
    size_t logged(size_t from, const std::string& text, int boundMs = kStartBoundMs) const
    {
        size_t at = std::string::npos;
        WaitUntil([&] { return (at = log().find(text, from)) != std::string::npos; }, boundMs, 50);
        return at;
    }
    // The counts of the first line with `text` from `from` on.
    DrawCounts countsOf(size_t from, const std::string& text) const
    {
        static const testing_support::TextPattern counts(R"((\d+) frames shown, (\d+) of them redrawn)");
        const size_t at = logged(from, text);
        DrawCounts c;
        if (at == std::string::npos) return c;
        const std::string line = log().substr(at, log().find('\n', at) - at);
        const auto m = counts.Search(line);
        if (!m.empty()) c = {std::stoll(m[1]), std::stoll(m[2])};
        return c;
    }
    // The rectangle (left, top, right, bottom) of a view as the window logged it when its views came.
    std::vector<int> viewRect(int view) const
    {
        const testing_support::TextPattern line("QNPlayer::initUnwrap view:" + std::to_string(view) +
                                                R"( kind:\d+ rect:\[(-?\d+),(-?\d+),(-?\d+),(-?\d+)\])");
        const std::string text = log();
        const auto m = line.Search(text.substr(text.rfind("QNPlayer::initUnwrap view:0")));
        if (m.empty()) return {};
        return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    }
    bool playLive()
    {
        return WaitUntil(
            [&] {
                click(main_, kListWidth / 2, kFirstCardY, "click --repeat 2 --delay 80 1");
                return videoShows("raw", ShowsTheRoom, 5000);
            },
            kStartBoundMs, 0);
    }
    // The switch's state as its slot logged it last, from `from` on ("Unwrap:1", "Unwrap:0" or empty).
    std::string switchState(size_t from) const
    {
        const std::string text = log();
        const size_t at = text.rfind("Unwrap:");
        return at == std::string::npos || at < from ? std::string() : text.substr(at, 8);
    }
    // Clicks the switch until its slot logged the state wanted.
    bool switchTo(bool on)
    {
        const size_t from = log().size();
        const std::string wanted = on ? "Unwrap:1" : "Unwrap:0";
        return WaitUntil(
            [&] {
                if (switchState(from) == wanted) return true;
                click(main_, kUnwrapX, kBarButtonY);
                return WaitUntil([&] { return switchState(from) == wanted; }, 5000, 50);
            },
            kStartBoundMs, 0);
    }
    // The camera's media peers stop (the picture stands still) or go on.
    void freeze()
    {
        for (const char* peer : {"lan_camera", "video_server"})
            frozen_.push_back(std::make_unique<testing_support::HeldPeer>(peer, service_->Pid(peer)));
    }
    void thaw() { frozen_.clear(); }

    std::unique_ptr<testing_support::DemoService> service_;
    std::unique_ptr<ProgramCopy> program_;
    std::vector<std::unique_ptr<testing_support::HeldPeer>> frozen_;
};

TEST_F(ProgramViews, TheSwitchAnswersWhileTheViewsAreMadeAndAStillPictureIsDrawnOnlyWhenItsViewsChange)
{
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(playLive()) << "no live picture\n" << program_->output();

    // On and at once off again (the second click a little aside, so that it
    // is no double click): taken while the views are made, the second click
    // drops them. Should the views be ready before it, the pair is tried again.
    bool dropped = false;
    for (int attempt = 0; attempt < 8 && !dropped; ++attempt) {
        ASSERT_TRUE(switchTo(false)) << log();
        const size_t from = log().size();
        xdotool("mousemove " + std::to_string(main_.x + kUnwrapX - 8) + " " + std::to_string(main_.y + kBarButtonY) +
                " mousedown 1 mouseup 1 mousemove " + std::to_string(main_.x + kUnwrapX + 8) + " " +
                std::to_string(main_.y + kBarButtonY) + " mousedown 1 mouseup 1");
        ASSERT_NE(logged(from, "Unwrap:0"), std::string::npos) << "the second click was not taken\n" << log();
        const std::string after = log().substr(from);
        dropped = after.find(kViewsDropped) != std::string::npos && after.find(kViewsOpened) == std::string::npos;
        std::printf("attempt %d: %s\n", attempt + 1, dropped ? "the views under way were dropped" : after.c_str());
    }
    EXPECT_TRUE(dropped) << "the second click never came while the views were made\n" << log();
    // The picture plays on, as it is.
    ddshow_test::Bgr24Image first;
    ASSERT_TRUE(grab(video_, "after_drop", first));
    EXPECT_TRUE(videoShows("playing_on", [&](const ddshow_test::Bgr24Image& shot) {
        return ShowsTheRoom(shot) && MovedOn(first, shot);
    })) << "the picture stood still after the views were dropped";

    // On: the views come, made while the picture played on.
    size_t from = log().size();
    ASSERT_TRUE(switchTo(true)) << log();
    ASSERT_NE(logged(from, kViewsOpened), std::string::npos) << "no views\n" << log();
    static const testing_support::TextPattern made(R"(views made in (\d+) ms while (\d+) frames were shown)");
    const size_t madeAt = logged(from, "views made in");
    ASSERT_NE(madeAt, std::string::npos) << log();
    const auto m = made.Search(log().substr(madeAt, 80));
    ASSERT_FALSE(m.empty());
    std::printf("views made in %s ms while %s frames were shown\n", m[1].c_str(), m[2].c_str());

    // The camera stands still: the window notes it once, and draws nothing
    // until a drag turns a view.
    from = log().size();
    freeze();
    const DrawCounts still = countsOf(from, "no new picture for");
    ASSERT_GE(still.shown, 0) << "the standing picture was not noted\n" << log();
    ddshow_test::Bgr24Image standing;
    ASSERT_TRUE(grab(video_, "standing", standing));
    keep("standing", standing);
    const std::vector<int> view = viewRect(1);
    ASSERT_EQ(view.size(), 4u) << log();
    const int cx = (view[0] + view[2]) / 2, cy = (view[1] + view[3]) / 2;
    std::string drag =
        "mousemove " + std::to_string(video_.x + cx) + " " + std::to_string(video_.y + cy) + " mousedown 1";
    for (int step = 1; step <= kDragEvents - 2; ++step)
        drag +=
            " sleep 0.05 mousemove " + std::to_string(video_.x + cx + 8 * step) + " " + std::to_string(video_.y + cy);
    xdotool(drag + " sleep 0.05 mouseup 1");
    EXPECT_TRUE(videoShows("dragged_standing", [&](const ddshow_test::Bgr24Image& shot) {
        return Differs(shot, standing);
    })) << "the drag did not turn the view on the screen";

    from = log().size();
    thaw();
    const DrawCounts again = countsOf(from, "pictures again after");
    ASSERT_GE(again.shown, 0) << "the pictures did not come again\n" << log();
    const long long redrawn = again.redrawn - still.redrawn;
    std::printf("while the picture stood: %lld frames shown, %lld of them drawn again\n", again.shown - still.shown,
                redrawn);
    EXPECT_EQ(again.shown - still.shown, redrawn) << "only drawn again while the picture stood";
    EXPECT_GE(redrawn, 1) << "the drag drew nothing";
    EXPECT_LE(redrawn, kMostRedraws) << "drawn again more often than the mouse did something";

    const std::string output = program_->output();
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
}

} // namespace
