// The camera's card records as a person plays them in the program, against
// the demo service whose cards hold 10:00 to 10:02 of every day, one file a
// minute: a play from the time line runs to where the recordings end, goes
// on with the next file and says when the last is over, the time line
// standing still while no picture comes; the camera is played by a double
// click on its name; signed out and in again in the playback mode, the time
// line shows the selected camera's day again; and the local-file mode shows
// a copied card's day however the sign-in went meanwhile. Screenshots are
// kept with OSTRELS_KEEP_SHOTS.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "program_fixture.h"
#include "program_plays.h"
#include "support/demo_service.h"
#include "time_line_looks.h"

namespace {

using namespace program_test;

constexpr char kCardMinutes[] = "600-601";
constexpr int kCardHour = 10;
// The tip that tells the play is over.
constexpr int kTipWidth = 260, kTipHeight = 150;
// The daily log's line for a camera stream that ended or was lost.
constexpr char kStreamEndReported[] = "VQ_MSG_VIDEO_DISCONNECT";

class ProgramRecords : public ProgramPlays {
protected:
    // Starts the demo service with the cards and the program signed in by itself.
    void StartSignedIn(const std::string& tag)
    {
        Start(tag, "--card-index " + std::string(kCardMinutes), [] {});
    }
    // Starts the demo service of one camera with further `options`, then the
    // program, once `beforeStart` has prepared its data folder.
    void Start(const std::string& tag, const std::string& options, const std::function<void()>& beforeStart)
    {
        service_ = std::make_unique<testing_support::DemoService>(
            dir_.Path(),
            "--cameras 1 --picture-size 512 --clip-seconds 2 " + options + " " + testing_support::kServiceLifetime);
        ASSERT_TRUE(service_->Ready()) << service_->Output();
        useHome(service_->Member("appdata"));
        beforeStart();
        if (HasFatalFailure()) return;
        program_ = start(tag);
        mine_ = "--pid " + program_->pid();
        ASSERT_TRUE(waitForWindow(mine_, main_, 1024, 672)) << program_->output();
        ASSERT_TRUE(waitForWindow(mine_, video_, kVideoWidth, kVideoHeight)) << program_->output();
    }
    // Double-clicks the first camera of the list at (x, y) until it plays live.
    bool PlayLiveByDoubleClick(const std::string& name, int x, int y)
    {
        return WaitUntil(
            [&] {
                click(main_, x, y, "click --repeat 2 --delay 80 1");
                return videoShows(name, ShowsTheRoom, 5000);
            },
            kStartBoundMs, 0);
    }
    // Until the video window shows the room moving, with the waiting box gone.
    bool PicturesMove(const std::string& name)
    {
        return WaitUntil(
            [&] {
                ddshow_test::Bgr24Image first, next;
                if (waitingBoxUp() || !grab(video_, "video", first) || !ShowsTheRoom(first)) return false;
                keep(name, first);
                return grab(video_, "video", next) && MovedOn(first, next);
            },
            kStartBoundMs, 100);
    }
    // Looks at the video and the time line over and over until a spell
    // without pictures holds three looks, the second at least a second and a
    // half after the first (the play clock has counted the last picture's
    // second by then) and the third as long after the second: the time line
    // must stand from the second to the third. Only while the play is on:
    // the end of the camera's stream is reported some seconds after its last
    // picture, and the next file's pictures follow. Looks follow each other
    // as fast as the grabs allow, so that a loaded machine's slow grabs still
    // leave the spell time to show itself before the end is reported.
    testing::AssertionResult TimeLineStandsWhileNoPictureComes(const std::string& name)
    {
        struct Look {
            int64_t atMs;
            ddshow_test::Bgr24Image video;
            std::vector<uint8_t> line;
        };
        constexpr int64_t kClockCountedMs = 1500, kStandsMs = 1500;
        constexpr int kMostLooks = 400; // a minute and more: the end comes in seconds
        const std::size_t losses = logged(kStreamEndReported);
        std::vector<Look> still; // the looks since a picture last came
        for (int look = 0; look < kMostLooks && logged(kStreamEndReported) == losses; ++look) {
            if (!still.empty()) platform::SleepMs(100);
            Look next;
            next.atMs = platform::MonotonicMs();
            if (!grab(video_, "video", next.video) || !TimeLine(name + "_time_line", next.line)) break;
            if (!still.empty() && MovedOn(still.front().video, next.video)) still.clear();
            still.push_back(std::move(next));
            const Look& first = still.front();
            const Look& last = still.back();
            const auto second = std::find_if(still.begin(), still.end(),
                                             [&](const Look& l) { return l.atMs - first.atMs >= kClockCountedMs; });
            if (second == still.end() || last.atMs - second->atMs < kStandsMs) continue;
            if (logged(kStreamEndReported) != losses) break;
            keep(name + "_pictures_stopped", last.video);
            if (second->line == last.line) return testing::AssertionSuccess();
            // A picture late on a loaded machine moves the time line rightly.
            ddshow_test::Bgr24Image now;
            if (grab(video_, "video", now) && MovedOn(last.video, now)) {
                still.clear();
                continue;
            }
            return testing::AssertionFailure() << "the time line moved on without pictures";
        }
        return testing::AssertionFailure() << "the picture did not stand still before the stream's end was reported";
    }
    // Clicks a work mode until the bar took it: the file bar (300 x 320)
    // shows in the local-file mode only.
    bool ChooseMode(int mode)
    {
        const auto fileBarShown = [&] {
            for (const WindowBox& box : windows(mine_))
                if (box.width == 300 && box.height == 320) return true;
            return false;
        };
        return WaitUntil(
            [&] {
                click(main_, ModeX(mode), kModeY);
                return WaitUntil([&] { return fileBarShown() == (mode == 2); }, 3000, 50);
            },
            kStartBoundMs, 0);
    }
    // The time line's part of the main window.
    bool TimeLine(const std::string& name, std::vector<uint8_t>& pixels) const
    {
        ddshow_test::Bgr24Image image;
        if (!grab(main_, name, image) || image.width < 1024) return false;
        pixels.clear();
        for (int y = kTimeLineTop; y < 672; ++y) {
            const uint8_t* row = image.at(kTimeLineLeft, y);
            pixels.insert(pixels.end(), row, row + 3 * (1024 - kTimeLineLeft));
        }
        keep(name, image);
        return true;
    }
    // The card playbacks the program asked the camera for, as the demo's
    // management server passed them on: one `"start": [...], "end": [...]`
    // a line.
    std::string CardPlaysAsked() const { return ReadText(dir_.Path() + "/service/card_plays.jsonl"); }
    // The `"start"` and `"end"` (its time of day) of a card play asked for,
    // today at the times given.
    static std::string Span(int fromMinute, int fromSecond, int toMinute, int toSecond)
    {
        const platform::CivilTime today = platform::LocalNow();
        const std::string day =
            std::to_string(today.year) + ", " + std::to_string(today.month) + ", " + std::to_string(today.day);
        return "\"start\": [" + day + ", " + std::to_string(kCardHour) + ", " + std::to_string(fromMinute) + ", " +
               std::to_string(fromSecond) + "], \"end\": [" + std::to_string(kCardHour) + ", " +
               std::to_string(toMinute) + ", " + std::to_string(toSecond) + "]";
    }

