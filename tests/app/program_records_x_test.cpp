// The camera's card records as a person plays them in the program, against
// the demo service whose cards hold 10:00 to 10:02 of every day, one file a
// minute: a play from the time line runs to where the recordings end, goes
// on with the next file and says when the last is over, the time line
// ending at the last picture's second; the camera is played by a double
// click on its name; signed out and in again in the playback mode, the time
// line shows the selected camera's day again; and the local-file mode shows
// a copied card's day however the sign-in went meanwhile. Screenshots are
// kept with OSTRELS_KEEP_SHOTS.
#include <functional>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "program_fixture.h"
#include "program_notices.h"
#include "program_plays.h"
#include "shown_pictures.h"
#include "support/demo_service.h"
#include "support/skipped_checks.h"
#include "time_line_looks.h"

namespace {

using namespace program_test;

constexpr char kCardMinutes[] = "600-601";
constexpr int kCardHour = 10;
// The demo's clip, which the cards' recordings play round after round: its
// ball goes once round in each.
constexpr int kClipSeconds = 2, kPicturesASecond = 25;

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
        startOnDemo(service_, program_, tag,
                    "--cameras 1 --picture-size 512 --clip-seconds " + std::to_string(kClipSeconds) + " " + options +
                        " " + testing_support::kServiceLifetime,
                    beforeStart);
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
    // The next notice since the mark is the tip that says the play is over,
    // painted while it was up; its look is kept as `shot`.
    testing::AssertionResult ToldThePlayIsOver(ToldNotices& notices, const std::string& shot,
                                               ToldNotice* told = nullptr)
    {
        ToldNotice over;
        if (!notices.next(over, kStartBoundMs, shot))
            return testing::AssertionFailure() << "no end of play told\n" << notices.logSinceMark();
        if (over.kind != NoticeKind::tip || over.text != "Playback over!")
            return testing::AssertionFailure() << "told \"" << over.text << "\" in a " << NoticeKindName(over.kind)
                                               << ", not the tip that the play is over";
        if (!over.painted) return testing::AssertionFailure() << "the tip that the play is over " << over.unpainted;
        if (told != nullptr) *told = over;
        return testing::AssertionSuccess();
    }
    // The file bar's window, up or not; 0 when none was made.
    ostrels::x11::WindowId FileBarWindow() const
    {
        std::istringstream ids(xdotool("search --all " + mine_));
        for (unsigned long id; ids >> id;) {
            const std::string info = xwininfo("-id " + std::to_string(id));
            if (info.find("Width: " + std::to_string(kFileBarWidth) + "\n") != std::string::npos &&
                info.find("Height: " + std::to_string(kFileBarHeight) + "\n") != std::string::npos)
                return static_cast<ostrels::x11::WindowId>(id);
        }
        return 0;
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
    // and once its pictures are out, the day's next file follows by itself,
    // from its start.
    click(main_, MinuteBandX(50), kMinuteBandY);
    ASSERT_TRUE(WaitUntil([&] { return logged("FileIndex:0 10:00:50") == 1; })) << "the click was not taken\n"
                                                                                << dailyLog();
    ASSERT_TRUE(PicturesMove("e3_first_file_end_video")) << "the file's last seconds showed no picture";
    EXPECT_TRUE(WaitUntil([&] { return logged("MainView::nextFileSlot") > 0; }, kStartBoundMs)) << "no next file\n"
                                                                                                << program_->output();
    EXPECT_EQ(logged("FileIndex:1 bResult:1"), 1u);
    EXPECT_TRUE(PicturesMove("e4_next_file_video")) << "the next file showed no picture";
    shoot("e4_next_file", main_);

    // Near the end of the day's last file: it plays, and once it is over,
    // the program says so.
    ToldNotices notices(xvfb_->display(), data_, dir_.Path());
    notices.mark();
    click(main_, MinuteBandX(60 + 52), kMinuteBandY);
    ASSERT_TRUE(WaitUntil([&] { return logged("FileIndex:1 10:01:52") == 1; })) << "the click was not taken\n"
                                                                                << dailyLog();
    EXPECT_TRUE(PicturesMove("e5_last_seconds_video")) << "the last seconds showed no picture";
    EXPECT_TRUE(ToldThePlayIsOver(notices, "program_card_play_over"));
    shoot("e5_play_over", main_);
    EXPECT_EQ(logged("played to 10:01:59"), 1u) << "the time line ended elsewhere\n" << dailyLog();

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

    // Chosen before the sign-in: refused, the bar stays in live play and
    // says so, and the file bar never shows, not even for a moment: Qt
    // makes a widget's window when it first shows it, so the bar's has not
    // been made once the tip that tells the refusal came up.
    ToldNotices notices(xvfb_->display(), data_, dir_.Path());
    notices.mark();
    ASSERT_TRUE(WaitUntil(
        [&] {
            click(main_, ModeX(2), kModeY);
            return WaitUntil([&] { return logged("WorkMode:2 m_iLastMode:0\n") > 0; }, 3000, 50);
        },
        kStartBoundMs, 0))
        << "the mode's click was not taken\n"
        << dailyLog();
    ToldNotice refused;
    ASSERT_TRUE(notices.next(refused, kStartBoundMs, "c1_refused_tip")) << "the refusal was not told\n" << dailyLog();
    EXPECT_EQ(refused.kind, NoticeKind::tip);
    EXPECT_EQ(refused.text, "Please log in first.");
    EXPECT_TRUE(refused.painted) << refused.unpainted;
    EXPECT_EQ(FileBarWindow(), 0u) << "the file bar showed for the refused mode (its window was made)";
    shoot("c1_refused", main_);
    ASSERT_TRUE(signInByHand(dialog, service_->Member("account"), service_->Member("password"), true))
        << "the sign-in failed\n"
        << dailyLog();

    // Chosen once signed in, and again after live play: each time the day
    // comes to the time line.
    const auto modeShowsTheDay = [&](const std::string& shot) {
        const bool shown = chooseMode(2, [&] { return timeLineShowsFile(main_, kCopiedCardHour); });
        shoot(shot, main_);
        if (!shown)
            return ::testing::AssertionFailure() << shot << ": the copied card's day did not reach the time line";
        if (!WaitUntil([&] { return fileBarShown(); }))
            return ::testing::AssertionFailure() << "the file bar did not show";
        if (FileBarWindow() == 0) return ::testing::AssertionFailure() << "the file bar's window is not found up";
        return ::testing::AssertionSuccess();
    };
    ASSERT_TRUE(modeShowsTheDay("c2_file_mode")) << dailyLog();
    // Live play taken: the day leaves the time line, the file bar goes.
    ASSERT_TRUE(chooseMode(0, [&] { return !timeLineShowsFile(main_, kCopiedCardHour) && !fileBarShown(); }))
        << program_->output();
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

// The last 70 seconds of the day's recordings, played from 10:00:50 on the
// minute band, over each play route (the camera on the local network, the
// video server): the first file's last 10 seconds, then the day's last file,
// which follows at once. Their pictures take their own time, within 2 %, and
// none comes more than 450 ms from its time on their schedule (see
// JudgePace), the change of file holding them 2 s at most; the
// time line stands at the moment asked once the pictures come and ends at
// the last picture's second, 10:01:59, not past the recording's end at
// 10:02:00; and the end is told within a second of the last picture.
class ProgramCardRoutes : public ProgramRecords, public testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Route, ProgramCardRoutes, testing::Values("lan-camera", "video-server"));

TEST_P(ProgramCardRoutes, APlayTakesItsRecordingsOwnTimeAndItsTimeLineEndsWithItsLastPicture)
{
    testing_support::SkippedChecks skipped;
    ASSERT_NO_FATAL_FAILURE(Start(std::string("card_pace_") + GetParam(),
                                  "--card-index " + std::string(kCardMinutes) + " --route " + GetParam(), [] {}));
    ASSERT_TRUE(PlayLiveByDoubleClick("p1_live_video", kListWidth / 2, kFirstCardY)) << program_->output();
    click(main_, ModeX(1), kModeY);
    ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, kCardHour); }))
        << "the card's records did not reach the time line\n"
        << program_->output();
    ASSERT_TRUE(playsFromTimeLine("p2_card_video", kCardHour, ShowsTheRoom, true)) << program_->output();
    ASSERT_TRUE(WaitUntil([&] { return minuteBandShowsFile(main_, 30); })) << "the minute band showed no record";

    // The end is told as the play's notice.
    ToldNotices notices(xvfb_->display(), data_, dir_.Path());
    notices.mark();
    const auto asked = [&] {
        click(main_, MinuteBandX(50), kMinuteBandY);
        return WaitUntil([&] { return logged("FileIndex:0 10:00:50") == 1; });
    };
    // The first file's ten seconds end a round of the ball: the next file's
    // first picture, at the round's start, follows the last one's place.
    Recording lastSeconds{70 * kPicturesASecond, 1000 / kPicturesASecond, kClipSeconds * kPicturesASecond};
    lastSeconds.fileChangeAfter = 10 * kPicturesASecond;
    lastSeconds.mostChangeMs = 2000;
    const PlayLooks play = WatchToTheEnd(
        "p3", std::stoi(program_->pid()), lastSeconds, asked, [&] { return !notices.untaken().empty(); },
        [](const ddshow_test::Bgr24Image& image) { return BallPlace(image, kClipSeconds * kPicturesASecond); });
    int64_t lastPictureByMs = -1;
    EXPECT_TRUE(TookItsOwnTime(play, skipped, &lastPictureByMs)) << program_->output() << dailyLog();
    EXPECT_EQ(play.markerAtFirstPicture, MinuteMarkerX(0, 50)) << "the time line did not start at the moment asked";
    // The end is logged as it is told, and where the time line stood once
    // the play is stopped after it.
    EXPECT_TRUE(WaitUntil([&] { return logged("played to 10:01:59") == 1; })) << "the time line ended elsewhere\n"
                                                                              << dailyLog();
    ToldNotice over;
    ASSERT_TRUE(ToldThePlayIsOver(notices, std::string("card_pace_over_") + GetParam(), &over));
    std::string late;
    if (lastPictureByMs < 0) {
        late = "no look saw the last picture";
    } else {
        std::printf("the end told %.2f s after the last picture\n", double(over.atMs - lastPictureByMs) / 1000);
        if (over.atMs - lastPictureByMs > 1000) late = "the end was told long after the last picture";
    }
    EXPECT_TRUE(Timely("when the end was told", late, skipped));
}

} // namespace
