// The program as the user starts it, on a private X server, for the tests
// that drive it: a copy of OstrelS with what the build puts beside it, under
// a name of its own (copies are counted by name, and ctest runs tests side
// by side), a fresh data folder, its windows found and shot through xwd, and
// where the user clicks.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../streams/tf_card_fixture.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/store_replacements.h"
#include "support/child_process.h"
#include "support/demo_service.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/text_pattern.h"
#include "support/thread_looks.h"
#include "support/wait_until.h"
#include "support/x_test_support.h"

namespace program_test {

namespace fs = std::filesystem;
using testing_support::Chomp;
using testing_support::RunCommand;
using testing_support::WaitUntil;

// Start-up under a sanitizer on a busy machine takes a while.
constexpr int kStartBoundMs = 3 * testing_support::kEventBoundMs;
// A window with text or pictures on it shows more colours than this.
constexpr size_t kDrawnColours = 8;
// What Qt tells of the X events it takes (debug) and of the painting and
// flushing of its widgets (info) in the output of the program copies; each
// message is marked with its kind (see QtWarnings), those two kinds also with
// their time of day.
constexpr char kDrawingLogRules[] = "qt.qpa.events.debug=true;qt.widgets.painting.info=true";
constexpr char kMessagePattern[] =
    "qt.%{type}: %{if-debug}%{time hh:mm:ss.zzz} %{endif}%{if-info}%{time hh:mm:ss.zzz} %{endif}%{message}";

// Where the user clicks: the sign-in dialog's fields, the list's first card.
constexpr int kDialogWidth = 465, kDialogHeight = 285;
constexpr int kFieldX = 260, kAccountFieldY = 83, kPasswordFieldY = 123;
constexpr int kLoginButtonX = 182, kLoginButtonY = 269;
constexpr int kListWidth = 200;
constexpr int kFirstCardY = 59 + 30 + 47;
// Each card of the list lies this far below the one before (97 high, 5 apart).
constexpr int kCardPitch = 97 + 5;
// The first card's title row, where the camera's name is written.
constexpr int kFirstCardNameX = 30, kFirstCardNameY = 59 + 30 + 1 + 15;
// The video window: right of the list, under the title bar, above the
// play-control bar.
constexpr int kVideoWidth = 824, kVideoHeight = 520;

struct WindowBox {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Files under a folder whose names end so.
inline std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& ending)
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

// Distinct colours of a picture.
inline size_t Colours(const ddshow_test::Bgr24Image& image)
{
    std::set<uint32_t> colours;
    for (int y = 0; y < image.height; y += 2)
        for (int x = 0; x < image.width; x += 2) {
            const uint8_t* p = image.at(x, y);
            colours.insert(p[0] | p[1] << 8 | p[2] << 16);
        }
    return colours.size();
}

// The warnings (and worse) among Qt's messages in a program's output, one a
// line; the program runs with each message marked with its kind.
inline std::string QtWarnings(const std::string& output)
{
    std::istringstream lines(output);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
        for (const char* kind : {"qt.warning: ", "qt.critical: ", "qt.fatal: "})
            if (line.rfind(kind, 0) == 0) found += line + "\n";
    }
    return found;
}

// The last `count` lines of a text.
inline std::string LastLines(const std::string& text, int count)
{
    size_t start = text.size();
    for (int lines = 0; start > 0 && lines <= count;)
        if (text[--start] == '\n') ++lines;
    return text.substr(start == 0 ? 0 : start + 1);
}

// The share of a window's picture that shows, pixel for pixel, what the
// screen `under` showed at the window's place; a window whose program painted
// it shows almost none. Every second pixel of every second row is compared.
inline double ShareShowingWhatLayUnder(const ddshow_test::Bgr24Image& image, const WindowBox& box,
                                       const ddshow_test::Bgr24Image& under)
{
    size_t pixels = 0, same = 0;
    for (int y = 0; y < image.height; y += 2)
        for (int x = 0; x < image.width; x += 2) {
            const int underX = box.x + x, underY = box.y + y;
            if (underX < 0 || underY < 0 || underX >= under.width || underY >= under.height) continue;
            ++pixels;
            same += std::memcmp(image.at(x, y), under.at(underX, underY), 3) == 0;
        }
    return pixels == 0 ? 0.0 : double(same) / double(pixels);
}

