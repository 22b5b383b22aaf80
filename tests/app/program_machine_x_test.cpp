// What the program meets on the user's machine, driven as the user drives
// it against the demo service on a private Xvfb: the time servers named in
// Config.ini, which answer with a day of their own or not at all, a record
// folder that nothing can be written into, a copied card protected with a
// key the user does not have, a demo started again in the folder of an
// earlier run, and the environment's proxy.
#include "../streams/tf_protected_card.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>

#include "app/QNNetTime.h"
#include "app/text_scramble.h"
#include "platform/ini.h"
#include "platform/store_replacements.h"
#include "program_fixture.h"
#include "silent_time_server.h"
#include "support/daily_log.h"
#include "support/demo_service.h"
#include "support/installed_tools.h"
#include "support/peer_process.h"
#include "support/wait_until.h"

namespace {

using namespace program_test;

// The daily play record of the demo account as the program keeps it.
struct PlayRecord {
    int year = 0, month = 0, day = 0;
    uint32_t watchedMs = 0;
};

std::string RecordPath(const std::string& data) { return QNNetTime::RecordPathIn(data, scrambleText("demo")); }

std::optional<PlayRecord> ReadPlayRecord(const std::string& path)
{
    const std::string bytes = ReadText(path);
    if (bytes.size() < 20) return std::nullopt;
    const auto u16 = [&](int at) { return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8; };
    uint32_t watched = 0;
    for (int i = 3; i >= 0; --i) watched = watched << 8 | uint8_t(bytes[16 + i]);
    return PlayRecord{u16(0), u16(2), u16(4), watched};
}

void WritePlayRecord(const std::string& path, const platform::CivilTime& day, uint32_t watchedMs)
{
    char bytes[20] = {};
    const int fields[6] = {day.year, day.month, day.day, day.hour, day.minute, day.second};
    for (int i = 0; i < 6; ++i) {
        bytes[2 * i] = char(fields[i]);
        bytes[2 * i + 1] = char(fields[i] >> 8);
    }
    for (int i = 0; i < 4; ++i) bytes[16 + i] = char(watchedMs >> (8 * i));
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes, sizeof bytes);
}

bool SameDay(const PlayRecord& record, const platform::CivilTime& day)
{
    return record.year == day.year && record.month == day.month && record.day == day.day;
}

// How often a text stands in the program's daily logs.
std::size_t Count(const std::string& text, const std::string& in)
{
    std::size_t found = 0;
    for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++found;
    return found;
}

// The local-file mode's conversion button, in the time line's date column at
// the play-control bar's right end, in its upper half.
constexpr int kMp4ButtonRight = 23, kMp4ButtonY = kPlayBarTop + 32 + 14;

class ProgramOnTheMachine : public ProgramDay {
protected:
    void setTimeServers(const std::string& servers)
    {
        ASSERT_EQ(RunCommand("crudini --set '" + data_ + "/Config.ini' Service TimeServers '" + servers + "'").exitCode,
                  0);
    }
    // The video window's picture moves on from one look to the next: the play goes on.
    bool playGoesOn(const std::string& name)
    {
        ddshow_test::Bgr24Image first;
        return grab(video_, name, first) && videoShows(name, [&](const ddshow_test::Bgr24Image& next) {
                   return ShowsTheRoom(next) && MovedOn(first, next);
               });
    }
    // Clicks the local-file mode's conversion button until the dialog
    // found by `title` opens.
    bool opensConvertDialog(const std::string& title, WindowBox& dialog)
    {
        return WaitUntil(
            [&] {
                click(main_, main_.width - kMp4ButtonRight, kMp4ButtonY);
                return waitForWindow(title, dialog, 0, 0, 3000);
            },
            kStartBoundMs, 0);
    }
    std::unique_ptr<ProgramCopy> startAndShowTheWindow(const std::string& tag, const std::string& launcher = {})
    {
        auto program = start(tag, launcher);
        mine_ = "--pid " + program->pid();
        EXPECT_TRUE(waitForWindow(mine_, main_, 1024, 672)) << program->output();
        EXPECT_TRUE(waitForWindow(mine_, video_, kVideoWidth, kVideoHeight)) << program->output();
        return program;
    }
};

