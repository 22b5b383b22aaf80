// The program as the user starts it, on a private X server: a copy of OstrelS
// under a name of its own (copies are counted by name, and ctest runs tests
// side by side) with a fresh data folder. It loads, shows its 1024 x 672
// window, writes its settings, asks before it exits, and a second copy of the
// same name refuses to start; started against the demo service, it signs in
// and plays without a warning of Qt's. Screenshots are kept with OSTRELS_SCREENSHOT_DIR.
// A whole day's use, driven by clicks and keys alone, keeps its screenshots
// with OSTRELS_KEEP_SHOTS.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../player/pulse_server.h"
#include "../streams/tf_card_fixture.h"
#include "main_view_peer_logs.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "support/cloud_day_fixture.h"
#include "support/demo_service.h"
#include "support/moto_store_fixture.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "support/x_test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Chomp;
using testing_support::RunCommand;
using testing_support::WaitUntil;

// Start-up under a sanitizer on a busy machine takes a while.
constexpr int kStartBoundMs = 3 * testing_support::kEventBoundMs;
// A window with text or pictures on it shows more colours than this.
constexpr size_t kDrawnColours = 8;

// Where the user clicks: the sign-in dialog's fields, the list's first card.
constexpr int kDialogWidth = 465, kDialogHeight = 285;
constexpr int kFieldX = 260, kAccountFieldY = 83, kPasswordFieldY = 123;
constexpr int kLoginButtonX = 182, kLoginButtonY = 269;
constexpr int kListWidth = 200;
constexpr int kFirstCardY = 59 + 30 + 47;
// The video window: right of the list, under the title bar, above the
// play-control bar.
constexpr int kVideoWidth = 824, kVideoHeight = 520;

struct WindowBox {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Distinct colours of a picture.
size_t Colours(const ddshow_test::Bgr24Image& image)
{
    std::set<uint32_t> colours;
    for (int y = 0; y < image.height; y += 2)
        for (int x = 0; x < image.width; x += 2) {
            const uint8_t* p = image.at(x, y);
            colours.insert(p[0] | p[1] << 8 | p[2] << 16);
        }
    return colours.size();
}

// The demo cameras' picture is ffmpeg's test pattern: wide wedges of pure
// red, green, blue, yellow, cyan and magenta. A window shows it when most of
// these hues each cover a good part of it (a stale dialog or a blank has none).
bool ShowsTestPicture(const ddshow_test::Bgr24Image& image)
{
    static const uint8_t hues[6][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}, {255, 255, 0}, {255, 0, 255}};
    size_t counts[6] = {}, pixels = 0;
    for (int y = 0; y < image.height; y += 2)
        for (int x = 0; x < image.width; x += 2, ++pixels) {
            const uint8_t* p = image.at(x, y);
            for (int h = 0; h < 6; ++h)
                if (std::abs(p[0] - hues[h][0]) < 40 && std::abs(p[1] - hues[h][1]) < 40 && std::abs(p[2] - hues[h][2]) < 40)
                    ++counts[h];
        }
    int shown = 0;
    for (size_t count : counts) shown += pixels > 0 && count * 50 > pixels; // 2 % each
    return shown >= 4;
}

// The warnings (and worse) among Qt's messages in a program's output, one a
// line; the program runs with each message marked with its kind.
std::string QtWarnings(const std::string& output)
{
    std::istringstream lines(output);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
        for (const char* kind : {"qt.warning: ", "qt.critical: ", "qt.fatal: "})
            if (line.rfind(kind, 0) == 0) found += line + "\n";
    }
    return found;
}

// One running copy of the program, started through the shell so that its
// exit status can be read afterwards.
class ProgramCopy {
public:
    ProgramCopy(const std::string& program, const std::string& environment, const std::string& folder)
        : pidFile_(folder + "/pid"), statusFile_(folder + "/status"), outputFile_(folder + "/output")
    {
        RunCommand("(" + environment + " '" + program + "' >'" + outputFile_ + "' 2>&1 & echo $! >'" + pidFile_ +
                   "'; wait $!; echo $? >'" + statusFile_ + "') >/dev/null 2>&1 &");
        WaitUntil([&] { return !Chomp(ReadText(pidFile_)).empty(); });
        pid_ = Chomp(ReadText(pidFile_));
    }
    ~ProgramCopy()
    {
        if (!ended()) RunCommand("kill -9 " + pid_ + " 2>/dev/null");
        WaitUntil([&] { return ended(); });
    }
    const std::string& pid() const { return pid_; }
    bool ended() const { return !Chomp(ReadText(statusFile_)).empty(); }
    // The exit status, or -1 while it runs.
    int status() const { return ended() ? std::stoi(Chomp(ReadText(statusFile_))) : -1; }
    std::string output() const { return ReadText(outputFile_); }

private:
    std::string pidFile_, statusFile_, outputFile_;
    std::string pid_;
};

class ProgramOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xwd", "crudini"})
            if (!testing_support::HaveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
        xvfb_ = std::make_unique<ddshow_test::XvfbServer>("1280x1024x24");
        ASSERT_TRUE(xvfb_->running());
        // The program with what the build puts beside it.
        const fs::path built = fs::path(OSTRELS_PATH).parent_path();
        fs::create_directories(app_);
        fs::copy(built / "Res", app_ + "/Res", fs::copy_options::recursive);
        for (const char* file : {"qm_zh.qm", "qm_kr.qm"}) fs::copy_file(built / file, app_ + "/" + file);
        fs::copy_file(OSTRELS_PATH, program_);
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all); // as Qt wants it
    }
    // The data folder the program is started with ("<home>/OstrelS").
    void useHome(const std::string& home)
    {
        home_ = home;
        data_ = home + "/OstrelS";
    }

    // A user's session: the display, a runtime folder of its own, and Qt's
    // messages marked with their kind (see QtWarnings).
    std::string environment() const
    {
        return "env DISPLAY='" + xvfb_->display() + "' APPDATA='" + home_ + "' QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR='" +
               runtime_ + "' QT_MESSAGE_PATTERN='qt.%{type}: %{message}'";
    }
    std::unique_ptr<ProgramCopy> start(const std::string& tag)
    {
        const std::string folder = dir_.Path() + "/" + tag;
        fs::create_directories(folder);
        return std::make_unique<ProgramCopy>(program_, environment(), folder);
    }

    std::string xdotool(const std::string& args) const
    {
        return RunCommand("DISPLAY='" + xvfb_->display() + "' xdotool " + args + " 2>/dev/null").output;
    }
    // The visible windows that meet every condition of the search (a process, a title).
    std::vector<WindowBox> windows(const std::string& search) const
    {
        std::vector<WindowBox> found;
        std::istringstream ids(xdotool("search --all --onlyvisible " + search));
        for (unsigned long id; ids >> id;) {
            const std::string info =
                RunCommand("xwininfo -display '" + xvfb_->display() + "' -id " + std::to_string(id)).output;
            WindowBox box{id};
            auto value = [&](const std::string& label) {
                const size_t at = info.find(label);
                return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
            };
            box.x = value("Absolute upper-left X:");
            box.y = value("Absolute upper-left Y:");
            box.width = value("Width:");
            box.height = value("Height:");
            found.push_back(box);
        }
        return found;
    }
    bool waitForWindow(const std::string& search, WindowBox& out, int width = 0, int height = 0,
                       int boundMs = kStartBoundMs) const
    {
        return WaitUntil(
            [&] {
                for (const WindowBox& box : windows(search)) {
                    if ((width == 0 || box.width == width) && (height == 0 || box.height == height)) {
                        out = box;
                        return true;
                    }
                }
                return false;
            },
            boundMs, 50);
    }
    bool gone(const std::string& search) const
    {
        return WaitUntil([&] { return windows(search).empty(); });
    }
    // Focuses the window and types the key into it.
    void key(const WindowBox& box, const std::string& name) const
    {
        xdotool("windowfocus --sync " + std::to_string(box.id) + " key " + name);
    }
    // The window's picture. xwd reads a window whose descendants have other
    // visuals one descendant at a time, so a child the program maps or
    // unmaps meanwhile fails the read (BadMatch): such a read is made again.
    bool grab(const WindowBox& box, const std::string& name, ddshow_test::Bgr24Image& image) const
    {
        const std::string dump = dir_.Path() + "/" + name + ".xwd";
        return WaitUntil([&] { return ddshow_test::grabWindow(xvfb_->display(), uint32_t(box.id), dump, image); },
                         testing_support::kEventBoundMs, 50);
    }
    // Waits until the window shows more than a blank face, and keeps its
    // picture. The window's own picture: a shot of the whole screen shows
    // windows of another visual than the screen's black.
    bool shootWhenDrawn(const std::string& name, const WindowBox& box) const
    {
        const std::string dump = dir_.Path() + "/" + name + ".xwd";
        ddshow_test::Bgr24Image image;
        const bool drawn = WaitUntil(
            [&] {
                return ddshow_test::grabWindow(xvfb_->display(), uint32_t(box.id), dump, image) &&
                       Colours(image) > kDrawnColours;
            },
            kStartBoundMs, 50);
        if (auto keep = platform::GetEnv("OSTRELS_SCREENSHOT_DIR"))
            ddshow_test::writePpm(*keep + "/" + name + ".ppm", image);
        return drawn;
    }
    std::string setting(const std::string& section, const std::string& key) const
    {
        auto r = RunCommand("crudini --get '" + data_ + "/Config.ini' '" + section + "' '" + key + "' 2>/dev/null");
        return r.exitCode == 0 ? Chomp(r.output) : "(missing)";
    }
    int copiesRunning() const { return std::atoi(RunCommand("pgrep -xc " + name_).output.c_str()); }

    std::unique_ptr<ddshow_test::XvfbServer> xvfb_;
    testing_support::TempFolder dir_;
    std::string name_ = "OstrelS" + std::to_string(platform::CurrentProcessId());
    std::string app_ = dir_.Path() + "/app";
    std::string program_ = app_ + "/" + name_;
    std::string home_ = dir_.Path() + "/home";
    std::string data_ = home_ + "/OstrelS";
    std::string runtime_ = dir_.Path() + "/runtime";
};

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
    EXPECT_TRUE(shootWhenDrawn("program_main_window", main));

    // A second copy of the same name says so, in the stored language, and
    // ends; it opens no window of its own.
    {
        auto second = start("second");
        WindowBox warning;
        ASSERT_TRUE(waitForWindow("--pid " + second->pid() + " --name '^경고$'", warning)) << second->output();
        EXPECT_TRUE(shootWhenDrawn("program_second_copy", warning));
        for (const WindowBox& box : windows("--pid " + second->pid())) EXPECT_EQ(box.id, warning.id);
        key(warning, "Return");
        ASSERT_TRUE(WaitUntil([&] { return second->ended(); }, kStartBoundMs));
        EXPECT_EQ(second->status(), 0) << second->output();
    }
    EXPECT_FALSE(first->ended());

    // Closing asks first ("Exiting..." in Korean); "No" keeps the program, and
    // the next close asks again.
    auto askToClose = [&](WindowBox& question) {
        // The title bar's close button, at the window's top right. Right after
        // a question the button may not take the first click yet (the title
        // bar's document is still leaving its press), so the user clicks again.
        const std::string button = std::to_string(main.x + main.width - 20) + " " + std::to_string(main.y + 12);
        return WaitUntil(
            [&] {
                xdotool("mousemove 0 0 mousemove " + button + " click 1");
                return waitForWindow("--pid " + first->pid() + " --name '^종료 중...$'", question, 0, 0, 2000);
            },
            kStartBoundMs, 0);
    };
    WindowBox question;
    ASSERT_TRUE(askToClose(question)) << first->output();
    EXPECT_TRUE(shootWhenDrawn("program_exit_question", question));
    key(question, "Escape");
    ASSERT_TRUE(gone("--pid " + first->pid() + " --name '^종료 중...$'"));
    EXPECT_FALSE(first->ended());

    ASSERT_TRUE(askToClose(question)) << first->output();
    key(question, "Return");
    ASSERT_TRUE(WaitUntil([&] { return first->ended(); }, kStartBoundMs)) << first->output();
    EXPECT_EQ(first->status(), 0) << first->output();
    // Nothing of it is left running.
    EXPECT_FALSE(fs::exists("/proc/" + first->pid()));
    EXPECT_EQ(copiesRunning(), 0);
}