// A program's output without what Qt tells of events and painting.
inline std::string WithoutQtTrace(const std::string& output)
{
    std::istringstream lines(output);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("qt.debug: ", 0) != 0 && line.rfind("qt.info: ", 0) != 0) kept += line + "\n";
    return kept;
}

// What a program's Qt told of a top-level widget of that size: how the
// widget was painted and flushed, and the map and expose events the X server
// sent (to any of the program's windows; Qt does not name them) from the last
// map before the first word of the widget on. The last `count` lines.
inline std::string DrawingTrace(const std::string& output, int width, int height, int count)
{
    std::vector<std::string> lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // Qt names a top level with its whole area: "... QRegion(0,0 241x88) of QMessageBox(0x7ffc...) ...".
    const std::string area = "(0,0 " + std::to_string(width) + "x" + std::to_string(height) + ") of ";
    std::set<std::string> widgets;
    for (const std::string& line : lines) {
        const size_t at = line.find(area);
        if (line.rfind("qt.info: ", 0) != 0 || at == std::string::npos) continue;
        std::string widget = line.substr(at + area.size());
        if (widget.rfind("top level ", 0) == 0) widget.erase(0, 10);
        const size_t end = widget.find(')');
        if (end != std::string::npos) widgets.insert(widget.substr(0, end + 1));
    }
    if (widgets.empty())
        return "  (Qt told of no widget of " + std::to_string(width) + " x " + std::to_string(height) + ")\n";
    const auto names = [&](const std::string& line) {
        for (const std::string& widget : widgets)
            if (line.find(widget) != std::string::npos) return true;
        return false;
    };
    const auto event = [](const std::string& line) {
        for (const char* kind : {"XCB_MAP_NOTIFY", "XCB_UNMAP_NOTIFY", "XCB_EXPOSE"})
            if (line.find(kind) != std::string::npos) return true;
        return false;
    };
    size_t first = 0;
    while (first < lines.size() && !names(lines[first])) ++first;
    for (size_t at = first; at-- > 0;)
        if (lines[at].find("XCB_MAP_NOTIFY") != std::string::npos) {
            first = at;
            break;
        }
    std::string trace;
    for (size_t at = first; at < lines.size(); ++at)
        if (names(lines[at]) || event(lines[at])) trace += lines[at] + "\n";
    return LastLines(trace, count);
}

// What each thread of a process does, a line each: its id, name and where
// it is. A GUI thread asleep in poll is idle (a window it left unpainted was
// never asked of it); one in a futex waits on a lock or another thread; one
// running or in an uninterruptible (disk) wait is busy.
inline std::string ThreadStates(const std::string& pid)
{
    const int process = std::stoi(pid);
    std::string report;
    for (const int id : testing_support::ThreadIds(process)) {
        const std::string task = testing_support::ThreadTask(process, id);
        report += "  " + std::to_string(id) + " " + testing_support::ThreadName(task) + " " +
                  testing_support::ThreadWhereabouts(task) + "\n";
    }
    return report.empty() ? "  (gone)\n" : report;
}

// One running copy of the program, a child of the test's own, with its
// output in a file.
class ProgramCopy {
public:
    ProgramCopy(const std::string& program, const std::string& environment, const std::string& folder)
        : outputFile_(folder + "/output"),
          process_(environment + " '" + program + "' >'" + outputFile_ + "' 2>&1"),
          pid_(std::to_string(process_.Pid()))
    {}
    const std::string& pid() const { return pid_; }
    bool ended() const { return process_.Ended(); }
    // The exit status, or -1 while it runs.
    int status() const { return process_.Status(); }
    std::string output() const { return ReadText(outputFile_); }
    const std::string& outputFile() const { return outputFile_; }

private:
    std::string outputFile_;
    testing_support::ChildProcess process_;
    std::string pid_;
};

class ProgramOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing_support::Installed({"Xvfb", "xdotool", "xwininfo", "xwd", "crudini"}));
        xvfb_ = std::make_unique<ddshow_test::XvfbServer>("1280x1024x24");
        ASSERT_TRUE(xvfb_->running()) << xvfb_->error();
        // The program with what the build puts beside it.
        const fs::path built = fs::path(OSTRELS_PATH).parent_path();
        fs::create_directories(app_);
        fs::copy(built / "Res", app_ + "/Res", fs::copy_options::recursive);
        fs::copy(built / "DPTZtemplate", app_ + "/DPTZtemplate", fs::copy_options::recursive);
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

    // A user's session: the display, runtime and configuration folders of its
    // own (Qt keeps a file dialog's history in the latter), its compiled QML
    // in the test's folder (each copy's name is new, so no other test would
    // read it), and Qt's messages marked (see QtWarnings). Qt also tells the X
    // events it takes and how its windows are painted and flushed, for the
    // report on a window that stays blank (see DrawingTrace).
    std::string environment() const
    {
        return "env DISPLAY='" + xvfb_->display() + "' APPDATA='" + home_ + "' QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR='" +
               runtime_ + "' XDG_CONFIG_HOME='" + home_ + "/config' QML_DISK_CACHE_PATH='" + dir_.Path() +
               "/qmlcache' QT_LOGGING_RULES='" + kDrawingLogRules + "' QT_MESSAGE_PATTERN='" + kMessagePattern + "'";
    }
    // `executable`: what starts in the program's place (a script that starts
    // it in surroundings of its own); the program when empty.
    std::unique_ptr<ProgramCopy> start(const std::string& tag, const std::string& executable = {})
    {
        const std::string folder = dir_.Path() + "/" + tag;
        fs::create_directories(folder);
        // A test asks no time server outside this machine: a data folder
        // that names none (the demo service's names its own) asks none.
        const std::string config = data_ + "/Config.ini";
        if (!platform::ReadIniValue(config, "Service", "TimeServers")) {
            fs::create_directories(data_);
            EXPECT_TRUE(platform::WriteIniValue(config, "Service", "TimeServers", ""));
        }
        // The program reads the file: what this process wrote is there first.
        EXPECT_TRUE(platform::AwaitReplacements(testing_support::kEventBoundMs));
        auto copy = std::make_unique<ProgramCopy>(executable.empty() ? program_ : executable, environment(), folder);
        outputs_[copy->pid()] = copy->outputFile();
        return copy;
    }

    // A script that starts `executable` with the proxy variables of the
    // environment as `variables` give them, the test machine's own unset.
    using ProxyVariables = std::vector<std::pair<std::string, std::string>>;
    std::string withProxyVariables(const std::string& executable, const ProxyVariables& variables,
                                   const std::string& name) const
    {
        const std::string script = dir_.Path() + "/with_proxy_" + name + ".sh";
        std::ofstream out(script);
        out << "#!/bin/sh\nunset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY\n";
        for (const auto& [variable, value] : variables) out << "export " << variable << "='" << value << "'\n";
        out << "exec '" << executable << "'\n";
        out.close();
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    std::string xdotool(const std::string& args) const
    {
        return RunCommand("DISPLAY='" + xvfb_->display() + "' xdotool " + args + " 2>/dev/null").output;
    }
    // What xwininfo says, its complaints included.
    std::string xwininfo(const std::string& args) const
    {
        return RunCommand("xwininfo -display '" + xvfb_->display() + "' " + args + " 2>&1").output;
    }
    // The visible windows that meet every condition of the search (a process, a title).
    std::vector<WindowBox> windows(const std::string& search) const
    {
        std::vector<WindowBox> found;
        std::istringstream ids(xdotool("search --all --onlyvisible " + search));
        for (unsigned long id; ids >> id;) {
            const std::string info = xwininfo("-id " + std::to_string(id));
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
    // Clicks the close button at the top right of the program's main window
    // until the program asks before it exits: the question, whose title
    // matches `title`, into `question`. Right after a question the button
    // may not take the first click yet (the title bar's document is still
    // leaving its press), so the user clicks again.
    bool askToClose(const std::string& search, const WindowBox& main, const std::string& title,
                    WindowBox& question) const
    {
        const std::string button = std::to_string(main.x + main.width - 20) + " " + std::to_string(main.y + 12);
        return WaitUntil(
            [&] {
                xdotool("mousemove 0 0 mousemove " + button + " click 1");
                return waitForWindow(search + " --name '" + title + "'", question, 0, 0, 2000);
            },
            kStartBoundMs, 0);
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
    // The whole screen's picture, as the user sees it; taken before a window
    // opens, it tells whether the window shows a picture of its own there.
    bool grabScreen(const std::string& name, ddshow_test::Bgr24Image& image) const
    {
        const std::string dump = dir_.Path() + "/" + name + ".xwd";
        return WaitUntil([&] { return ddshow_test::grabWindow(xvfb_->display(), 0, dump, image); },
                         testing_support::kEventBoundMs, 50);
    }
    // Waits until the window shows a picture of its own, and keeps it: more
    // than a blank face and, when `under` (the screen before the window
    // opened) is given, not what lay there (a window its program never
    // painted keeps showing what it opened over). The window's own picture:
    // a shot of the whole screen shows windows of another visual than the
    // screen's black. A window that never shows one is reported with what the
    // last look found (see blankReport).
    ::testing::AssertionResult shootWhenDrawn(const std::string& name, const WindowBox& box,
                                              const ddshow_test::Bgr24Image* under = nullptr) const
    {
        const std::string dump = dir_.Path() + "/" + name + ".xwd";
        ddshow_test::Bgr24Image image;
        bool read = false;
        const bool drawn = waitDrawn(box, under, dump, kStartBoundMs, image, read);
        const auto keep = platform::GetEnv("OSTRELS_SCREENSHOT_DIR");
        if (keep) ddshow_test::writePpm(*keep + "/" + name + ".ppm", image);
        if (drawn) return ::testing::AssertionSuccess();
        // The whole screen beside it, as the user would see it.
        ddshow_test::Bgr24Image screen;
        if (keep && ddshow_test::grabWindow(xvfb_->display(), 0, dump, screen))
            ddshow_test::writePpm(*keep + "/" + name + "_screen.ppm", screen);
        return ::testing::AssertionFailure() << "window " << box.id << " (" << name << ") "
                                             << blankReport(name, box, under, read ? &image : nullptr, dump);
    }
    // Waits at most `boundMs` until the window's shot (through `dump`) shows
    // a picture of its own (see shootWhenDrawn); `image` is the last shot,
    // `read` whether it could be taken at all.
    bool waitDrawn(const WindowBox& box, const ddshow_test::Bgr24Image* under, const std::string& dump, int boundMs,
                   ddshow_test::Bgr24Image& image, bool& read) const
    {
        return WaitUntil(
            [&] {
                read = ddshow_test::grabWindow(xvfb_->display(), uint32_t(box.id), dump, image);
                return read && Colours(image) > kDrawnColours &&
                       (!under || ShareShowingWhatLayUnder(image, box, *under) < 0.5);
            },
            boundMs, 50);
    }
    // Why a window may have stayed blank: its last picture's colours and how
    // much of it still showed what lay under it, its state, the windows over
    // it, its program's threads, what its program's Qt told of its drawing,
    // the program's last words, and whether the pointer coming over it, or
    // the window mapped anew, makes it draw.
    std::string blankReport(const std::string& name, const WindowBox& box, const ddshow_test::Bgr24Image* under,
                            const ddshow_test::Bgr24Image* last, const std::string& dump) const
    {
        std::ostringstream report;
        if (!last) {
            report << "could not be read";
        } else {
            const uint8_t* middle = last->at(last->width / 2, last->height / 2);
            report << "still showed " << Colours(*last) << " colours (its middle: blue " << int(middle[0]) << ", green "
                   << int(middle[1]) << ", red " << int(middle[2]) << ")";
            if (under)
                report << ", " << int(100 * ShareShowingWhatLayUnder(*last, box, *under))
                       << " % of it what the screen showed there before it opened";
        }
        report << " after " << kStartBoundMs << " ms; xwininfo now says:\n"
               << xwininfo("-id " + std::to_string(box.id));
        report << "the windows shown over it (a shot of a covered window does not show it):\n" << windowsOver(box);
        const std::string owner = Chomp(xdotool("getwindowpid " + std::to_string(box.id)));
        if (!owner.empty()) report << "the threads of its program (" << owner << "):\n" << ThreadStates(owner);
        if (const auto copy = outputs_.find(owner); copy != outputs_.end()) {
            const std::string output = ReadText(copy->second);
            report << "its mapping, exposure, painting and flushing as its program's Qt told them (report made at "
                   << Chomp(RunCommand("date +%T.%3N").output) << "):\n"
                   << DrawingTrace(output, box.width, box.height, 60);
            report << "what its program printed last:\n" << LastLines(WithoutQtTrace(output), 40);
        }
        // A program that draws once the pointer comes over its window had
        // missed the window's exposure, not its drawing.
        xdotool("mousemove " + std::to_string(box.x + box.width / 2) + " " + std::to_string(box.y + box.height / 2));
        ddshow_test::Bgr24Image image;
        bool read = false;
        const bool drawnOnPointer = waitDrawn(box, under, dump, testing_support::kEventBoundMs, image, read);
        report << (drawnOnPointer ? "it drew once the pointer came over it\n"
                                  : "the pointer over it drew nothing either\n");
        // Mapped anew, the window is exposed anew: a window whose first
        // exposure was lost draws now, one whose program does not paint stays
        // blank.
        const std::string id = std::to_string(box.id);
        xdotool("windowunmap --sync " + id + " windowmap --sync " + id);
        const bool drawnOnRemap = waitDrawn(box, under, dump, testing_support::kEventBoundMs, image, read);
        if (const auto keep = platform::GetEnv("OSTRELS_SCREENSHOT_DIR"); keep && read)
            ddshow_test::writePpm(*keep + "/" + name + "_mapped_anew.ppm", image);
        report << (drawnOnRemap
                       ? "it drew once unmapped and mapped anew\n"
                       : "unmapped and mapped anew it stayed blank (" + std::to_string(Colours(image)) + " colours)\n");
        if (const auto copy = outputs_.find(owner); copy != outputs_.end())
            report << "its program's Qt then told:\n"
                   << DrawingTrace(ReadText(copy->second), box.width, box.height, 20);
        return report.str();
    }
    // The viewable windows stacked above the box that overlap it, a line
    // each as xwininfo names them; "  (none)" when nothing covers it.
    std::string windowsOver(const WindowBox& box) const
    {
        // xwininfo lists the root's children from the top of the stack down.
        std::istringstream lines(xwininfo("-root -children -int"));
        std::string over;
        for (std::string line; std::getline(lines, line);) {
            unsigned long id = 0;
            int width = 0, height = 0, x = 0, y = 0;
            if (std::sscanf(line.c_str(), " %lu", &id) != 1) continue;
            if (id == box.id) break;
            const size_t geometry = line.rfind(")  ");
            if (geometry == std::string::npos ||
                std::sscanf(line.c_str() + geometry + 3, "%dx%d+%d+%d", &width, &height, &x, &y) != 4)
                continue;
            const bool overlaps =
                x < box.x + box.width && box.x < x + width && y < box.y + box.height && box.y < y + height;
            if (overlaps && xwininfo("-id " + std::to_string(id)).find("IsViewable") != std::string::npos)
                over += line + "\n";
        }
        return over.empty() ? "  (none)\n" : over;
    }
    std::string setting(const std::string& section, const std::string& key) const
    {
        auto r = RunCommand("crudini --get '" + data_ + "/Config.ini' '" + section + "' '" + key + "' 2>/dev/null");
        return r.exitCode == 0 ? Chomp(r.output) : "(missing)";
    }
    int copiesRunning() const { return std::atoi(RunCommand("pgrep -xc " + name_).output.c_str()); }
    // What the program's daily logs ("Log/YYYYMMDD.txt") hold.
    std::string dailyLog() const
    {
        std::string all;
        for (const auto& entry : fs::directory_iterator(data_ + "/Log"))
            if (entry.path().extension() == ".txt" && entry.path().filename().string().find('.') == 8)
                all += ReadText(entry.path().string());
        return all;
    }

    std::unique_ptr<ddshow_test::XvfbServer> xvfb_;
    testing_support::TempFolder dir_;
    // The output files of the copies started, by process id.
    std::map<std::string, std::string> outputs_;
    std::string name_ = "OstrelS" + std::to_string(platform::CurrentProcessId());
    std::string app_ = dir_.Path() + "/app";
    std::string program_ = app_ + "/" + name_;
    std::string home_ = dir_.Path() + "/home";
    std::string data_ = home_ + "/OstrelS";
    std::string runtime_ = dir_.Path() + "/runtime";
};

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
// The minute band above it: the hour the marker stands in, 576 pixels wide;
// the x of the first pixel whose click means `secondOfHour` or a little more.
constexpr int kMinuteBandY = kPlayBarTop + 32 + 15;
constexpr int MinuteBandX(int secondOfHour) { return kPlayBarLeft + 198 + (secondOfHour * 576 + 3599) / 3600; }
// The lower row right of the work modes: the time line with its marker.
constexpr int kTimeLineLeft = kPlayBarLeft + 198, kTimeLineTop = kPlayBarTop + 32;
// The account text, right-aligned left of the four window buttons.
constexpr int kAccountTextX = 1024 - 2 - 4 * 34 - 25, kAccountTextY = 22;
// The record-location switch's cloud button, right of the disk button, in
// the upper row while the camera's records play.
constexpr int kCloudButtonX = kPlayBarLeft + 1 + 198 + 3 + 65 + 31;
// A picture, not a blank or a single colour: the card's and the cloud's test
// pictures have many more colours than this.
// The demo cameras' pictures are a room whose walls are red, green, blue and
// yellow. A window shows a fisheye of it when most of these colours each
// cover a good part of it (a stale dialog or a blank has none).
inline bool ShowsTheRoom(const ddshow_test::Bgr24Image& image)
{
    // B, G, R of the walls.
    static const uint8_t walls[4][3] = {{0x40, 0x40, 0xc0}, {0x40, 0xa0, 0x40}, {0xc0, 0x60, 0x40}, {0x40, 0xc0, 0xd0}};
    size_t counts[4] = {}, pixels = 0;
    for (int y = 0; y < image.height; y += 2)
        for (int x = 0; x < image.width; x += 2, ++pixels) {
            const uint8_t* p = image.at(x, y);
            for (int w = 0; w < 4; ++w)
                if (std::abs(p[0] - walls[w][0]) < 40 && std::abs(p[1] - walls[w][1]) < 40 &&
                    std::abs(p[2] - walls[w][2]) < 40)
                    ++counts[w];
        }
    int shown = 0;
    for (size_t count : counts) shown += pixels > 0 && count * 50 > pixels; // 2 % each
    return shown >= 3;
}

// Every eighth pixel inside the video area's edge line is its colour
// (#100D15): nothing plays, and no picture or fragment of one is left.
inline bool ShowsTheVideoColourOnly(const ddshow_test::Bgr24Image& image)
{
    for (int y = 4; y < image.height; y += 8)
        for (int x = 4; x < image.width; x += 8) {
            const uint8_t* p = image.at(x, y);
            if (p[0] != 0x15 || p[1] != 0x0D || p[2] != 0x10) return false;
        }
    return image.width > 0;
}

inline bool ShowsAPicture(const ddshow_test::Bgr24Image& image) { return Colours(image) > 100; }

// A picture of a play moved on from an earlier one: the demo's ball, which
// rolls round the room, covers a few hundred pixels of the video area and
// changes them from one frame to the next, while a picture left standing
// changes none. Every second pixel of every second row is looked at.
inline bool MovedOn(const ddshow_test::Bgr24Image& earlier, const ddshow_test::Bgr24Image& later)
{
    if (earlier.width != later.width || earlier.height != later.height) return true;
    constexpr size_t kChangedPixels = 16;
    size_t changed = 0;
    for (int y = 0; y < later.height; y += 2)
        for (int x = 0; x < later.width; x += 2) {
            const uint8_t *p = earlier.at(x, y), *q = later.at(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60 &&
                ++changed >= kChangedPixels)
                return true;
        }
    return false;
}

// The video area's waiting box.
constexpr int kWaitingBoxWidth = 100, kWaitingBoxHeight = 50;
// The local-file mode's file bar.
constexpr int kFileBarWidth = 300, kFileBarHeight = 320;

// Two pictures differ when their sizes do, or one in a hundred of their pixels
// do (the moving parts of the test picture).
inline bool Differs(const ddshow_test::Bgr24Image& a, const ddshow_test::Bgr24Image& b)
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

class ProgramDay : public ProgramOnX {
protected:
    // Starts the demo service with `options` in the test's folder and the
    // program on it as `tag`, signed in by itself (the service's data folder
    // remembers the account), and waits for its main and video windows;
    // `beforeStart` may prepare the data folder first, and `launcher` (see
    // start) gives the program surroundings of its own.
    void startOnDemo(
        std::unique_ptr<testing_support::DemoService>& service, std::unique_ptr<ProgramCopy>& program,
        const std::string& tag, const std::string& options, const std::function<void()>& beforeStart = [] {},
        const std::function<std::string()>& launcher = {})
    {
        service = std::make_unique<testing_support::DemoService>(dir_.Path(), options);
        ASSERT_TRUE(service->Ready()) << service->Output();
        useHome(service->Member("appdata"));
        beforeStart();
        if (HasFatalFailure()) return;
        program = start(tag, launcher ? launcher() : std::string());
        mine_ = "--pid " + program->pid();
        ASSERT_TRUE(waitForWindow(mine_, main_, 1024, 672)) << program->output();
        ASSERT_TRUE(waitForWindow(mine_, video_, kVideoWidth, kVideoHeight)) << program->output();
    }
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
    // A card copied to this computer with the minutes 08:00 and 08:01 of
    // 2026-12-10, picture and sound; its folder, or nothing when it could not
    // be made.
    std::string copiedCard()
    {
        const std::string copies = dir_.Path() + "/copies";
        fs::create_directories(copies);
        const auto source = streams_test::MakeTfSource(copies);
        if (source.video.empty() || source.alaw.empty()) return {};
        const std::string card = copies + "/card";
        return streams_test::LayOutTfCard(source, card, "2026-12-10", "08:00,08:01").empty() ? std::string() : card;
    }
    void click(const WindowBox& box, int x, int y, const std::string& how = "click 1") const
    {
        // From outside, so that the button sees the mouse enter as a user's would.
        xdotool("mousemove 0 0 mousemove " + std::to_string(box.x + x) + " " + std::to_string(box.y + y) + " " + how);
    }
    // Whether the keyboard's focus is on `box` or on a window within it.
    bool holdsTheFocus(const WindowBox& box) const
    {
        static const testing_support::TextPattern parent(R"(Parent window id: (0x[0-9a-fA-F]+))");
        std::string window = Chomp(xdotool("getwindowfocus -f"));
        for (int level = 0; level < 8 && !window.empty(); ++level) {
            if (std::strtoull(window.c_str(), nullptr, 0) == box.id) return true;
            const std::vector<std::string> found = parent.Search(xwininfo("-tree -id " + window));
            window = found.size() > 1 ? found[1] : std::string();
        }
        return false;
    }
    // Clicks (x, y) of `box` and types what `keys` gives as xdotool takes it
    // ("type --delay 30 'text'", "key ctrl+a type ..."), once the click gave
    // the window the keyboard's focus: one just shown takes it when its
    // program comes to the click, and on a busy machine keys typed before
    // went to the window that had it.
    void clickAndType(const WindowBox& box, int x, int y, const std::string& keys) const
    {
        click(box, x, y);
        // Each look starts two clients of the X server: a few a second are enough.
        WaitUntil([&] { return holdsTheFocus(box); }, testing_support::kEventBoundMs, 50);
        xdotool(keys);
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

    // Double-clicks the list's first camera until it plays live: the video
    // window shows the demo's room.
    bool playsFirstCameraLive(const std::string& name)
    {
        return WaitUntil(
            [&] {
                click(main_, kListWidth / 2, kFirstCardY, "click --repeat 2 --delay 80 1");
                return videoShows(name, ShowsTheRoom, 5000);
            },
            kStartBoundMs, 0);
    }

    // Records what plays with the bar's record button until a recording in
    // the record folder has grown past `bytes`, then stops; the recording,
    // or nothing when none grew.
    std::string recordPast(std::uintmax_t bytes)
    {
        const std::string records = data_ + "/Record";
        click(main_, kRecordX, kBarButtonY);
        std::vector<std::string> mp4s;
        const bool grown = WaitUntil([&] {
            mp4s = FilesEndingIn(records, ".mp4");
            std::error_code error;
            return mp4s.size() == 1 && fs::file_size(mp4s[0], error) > bytes;
        });
        click(main_, kRecordX, kBarButtonY);
        return grown ? mp4s[0] : std::string();
    }

    // The file bar's MP4 button opens the file dialog in the record folder,
    // where the name of `file` is typed; the dialog as it opened is shot as
    // `dialogShot`.
    ::testing::AssertionResult chooseInFileBar(const WindowBox& bar, const std::string& file,
                                               const std::string& dialogShot)
    {
        WindowBox dialog;
        const std::string title = "--name '^Please choose an MP4 file:$'";
        const bool opened = WaitUntil(
            [&] {
                // Left of "View" at the bar's lower right.
                click(bar, 225, 302);
                return waitForWindow(mine_ + " " + title, dialog, 0, 0, 3000);
            },
            kStartBoundMs, 0);
        if (!opened) return ::testing::AssertionFailure() << "the file dialog did not open";
        const ::testing::AssertionResult drawn = shootWhenDrawn(dialogShot, dialog);
        xdotool("windowfocus --sync " + std::to_string(dialog.id) + " type --delay 20 '" +
                fs::path(file).filename().string() + "'");
        key(dialog, "Return");
        if (!gone(mine_ + " " + title)) return ::testing::AssertionFailure() << "the dialog stayed";
        return drawn;
    }

    // Clicks a work mode until the program took it: `taken` holds, for
    // instance its time line shows (the local-file mode's file bar alone
    // does not tell: before the sign-in the program refuses a mode). A click
    // refused or not taken yet is made again, as a user would.
    bool chooseMode(int mode, const std::function<bool()>& taken)
    {
        return WaitUntil(
            [&] {
                click(main_, ModeX(mode), kModeY);
                return WaitUntil(taken, 3000, 50);
            },
            kStartBoundMs, 0);
    }
    // The local-file mode's file bar is up.
    bool fileBarShown() const
    {
        for (const WindowBox& box : windows(mine_))
            if (box.width == kFileBarWidth && box.height == kFileBarHeight) return true;
        return false;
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
    // The minute band marks a record at that second of the hour it shows.
    bool minuteBandShowsFile(const WindowBox& main, int secondOfHour) const
    {
        ddshow_test::Bgr24Image image;
        if (!grab(main, "line", image)) return false;
        const uint8_t* p = image.at(MinuteBandX(secondOfHour), kMinuteBandY + 8);
        return p[0] > p[2] + 60;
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
                        return grab(video_, "video", next) && playing(next) && MovedOn(first, next);
                    },
                    5000, 100);
            },
            kStartBoundMs, 0);
    }

    // Clicks the title bar's account text until the account dialog opens.
    bool openAccountDialog(WindowBox& dialog)
    {
        return WaitUntil(
            [&] {
                click(main_, kAccountTextX, kAccountTextY);
                return waitForWindow(mine_, dialog, kDialogWidth, kDialogHeight, 2000);
            },
            kStartBoundMs, 0);
    }
    // Whether the dialog is up now.
    bool dialogUp(const WindowBox& dialog) const
    {
        for (const WindowBox& box : windows(mine_))
            if (box.id == dialog.id) return true;
        return false;
    }
    bool dialogGone(const WindowBox& dialog) const
    {
        return WaitUntil([&] { return !dialogUp(dialog); });
    }
    // Signs out from the account dialog.
    bool signOut(WindowBox& dialog)
    {
        if (!openAccountDialog(dialog)) return false;
        click(dialog, kLoginButtonX, kLoginButtonY);
        return dialogGone(dialog);
    }
    // Types the password (and the account's name, where the dialog does not
    // remember it) into the open account dialog and signs in, once. Each
    // field's text is replaced, never added to.
    void typeSignIn(const WindowBox& dialog, const std::string& account, const std::string& password,
                    bool typeName) const
    {
        const auto typeInto = [&](int fieldY, const std::string& text) {
            clickAndType(dialog, kFieldX, fieldY, "key ctrl+a type --delay 30 '" + text + "'");
        };
        if (typeName) typeInto(kAccountFieldY, account);
        typeInto(kPasswordFieldY, password);
        click(dialog, kLoginButtonX, kLoginButtonY);
    }
    // Signs in from the open account dialog, again while the dialog stays:
    // on a loaded machine a field may take its focus after the first keys
    // were typed.
    bool signInByHand(const WindowBox& dialog, const std::string& account, const std::string& password, bool typeName)
    {
        return WaitUntil(
            [&] {
                typeSignIn(dialog, account, password, typeName);
                return dialogGone(dialog);
            },
            kStartBoundMs, 0);
    }

    // The program's daily log of today. Read between the looks at a play:
    // named without starting a process, which a busy machine can take long over.
    std::string dailyLog() const
    {
        const platform::CivilTime today = platform::LocalNow();
        char name[32];
        std::snprintf(name, sizeof name, "/Log/%04d%02d%02d.txt", today.year, today.month, today.day);
        return ReadText(data_ + name);
    }
    // How often the program's daily log of today holds `text`.
    std::size_t logged(const std::string& text) const
    {
        const std::string log = dailyLog();
        std::size_t found = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
        return found;
    }

    // The search that finds the program's windows ("--pid <its pid>").
    std::string mine_;
    WindowBox main_;
    WindowBox video_;
};

} // namespace program_test