// A time server a day ahead of this machine: once it answered, the day of
// the play limit is its day, and the user's day, used up by the machine's
// clock, starts again from 0. The play counts (the video server's route), so
// a used-up day would stop it at once.
TEST_F(ProgramOnTheMachine, TheTimeServersDayIsTheDayOfThePlayLimit)
{
    testing_support::DemoService service(dir_.Path(),
                                         "--cameras 1 --picture-size 512 --clip-seconds 2 "
                                         "--route video-server " +
                                             testing_support::kServiceLifetime);
    ASSERT_TRUE(service.Ready()) << service.Output();
    useHome(service.Member("appdata"));
    const std::string state = dir_.Path() + "/time_server";
    fs::create_directories(state);
    testing_support::PeerProcess responder("exec /usr/bin/python3 " OSTRELS_SOURCE_DIR
                                           "/tools/timesim/ntp_responder.py --offset 86400 --port-file " +
                                               state + "/port --count-file " + state + "/requests",
                                           state + "/port", 30);
    ASSERT_TRUE(responder.Ready()) << "the time server did not start";
    setTimeServers("127.0.0.1:" + Chomp(ReadText(state + "/port")));
    const std::string record = RecordPath(data_);
    const platform::CivilTime today = platform::LocalNow();
    WritePlayRecord(record, today, QNNetTime::kDailyLimitMs + 1);

    auto program = startAndShowTheWindow("ahead");
    // The record is of the server's day, a day after the machine's, and its
    // total starts from 0.
    std::optional<PlayRecord> kept;
    ASSERT_TRUE(WaitUntil([&] {
        kept = ReadPlayRecord(record);
        const platform::CivilTime tomorrow = platform::ToLocalTime(platform::WallNow().seconds + 86400);
        return kept && SameDay(*kept, tomorrow);
    })) << "the record kept "
        << (kept ? std::to_string(kept->year) + "-" + std::to_string(kept->month) + "-" + std::to_string(kept->day) +
                       ", " + std::to_string(kept->watchedMs) + " ms"
                 : std::string("nothing"))
        << "\n"
        << program->output();
    EXPECT_EQ(kept->watchedMs, 0u);
    EXPECT_GE(std::stoi("0" + Chomp(ReadText(state + "/requests"))), 1) << "the time server saw no request";

    // The day is not used up: the camera plays, and goes on playing.
    ASSERT_TRUE(playsFirstCameraLive("ahead_live")) << "no camera picture\n" << program->output();
    EXPECT_TRUE(playGoesOn("ahead_goes_on")) << "the play stopped\n" << program->output();
    shoot("ahead_playing", main_);
    program.reset();
}

// A time server that never answers (a port whose socket the test holds):
// signing in and playing wait for nothing, and the asking ends after 20
// attempts, each one request, with one line of the daily log for the server.
TEST_F(ProgramOnTheMachine, ATimeServerThatNeverAnswersHoldsUpNothingAndIsAskedTwentyTimes)
{
    app_test::SilentTimeServer silent;
    ASSERT_NE(silent.Port(), 0) << "no loopback port";
    testing_support::DemoService service(
        dir_.Path(), "--cameras 1 --picture-size 512 --clip-seconds 2 " + testing_support::kServiceLifetime);
    ASSERT_TRUE(service.Ready()) << service.Output();
    useHome(service.Member("appdata"));
    const std::string server = "127.0.0.1:" + std::to_string(silent.Port());
    setTimeServers(server);

    auto program = startAndShowTheWindow("silent");
    ASSERT_TRUE(playsFirstCameraLive("silent_live")) << "no camera picture\n" << program->output();
    // The attempts follow each other a second apart.
    const std::string gaveUp = "no time server answered in 20 attempts";
    ASSERT_TRUE(WaitUntil([&] { return Count(gaveUp, testing_support::DailyLogText(data_)) > 0; },
                          3 * testing_support::kEventBoundMs + 20000, 100))
        << silent.Requests().size() << " requests\n"
        << program->output();
    // Each attempt sent its request before it counted: all of them are in.
    const std::vector<std::string> requests = silent.Requests();
    EXPECT_EQ(requests.size(), static_cast<std::size_t>(QNNetTime::kMaxNtpFailures));
    for (const std::string& request : requests) EXPECT_EQ(request, app_test::NtpClientRequest());
    const std::string log = testing_support::DailyLogText(data_);
    EXPECT_EQ(Count("GetTime Failed:" + server + "\n", log), 1u) << log;
    EXPECT_EQ(Count(gaveUp, log), 1u);
    EXPECT_TRUE(playGoesOn("silent_goes_on")) << "the play stopped\n" << program->output();
    shoot("silent_playing", main_);
    program.reset();
    EXPECT_TRUE(silent.Requests().empty()) << "asked again after giving up";
}

