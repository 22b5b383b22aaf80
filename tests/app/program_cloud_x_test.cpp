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
#include <csignal>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "program_cloud.h"
#include "program_notices.h"
#include "support/skipped_checks.h"

namespace {

using namespace program_test;

constexpr int kCloudHour = 14, kSegments = 10;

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
    // The ten seconds of pictures looked at through the test's own
    // connection: a shot through a process of its own took seconds on a
    // busy machine, and missed the marker's steps.
    std::string why;
    const auto looks = testing_support::XConnection::open(xvfb_->display().c_str(), &why);
    ASSERT_TRUE(looks) << why;
    ASSERT_TRUE(playsFromTimeLine("playing", kCloudHour, ShowsAPicture, false)) << "no cloud picture\n" << dailyLog();
    ddshow_test::Bgr24Image playing;
    ASSERT_TRUE(LookAt(*looks, main_, playing, why)) << why;
    keep("playing_main", playing);
    EXPECT_FALSE(Same(PlayButton(playing), idleButton)) << "the bar does not show the play";
    std::vector<int> marks;
    const std::vector<bool> firstText = TimeText(playing, kCloudHour);
    ddshow_test::Bgr24Image last;
    const bool ended = WaitUntil(
        [&] {
            if (!LookAt(*looks, main_, last, why)) return false;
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
    EXPECT_TRUE(ended) << "the bar still shows the play after the last segment\n" << dailyLog();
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
    const size_t logged = dailyLog().size();
    click(main_, HourBandX(kCloudHour) + 1, kHourBandY);
    WindowBox warning;
    EXPECT_TRUE(waitForWindow(mine_ + " --name '^Warning$'", warning, 0, 0, testing_support::kEventBoundMs))
        << "no notice\n"
        << dailyLog().substr(logged);
    EXPECT_NE(dailyLog().find("FileIndex:9 14:02:30", logged), std::string::npos) << dailyLog().substr(logged);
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
    testing_support::SkippedChecks skipped;
    constexpr int kPaceHour = 15, kPaceSegments = 20;
    const cloud_test::Store* store = cloud_test::MotoServer::Get();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(PutSegments(*store, kPaceHour, kPaceSegments)) << "today's segments did not reach the store";
    ASSERT_NO_FATAL_FAILURE(StartWithRecordsUpTo(store->stateFile, kPaceHour, "cloud_pace"));

    const std::size_t ends = logged("MainView::cloudPlayEndSlot");
    const PlayLooks play = WatchToTheEnd(
        "pace", std::stoi(program_->pid()), Recording{kPaceSegments * cloud_test::kSegmentFrames, 40, 0},
        [&] { return AsksToPlayFrom(kPaceHour); }, [&] { return logged("MainView::cloudPlayEndSlot") > ends; },
        CodedNumber);
    EXPECT_TRUE(TookItsOwnTime(play, skipped)) << dailyLog();
    // The end is logged as it is told, and where the time line stood once
    // the play is stopped after it.
    EXPECT_TRUE(WaitUntil([&] { return logged("played to 15:03:10") == 1; })) << "the time line ended elsewhere\n"
                                                                              << dailyLog();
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
    ASSERT_TRUE(AsksToPlayFrom(kLostHour)) << "the click was not taken\n" << dailyLog();
    ASSERT_TRUE(videoShows("lost_playing", ShowsAPicture, kStartBoundMs)) << dailyLog();
    ToldNotices notices(xvfb_->display(), data_, dir_.Path());
    notices.mark();
    relay->Stop(SIGKILL, testing_support::kEventBoundMs);
    ToldNotice failed;
    ASSERT_TRUE(notices.next(failed, kStartBoundMs, "program_cloud_store_lost")) << "no failure told\n" << dailyLog();
    std::printf("the store lost: told \"%s\" (%s) %.1f s after\n", failed.text.c_str(), NoticeKindName(failed.kind),
                double(failed.atMs - notices.markMs()) / 1000);
    EXPECT_EQ(failed.kind, NoticeKind::tip);
    // With the moment the pictures stopped, in the hour played.
    EXPECT_TRUE(ToldAs(failed.text, "Playback failed, Please try again.") &&
                failed.text.find(" 16:") != std::string::npos)
        << failed.text;
    EXPECT_TRUE(failed.painted) << failed.unpainted;
    EXPECT_TRUE(WaitUntil([&] { return logged("not fetched") == 1; })) << dailyLog();
    EXPECT_EQ(logged("MainView::cloudPlayEndSlot"), 0u) << "a failed play told as over\n" << dailyLog();
    EXPECT_TRUE(videoShows("lost_stopped", ShowsTheVideoColourOnly)) << "a picture stayed after the play stopped";

    // Back at its address: the same click plays again.
    relay = StartRelay(*store, port);
    ASSERT_NE(relay, nullptr) << "the store's relay did not start again on port " << port;
    EXPECT_TRUE(playsFromTimeLine("lost_back", kLostHour, ShowsAPicture, true)) << "no picture from the store back\n"
                                                                                << dailyLog();
}

} // namespace
