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
#include <algorithm>
#include <iostream>

#include "program_fixture.h"
#include "support/cloud_day_fixture.h"
#include "support/demo_service.h"
#include "support/installed_tools.h"
#include "support/moto_store_fixture.h"

namespace {

using namespace program_test;

constexpr int kCloudHour = 14, kSegments = 10;
constexpr int kSecondsApart = 10; // one segment a ten-second slot of the day's index
// The time line's minute band: the hour the marker is in, six ten-minute
// spans of 96 pixels (a sixth of the line's 580), from the hour band's left.
constexpr int kTenMinutePixels = 96;
constexpr int kTimeLineTop = kPlayBarTop + 32;
constexpr int kMinuteBandRowY = kTimeLineTop + 4; // above the marker's minute text
constexpr int kBandLeft = HourBandX(0);
constexpr int MinuteMarkerX(int minute, int second) { return (minute * 60 + second) * kTenMinutePixels / 600; }
// The time text above the hour marker: wide enough for "14:00:00" either side of 14:00.
constexpr int kTimeTextLeft = HourBandX(kCloudHour) - 60, kTimeTextRight = HourBandX(kCloudHour) + 60;
constexpr int kTimeTextTop = kTimeLineTop + 28, kTimeTextBottom = kTimeLineTop + 46;

// The program's transient tip.
constexpr int kTipWidth = 260, kTipHeight = 150;

bool Red(const uint8_t* p) { return p[2] > 200 && p[1] < 80 && p[0] < 80; }

// Where the minute band's red marker stands from the band's left, or -1.
int MinuteMarker(const ddshow_test::Bgr24Image& main)
{
    for (int x = kBandLeft; x < kBandLeft + 6 * kTenMinutePixels; ++x)
        if (Red(main.at(x, kMinuteBandRowY))) return x - kBandLeft;
    return -1;
}

// The red pixels of the time text, one bit a pixel.
std::vector<bool> TimeText(const ddshow_test::Bgr24Image& main)
{
    std::vector<bool> text;
    for (int y = kTimeTextTop; y < kTimeTextBottom; ++y)
        for (int x = kTimeTextLeft; x < kTimeTextRight; ++x) text.push_back(Red(main.at(x, y)));
    return text;
}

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

class ProgramCloud : public ProgramDay {
protected:
    // Today's segments of the test source, stamped 14:00:00, 14:00:10, ...
    bool PutSegments(const cloud_test::Store& store)
    {
        const cloud_test::CloudDayFixture fixture(cloudFiles_);
        const platform::CivilTime now = platform::LocalNow();
        const cloud_test::CloudDate today{now.year, now.month, now.day};
        cloud_test::SegmentPicture picture = cloud_test::TestSourcePicture();
        picture.input = "-f lavfi -i testsrc=size=320x240:rate=25:duration=" + std::to_string(kSegments);
        if (!fixture.MakeTone()) return false;
        std::vector<int> slots;
        for (int k = 0; k < kSegments; ++k) {
            const int slot = kCloudHour * 360 + k; // the index counts ten-second slots
            const int second = k * kSecondsApart;
            const uint32_t stamp = cloud_test::PackedSeiTime(today, kCloudHour, second / 60, second % 60);
            if (!fixture.MakeSegment(k, stamp, picture) ||
                !fixture.PutSegment(store, today, slot, "seg" + std::to_string(k) + ".264"))
                return false;
            slots.push_back(slot);
        }
        return fixture.PutDayIndex(store, today, slots);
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
};

TEST_F(ProgramCloud, APlayFollowsItsPicturesToItsEndAndAMomentPastTheLastSegmentSaysSo)
{
    if (!cloud_test::MotoServer::Installed()) GTEST_SKIP() << "moto is not installed (bash scripts/oracles.sh)";
    ASSERT_TRUE(testing_support::Installed({"ffmpeg"}));
    const cloud_test::Store* store = cloud_test::MotoServer::Get();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(PutSegments(*store)) << "today's segments did not reach the store";

    testing_support::DemoService service(dir_.Path(), "--cameras 1 --cloud-only --clip-seconds 2 " +
                                                          testing_support::kServiceLifetime + " --cloud-store " +
                                                          cloud_test::Quote(store->stateFile));
    ASSERT_TRUE(service.Ready()) << service.Output();
    useHome(service.Member("appdata"));
    auto program = start("cloud");
    mine_ = "--pid " + program->pid();
    ASSERT_TRUE(waitForWindow(mine_, main_, 1024, 672)) << program->output();
    ASSERT_TRUE(waitForWindow(mine_, video_, kVideoWidth, kVideoHeight)) << program->output();

    // The camera chosen in the list (it plays live), then its records of today.
    ASSERT_TRUE(playsFirstCameraLive("live")) << program->output();
    click(main_, ModeX(1), kModeY);
    ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, kCloudHour); }))
        << "the cloud segments did not reach the time line\n"
        << program->output();
    EXPECT_TRUE(videoShows("idle", ShowsTheVideoColourOnly)) << "the live picture stayed";
    const ddshow_test::Bgr24Image idleButton = PlayButton(shotOfMain("before_play"));

    // A click at 14:00: the pictures come, and the time line follows their
    // own times (from 14:00:00 to the last one's 14:01:30), its marker never
    // going back, its time text changing with it.
    ASSERT_TRUE(playsFromTimeLine("playing", kCloudHour, ShowsAPicture, false)) << "no cloud picture\n" << log();
    const ddshow_test::Bgr24Image playing = shotOfMain("playing_main");
    EXPECT_FALSE(Same(PlayButton(playing), idleButton)) << "the bar does not show the play";
    std::vector<int> marks;
    const std::vector<bool> firstText = TimeText(playing);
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
    EXPECT_NE(TimeText(last), firstText) << "the time text stood still";

    // After the last segment the play has stopped by itself: the bar shows
    // play again, a tip says the play is over, and the video area shows its
    // own colour, with no waiting box.
    EXPECT_TRUE(ended) << "the bar still shows the play after the last segment\n" << log();
    WindowBox tip;
    const bool told = waitForWindow(mine_, tip, kTipWidth, kTipHeight, testing_support::kEventBoundMs);
    EXPECT_TRUE(told) << "no tip says the play is over";
    if (told) {
        EXPECT_TRUE(shootWhenDrawn("playback_over", tip));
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

    const std::string output = program->output();
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
}

} // namespace