// The copied card's one day holds 08:00 and 08:01.
constexpr int kCopiedCardHour = 8;
// In the conversion dialog: the end time's hours and the Convert button.
constexpr int kEndHourX = 152, kEndHourY = 150, kConvertX = 327, kConvertY = 216;

// A conversion into a record folder that nothing can be written into: the
// dialog says "Record failed!" at once, and nothing is left in the folder.
// Root writes into a folder whatever its mode, so for root the folder is a
// read-only bind mount in a mount namespace of the program's own; for
// anybody else its mode is 0555.
TEST_F(ProgramOnTheMachine, AConversionIntoAFolderThatCannotBeWrittenSaysSoAndLeavesNothing)
{
    ASSERT_TRUE(testing_support::Installed({"ffprobe", "ffmpeg"}));
    const std::string records = dir_.Path() + "/records";
    fs::create_directories(records);
    std::string launcher;
    const bool root = Chomp(RunCommand("id -u").output) == "0";
    if (root) {
        if (RunCommand("unshare --mount true 2>&1").exitCode != 0)
            GTEST_SKIP() << "as root, and no private mount namespace can be made here";
        launcher = dir_.Path() + "/read_only_records.sh";
        std::ofstream(launcher) << "#!/bin/sh\nexec unshare --mount sh -c \"mount --bind '" << records << "' '"
                                << records << "' && mount -o remount,bind,ro '" << records << "' && exec '" << program_
                                << "'\"\n";
        fs::permissions(launcher, fs::perms::owner_all);
    } else {
        fs::permissions(records, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    }
    testing_support::DemoService service(
        dir_.Path(), "--cameras 1 --picture-size 512 --clip-seconds 2 " + testing_support::kServiceLifetime);
    ASSERT_TRUE(service.Ready()) << service.Output();
    useHome(service.Member("appdata"));
    // A copied card, as the last folder the user chose in the local-file mode.
    const std::string card = copiedCard();
    ASSERT_FALSE(card.empty()) << "no copied card";
    for (const auto& [section, key, value] :
         {std::tuple<const char*, const char*, std::string>{"Config", "LASTRCD", card}, {"Setting", "Record", records}})
        ASSERT_EQ(
            RunCommand("crudini --set '" + data_ + "/Config.ini' " + section + " " + key + " '" + value + "'").exitCode,
            0);

    auto program = startAndShowTheWindow("convert", launcher);
    // The local-file mode brings the copied card's day to the time line and
    // shows the file bar. A click the bar did not take, or one refused while
    // the program was still signing in by itself, is clicked again, as a
    // user would.
    const bool shown = chooseMode(2, [&] { return timeLineShowsFile(main_, kCopiedCardHour); });
    shoot("convert_file_mode", main_);
    ASSERT_TRUE(shown) << "the copied card's records did not reach the time line\n" << program->output();
    WindowBox fileBar;
    ASSERT_TRUE(waitForWindow(mine_, fileBar, kFileBarWidth, kFileBarHeight)) << "the file bar did not show\n"
                                                                              << program->output();
    // The conversion dialog from the bar's MP4 button: the whole day, 00:00 to 23:00.
    WindowBox dialog;
    const std::string title = mine_ + " --name '^H264 Convert$'";
    ASSERT_TRUE(opensConvertDialog(title, dialog)) << "the conversion dialog did not open\n" << program->output();
    EXPECT_TRUE(shootWhenDrawn("convert_dialog", dialog));
    clickAndType(dialog, kEndHourX, kEndHourY, "type --delay 50 23");
    shoot("convert_times", dialog);
    click(dialog, kConvertX, kConvertY);

    // It says so, and the dialog stays open for another try.
    WindowBox warning;
    ASSERT_TRUE(waitForWindow(mine_ + " --name '^Warning$'", warning))
        << "no warning: the conversion went on as if it could write\n"
        << program->output();
    EXPECT_TRUE(shootWhenDrawn("convert_failed", warning));
    const std::string told = testing_support::DailyLogText(data_);
    EXPECT_EQ(Count("convert failed: " + records, told), 1u) << LastLines(told, 20);
    EXPECT_EQ(Count("box:Record failed!\n", told), 1u) << "the box told something else:\n" << LastLines(told, 20);
    EXPECT_TRUE(fs::is_empty(records)) << "something was written into " << records;
    key(warning, "Return");
    EXPECT_TRUE(gone(mine_ + " --name '^Warning$'"));
    EXPECT_FALSE(windows(title).empty()) << "the dialog closed as if the conversion had ended";
    program.reset();
    if (!root) fs::permissions(records, fs::perms::owner_all);
}

// A conversion of a copied card whose pictures are protected with a key the
// user does not have: the key is asked for, and closing the prompt ends the
// conversion, which says it failed ("Record failed!") and leaves no MP4 in
// the record folder; the dialog closes, as at any end. The next conversion
// asks for the key again, although the prompt was closed. The same when the
// card was played first (its play asked for the key too), whose stop on the
// prompt's close reaches the conversion by another way.
TEST_F(ProgramOnTheMachine, AConversionOfAProtectedCardWhoseKeyIsNotGivenSaysItFailedAndLeavesNothing)
{
    const std::string records = dir_.Path() + "/records";
    fs::create_directories(records);
    testing_support::DemoService service(
        dir_.Path(), "--cameras 1 --picture-size 512 --clip-seconds 2 " + testing_support::kServiceLifetime);
    ASSERT_TRUE(service.Ready()) << service.Output();
    useHome(service.Member("appdata"));
    // The card of the copy above, its pictures encrypted as a camera does
    // with a custom key.
    const std::string copies = dir_.Path() + "/copies";
    fs::create_directories(copies);
    const auto source = streams_test::MakeTfSource(copies, /*cameraSeiOnly=*/true);
    ASSERT_FALSE(source.video.empty()) << "ffmpeg could not make the recording";
    const std::string card = copies + "/protected_card";
    const testing_support::StreamEncryptor camera("a key the user does not have", 2);
    ASSERT_NE(
        streams_test::LayOutTfCard(source, card, "2026-12-10", "08:00,08:01", streams_test::TfSecurityOption(camera)),
        "");
    for (const char* minute : {"/2026-12-10/08/00.h264", "/2026-12-10/08/01.h264"})
        ASSERT_EQ(streams_test::ProtectTfSegment(card + minute, camera), 25);
    for (const auto& [section, key, value] :
         {std::tuple<const char*, const char*, std::string>{"Config", "LASTRCD", card}, {"Setting", "Record", records}})
        ASSERT_EQ(
            RunCommand("crudini --set '" + data_ + "/Config.ini' " + section + " " + key + " '" + value + "'").exitCode,
            0);

    auto program = startAndShowTheWindow("protected_convert");
    const bool shown = chooseMode(2, [&] { return timeLineShowsFile(main_, kCopiedCardHour); });
    shoot("protected_file_mode", main_);
    ASSERT_TRUE(shown) << "the copied card's records did not reach the time line\n" << program->output();
    // The key prompt has the size of the sign-in dialog, which goes once the
    // program signed in by itself.
    const auto promptUp = [&] {
        const std::vector<WindowBox> up = windows(mine_);
        return std::any_of(up.begin(), up.end(), [](const WindowBox& box) {
            return box.width == kDialogWidth && box.height == kDialogHeight;
        });
    };
    ASSERT_TRUE(WaitUntil([&] { return !promptUp(); })) << "a dialog of the prompt's size stayed up";
    const std::string title = mine_ + " --name '^H264 Convert$'";
    const std::string warnings = mine_ + " --name '^Warning$'";
    for (const std::string round : {"unplayed", "again", "played_first"}) {
        SCOPED_TRACE(round);
        if (round == "played_first") {
            // Played from the time line, the card asks for its key; the
            // conversion takes the play's place.
            ASSERT_TRUE(WaitUntil(
                [&] {
                    click(main_, HourBandX(kCopiedCardHour), kHourBandY);
                    return WaitUntil(promptUp, 5000, 100);
                },
                kStartBoundMs, 0))
                << "the card's play did not ask for its key\n"
                << dailyLog();
        }
        // The conversion dialog from the bar's MP4 button; the first time the
        // whole day, 00:00 to 23:00, which the dialog keeps.
        WindowBox dialog;
        ASSERT_TRUE(opensConvertDialog(title, dialog)) << "the conversion dialog did not open\n" << program->output();
        EXPECT_TRUE(shootWhenDrawn("protected_convert_dialog_" + round, dialog));
        ASSERT_TRUE(WaitUntil([&] { return !promptUp(); })) << "the play's prompt stayed";
        if (round == "unplayed") clickAndType(dialog, kEndHourX, kEndHourY, "type --delay 50 23");
        click(dialog, kConvertX, kConvertY);

        // The pictures want their key: the prompt asks for it, and the user
        // closes it with its "X".
        WindowBox prompt;
        ASSERT_TRUE(waitForWindow(mine_, prompt, kDialogWidth, kDialogHeight)) << "the key was not asked for\n"
                                                                               << dailyLog();
        EXPECT_TRUE(shootWhenDrawn("protected_key_prompt_" + round, prompt));
        const std::size_t toldBefore = Count("box:Record failed!\n", dailyLog());
        click(prompt, kDialogWidth - 16, 16);

        // It says so, and nothing is left that would pass for the day's recording.
        WindowBox warning;
        ASSERT_TRUE(waitForWindow(warnings, warning)) << "the conversion did not say it failed\n" << dailyLog();
        EXPECT_TRUE(shootWhenDrawn("protected_convert_failed_" + round, warning));
        EXPECT_EQ(Count("box:Record failed!\n", dailyLog()), toldBefore + 1) << dailyLog();
        EXPECT_TRUE(FilesEndingIn(records, ".mp4").empty()) << "an MP4 was left in " << records;
        key(warning, "Return");
        EXPECT_TRUE(gone(warnings));
        EXPECT_TRUE(gone(title)) << "the dialog stayed after the conversion ended";
        EXPECT_FALSE(promptUp()) << "the prompt stayed";
    }
    EXPECT_TRUE(fs::is_empty(records)) << "something was written into " << records;
    program.reset();
}

// A settings file's text without the lines of the values that the demo
// service sets at each start.
std::string WithoutTheServicesValues(const std::string& text)
{
    static const char* const kSetByTheService[] = {
        "LoginHost=", "LoginPort=", "WebServer=", "UdpPortFirst=", "UdpPortLast=", "TimeServers=", "LOCA="};
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        bool setByTheService = false;
        for (const char* key : kSetByTheService) setByTheService = setByTheService || line.rfind(key, 0) == 0;
        if (!setByTheService) kept += line + "\n";
    }
    return kept;
}

