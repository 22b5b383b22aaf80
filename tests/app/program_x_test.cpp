// The program as the user starts it, on a private X server: a copy of OstrelS
// under a name of its own (copies are counted by name, and ctest runs tests
// side by side) with a fresh data folder. It loads, shows its 1024 x 672
// window, writes its settings, asks before it exits, and a second copy of the
// same name refuses to start; started against the demo service, it signs in
// and plays without a warning of Qt's. Screenshots are kept with OSTRELS_SCREENSHOT_DIR.
// A whole day's use, driven by clicks and keys alone, keeps its screenshots
// with OSTRELS_KEEP_SHOTS.
#include "../formats/QnMp4Helper/probe_checks.h"
#include "../player/pulse_server.h"
#include "main_view_peer_logs.h"
#include "program_fixture.h"
#include "program_hangs.h"
#include "program_notices.h"
#include "support/cloud_day_fixture.h"
#include "support/demo_service.h"
#include "support/installed_tools.h"
#include "support/moto_store_fixture.h"
#include "support/shown_windows.h"
#include "support/skipped_checks.h"
#include "support/window_pings.h"

namespace {

using namespace program_test;

// Shots of the whole screen taken while a camera plays.
constexpr int kScreenShotsDuringPlay = 10;
// The private X server's screen.
constexpr ostrels::x11::Rect kScreen{0, 0, 1280, 1024};

bool Overlap(const ostrels::x11::Rect& a, const ostrels::x11::Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The stall the window is judged on from `sinceMs` on (the longest own
// share, WindowStall::ownMs), once a ping sent now has its answer: a stall
// under way counts in full. Prints it, with the longest, as `what`, timed
// from `start` (the words for the moment `sinceMs`).
testing_support::WindowStall SettledStall(const testing_support::WindowPings& pings, int64_t sinceMs,
                                          const std::string& what, const std::string& start)
{
    const int64_t nowMs = platform::MonotonicMs();
    WaitUntil([&] { return pings.answeredSince(nowMs) || !pings.error().empty(); }, testing_support::kEventBoundMs, 20);
    const int64_t untilMs = platform::MonotonicMs();
    const testing_support::WindowStall longest = pings.longestSince(sinceMs, untilMs);
    const testing_support::WindowStall judged = pings.longestOwnSince(sinceMs, untilMs);
    std::printf("stall | %s | longest %lld ms of %d pings | judged %s\n", what.c_str(), (long long)longest.longestMs,
                longest.pings, judged.inWords(sinceMs, start).c_str());
    return judged;
}

// Whether the judged stall since `sinceMs` (its moment told as `start`) is
// within the stall bound; one the machine left impossible to judge is a
// check of `what` not made, with what was seen.
::testing::AssertionResult WithinTheStallBound(const testing_support::WindowStall& stall, int64_t sinceMs,
                                               const std::string& start, const std::string& what,
                                               testing_support::SkippedChecks& skipped)
{
    const std::string stalled = "it stalled " + stall.inWords(sinceMs, start);
    switch (stall.against(kMostStallMs)) {
        case testing_support::Verdict::Within: break;
        case testing_support::Verdict::Unknowable:
            skipped.Skip("the window's stalls during " + what, "the machine left it impossible to judge: " + stalled);
            break;
        case testing_support::Verdict::Past:
            return ::testing::AssertionFailure() << what << " held the window: " << stalled;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ProgramOnX, LoadsShowsItsWindowAsksBeforeExitAndRunsOnlyOnce)
{
    // A fresh data folder with only the installer's choice of Korean in it.
    fs::create_directories(data_);
    std::ofstream(data_ + "/setup.dat", std::ios::binary) << "[Setting]\r\nLan=1042\r\n";
    auto first = start("first");
    WindowBox main;
    ASSERT_TRUE(waitForWindow("--pid " + first->pid(), main, 1024, 672)) << first->output();

    // The settings of a first start, written back, and the installer's language taken.
    EXPECT_EQ(setting("Setting", "FIRST"), "0");
    EXPECT_EQ(setting("Setting", "Lan"), "2");
    EXPECT_FALSE(fs::exists(data_ + "/setup.dat"));
    EXPECT_EQ(setting("Setting", "Capture"), data_ + "/Capture");
    EXPECT_EQ(setting("Setting", "Record"), data_ + "/Record");
    const std::string region = setting("Config", "LOCA");
    EXPECT_TRUE(region == "ca" || region == "fr" || region == "sg" || region == "sh" || region == "sp") << region;
    for (const char* placeholder : {"ADefault_0", "ADefault_1"})
        EXPECT_TRUE(fs::exists(data_ + "/images/" + placeholder)) << placeholder;
    // The loading screen is gone once the window is there.
    EXPECT_TRUE(WaitUntil([&] {
        for (const WindowBox& box : windows("--pid " + first->pid()))
            if (box.width == 660 && box.height == 410) return false;
        return true;
    }));
    // Then the sign-in dialog opens by itself, over the window; after a cold
    // start on a busy machine that takes seconds. Windows opened before it
    // would lie under it, so the test goes on once it is up.
    WindowBox signIn;
    ASSERT_TRUE(waitForWindow("--pid " + first->pid(), signIn, kDialogWidth, kDialogHeight)) << first->output();
    EXPECT_TRUE(shootWhenDrawn("program_sign_in_on_start", signIn));
    EXPECT_TRUE(shootWhenDrawn("program_main_window", main));

    // The screen under the two boxes that open next, each of which must show
    // a picture of its own. Shot once, while nothing covers the sign-in
    // dialog: once the refusal has gone, the dialog may take a while to draw
    // again where it lay, and a shot before then would show the refusal,
    // whose plain face the exit question shares in most of its pixels.
    ddshow_test::Bgr24Image screen;
    ASSERT_TRUE(grabScreen("before_the_boxes", screen));

    // A second copy of the same name says so, in the stored language, and
    // ends; it opens no window of its own.
    {
        auto second = start("second");
        WindowBox warning;
        ASSERT_TRUE(waitForWindow("--pid " + second->pid() + " --name '^경고$'", warning)) << second->output();
        EXPECT_TRUE(shootWhenDrawn("program_second_copy", warning, &screen));
        for (const WindowBox& box : windows("--pid " + second->pid())) EXPECT_EQ(box.id, warning.id);
        key(warning, "Return");
        ASSERT_TRUE(WaitUntil([&] { return second->ended(); }, kStartBoundMs));
        EXPECT_EQ(second->status(), 0) << second->output();
    }
    EXPECT_FALSE(first->ended());

    // Closing asks first ("Exiting..." in Korean); "No" keeps the program, and
    // the next close asks again.
    const std::string exiting = "^종료 중...$";
    WindowBox question;
    ASSERT_TRUE(askToClose("--pid " + first->pid(), main, exiting, question)) << first->output();
    EXPECT_TRUE(shootWhenDrawn("program_exit_question", question, &screen));
    key(question, "Escape");
    ASSERT_TRUE(gone("--pid " + first->pid() + " --name '" + exiting + "'"));
    EXPECT_FALSE(first->ended());

    ASSERT_TRUE(askToClose("--pid " + first->pid(), main, exiting, question)) << first->output();
    key(question, "Return");
    ASSERT_TRUE(WaitUntil([&] { return first->ended(); }, kStartBoundMs)) << first->output();
    EXPECT_EQ(first->status(), 0) << first->output();
    // Nothing of it is left running.
    EXPECT_FALSE(fs::exists("/proc/" + first->pid()));
    EXPECT_EQ(copiesRunning(), 0);
}

// The sign-in dialog's result line (red, 20 pixels high at y 226) shows
// text.
bool ShowsTheResultLine(const ddshow_test::Bgr24Image& dialog)
{
    int red = 0;
    for (int y = 226; y < std::min(246, dialog.height); ++y)
        for (int x = 0; x < dialog.width; ++x) {
            const uint8_t* p = dialog.at(x, y);
            red += p[2] > 150 && p[1] < 90 && p[0] < 90 ? 1 : 0;
        }
    return red > 20;
}

// What a newcomer does with the demo service: sign in by hand, mistyping the
// password first, which the dialog tells in the service's words and stays;
// double-click a camera of the list, watch it live.
TEST_F(ProgramOnX, SignsInByHandListsTheDemoCamerasAndPlaysOneLive)
{
    // The user's sound server: talk objects ask it for devices at start-up.
    player_test::PulseServer pulse;
    testing_support::DemoService service(
        dir_.Path(), "--sign-in-by-hand --cameras 2 --picture-size 512 --clip-seconds 2 " +
                         testing_support::kServiceLifetime);
    ASSERT_TRUE(service.Ready()) << service.Output();
    useHome(service.Member("appdata"));
    auto program = start("demo");
    const std::string mine = "--pid " + program->pid();
    WindowBox main;
    ASSERT_TRUE(waitForWindow(mine, main, 1024, 672)) << program->output();

    // The sign-in dialog opens by itself: the account and password typed
    // into its fields (each field's text replaced), "Login" signs in.
    WindowBox dialog;
    ASSERT_TRUE(waitForWindow(mine, dialog, kDialogWidth, kDialogHeight)) << program->output();
    EXPECT_TRUE(shootWhenDrawn("program_sign_in", dialog));
    const auto typeInto = [&](int fieldY, const std::string& text) {
        xdotool("mousemove " + std::to_string(dialog.x + kFieldX) + " " + std::to_string(dialog.y + fieldY) +
                " click 1 key ctrl+a type --delay 30 '" + text + "'");
    };
    const auto signIn = [&](const std::string& password) {
        typeInto(kAccountFieldY, service.Member("account"));
        typeInto(kPasswordFieldY, password);
        xdotool("mousemove " + std::to_string(dialog.x + kLoginButtonX) + " " +
                std::to_string(dialog.y + kLoginButtonY) + " click 1");
    };

    // A wrong password: the service refuses it, and the dialog says so in
    // its result line and stays for another try. Typed again while nothing
    // is told: on a loaded machine a field may take its focus after the
    // first keys were typed.
    ToldNotices notices(xvfb_->display(), data_, dir_.Path());
    notices.mark();
    ToldNotice refused;
    ASSERT_TRUE(WaitUntil(
        [&] {
            signIn("not-" + service.Member("password"));
            return notices.next(refused, testing_support::kEventBoundMs, "program_sign_in_refused");
        },
        kStartBoundMs, 0))
        << "the wrong password was not refused\n"
        << notices.logSinceMark();
    EXPECT_EQ(refused.kind, NoticeKind::signIn) << NoticeKindName(refused.kind);
    EXPECT_EQ(refused.text, "Incorrect password.");
    ddshow_test::Bgr24Image told;
    EXPECT_TRUE(WaitUntil([&] { return grab(dialog, "refused", told) && ShowsTheResultLine(told); }))
        << "the dialog's result line stayed empty";
    if (auto keep = platform::GetEnv("OSTRELS_SCREENSHOT_DIR"))
        ddshow_test::writePpm(*keep + "/program_sign_in_refused.ppm", told);
    bool dialogStays = false;
    for (const WindowBox& box : windows(mine)) dialogStays = dialogStays || box.id == dialog.id;
    ASSERT_TRUE(dialogStays) << "the dialog went after a refused sign-in";

    // The right password signs in.
    signIn(service.Member("password"));
    ASSERT_TRUE(WaitUntil([&] {
        for (const WindowBox& box : windows(mine))
            if (box.id == dialog.id) return false;
        return true;
    }, kStartBoundMs)) << "the dialog stayed: the sign-in failed (" << bool(shootWhenDrawn("program_sign_in_failed", dialog))
                       << ")\n" << program->output();

    // The first camera's card, under the list's title, played by a double click
    // once the list shows it; the video window then shows the fisheye picture.
    WindowBox video;
    ASSERT_TRUE(waitForWindow(mine, video, kVideoWidth, kVideoHeight)) << program->output();
    const std::string card = std::to_string(main.x + kListWidth / 2) + " " + std::to_string(main.y + kFirstCardY);
    ddshow_test::Bgr24Image shot;
    const std::string dump = dir_.Path() + "/live.xwd";
    const bool playing = WaitUntil(
        [&] {
            xdotool("mousemove " + card + " click --repeat 2 --delay 80 1");
            return WaitUntil(
                [&] {
                    return ddshow_test::grabWindow(xvfb_->display(), uint32_t(video.id), dump, shot) &&
                           ShowsTheRoom(shot);
                },
                5000, 100);
        },
        kStartBoundMs, 0);
    if (auto keep = platform::GetEnv("OSTRELS_SCREENSHOT_DIR")) ddshow_test::writePpm(*keep + "/program_live.ppm", shot);
    EXPECT_TRUE(playing) << "no picture in the video window\n" << program->output();

    // A clean start: Qt warned of nothing on the way to the live picture.
    // Without a sound server Qt's audio warns, so the check needs one.
    if (pulse.Running())
        EXPECT_EQ(QtWarnings(program->output()), "");
    else
        ADD_FAILURE() << "a start without Qt's warnings not checked: " << pulse.Error();

    program.reset();
}

// The cameras' cards hold 10:00 to 10:03 of every day, their cloud store two
// segments of today at 14:00; the copied card 08:00 and 08:01 of one day.
constexpr char kCardMinutes[] = "600-602";
constexpr int kCardHour = 10, kCloudHour = 14, kCopiedCardHour = 8;
constexpr int kSignOutRequest = 20201;

std::string Probe(const std::string& path)
{
    return RunCommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                      "stream=codec_name,width,height,nb_read_frames -of default=nw=1 '" + path + "' 2>&1")
        .output;
}

// Puts today's two cloud segments at 14:00:00 and 14:00:10, with the day's
// index, into the store the management server hands out credentials for.
bool PutCloudDay(const cloud_test::Store& store, const cloud_test::TempFolder& folder)
{
    const platform::CivilTime now = platform::LocalNow();
    const cloud_test::CloudDate today{now.year, now.month, now.day};
    const cloud_test::CloudDayFixture fixture(folder);
    if (!fixture.MakeTone()) return false;
    std::vector<int> slots;
    for (int k = 0; k < 2; ++k) {
        const int slot = kCloudHour * 360 + k;
        if (!fixture.MakeSegment(k, cloud_test::PackedSeiTime(today, kCloudHour, 0, 10 * k)) ||
            !fixture.PutSegment(store, today, slot, "seg" + std::to_string(k) + ".264"))
            return false;
        slots.push_back(slot);
    }
    return fixture.PutDayIndex(store, today, slots);
}

// A day of a user's: signs in, watches a camera live, records and snaps it,
// talks to it, plays its card's and its cloud records from the time line,
// plays a copied card from the local-file mode, and signs out; clicks and
// keys only, checked on the files, the camera's side and the screen.
TEST_F(ProgramDay, SignsInWatchesRecordsSnapsTalksPlaysTheCardsAndSignsOut)
{
    ASSERT_TRUE(testing_support::Installed({"ffprobe", "ffmpeg"}));
    testing_support::SkippedChecks skipped;
    // The microphone of talk: a private sound server, which the program inherits.
    player_test::PulseServer pulse;
    // The cameras keep their records on their cards and in the cloud, when
    // there is an object store to keep them in.
    cloud_test::TempFolder cloudFiles;
    const bool cloud = cloud_test::MotoServer::Installed();
    const cloud_test::Store* store = cloud ? cloud_test::MotoServer::Get() : nullptr;
    if (cloud) {
        ASSERT_NE(store, nullptr) << "moto_server did not start";
        ASSERT_TRUE(PutCloudDay(*store, cloudFiles)) << "today's cloud segments did not reach the store";
    }
    testing_support::DemoService service(
        dir_.Path(),
        "--sign-in-by-hand --cameras 2 --picture-size 512 --clip-seconds 2 " + testing_support::kServiceLifetime +
            " --peer-logs " +
            "--card-index " + kCardMinutes +
            (cloud ? " --cloud-store " + cloud_test::Quote(store->stateFile) : std::string()));
    ASSERT_TRUE(service.Ready()) << service.Output();
    useHome(service.Member("appdata"));

    // A copied card, as the last folder the user chose in the local-file mode
    // (the folder chooser is the system's own dialog).
    const std::string card = copiedCard();
    ASSERT_FALSE(card.empty()) << "no copied card";
    ASSERT_EQ(RunCommand("crudini --set '" + data_ + "/Config.ini' Config LASTRCD '" + card + "'").exitCode, 0);

    auto program = start("day");
    mine_ = "--pid " + program->pid();
    const std::string& mine = mine_;
    WindowBox& main = main_;
    ASSERT_TRUE(waitForWindow(mine, main, 1024, 672)) << program->output();

    // 1. Sign in by hand.
    WindowBox dialog;
    ASSERT_TRUE(waitForWindow(mine, dialog, kDialogWidth, kDialogHeight)) << program->output();
    EXPECT_TRUE(shootWhenDrawn("day_sign_in", dialog));
    clickAndType(dialog, kFieldX, kAccountFieldY, "type --delay 30 '" + service.Member("account") + "'");
    clickAndType(dialog, kFieldX, kPasswordFieldY, "type --delay 30 '" + service.Member("password") + "'");
    click(dialog, kLoginButtonX, kLoginButtonY);
    ASSERT_TRUE(WaitUntil([&] {
        for (const WindowBox& box : windows(mine))
            if (box.id == dialog.id) return false;
        return true;
    }, kStartBoundMs)) << "the sign-in failed\n" << program->output();
    shoot("1_signed_in", main);

    // 2. Live play of the first camera, by a double click in the list.
    ASSERT_TRUE(waitForWindow(mine, video_, kVideoWidth, kVideoHeight)) << program->output();
    const bool live = WaitUntil(
        [&] {
            click(main, kListWidth / 2, kFirstCardY, "click --repeat 2 --delay 80 1");
            return videoShows("2_live_video", ShowsTheRoom, 5000);
        },
        kStartBoundMs, 0);
    ASSERT_TRUE(live) << "no camera picture in the video window\n" << program->output();
    shoot("2_live", main);

    // 3. A local recording from the play-control bar, read by ffprobe.
    const std::string records = data_ + "/Record";
    EXPECT_TRUE(FilesEndingIn(records, ".mp4").empty());
    click(main, kRecordX, kBarButtonY);
    std::vector<std::string> mp4s;
    ASSERT_TRUE(WaitUntil([&] {
        mp4s = FilesEndingIn(records, ".mp4");
        std::error_code error;
        return mp4s.size() == 1 && fs::file_size(mp4s[0], error) > 100000;
    })) << "no recording grew in " << records;
    shoot("3_recording", main);
    click(main, kRecordX, kBarButtonY);
    std::string probed;
    EXPECT_TRUE(WaitUntil([&] {
        probed = Probe(mp4s[0]);
        return probed.find("codec_name=h264\nwidth=512\nheight=512\n") != std::string::npos;
    })) << probed;
    shoot("3_recorded", main);

    // 4. A snapshot: a JPEG of the camera's picture.
    const std::string captures = data_ + "/Capture";
    click(main, kCaptureX, kBarButtonY);
    std::vector<std::string> jpegs;
    ASSERT_TRUE(WaitUntil([&] {
        jpegs = FilesEndingIn(captures, ".jpg");
        return jpegs.size() == 1 && Probe(jpegs[0]).find("codec_name=mjpeg") != std::string::npos;
    })) << "no JPEG in " << captures;
    shoot("4_snapshot", main);

    // 5. Two-way talk on and off: the camera is asked, and hears the microphone.
    if (!pulse.Running()) {
        ADD_FAILURE() << "talk not checked: " << pulse.Error();
    } else {
        const auto talkRequests = [&] {
            return main_view_test::RequestBodies(service, main_view_test::kTalkCtrlRequest);
        };
        // A click the button did not take is clicked again, as a user would.
        const auto clickTalkUntilAsked = [&](std::size_t asked) {
            return WaitUntil(
                [&] {
                    if (talkRequests().size() < asked) click(main, kTalkX, kBarButtonY);
                    return WaitUntil([&] { return talkRequests().size() >= asked; }, 3000, 50);
                },
                kStartBoundMs, 0);
        };
        ASSERT_TRUE(clickTalkUntilAsked(1)) << "the talk button asked the camera nothing";
        ASSERT_EQ(talkRequests().size(), 1u);
        EXPECT_EQ(talkRequests()[0][12], 1) << "talk on";
        EXPECT_TRUE(WaitUntil([&] { return main_view_test::TalkReceived(service).size() >= 800; }))
            << "no talk audio reached the camera";
        shoot("5_talking", main);
        ASSERT_TRUE(clickTalkUntilAsked(2)) << "talk was not switched off";
        ASSERT_EQ(talkRequests().size(), 2u);
        EXPECT_EQ(talkRequests()[1][12], 0) << "talk off";
        shoot("5_talk_off", main);
    }

    // 6. Record playback of the camera's card: the mode brings the day's
    // records to the time line, a click there at 10:00 plays them; the
    // picture then moves on from the one the live play left.
    click(main, ModeX(1), kModeY);
    ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main, kCardHour); }))
        << "the card's records did not reach the time line\n" << program->output();
    shoot("6_playback_mode", main);
    EXPECT_TRUE(playsFromTimeLine("6_card_video", kCardHour, ShowsTheRoom, true)) << "no card picture\n" << program->output();
    shoot("6_card", main);

    // 6b. The bar's cloud button: the day's cloud segments replace the
    // card's on the time line, a click at 14:00 plays one, decoded and drawn
    // by the program itself.
    if (!cloud) {
        skipped.Skip("cloud playback", "moto is not installed (bash scripts/oracles.sh)");
    } else {
        click(main, kCloudButtonX, kBarButtonY);
        ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main, kCloudHour); }))
            << "the cloud segments did not reach the time line\n" << program->output();
        shoot("6_cloud_mode", main);
        EXPECT_TRUE(playsFromTimeLine("6_cloud_video", kCloudHour,
                                      ShowsAPicture, false))
            << "no cloud picture\n" << program->output();
        shoot("6_cloud", main);
    }

    // 7. The local-file mode with the copied card: its one day is chosen by
    // itself, a click at 08:00 on the time line plays it.
    click(main, ModeX(2), kModeY);
    ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main, kCopiedCardHour); }))
        << "the copied card's records did not reach the time line\n" << program->output();
    shoot("7_file_mode", main);
    EXPECT_TRUE(playsFromTimeLine("7_copied_card_video", kCopiedCardHour,
                                  ShowsAPicture, false))
        << "no picture of the copied card\n" << program->output();
    shoot("7_copied_card", main);

    // 8. Back to live play, and sign out from the account dialog the title
    // bar's account text opens.
    click(main, ModeX(0), kModeY);
    EXPECT_TRUE(WaitUntil([&] {
        for (const WindowBox& box : windows(mine))
            if (box.width == 300 && box.height == 320) return false;
        return true;
    })) << "the file bar stayed in live play";
    // Nothing plays: the video area shows its colour, no picture of the card.
    EXPECT_TRUE(videoShows("8_live_mode_video", ShowsTheVideoColourOnly)) << "a picture stayed";
    shoot("8_live_mode", main);
    ASSERT_TRUE(WaitUntil(
        [&] {
            click(main, kAccountTextX, kAccountTextY);
            return waitForWindow(mine, dialog, kDialogWidth, kDialogHeight, 2000);
        },
        kStartBoundMs, 0))
        << "the account dialog did not open\n" << RunCommand("DISPLAY='" + xvfb_->display() + "' xwininfo -root -tree").output << program->output();
    EXPECT_TRUE(shootWhenDrawn("day_sign_out", dialog));
    click(dialog, kLoginButtonX, kLoginButtonY);
    EXPECT_TRUE(WaitUntil([&] { return !main_view_test::RequestBodies(service, kSignOutRequest).empty(); }))
        << "the service was not told of the sign-out";
    // The account dialog closed over the idle video area and left nothing.
    EXPECT_TRUE(WaitUntil([&] {
        for (const WindowBox& box : windows(mine))
            if (box.id == dialog.id) return false;
        return true;
    }));
    EXPECT_TRUE(videoShows("8_signed_out_video", ShowsTheVideoColourOnly)) << "a fragment stayed";
    shoot("8_signed_out", main);

    program.reset();
}