// What a newcomer does with the demo service: sign in by hand, double-click a
// camera of the list, watch it live.
TEST_F(ProgramOnX, SignsInByHandListsTheDemoCamerasAndPlaysOneLive)
{
    // The user's sound server: talk objects ask it for devices at start-up.
    player_test::PulseServer pulse;
    testing_support::DemoService service(
        dir_.Path(), "--sign-in-by-hand --cameras 2 --clip-seconds 2 " + testing_support::kServiceLifetime);
    ASSERT_TRUE(service.Ready()) << service.Output();
    useHome(service.Member("appdata"));
    auto program = start("demo");
    const std::string mine = "--pid " + program->pid();
    WindowBox main;
    ASSERT_TRUE(waitForWindow(mine, main, 1024, 672)) << program->output();

    // The sign-in dialog opens by itself: the account and password typed
    // into its fields, "Login" signs in.
    WindowBox dialog;
    ASSERT_TRUE(waitForWindow(mine, dialog, kDialogWidth, kDialogHeight)) << program->output();
    EXPECT_TRUE(shootWhenDrawn("program_sign_in", dialog));
    const auto typeInto = [&](int fieldY, const std::string& text) {
        xdotool("mousemove " + std::to_string(dialog.x + kFieldX) + " " + std::to_string(dialog.y + fieldY) +
                " click 1 type --delay 30 '" + text + "'");
    };
    typeInto(kAccountFieldY, service.Member("account"));
    typeInto(kPasswordFieldY, service.Member("password"));
    xdotool("mousemove " + std::to_string(dialog.x + kLoginButtonX) + " " + std::to_string(dialog.y + kLoginButtonY) +
            " click 1");
    ASSERT_TRUE(WaitUntil([&] {
        for (const WindowBox& box : windows(mine))
            if (box.id == dialog.id) return false;
        return true;
    }, kStartBoundMs)) << "the dialog stayed: the sign-in failed (" << shootWhenDrawn("program_sign_in_failed", dialog)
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
                           ShowsTestPicture(shot);
                },
                5000, 100);
        },
        kStartBoundMs, 0);
    if (auto keep = platform::GetEnv("OSTRELS_SCREENSHOT_DIR")) ddshow_test::writePpm(*keep + "/program_live.ppm", shot);
    EXPECT_TRUE(playing) << "no picture in the video window\n" << program->output();

    // A clean start: Qt warned of nothing on the way to the live picture.
    if (pulse.Running()) {
        EXPECT_EQ(QtWarnings(program->output()), "");
    } else {
        std::cout << "[  SKIPPED ] the start's warnings: no sound server (" << pulse.Error() << ")\n";
    }

    program.reset();
}

