// Cloud playback at its edges, as a user meets it: the real OstrelS against
// the demo service whose cameras keep their records in the cloud, a
// moto_server store that checks every signature, xdotool on a private X
// server, and what the screen shows. Screenshots are kept with
// OSTRELS_KEEP_SHOTS.
//
// The store holds ten one-second segments of today, one every ten seconds
// from 14:00:00, each stamped with its own time in the camera's private SEI.
// A click at 14:00 on the time line plays them: the time line's marker and
// its time text follow the pictures' own times, and after the last one the
// play stops by itself (the bar's play button shows play again, the video
// area its own colour). A click past the last segment, near enough to it to
// pick it from the day's files, finds nothing to play from that moment on:
// it says so at once and leaves no waiting box.
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "program_fixture.h"
#include "program_hangs.h"
#include "program_notices.h"
#include "program_plays.h"
#include "shown_pictures.h"
#include "support/child_process.h"
#include "support/cloud_day_fixture.h"
#include "support/demo_service.h"
#include "support/installed_tools.h"
#include "support/moto_store_fixture.h"
#include "time_line_looks.h"

namespace {

using namespace program_test;

constexpr int kCloudHour = 14, kSegments = 10;
constexpr int kSecondsApart = 10; // one segment a ten-second slot of the day's index

// The bar's play button, as a picture of its own.
ddshow_test::Bgr24Image PlayButton(const ddshow_test::Bgr24Image& main)
{
    ddshow_test::Bgr24Image button;
    button.width = button.height = 24;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const uint8_t* p = main.at(BarButtonX(0) - 12 + x, kBarButtonY - 12 + y);
            button.bytes.insert(button.bytes.end(), p, p + 3);
        }
    return button;
}

bool Same(const ddshow_test::Bgr24Image& a, const ddshow_test::Bgr24Image& b)
{
    return a.width == b.width && a.height == b.height && a.bytes == b.bytes;
}

class ProgramCloud : public ProgramPlays {
protected:
    // `count` one-second segments of today's `hour` of the test source, one a
    // ten-second slot: stamped hour:00:00, hour:00:10, ...
    bool PutSegments(const cloud_test::Store& store, int hour, int count)
    {
        const cloud_test::CloudDayFixture fixture(cloudFiles_);
        const platform::CivilTime now = platform::LocalNow();
        const cloud_test::CloudDate today{now.year, now.month, now.day};
        cloud_test::SegmentPicture picture = cloud_test::TestSourcePicture();
        picture.input = "-f lavfi -i \"" + NumberedTestSource(picture.width, picture.height, count) + "\"";
        if (!fixture.MakeTone()) return false;
        std::vector<int> slots;
        for (int k = 0; k < count; ++k) {
            const int slot = hour * 360 + k; // the index counts ten-second slots
            const int second = k * kSecondsApart;
            const uint32_t stamp = cloud_test::PackedSeiTime(today, hour, second / 60, second % 60);
            if (!fixture.MakeSegment(k, stamp, picture) ||
                !fixture.PutSegment(store, today, slot, "seg" + std::to_string(k) + ".264"))
                return false;
            slots.push_back(slot);
        }
        return fixture.PutDayIndex(store, today, slots);
    }