    std::unique_ptr<testing_support::DemoService> service_;
    std::unique_ptr<ProgramCopy> program_;
};

TEST_F(ProgramRecords, ACardPlayEndsWhereItsRecordingsEnd)
{
    ASSERT_NO_FATAL_FAILURE(StartSignedIn("card_end"));
    ASSERT_TRUE(PlayLiveByDoubleClick("e1_live_video", kListWidth / 2, kFirstCardY)) << program_->output();
    click(main_, ModeX(1), kModeY);
    ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, kCardHour); }))
        << "the card's records did not reach the time line\n"
        << program_->output();
    ASSERT_TRUE(playsFromTimeLine("e2_card_video", kCardHour, ShowsTheRoom, true)) << program_->output();
    // The marker stands three seconds before the moment clicked, 10:00:00, so
    // the minute band shows the records' hour once the play has passed it.
    ASSERT_TRUE(WaitUntil([&] { return minuteBandShowsFile(main_, 30); })) << "the minute band showed no record";

    // Ten seconds before the first file ends: the camera plays from there,
    // and once its pictures have stopped, so does the time line.
    click(main_, MinuteBandX(50), kMinuteBandY);
    ASSERT_TRUE(WaitUntil([&] { return logged("FileIndex:0 10:00:50") == 1; })) << "the click was not taken\n"
                                                                                << dailyLog();
    ASSERT_TRUE(PicturesMove("e3_first_file_end_video")) << "the file's last seconds showed no picture";
    EXPECT_TRUE(TimeLineStandsWhileNoPictureComes("e3"));

    // The day's next file follows by itself, from its start.
    EXPECT_TRUE(WaitUntil([&] { return logged("MainView::nextFileSlot") > 0; }, kStartBoundMs)) << "no next file\n"
                                                                                                << program_->output();
    EXPECT_EQ(logged("FileIndex:1 bResult:1"), 1u);
    EXPECT_TRUE(PicturesMove("e4_next_file_video")) << "the next file showed no picture";
    shoot("e4_next_file", main_);

    // Near the end of the day's last file: it plays, and once it is over,
    // the program says so.
    click(main_, MinuteBandX(60 + 52), kMinuteBandY);
    ASSERT_TRUE(WaitUntil([&] { return logged("FileIndex:1 10:01:52") == 1; })) << "the click was not taken\n"
                                                                                << dailyLog();
    EXPECT_TRUE(PicturesMove("e5_last_seconds_video")) << "the last seconds showed no picture";
    WindowBox tip;
    EXPECT_TRUE(waitForWindow(mine_, tip, kTipWidth, kTipHeight, kStartBoundMs)) << "no end of play told";
    EXPECT_TRUE(shootWhenDrawn("program_card_play_over", tip));
    shoot("e5_play_over", main_);

    // What the camera was asked for: each play from where it began to its file's end.
    const std::string asked = CardPlaysAsked();
    std::size_t at = 0;
    for (const std::string& span : {Span(0, 0, 1, 0), Span(0, 50, 1, 0), Span(1, 0, 2, 0), Span(1, 52, 2, 0)}) {
        const std::size_t found = asked.find(span, at);
        EXPECT_NE(found, std::string::npos) << span << " not asked in this order:\n" << asked;
        if (found != std::string::npos) at = found;
    }
}

