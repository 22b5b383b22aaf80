// A cloud store that hangs while a person plays the camera's cloud records,
// beside the other peers' hangs (program_hang_x_test.cpp): the real OstrelS
// reaches the store through a relay of the test's own, which stops
// forwarding while a check runs.
#include <cstddef>
#include <string>

#include "program_cloud.h"
#include "program_hangs.h"
#include "program_notices.h"

namespace {

using namespace program_test;

// A store that hangs (its relay stops forwarding: the store takes every
// connection and answers none) while a person plays the camera's cloud records: the
// window answers throughout. A play that waits shows the waiting box and
// fails within seconds with its words; a new play asked while one waits
// replaces it at once, and only its failure is told. A play whose store
// hangs midway shows the waiting box and fails within seconds at its
// moment; a stop while it waits answers at once, and no result of the
// stopped play lands after it. The day's search fails within seconds and
// says so. Each time the store answers again, the next play plays.
TEST_F(ProgramCloud, AStoreThatHangsHoldsUpNothingAndIsToldWithinSeconds)
{
    if (!cloud_test::MotoServer::Installed()) GTEST_SKIP() << "moto is not installed (bash scripts/oracles.sh)";
    ASSERT_TRUE(testing_support::Installed({"ffmpeg"}));
    constexpr int kHangHour = 17, kHangSegments = 20;
    const std::string kPlaybackFailed = "Playback failed, Please try again.";
    const cloud_test::Store* store = cloud_test::MotoServer::Get();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(PutSegments(*store, kHangHour, kHangSegments)) << "today's segments did not reach the store";
    auto relay = StartRelay(*store);
    ASSERT_NE(relay, nullptr) << "the store's relay did not start";
    ASSERT_NO_FATAL_FAILURE(StartWithRecordsUpTo(RelayedStoreFile(*store), kHangHour, "cloud_hang"));
    EXPECT_TRUE(videoShows("hang_idle", ShowsTheVideoColourOnly)) << "the live picture stayed";
    const ddshow_test::Bgr24Image idleButton = PlayButton(shotOfMain("hang_before_play"));

    PeerHang hang("cloud store", xvfb_->display(), uint32_t(main_.id), data_, dir_.Path());
    const auto playFromTheHour = [&] { click(main_, HourBandX(kHangHour), kHourBandY); };
    // Plays from the hour and waits until the program asked for it.
    const auto askPlay = [&] {
        const std::size_t asked = logged("FileIndex:");
        playFromTheHour();
        WaitUntil([&] { return logged("FileIndex:") > asked; });
    };
    const auto plays = [&] { return playsFromTimeLine("hang_back", kHangHour, ShowsAPicture, true); };
    {
        const auto hung = Hang(*relay);
        EXPECT_TRUE(hang.whileHung({"cloud play", playFromTheHour, {kPlaybackFailed}, {}, true}));
        EXPECT_TRUE(hang.whileHung({"a new cloud play while one waits",
                                    [&] {
                                        askPlay();
                                        askPlay();
                                    },
                                    {kPlaybackFailed}}));
    }
    EXPECT_TRUE(hang.afterBack("cloud play", plays)) << dailyLog();
    {
        const auto hung = Hang(*relay);
        EXPECT_TRUE(hang.whileHung({"watching a cloud play", [] {}, {kPlaybackFailed}, {}, true}));
    }
    EXPECT_TRUE(hang.afterBack("cloud play", plays)) << dailyLog();
    {
        const auto hung = Hang(*relay);
        EXPECT_TRUE(hang.whileHung(
            {"stop while a cloud play waits",
             [&] {
                 WaitUntil([&] { return waitingBoxUp(); });
                 click(main_, BarButtonX(0), kBarButtonY);
                 // Off the button, which shows the pointer over it.
                 xdotool("mousemove 0 0");
             },
             {},
             [&] { return !waitingBoxUp() && Same(PlayButton(shotOfMain("hang_stopped")), idleButton); }}));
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
        for (const ToldNotice& stale : hang.untold())
            ADD_FAILURE() << "told \"" << stale.text << "\" of an action superseded or done before";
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
}

} // namespace