    // The demo service whose camera keeps its records in the store that
    // `storeFile` names, the program signed in to it, the camera played live
    // and then its records of today up to `hour` on the time line.
    void StartWithRecordsUpTo(const std::string& storeFile, int hour, const std::string& tag)
    {
        ASSERT_NO_FATAL_FAILURE(startOnDemo(service_, program_, tag,
                                            "--cameras 1 --cloud-only --clip-seconds 2 " +
                                                std::string(testing_support::kServiceLifetime) + " --cloud-store " +
                                                cloud_test::Quote(storeFile)));
        ASSERT_TRUE(playsFirstCameraLive("live")) << program_->output();
        click(main_, ModeX(1), kModeY);
        ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, hour); }))
            << "the cloud segments did not reach the time line\n"
            << program_->output();
    }

    // Clicks the hour band at `hour` until the program asks for a play there.
    bool AsksToPlayFrom(int hour)
    {
        const std::size_t asked = logged("FileIndex:");
        return WaitUntil(
            [&] {
                click(main_, HourBandX(hour), kHourBandY);
                return WaitUntil([&] { return logged("FileIndex:") > asked; }, 3000, 50);
            },
            kStartBoundMs, 0);
    }

    // The program reaches the store through an address of the test's own:
    // store_relay.py in front of it, on `port` (a free one when empty), which
    // a test takes away (kills) or holds (stops) by the relay's pid. Null
    // when it did not start.
    std::unique_ptr<testing_support::ChildProcess> StartRelay(const cloud_test::Store& store,
                                                              const std::string& port = {})
    {
        std::remove(relayPortFile_.c_str());
        auto relay = std::make_unique<testing_support::ChildProcess>(
            "/usr/bin/python3 " + cloud_test::Quote(cloud_test::SourcePath("tools/cloudsim/store_relay.py")) +
            " --target " + store.endpoint.substr(store.endpoint.find("//") + 2) + " --port-file " +
            cloud_test::Quote(relayPortFile_) + " --state-file " + cloud_test::Quote(relayStateFile_) +
            (port.empty() ? "" : " --port " + port));
        return WaitUntil([&] { return platform::PathExists(relayPortFile_); }) ? std::move(relay) : nullptr;
    }
    // The store made to hang by its relay (it takes every connection and
    // answers none) while this lives, forwarding again at its end.
    class HungStore {
    public:
        HungStore(const testing_support::ChildProcess& relay, std::string stateFile)
            : pid_(relay.Pid()), stateFile_(std::move(stateFile))
        {
            hung_ = ::kill(pid_, SIGUSR1) == 0 && WaitUntil([&] { return State() == "hung"; });
        }
        ~HungStore()
        {
            ::kill(pid_, SIGUSR2);
            WaitUntil([&] { return State() == "forwarding"; });
        }
        bool hung() const { return hung_; }

    private:
        std::string State() const { return Chomp(cloud_test::ReadFile(stateFile_)); }
        int pid_;
        std::string stateFile_;
        bool hung_ = false;
    };
    std::unique_ptr<HungStore> Hang(const testing_support::ChildProcess& relay)
    {
        auto hung = std::make_unique<HungStore>(relay, relayStateFile_);
        EXPECT_TRUE(hung->hung()) << "the store's relay did not hang";
        return hung;
    }
    // The port the relay listens on.
    std::string RelayPort() const { return Chomp(cloud_test::ReadFile(relayPortFile_)); }
    // A store file that names the relay in the store's place.
    std::string RelayedStoreFile(const cloud_test::Store& store) const
    {
        std::string relayed = cloud_test::ReadFile(store.stateFile);
        relayed.replace(relayed.find(store.endpoint), store.endpoint.size(), "http://127.0.0.1:" + RelayPort());
        const std::string file = dir_.Path() + "/relayed_store.txt";
        cloud_test::WriteFile(file, relayed);
        return file;
    }

    std::string log() const { return ReadText(data_ + "/Log/" + Chomp(RunCommand("date +%Y%m%d").output) + ".txt"); }

    ddshow_test::Bgr24Image shotOfMain(const std::string& name)
    {
        ddshow_test::Bgr24Image image;
        EXPECT_TRUE(grab(main_, name, image)) << name;
        keep(name, image);
        return image;
    }

    cloud_test::TempFolder cloudFiles_;
    std::string relayPortFile_ = dir_.Path() + "/relay.port";
    std::string relayStateFile_ = dir_.Path() + "/relay.state";
    std::unique_ptr<testing_support::DemoService> service_;
    std::unique_ptr<ProgramCopy> program_;
};