// Where the user clicks for a day's use: the play-control bar's buttons and
// work modes, the time line's hour band, the title bar's account text.
constexpr int kPlayBarLeft = 199, kPlayBarTop = 672 - 92;
constexpr int kBarButtonY = kPlayBarTop + 16;
// The upper row's buttons, 32 wide and 2 apart from x 5: play, capture, record, quality, sound, talk.
constexpr int BarButtonX(int index) { return kPlayBarLeft + 5 + 34 * index + 16; }
constexpr int kCaptureX = BarButtonX(1), kRecordX = BarButtonX(2), kTalkX = BarButtonX(5);
// The work modes, 58 wide and 2 apart from x 5 in the lower row.
constexpr int kModeY = kPlayBarTop + 32 + 29;
constexpr int ModeX(int mode) { return kPlayBarLeft + 5 + 60 * mode + 29; }
// The hour band: 24 pixels an hour from x 198 of the bar, in the lower half of the lower row.
constexpr int kHourBandY = kPlayBarTop + 32 + 29 + 15;
constexpr int HourBandX(int hour) { return kPlayBarLeft + 198 + 24 * hour; }
// The account text, right-aligned left of the four window buttons.
constexpr int kAccountTextX = 1024 - 2 - 4 * 34 - 25, kAccountTextY = 22;
// The record-location switch's cloud button, right of the disk button, in
// the upper row while the camera's records play.
constexpr int kCloudButtonX = kPlayBarLeft + 1 + 198 + 3 + 65 + 31;
// The cameras' cards hold 10:00 to 10:03 of every day, their cloud store two
// segments of today at 14:00; the copied card 08:00 and 08:01 of one day.
constexpr char kCardMinutes[] = "600-602";
constexpr int kCardHour = 10, kCloudHour = 14, kCopiedCardHour = 8;
constexpr int kSignOutRequest = 20201;