// The demo started again in the folder of an earlier run, as a newcomer's
// --folder keeps it: each start points the data folder at the servers that
// run now, so the program signs in by itself and the time server answers
// both times, and what the user set stays. Korean, chosen in Config.ini
// between the runs, is the language of the second (its exit question), and
// every line of the file but the service's own values is kept.
TEST_F(ProgramOnTheMachine, TheDemoStartedAgainInItsFolderSignsInAndKeepsTheUsersSettings)
{
    const std::string signedIn = "bValue:1 LoginMsg:", refused = "bValue:0 LoginMsg:";
    const std::string timeKnown = "time server's time";
    const char* const exitQuestion[] = {"^Exiting...$", "^종료 중...$"};
    std::string keptBefore;
    for (std::size_t run = 1; run <= 2; ++run) {
        testing_support::DemoService service(
            dir_.Path(), "--cameras 1 --picture-size 512 --clip-seconds 2 " + testing_support::kServiceLifetime);
        ASSERT_TRUE(service.Ready()) << service.Output();
        EXPECT_NE(service.Output().find("its folder       " + dir_.Path() + "/service\n"), std::string::npos)
            << service.Output();
        useHome(service.Member("appdata"));
        const std::string config = data_ + "/Config.ini";
        if (run == 2) {
            EXPECT_EQ(WithoutTheServicesValues(ReadText(config)), keptBefore);
        }

        // How often this run logged a text (the earlier one wrote into the same logs).
        const auto logged = [&, before = testing_support::DailyLogText(data_)](const std::string& text) {
            return Count(text, testing_support::DailyLogText(data_)) - Count(text, before);
        };
        auto program = startAndShowTheWindow("run" + std::to_string(run));
        ASSERT_TRUE(WaitUntil([&] { return logged(refused) > 0 || (logged(signedIn) > 0 && logged(timeKnown) > 0); },
                              kStartBoundMs, 100))
            << "run " << run << ": not signed in, or the time server did not answer\n"
            << LastLines(testing_support::DailyLogText(data_), 30);
        EXPECT_EQ(logged(refused), 0u) << "run " << run << ": the sign-in failed\n"
                                       << LastLines(testing_support::DailyLogText(data_), 30);
        WindowBox question;
        ASSERT_TRUE(askToClose(mine_, main_, exitQuestion[run - 1], question)) << program->output();
        key(question, "Return");
        ASSERT_TRUE(WaitUntil([&] { return program->ended(); }, kStartBoundMs)) << program->output();
        EXPECT_EQ(program->status(), 0) << program->output();

        if (run == 1) {
            // The user chooses Korean.
            ASSERT_TRUE(platform::WriteIniValue(config, "Setting", "Lan", "2"));
            ASSERT_TRUE(platform::AwaitReplacements(testing_support::kEventBoundMs));
            keptBefore = WithoutTheServicesValues(ReadText(config));
        }
    }
    EXPECT_EQ(setting("Setting", "Lan"), "2");
}

