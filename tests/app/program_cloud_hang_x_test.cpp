// A cloud store that hangs while a person plays the camera's cloud records,
// beside the other peers' hangs (program_hang_x_test.cpp): the real OstrelS
// reaches the store through a relay of the test's own, which stops
// forwarding, or is stopped with its accept queue full, while a check runs.
#include <cstddef>
#include <memory>
#include <string>

#include "program_cloud.h"
#include "program_hangs.h"
#include "program_notices.h"
#include "support/held_peer.h"

namespace {

using namespace program_test;

// The store held both ways: silent (its relay takes every connection and
// forwards nothing, as a store that takes the connection and never answers)
// and unreachable (the relay stopped with its accept queue full, so that a
// new connection never completes).
class ProgramCloudHangs : public ProgramCloud, public testing::WithParamInterface<testing_support::Hang> {
protected:
    std::shared_ptr<void> Hold(const testing_support::ChildProcess& relay)
    {
        if (GetParam() == testing_support::Hang::Silent) return Hang(relay);
        auto held = std::make_shared<testing_support::HeldPeer>("store relay", relay.Pid(), GetParam());
        EXPECT_TRUE(held->held()) << "the store's relay could not be held: " << held->error();
        return held;
    }
};

INSTANTIATE_TEST_SUITE_P(Held, ProgramCloudHangs,
                         testing::Values(testing_support::Hang::Silent, testing_support::Hang::Unreachable),
                         [](const testing::TestParamInfo<testing_support::Hang>& info) {
                             return std::string(testing_support::HangName(info.param));
                         });

// A store that hangs while a person plays the camera's cloud records: the
// window answers throughout. A play that waits, asked from the time line or
// the bar's button, shows the waiting box and fails within seconds with its
// words; a new play asked while one waits replaces it at once, and only its
// failure is told; the bar's button pressed while a play waits stops it
// and starts nothing. A play whose store hangs midway shows the waiting box
// and fails within seconds at its moment; a stop while it waits answers at
// once, and no result of the stopped play lands after it. The day's search
// fails within seconds and says so. Each time the store answers again, the
// next play plays.
TEST_P(ProgramCloudHangs, AStoreThatHangsHoldsUpNothingAndIsToldWithinSeconds)
{
    if (!cloud_test::MotoServer::Installed()) GTEST_SKIP() << "moto is not installed (bash scripts/oracles.sh)";
    ASSERT_TRUE(testing_support::Installed({"ffmpeg"}));
    constexpr int kHangHour = 17, kHangSegments = 20;
    const std::string kPlaybackFailed = "Playback failed, Please try again.";
    const std::string hangName = testing_support::HangName(GetParam());
    const cloud_test::Store* store = cloud_test::MotoServer::Get();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(PutSegments(*store, kHangHour, kHangSegments)) << "today's segments did not reach the store";
    auto relay = StartRelay(*store);
    ASSERT_NE(relay, nullptr) << "the store's relay did not start";
    ASSERT_NO_FATAL_FAILURE(StartWithRecordsUpTo(RelayedStoreFile(*store), kHangHour, "cloud_hang_" + hangName));
    EXPECT_TRUE(videoShows("hang_idle", ShowsTheVideoColourOnly)) << "the live picture stayed";
    const ddshow_test::Bgr24Image idleButton = PlayButton(shotOfMain("hang_before_play"));

    PeerHang hang("cloud store (" + hangName + ")", xvfb_->display(), uint32_t(main_.id), std::stoi(program_->pid()),
                  data_, dir_.Path());
    const auto playFromTheHour = [&] { click(main_, HourBandX(kHangHour), kHourBandY); };
    // Plays from the hour and waits until the program asked for it.
    const auto askPlay = [&] {
        const std::size_t asked = logged("FileIndex:");
        playFromTheHour();
        WaitUntil([&] { return logged("FileIndex:") > asked; });
    };
    const auto pressBarButton = [&] {
        click(main_, BarButtonX(0), kBarButtonY);
        // Off the button, which shows the pointer over it.
        xdotool("mousemove 0 0");
    };
    const auto stopped = [&] { return !waitingBoxUp() && Same(PlayButton(shotOfMain("hang_stopped")), idleButton); };
    const auto plays = [&] { return playsFromTimeLine("hang_back", kHangHour, ShowsAPicture, true); };
    {
        const auto hung = Hold(*relay);
        EXPECT_TRUE(hang.whileHung({"cloud play (time line)", playFromTheHour, {kPlaybackFailed}, {}, true}));
        EXPECT_TRUE(hang.whileHung({"cloud play (the bar's button)", pressBarButton, {kPlaybackFailed}, {}, true}));
        EXPECT_TRUE(hang.whileHung({"a new cloud play while one waits",
                                    [&] {
                                        askPlay();
                                        askPlay();
                                    },
                                    {kPlaybackFailed}}));
        // A stale result of the play stopped would come before the next
        // play's, which the calls' order runs after it.
        EXPECT_TRUE(hang.whileHung({"the bar's button while a cloud play waits",
                                    [&] {
                                        askPlay();
                                        WaitUntil([&] { return waitingBoxUp(); });
                                        pressBarButton();
                                    },
                                    {},
                                    stopped,
                                    true}));
        EXPECT_TRUE(hang.whileHung({"cloud play (time line)", playFromTheHour, {kPlaybackFailed}, {}, true}));
    }
    EXPECT_TRUE(hang.afterBack("cloud play", plays)) << dailyLog();
    {
        const auto hung = Hold(*relay);
        EXPECT_TRUE(hang.whileHung({"watching a cloud play", [] {}, {kPlaybackFailed}, {}, true}));
    }
    EXPECT_TRUE(hang.afterBack("cloud play", plays)) << dailyLog();
    {
        const auto hung = Hold(*relay);
        EXPECT_TRUE(hang.whileHung({"stop while a cloud play waits",
                                    [&] {
                                        WaitUntil([&] { return waitingBoxUp(); });
                                        pressBarButton();
                                    },
                                    {},
                                    stopped}));
        // The day searched anew: a result of the stopped play would land
        // meanwhile.
        EXPECT_TRUE(hang.whileHung({"cloud search",
                                    [&] {
                                        const std::size_t left = logged("WorkMode:0 m_iLastMode:");
                                        click(main_, ModeX(0), kModeY);
                                        WaitUntil([&] { return logged("WorkMode:0 m_iLastMode:") > left; });
                                        click(main_, ModeX(1), kModeY);
                                    },
                                    {"Search failed."}}));
    }
    EXPECT_TRUE(hang.afterBack("cloud search and play", [&] {
        return WaitUntil(
                   [&] {
                       const std::size_t left = logged("WorkMode:0 m_iLastMode:");
                       click(main_, ModeX(0), kModeY);
                       WaitUntil([&] { return logged("WorkMode:0 m_iLastMode:") > left; });
                       click(main_, ModeX(1), kModeY);
                       return WaitUntil([&] { return timeLineShowsFile(main_, kHangHour); }, 5000);
                   },
                   kStartBoundMs, 0) &&
               plays();
    })) << dailyLog();
    EXPECT_EQ(hang.strays(), "") << dailyLog();
}

} // namespace