TEST_F(ProgramRecords, ACameraPlaysFromItsNameAndItsDayComesBackAfterSigningInAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartSignedIn("relogin"));
    // A double click on the camera's name plays it, as one on its picture does.
    ASSERT_TRUE(PlayLiveByDoubleClick("n1_live_by_name", kFirstCardNameX, kFirstCardNameY))
        << "the name's double click played nothing\n"
        << program_->output();
    shoot("n1_live", main_);
    click(main_, ModeX(1), kModeY);
    ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, kCardHour); })) << program_->output();

    // Signed out from the account dialog: the time line empties.
    WindowBox dialog;
    ASSERT_TRUE(signOut(dialog)) << program_->output();
    EXPECT_TRUE(WaitUntil([&] { return !timeLineShowsFile(main_, kCardHour); }));
    shoot("n2_signed_out", main_);

    // Signed in again by hand, still in the playback mode with the camera
    // selected: its day is on the time line again, and plays.
    ASSERT_TRUE(openAccountDialog(dialog)) << program_->output();
    ASSERT_TRUE(signInByHand(dialog, service_->Member("account"), service_->Member("password"), false))
        << "the sign-in failed\n"
        << dailyLog();
    EXPECT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, kCardHour); }, kStartBoundMs))
        << "the time line stayed empty\n"
        << program_->output();
    shoot("n3_signed_in_again", main_);
    EXPECT_TRUE(playsFromTimeLine("n4_card_video", kCardHour, ShowsTheRoom, true)) << program_->output();
}

// The copied card's one day holds 08:00 and 08:01.
constexpr int kCopiedCardHour = 8;