// A picture, not a blank or a single colour: the card's and the cloud's test
// pictures have many more colours than this.
bool ShowsAPicture(const ddshow_test::Bgr24Image& image) { return Colours(image) > 100; }

// The video area's waiting box.
constexpr int kWaitingBoxWidth = 100, kWaitingBoxHeight = 50;

// Two pictures differ when their sizes do, or one in a hundred of their pixels
// do (the moving parts of the test picture).
bool Differs(const ddshow_test::Bgr24Image& a, const ddshow_test::Bgr24Image& b)
{
    if (a.width != b.width || a.height != b.height) return true;
    size_t pixels = 0, differing = 0;
    for (int y = 0; y < a.height; y += 4)
        for (int x = 0; x < a.width; x += 4, ++pixels) {
            const uint8_t *p = a.at(x, y), *q = b.at(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60) ++differing;
        }
    return differing * 100 > pixels;
}

// Files under a folder whose names end so.
std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& ending)
{
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string path = it->path().string();
        if (it->is_regular_file() && path.size() > ending.size() &&
            path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
            found.push_back(path);
    }
    return found;
}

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

class ProgramDay : public ProgramOnX {
protected:
    // The whole window's picture, kept for a person to look at.
    void shoot(const std::string& name, const WindowBox& box)
    {
        ddshow_test::Bgr24Image image;
        ASSERT_TRUE(grab(box, name, image)) << name;
        keep(name, image);
    }
    void keep(const std::string& name, const ddshow_test::Bgr24Image& image) const
    {
        const auto folder = platform::GetEnv("OSTRELS_KEEP_SHOTS");
        if (folder && !folder->empty()) ddshow_test::writePpm(*folder + "/day_" + name + ".ppm", image);
    }
    void click(const WindowBox& box, int x, int y, const std::string& how = "click 1") const
    {
        // From outside, so that the button sees the mouse enter as a user's would.
        xdotool("mousemove 0 0 mousemove " + std::to_string(box.x + x) + " " + std::to_string(box.y + y) + " " + how);
    }
    // Waits until the video window's picture meets `shows`; keeps the last one.
    bool videoShows(const std::string& name, const std::function<bool(const ddshow_test::Bgr24Image&)>& shows,
                    int boundMs = testing_support::kEventBoundMs)
    {
        ddshow_test::Bgr24Image image;
        const bool shown = WaitUntil(
            [&] {
                return ddshow_test::grabWindow(xvfb_->display(), uint32_t(video_.id), dir_.Path() + "/video.xwd",
                                               image) &&
                       shows(image);
            },
            boundMs, 100);
        keep(name, image);
        return shown;
    }

    // The time line's hour band marks a record at the hour: the records'
    // colour, a blue green, where the band's grey would be.
    bool timeLineShowsFile(const WindowBox& main, int hour) const
    {
        ddshow_test::Bgr24Image image;
        if (!grab(main, "line", image)) return false;
        for (int x = HourBandX(hour) - 1; x <= HourBandX(hour) + 2; ++x) {
            const uint8_t* p = image.at(x, kHourBandY + 8);
            if (p[0] > p[2] + 60) return true;
        }
        return false;
    }
    // The video area's waiting box ("Loading.") is up.
    bool waitingBoxUp() const
    {
        for (const WindowBox& box : windows(mine_))
            if (box.width == kWaitingBoxWidth && box.height == kWaitingBoxHeight) return true;
        return false;
    }
    // Clicks the hour band at the hour until the video window plays there:
    // the waiting box has gone and the window shows a picture that meets
    // `shows` and differs from the one before the click. A record that plays
    // for minutes (`moves`) must also move on from one look to the next: the
    // stale picture that a play leaves under the box does not.
    bool playsFromTimeLine(const std::string& name, int hour,
                           const std::function<bool(const ddshow_test::Bgr24Image&)>& shows, bool moves)
    {
        ddshow_test::Bgr24Image before;
        if (!grab(video_, "video", before)) return false;
        keep(name + "_before", before);
        const auto playing = [&](const ddshow_test::Bgr24Image& image) {
            return !waitingBoxUp() && Differs(image, before) && shows(image);
        };
        return WaitUntil(
            [&] {
                click(main_, HourBandX(hour), kHourBandY);
                return WaitUntil(
                    [&] {
                        ddshow_test::Bgr24Image first, next;
                        if (!grab(video_, "video", first) || !playing(first)) return false;
                        keep(name, first);
                        if (!moves) return true;
                        return grab(video_, "video", next) && playing(next) && Differs(first, next);
                    },
                    5000, 100);
            },
            kStartBoundMs, 0);
    }