// The proxy of the user's environment: http_proxy names a proxy (a server of
// the test's own that keeps the host of each request it takes), and
// no_proxy, its entries apart by a blank as many users write it, names the
// web server's host. The web server's requests go straight, as the curl
// command's do with that environment, and its tables come; without no_proxy
// they go through the proxy, which has no tables to give.
TEST_F(ProgramOnTheMachine, TheWebServersRequestsGoStraightWhereNoProxyNamesItsHostAmongBlanks)
{
    const std::string proxyState = dir_.Path() + "/proxy";
    fs::create_directories(proxyState);
    const testing_support::PeerProcess proxy(
        "exec /usr/bin/python3 " OSTRELS_SOURCE_DIR "/tools/cloudsim/status_server.py " + proxyState,
        proxyState + "/port.txt", 30);
    ASSERT_TRUE(proxy.Ready()) << "the proxy did not start";
    const std::string proxied = proxyState + "/proxied.log";
    const std::string httpProxy = "http://127.0.0.1:" + ReadText(proxyState + "/port.txt");
    const struct {
        const char* name;
        const char* noProxy; // none: unset
        bool straight;
    } rows[] = {
        {"blanks", "localhost 127.0.0.1", true},
        {"none", nullptr, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing_support::DemoService service(
            dir_.Path(), "--cameras 1 --picture-size 512 --clip-seconds 2 " + testing_support::kServiceLifetime);
        ASSERT_TRUE(service.Ready()) << service.Output();
        useHome(service.Member("appdata"));
        const std::string webHost = service.Member("web").substr(std::string("http://").size());
        const auto logged = [&, before = testing_support::DailyLogText(data_)](const std::string& text) {
            return Count(text, testing_support::DailyLogText(data_)) - Count(text, before);
        };
        const std::size_t proxiedBefore = Count(webHost, ReadText(proxied));
        ProxyVariables variables = {{"http_proxy", httpProxy}};
        if (row.noProxy != nullptr) variables.emplace_back("no_proxy", row.noProxy);
        auto program =
            startAndShowTheWindow(std::string("proxy_") + row.name, withProxyVariables(program_, variables, row.name));
        if (row.straight) {
            EXPECT_TRUE(WaitUntil([&] { return logged("SaveLensCorrect") > 0; }, kStartBoundMs))
                << "the lens table never came\n"
                << LastLines(testing_support::DailyLogText(data_), 30);
            EXPECT_EQ(logged("GetCameraType failed"), 0u) << LastLines(testing_support::DailyLogText(data_), 30);
            EXPECT_EQ(Count(webHost, ReadText(proxied)), proxiedBefore) << "the proxy was asked for the web server:\n"
                                                                        << ReadText(proxied);
        } else {
            EXPECT_TRUE(WaitUntil([&] { return Count(webHost, ReadText(proxied)) > proxiedBefore; }, kStartBoundMs))
                << "the proxy was never asked for the web server (" << webHost << ")\n"
                << ReadText(proxied);
            EXPECT_TRUE(WaitUntil([&] { return logged("GetCameraType failed") > 0; }, kStartBoundMs))
                << LastLines(testing_support::DailyLogText(data_), 30);
            EXPECT_EQ(logged("SaveLensCorrect"), 0u);
        }
    }
}

} // namespace