// A recording a person makes and watches again: live play of a camera,
// recorded for a few seconds; the local-file mode's file bar, its MP4 button
// and the file dialog open the recording, which plays to its end. Outside
// readers take the recording as it was written.
TEST_F(ProgramDay, RecordsLiveAndPlaysTheRecordingChosenInTheFileBar)
{
    ASSERT_TRUE(testing_support::Installed({"ffprobe", "ffmpeg"}));
    testing_support::DemoService service(dir_.Path(), "--cameras 1 --clip-seconds 2 " + testing_support::kServiceLifetime);
    ASSERT_TRUE(service.Ready()) << service.Output();
    useHome(service.Member("appdata"));
    auto program = start("recording");
    mine_ = "--pid " + program->pid();
    const std::string& mine = mine_;
    WindowBox& main = main_;
    ASSERT_TRUE(waitForWindow(mine, main, 1024, 672)) << program->output();

    // Signed in by itself: the camera plays from a double click, and records.
    ASSERT_TRUE(waitForWindow(mine, video_, kVideoWidth, kVideoHeight)) << program->output();
    ASSERT_TRUE(WaitUntil(
        [&] {
            click(main, kListWidth / 2, kFirstCardY, "click --repeat 2 --delay 80 1");
            return videoShows("r1_live_video", ShowsTheRoom, 5000);
        },
        kStartBoundMs, 0))
        << "no camera picture in the video window\n"
        << program->output();
    // The UTC seconds around the recording, as ffprobe writes the times of movies.
    const std::string recordingSince = Chomp(RunCommand("date -u +%Y-%m-%dT%H:%M:%S").output);
    const std::string recording = recordPast(200000);
    const std::string recordedFrom = Chomp(RunCommand("date -u +%Y-%m-%dT%H:%M:%S").output);
    ASSERT_FALSE(recording.empty()) << "no recording grew in " << data_ << "/Record";
    ASSERT_TRUE(WaitUntil([&] { return Probe(recording).find("codec_name=h264") != std::string::npos; }))
        << Probe(recording);

    // What outside readers make of it: FFmpeg decodes it without a word, and
    // no NAL unit holds a start code; the first sample is the key frame with
    // its parameter sets, private SEI and slice. The demo camera sends no
    // sound, so the recording has no sound track (the sound of recordings is
    // checked in the writer's own tests); its movie says when it was made,
    // which was while the record button was on.
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + recording + "' -f null - 2>&1").output, "");
    EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + recording + "'").output,
              "video\n");
    // "2026-12-14T08:30:05.000000Z": to the second.
    const std::string madeAt =
        RunCommand("ffprobe -v error -show_entries format_tags=creation_time -of csv=p=0 '" + recording + "'")
            .output.substr(0, 19);
    EXPECT_GE(madeAt, recordingSince) << "the movie says it was made before the recording began";
    EXPECT_LE(madeAt, recordedFrom) << "the movie says it was made after the recording began";
    const std::vector<std::vector<int>> samples = mp4_test::LengthPrefixedVideoUnits(recording);
    ASSERT_GT(samples.size(), 25u);
    EXPECT_EQ(samples.front(), (std::vector<int>{7, 8, 6, 5}));
    shoot("r2_recorded", main);

    // The local-file mode shows the file bar; its MP4 button opens the file
    // dialog in the record folder, where the recording's name is typed.
    ToldNotices notices(xvfb_->display(), data_, dir_.Path());
    notices.mark();
    click(main, ModeX(2), kModeY);
    WindowBox bar;
    ASSERT_TRUE(waitForWindow(mine, bar, 300, 320)) << program->output();
    shoot("r4_file_bar", main);
    EXPECT_TRUE(chooseInFileBar(bar, recording, "program_file_dialog")) << program->output();

    // The recording plays in the video window, and its end is told once.
    EXPECT_TRUE(videoShows("r3_file_video", ShowsTheRoom)) << "no picture of the recording\n" << program->output();
    shoot("r3_file_play", main);
    const std::string log = data_ + "/Log/" + Chomp(RunCommand("date +%Y%m%d").output) + ".txt";
    const auto count = [&](const std::string& text) {
        const std::string all = ReadText(log);
        std::size_t found = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
        return found;
    };
    const std::string played = "MainView::mp4PlaySlot";
    EXPECT_EQ(count(played), 1u);
    EXPECT_NE(ReadText(log).find("bResult:1 File:" + recording), std::string::npos);
    // Its end is told in a tip, painted while it is up; once the tip has
    // gone, nothing has told the end again.
    ToldNotice over;
    ASSERT_TRUE(notices.next(over, kStartBoundMs, "program_file_play_over")) << "no end told\n"
                                                                             << notices.logSinceMark();
    EXPECT_EQ(over.kind, NoticeKind::tip);
    EXPECT_EQ(over.text, "File play over!");
    EXPECT_TRUE(over.painted) << over.unpainted;
    EXPECT_TRUE(WaitUntil([&] {
        return !notices.windows()
                    .since(
                        over.atMs,
                        [&](const testing_support::TopLevelChange& c) { return c.window == over.box.id && !c.shown; })
                    .empty();
    })) << "the tip stayed";
    EXPECT_TRUE(notices.untaken().empty()) << notices.logSinceMark();
    program.reset();
}