// The local-file mode brings the copied card's day (of the folder chosen
// last) to the time line whenever it is entered, and keeps it there or brings
// it back whatever the sign-in did meanwhile: the mode chosen while the
// sign-in is still to come (and refused), chosen once signed in, chosen again
// after live play, and signed out and in again with the mode up. Signing in
// by hand puts each step in its order.
TEST_F(ProgramRecords, TheLocalFileModeShowsTheCopiedCardsDayWhateverTheSignInDid)
{
    ASSERT_NO_FATAL_FAILURE(Start("card_copy", "--sign-in-by-hand", [&] {
        const std::string card = copiedCard();
        ASSERT_FALSE(card.empty()) << "no copied card";
        ASSERT_EQ(RunCommand("crudini --set '" + data_ + "/Config.ini' Config LASTRCD '" + card + "'").exitCode, 0);
    }));
    WindowBox dialog;
    ASSERT_TRUE(waitForWindow(mine_, dialog, kDialogWidth, kDialogHeight)) << program_->output();

    // Chosen before the sign-in: refused, the bar stays in live play.
    ASSERT_TRUE(WaitUntil(
        [&] {
            click(main_, ModeX(2), kModeY);
            return WaitUntil([&] { return logged("WorkMode:2 m_iLastMode:0\n") > 0; }, 3000, 50);
        },
        kStartBoundMs, 0))
        << "the mode's click was not taken\n"
        << dailyLog();
    shoot("c1_refused", main_);
    ASSERT_TRUE(signInByHand(dialog, service_->Member("account"), service_->Member("password"), true))
        << "the sign-in failed\n"
        << dailyLog();

    // Chosen once signed in, and again after live play: each time the day
    // comes to the time line.
    const auto modeShowsTheDay = [&](const std::string& shot) {
        if (!ChooseMode(2)) return ::testing::AssertionFailure() << "the file bar did not show";
        const bool shown = WaitUntil([&] { return timeLineShowsFile(main_, kCopiedCardHour); });
        shoot(shot, main_);
        if (shown) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << shot << ": the copied card's day did not reach the time line";
    };
    ASSERT_TRUE(modeShowsTheDay("c2_file_mode")) << dailyLog();
    ASSERT_TRUE(ChooseMode(0)) << program_->output();
    ASSERT_TRUE(modeShowsTheDay("c3_file_mode_again")) << dailyLog();

    // Signed out with the mode up: the sign-out empties the time line.
    ASSERT_TRUE(signOut(dialog)) << program_->output();
    EXPECT_TRUE(WaitUntil([&] { return !timeLineShowsFile(main_, kCopiedCardHour); }));
    shoot("c4_signed_out", main_);

    // Signed in again by hand, the mode still up: the day comes back, and plays.
    ASSERT_TRUE(openAccountDialog(dialog)) << program_->output();
    ASSERT_TRUE(signInByHand(dialog, service_->Member("account"), service_->Member("password"), false))
        << "the sign-in failed\n"
        << dailyLog();
    const bool back = WaitUntil([&] { return timeLineShowsFile(main_, kCopiedCardHour); }, kStartBoundMs);
    shoot("c5_signed_in_again", main_);
    ASSERT_TRUE(back) << "the time line stayed empty\n" << dailyLog();
    EXPECT_TRUE(playsFromTimeLine("c6_copied_card_video", kCopiedCardHour, ShowsAPicture, false))
        << "no picture of the copied card\n"
        << program_->output();
}

// The last 45 seconds of the day's recordings, played from 10:01:15 on the
// minute band, over each play route (the camera on the local network, the
// video server): their pictures take their own time, 45 seconds within 2 %
// beside what the looks cannot tell apart; the time line stands at the
// moment asked once the pictures come and ends at the last picture's second,
// 10:01:59, not past the recording's end at 10:02:00.
class ProgramCardRoutes : public ProgramRecords, public testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Route, ProgramCardRoutes, testing::Values("lan-camera", "video-server"));

TEST_P(ProgramCardRoutes, APlayTakesItsRecordingsOwnTimeAndItsTimeLineEndsWithItsLastPicture)
{
    ASSERT_NO_FATAL_FAILURE(Start(std::string("card_pace_") + GetParam(),
                                  "--card-index " + std::string(kCardMinutes) + " --route " + GetParam(), [] {}));
    ASSERT_TRUE(PlayLiveByDoubleClick("p1_live_video", kListWidth / 2, kFirstCardY)) << program_->output();
    click(main_, ModeX(1), kModeY);
    ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, kCardHour); }))
        << "the card's records did not reach the time line\n"
        << program_->output();
    ASSERT_TRUE(playsFromTimeLine("p2_card_video", kCardHour, ShowsTheRoom, true)) << program_->output();
    ASSERT_TRUE(WaitUntil([&] { return minuteBandShowsFile(main_, 30); })) << "the minute band showed no record";

    const std::size_t ends = logged(kStreamEndReported);
    const auto asked = [&] {
        click(main_, MinuteBandX(75), kMinuteBandY);
        return WaitUntil([&] { return logged("FileIndex:1 10:01:15") == 1; });
    };
    const PlayLooks play = WatchToTheEnd(
        "p3", asked, [&] { return logged(kStreamEndReported) > ends; }, ShowsTheRoom);
    EXPECT_TRUE(TookItsOwnTime(play, 45000 - 40)) // the first picture to the last, at 25 a second
        << program_->output() << dailyLog();
    EXPECT_EQ(play.markerAtFirstPicture, MinuteMarkerX(1, 15)) << "the time line did not start at the moment asked";
    // The end is logged as it is told, and where the time line stood once
    // the play is stopped after it.
    EXPECT_TRUE(WaitUntil([&] { return logged("played to 10:01:59") == 1; })) << "the time line ended elsewhere\n"
                                                                              << dailyLog();
    WindowBox tip;
    EXPECT_TRUE(waitForWindow(mine_, tip, kTipWidth, kTipHeight, kStartBoundMs)) << "no end of play told";
}

} // namespace