TEST_F(ProgramCloud, APlayFollowsItsPicturesToItsEndAndAMomentPastTheLastSegmentSaysSo)
{
    if (!cloud_test::MotoServer::Installed()) GTEST_SKIP() << "moto is not installed (bash scripts/oracles.sh)";
    ASSERT_TRUE(testing_support::Installed({"ffmpeg"}));
    const cloud_test::Store* store = cloud_test::MotoServer::Get();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(PutSegments(*store, kCloudHour, kSegments)) << "today's segments did not reach the store";

    // The camera chosen in the list (it plays live), then its records of today.
    ASSERT_NO_FATAL_FAILURE(StartWithRecordsUpTo(store->stateFile, kCloudHour, "cloud"));
    EXPECT_TRUE(videoShows("idle", ShowsTheVideoColourOnly)) << "the live picture stayed";
    const ddshow_test::Bgr24Image idleButton = PlayButton(shotOfMain("before_play"));

    // A click at 14:00: the pictures come, and the time line follows their
    // own times (from 14:00:00 to the last one's 14:01:30), its marker never
    // going back, its time text changing with it.
    ToldNotices notices(xvfb_->display(), data_, dir_.Path());
    notices.mark();
    ASSERT_TRUE(playsFromTimeLine("playing", kCloudHour, ShowsAPicture, false)) << "no cloud picture\n" << log();
    const ddshow_test::Bgr24Image playing = shotOfMain("playing_main");
    EXPECT_FALSE(Same(PlayButton(playing), idleButton)) << "the bar does not show the play";
    std::vector<int> marks;
    const std::vector<bool> firstText = TimeText(playing, kCloudHour);
    ddshow_test::Bgr24Image last;
    const bool ended = WaitUntil(
        [&] {
            last = shotOfMain("following");
            const int mark = MinuteMarker(last);
            if (marks.empty() || mark != marks.back()) marks.push_back(mark);
            return Same(PlayButton(last), idleButton);
        },
        kStartBoundMs, 100);
    keep("ended_main", last);
    std::string seen;
    for (int mark : marks) seen += " " + std::to_string(mark);
    ASSERT_FALSE(marks.empty());
    EXPECT_GE(marks.front(), MinuteMarkerX(0, 0)) << "marker at:" << seen;
    EXPECT_EQ(marks.back(), MinuteMarkerX(1, 30)) << "marker at:" << seen;
    EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end())) << "marker at:" << seen;
    EXPECT_GE(marks.size(), 4u) << "the marker jumped instead of following the pictures; at:" << seen;
    EXPECT_NE(TimeText(last, kCloudHour), firstText) << "the time text stood still";

    // After the last segment the play has stopped by itself: the bar shows
    // play again, a tip says the play is over, and the video area shows its
    // own colour, with no waiting box.
    EXPECT_TRUE(ended) << "the bar still shows the play after the last segment\n" << log();
    ToldNotice over;
    if (notices.next(over, testing_support::kEventBoundMs, "playback_over")) {
        EXPECT_EQ(over.kind, NoticeKind::tip);
        EXPECT_EQ(over.text, "Playback over!");
        EXPECT_TRUE(over.painted) << over.unpainted;
    } else {
        ADD_FAILURE() << "no tip says the play is over\n" << notices.logSinceMark();
    }
    EXPECT_TRUE(videoShows("ended", ShowsTheVideoColourOnly)) << "a picture stayed after the last segment";
    EXPECT_FALSE(waitingBoxUp());

    // A click past the last segment, at 14:02:30 (one pixel of the hour band
    // right of 14:00): near enough to pick the last file of the day, but
    // nothing is recorded from that moment on. The notice comes at once,
    // with no waiting box, and nothing plays.
    const size_t logged = log().size();
    click(main_, HourBandX(kCloudHour) + 1, kHourBandY);
    WindowBox warning;
    EXPECT_TRUE(waitForWindow(mine_ + " --name '^Warning$'", warning, 0, 0, testing_support::kEventBoundMs))
        << "no notice\n"
        << log().substr(logged);
    EXPECT_NE(log().find("FileIndex:9 14:02:30", logged), std::string::npos) << log().substr(logged);
    shoot("past_the_end", main_);
    EXPECT_FALSE(waitingBoxUp()) << "a waiting box for a play that cannot come";
    if (warning.id != 0) {
        EXPECT_TRUE(shootWhenDrawn("past_the_end_notice", warning));
        key(warning, "Return");
        EXPECT_TRUE(gone(mine_ + " --name '^Warning$'"));
    }
    EXPECT_FALSE(waitingBoxUp());
    EXPECT_TRUE(Same(PlayButton(shotOfMain("past_the_end_closed")), idleButton)) << "the bar shows a play";
    EXPECT_TRUE(videoShows("past_the_end_video", ShowsTheVideoColourOnly));

    const std::string output = program_->output();
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
}