// The window's own thread waits neither for the X server nor for another
// thread while a person starts the session's first live play, and while the
// screen is shot during the play (a server busy elsewhere): it answers its
// pings within the stall bound throughout (the person's target is a quarter
// of a second; the figures are printed). The play's waiting box is the
// session's first: its first frame was drawn at start-up outside the screen,
// where nobody saw it, and the play shows it over the window.
TEST_F(ProgramDay, TheFirstLivePlayAndShotsOfTheScreenDuringItLeaveTheWindowAnswering)
{
    testing_support::ShownWindows shown(xvfb_->display());
    ASSERT_TRUE(shown.error().empty()) << shown.error();
    std::unique_ptr<testing_support::DemoService> service;
    std::unique_ptr<ProgramCopy> program;
    ASSERT_NO_FATAL_FAILURE(startOnDemo(service, program, "first_play",
                                        "--cameras 1 --clip-seconds 2 " + testing_support::kServiceLifetime));
    const auto box = testing_support::ShownOfSize(kWaitingBoxWidth, kWaitingBoxHeight);
    testing_support::SeenChange unseen, gone;
    ASSERT_TRUE(shown.waitFor(0, box, kStartBoundMs, unseen)) << "no waiting box was made ready at start-up";
    EXPECT_FALSE(Overlap(unseen.change.area, kScreen)) << "the waiting box showed on the screen at start-up";
    ASSERT_TRUE(shown.waitFor(unseen.atMs, testing_support::ShownOfSize(kWaitingBoxWidth, kWaitingBoxHeight, false),
                              kStartBoundMs, gone))
        << "the waiting box drawn at start-up stayed up";

    // Double-clicked until it plays (a click may come before the list shows
    // the camera): the window is measured from the click the program took.
    testing_support::WindowPings pings(xvfb_->display(), uint32_t(main_.id), std::stoi(program->pid()));
    const std::string taken = "iNewCameraID:";
    int64_t playedMs = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::size_t before = logged(taken);
            const int64_t clickedMs = platform::MonotonicMs();
            click(main_, kListWidth / 2, kFirstCardY, "click --repeat 2 --delay 80 1");
            const bool shows = videoShows("first_live", ShowsTheRoom, 5000);
            if (playedMs < 0 && logged(taken) > before) playedMs = clickedMs;
            return shows;
        },
        kStartBoundMs, 0))
        << program->output();
    ASSERT_GE(playedMs, 0) << "the play's double click was not logged\n" << dailyLog();
    testing_support::SkippedChecks skipped;
    const testing_support::WindowStall firstPlay = SettledStall(pings, playedMs, "first live play", "the click");
    EXPECT_TRUE(WithinTheStallBound(firstPlay, playedMs, "the click", "the first live play", skipped));
    const auto shownByPlay = shown.since(playedMs, box);
    ASSERT_FALSE(shownByPlay.empty()) << "no waiting box showed while the play waited";
    const ostrels::x11::Rect window{main_.x, main_.y, main_.x + main_.width, main_.y + main_.height};
    EXPECT_TRUE(Overlap(shownByPlay.front().change.area, window)) << "the play's waiting box showed off its window";

    // Shots of the whole screen keep the server busy: the pictures it cannot
    // take meanwhile are dropped, and the play goes on after them.
    ddshow_test::Bgr24Image before;
    ASSERT_TRUE(grab(video_, "before_shots", before));
    const int64_t shotMs = platform::MonotonicMs();
    for (int shot = 0; shot < kScreenShotsDuringPlay; ++shot) {
        ddshow_test::Bgr24Image screen;
        EXPECT_TRUE(grabScreen("during_play", screen));
    }
    const testing_support::WindowStall shots = SettledStall(
        pings, shotMs, std::to_string(kScreenShotsDuringPlay) + " screen shots during the play", "the first shot");
    EXPECT_TRUE(WithinTheStallBound(shots, shotMs, "the first shot", "shots of the screen", skipped));
    EXPECT_TRUE(pings.error().empty()) << pings.error();
    EXPECT_TRUE(
        videoShows("after_shots",
                   [&](const ddshow_test::Bgr24Image& image) { return ShowsTheRoom(image) && MovedOn(before, image); }))
        << "the play stood still after the shots\n"
        << program->output();
    program.reset();
}

} // namespace
