// The program as the user starts it, on a private X server: a copy of OstrelS
// under a name of its own (copies are counted by name, and ctest runs tests
// side by side) with a fresh data folder. It loads, shows its 1024 x 672
// window, writes its settings, asks before it exits, and a second copy of the
// same name refuses to start. Screenshots are kept with OSTRELS_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/processes.h"
#include "support/demo_service.h"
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
    }
    // The data folder the program is started with ("<home>/OstrelS").
    void useHome(const std::string& home)
    {
        home_ = home;
        data_ = home + "/OstrelS";
    }

    std::string environment() const
    {
        return "env DISPLAY='" + xvfb_->display() + "' APPDATA='" + home_ + "' QT_QPA_PLATFORM=xcb";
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
    std::string name_ = "OstrelS" + std::to_string(platform::CurrentProcessId() % 100000);
    std::string app_ = dir_.Path() + "/app";
    std::string program_ = app_ + "/" + name_;
    std::string home_ = dir_.Path() + "/home";
    std::string data_ = home_ + "/OstrelS";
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
    testing_support::DemoService service(dir_.Path(), "--sign-in-by-hand --cameras 2 --clip-seconds 2 --seconds 115");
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

    program.reset();
}

} // namespace