// Twenty one-second segments of 15:00, one a ten-second slot, played from
// 15:00: their pictures keep their own pace over their twenty seconds (see
// JudgePace), each look reading the number a picture carries, and the time
// line ends at the last one's moment, 15:03:10.
TEST_F(ProgramCloud, TwentySegmentsPlayInTheirOwnTwentySeconds)
{
    if (!cloud_test::MotoServer::Installed()) GTEST_SKIP() << "moto is not installed (bash scripts/oracles.sh)";
    ASSERT_TRUE(testing_support::Installed({"ffmpeg"}));
    constexpr int kPaceHour = 15, kPaceSegments = 20;
    const cloud_test::Store* store = cloud_test::MotoServer::Get();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(PutSegments(*store, kPaceHour, kPaceSegments)) << "today's segments did not reach the store";
    ASSERT_NO_FATAL_FAILURE(StartWithRecordsUpTo(store->stateFile, kPaceHour, "cloud_pace"));

    const std::size_t ends = logged("MainView::cloudPlayEndSlot");
    const PlayLooks play = WatchToTheEnd(
        "pace", Recording{kPaceSegments * cloud_test::kSegmentFrames, 40, 0}, [&] { return AsksToPlayFrom(kPaceHour); },
        [&] { return logged("MainView::cloudPlayEndSlot") > ends; }, CodedNumber);
    EXPECT_TRUE(TookItsOwnTime(play)) << log();
    // The end is logged as it is told, and where the time line stood once
    // the play is stopped after it.
    EXPECT_TRUE(WaitUntil([&] { return logged("played to 15:03:10") == 1; })) << "the time line ended elsewhere\n"
                                                                              << log();
}

// A store that goes away in the middle of a play (its address taken away by
// its pid): the pictures stop where the segments fetched before end, and the
// program says the play failed at that moment, never that it is over. Once
// the store is back at the same address, a new play from the time line
// plays, without starting the program again.
TEST_F(ProgramCloud, AStoreThatStopsMidPlayIsToldAndAPlayAfterItIsBackPlays)
{
    if (!cloud_test::MotoServer::Installed()) GTEST_SKIP() << "moto is not installed (bash scripts/oracles.sh)";
    ASSERT_TRUE(testing_support::Installed({"ffmpeg"}));
    constexpr int kLostHour = 16, kLostSegments = 20;
    const cloud_test::Store* store = cloud_test::MotoServer::Get();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(PutSegments(*store, kLostHour, kLostSegments)) << "today's segments did not reach the store";

    auto relay = StartRelay(*store);
    ASSERT_NE(relay, nullptr) << "the store's relay did not start";
    const std::string port = RelayPort();
    ASSERT_NO_FATAL_FAILURE(StartWithRecordsUpTo(RelayedStoreFile(*store), kLostHour, "cloud_lost"));

    // The store goes once the first picture is on screen. Whatever box of
    // the notice's size comes up, its text and moment are read, and it must
    // be painted.
    ASSERT_TRUE(AsksToPlayFrom(kLostHour)) << "the click was not taken\n" << log();
    ASSERT_TRUE(videoShows("lost_playing", ShowsAPicture, kStartBoundMs)) << log();
    ToldNotices notices(xvfb_->display(), data_, dir_.Path());
    notices.mark();
    relay->Stop(SIGKILL, testing_support::kEventBoundMs);
    ToldNotice failed;
    ASSERT_TRUE(notices.next(failed, kStartBoundMs, "program_cloud_store_lost")) << "no failure told\n" << log();
    std::printf("the store lost: told \"%s\" (%s) %.1f s after\n", failed.text.c_str(), NoticeKindName(failed.kind),
                double(failed.atMs - notices.markMs()) / 1000);
    EXPECT_EQ(failed.kind, NoticeKind::tip);
    // With the moment the pictures stopped, in the hour played.
    EXPECT_TRUE(ToldAs(failed.text, "Playback failed, Please try again.") &&
                failed.text.find(" 16:") != std::string::npos)
        << failed.text;
    EXPECT_TRUE(failed.painted) << failed.unpainted;
    EXPECT_TRUE(WaitUntil([&] { return logged("not fetched") == 1; })) << log();
    EXPECT_EQ(logged("MainView::cloudPlayEndSlot"), 0u) << "a failed play told as over\n" << log();
    EXPECT_TRUE(videoShows("lost_stopped", ShowsTheVideoColourOnly)) << "a picture stayed after the play stopped";

    // Back at its address: the same click plays again.
    relay = StartRelay(*store, port);
    ASSERT_NE(relay, nullptr) << "the store's relay did not start again on port " << port;
    EXPECT_TRUE(playsFromTimeLine("lost_back", kLostHour, ShowsAPicture, true)) << "no picture from the store back\n"
                                                                                << log();
}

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
    EXPECT_TRUE(hang.afterBack("cloud play", plays)) << log();
    {
        const auto hung = Hang(*relay);
        EXPECT_TRUE(hang.whileHung({"watching a cloud play", [] {}, {kPlaybackFailed}, {}, true}));
    }
    EXPECT_TRUE(hang.afterBack("cloud play", plays)) << log();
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
    })) << log();
}

} // namespace