    std::string mine_;
    WindowBox main_;
    WindowBox video_;
};

// A day of a user's: signs in, watches a camera live, records and snaps it,
// talks to it, plays its card's and its cloud records from the time line,
// plays a copied card from the local-file mode, and signs out; clicks and
// keys only, checked on the files, the camera's side and the screen.
TEST_F(ProgramDay, SignsInWatchesRecordsSnapsTalksPlaysTheCardsAndSignsOut)
{
    for (const char* tool : {"ffprobe", "ffmpeg"})
        if (!testing_support::HaveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
    // The microphone of talk: a private sound server, which the program inherits.
    player_test::PulseServer pulse;
    // The cameras keep their records on their cards and in the cloud, when
    // there is an object store to keep them in.
    cloud_test::TempFolder cloudFiles;
    const cloud_test::Store* store = cloud_test::MotoServer::Installed() ? cloud_test::MotoServer::Get() : nullptr;
    const bool cloud = store != nullptr && PutCloudDay(*store, cloudFiles);
    if (store != nullptr) {
        ASSERT_TRUE(cloud) << "today's cloud segments did not reach the store";
    }
    testing_support::DemoService service(
        dir_.Path(), "--sign-in-by-hand --cameras 2 --clip-seconds 2 " + testing_support::kServiceLifetime +
                         " --peer-logs " + "--card-index " + kCardMinutes +
                         (cloud ? " --cloud-store " + cloud_test::Quote(store->stateFile) : std::string()));
    ASSERT_TRUE(service.Ready()) << service.Output();
    useHome(service.Member("appdata"));

    // A copied card, as the last folder the user chose in the local-file mode
    // (the folder chooser is the system's own dialog).
    const std::string copies = dir_.Path() + "/copies";
    fs::create_directories(copies);
    const auto source = streams_test::MakeTfSource(copies);
    ASSERT_FALSE(source.video.empty());
    ASSERT_FALSE(source.alaw.empty());
    const std::string card = copies + "/card";
    ASSERT_NE(streams_test::LayOutTfCard(source, card, "2026-12-10", "08:00,08:01"), "");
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
    click(dialog, kFieldX, kAccountFieldY, "click 1 type --delay 30 '" + service.Member("account") + "'");
    click(dialog, kFieldX, kPasswordFieldY, "click 1 type --delay 30 '" + service.Member("password") + "'");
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
            return videoShows("2_live_video", ShowsTestPicture, 5000);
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
        return probed.find("codec_name=h264\nwidth=640\nheight=480\n") != std::string::npos;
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
        std::cout << "[  SKIPPED ] talk: " << pulse.Error() << "\n";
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
    EXPECT_TRUE(playsFromTimeLine("6_card_video", kCardHour, ShowsTestPicture, true)) << "no card picture\n"
                                                                                << program->output();
    shoot("6_card", main);

    // 6b. The bar's cloud button: the day's cloud segments replace the
    // card's on the time line, a click at 14:00 plays one, decoded and drawn
    // by the program itself.
    if (!cloud) {
        std::cout << "[  SKIPPED ] cloud playback: moto is not installed (bash scripts/oracles.sh)\n";
    } else {
        click(main, kCloudButtonX, kBarButtonY);
        ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main, kCloudHour); }))
            << "the cloud segments did not reach the time line\n" << program->output();
        shoot("6_cloud_mode", main);
        EXPECT_TRUE(playsFromTimeLine("6_cloud_video", kCloudHour, ShowsAPicture, false))
            << "no cloud picture\n" << program->output();
        shoot("6_cloud", main);
    }

    // 7. The local-file mode with the copied card: its one day is chosen by
    // itself, a click at 08:00 on the time line plays it.
    click(main, ModeX(2), kModeY);
    ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main, kCopiedCardHour); }))
        << "the copied card's records did not reach the time line\n" << program->output();
    shoot("7_file_mode", main);
    EXPECT_TRUE(playsFromTimeLine("7_copied_card_video", kCopiedCardHour, ShowsAPicture, false))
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
    shoot("8_signed_out", main);

    program.reset();
}

} // namespace
