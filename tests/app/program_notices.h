// What the person is told, as a program test reads it: the notice's text as
// the program's daily log keeps it when it shows it, the moment its box came
// up (its map event, seen through a connection of the test's own, so that a
// box up for a moment is not missed), and whether the box was painted (it
// shows a picture of its own, not what lay under it). The three places the
// program tells something:
//   the tip that closes by itself   "MainView::tipMsgBoxSlot(LINE) tip:TEXT"
//   a box with its buttons          "MainView::SLOT(LINE) box:TEXT"
//   the sign-in dialog's result     "MainView::loginOverSlot(LINE) bValue:0 LoginMsg:TEXT"
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "program_fixture.h"
#include "support/run_command.h"
#include "support/shown_windows.h"
#include "support/text_pattern.h"
#include "support/wait_until.h"
#include "support/window_picture.h"
#include "support/x_connection.h"
#include "support/x_test_support.h"

namespace program_test {

// The tip's box (TipMessage::kWidth x kHeight) and the video area's waiting box.
constexpr int kTipBoxWidth = 260, kTipBoxHeight = 150;

enum class NoticeKind { tip, box, signIn };

inline const char* NoticeKindName(NoticeKind kind)
{
    switch (kind) {
        case NoticeKind::tip: return "tip";
        case NoticeKind::box: return "warning box";
        case NoticeKind::signIn: return "sign-in dialog";
    }
    return "?";
}

struct ToldNotice {
    NoticeKind kind = NoticeKind::tip;
    std::string text;
    // When the person could see it: its box's map event; where no box came
    // up for it (a tip already up takes the new text in place, the sign-in
    // dialog's line), when its log line was first seen.
    int64_t atMs = -1;
    WindowBox box; // id 0 where no box came up for it
    bool painted = false;
    std::string unpainted; // why the box showed no picture of its own
};

// Whether the text told is `expected`, alone or with the moment the
// program adds to a play that failed ("... 16:00:20").
inline bool ToldAs(const std::string& told, const std::string& expected)
{
    static const testing_support::TextPattern moment(R"(^ \d\d:\d\d:\d\d$)");
    return told == expected || (told.rfind(expected, 0) == 0 && !moment.Search(told.substr(expected.size())).empty());
}

class ToldNotices {
public:
    // Reads the daily log of the data folder `dataFolder` and the top levels
    // of the X display `display`, and looks at the boxes through a
    // connection of its own; the look at the screen under them goes through
    // files in `scratchFolder`.
    ToldNotices(std::string display, std::string dataFolder, std::string scratchFolder)
        : display_(std::move(display)),
          data_(std::move(dataFolder)),
          scratch_(std::move(scratchFolder)),
          windows_(std::make_unique<testing_support::ShownWindows>(display_)),
          looks_(testing_support::XConnection::open(display_.c_str(), &looksError_))
    {}

    const testing_support::ShownWindows& windows() const { return *windows_; }

    // From now on: notices told later count, and the screen as it is now is
    // what a box that its program never painted would show.
    void mark()
    {
        markMs_ = platform::MonotonicMs();
        logFile_ = TodaysLog();
        offset_ = markOffset_ = FileSize(logFile_);
        lastShownMs_ = markMs_;
        pending_.clear();
        under_ = {};
        testing_support::WaitUntil(
            [&] { return ddshow_test::grabWindow(display_, 0, scratch_ + "/under.xwd", under_); },
            testing_support::kEventBoundMs, 50);
    }
    int64_t markMs() const { return markMs_; }
    // What the daily log gained since the mark, for a failure's report.
    std::string logSinceMark() const
    {
        std::ifstream in(logFile_, std::ios::binary);
        in.seekg(markOffset_);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text;
    }

    // Waits up to `boundMs` for the next notice told since the mark, in the
    // order the log has them. With OSTRELS_SCREENSHOT_DIR set, its box's last
    // look is kept there as `shotName`.ppm.
    bool next(ToldNotice& notice, int boundMs, const std::string& shotName = "notice")
    {
        if (!testing_support::WaitUntil([&] { return readLines(), !pending_.empty(); }, boundMs, 20)) return false;
        notice = pending_.front();
        pending_.erase(pending_.begin());
        placeOnScreen(notice, shotName);
        return true;
    }
    // The notices told since the mark that next() did not take, as the log
    // has them now (their boxes not looked at).
    std::vector<ToldNotice> untaken()
    {
        readLines();
        return pending_;
    }
    // Whether the waiting box was up at some moment from `sinceMs` on: it
    // came up then, or was up already.
    bool waitingBoxShowed(int64_t sinceMs) const
    {
        const auto changes = windows_->since(0, [](const testing_support::TopLevelChange& c) {
            return c.area.width() == kWaitingBoxWidth && c.area.height() == kWaitingBoxHeight;
        });
        for (auto change = changes.rbegin(); change != changes.rend(); ++change)
            if (change->change.shown || change->atMs < sinceMs) return change->change.shown;
        return false;
    }

private:
    std::string TodaysLog() const
    {
        const platform::CivilTime today = platform::LocalNow();
        char name[32];
        std::snprintf(name, sizeof name, "/Log/%04d%02d%02d.txt", today.year, today.month, today.day);
        return data_ + name;
    }
    static std::streamoff FileSize(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        return in ? std::streamoff(in.tellg()) : 0;
    }

    // Takes the notices of the complete lines the log gained, each stamped
    // with the moment it was first seen.
    void readLines()
    {
        // Past midnight the notices go to the next day's log.
        if (TodaysLog() != logFile_) {
            logFile_ = TodaysLog();
            offset_ = 0;
        }
        std::ifstream in(logFile_, std::ios::binary);
        if (!in) return;
        in.seekg(offset_);
        std::string line;
        const int64_t seenMs = platform::MonotonicMs();
        static const testing_support::TextPattern told(
            R"(MainView::(tipMsgBoxSlot\(\d+\) tip|\w+\(\d+\) box|loginOverSlot\(\d+\) bValue:0 LoginMsg):(.*)$)");
        while (std::getline(in, line) && !in.eof()) {
            offset_ += std::streamoff(line.size() + 1);
            const auto m = told.Search(line);
            if (m.empty()) continue;
            ToldNotice notice;
            notice.kind = m[1].rfind("tipMsgBoxSlot", 0) == 0   ? NoticeKind::tip
                          : m[1].rfind("loginOverSlot", 0) == 0 ? NoticeKind::signIn
                                                                : NoticeKind::box;
            notice.text = m[2];
            notice.atMs = seenMs;
            pending_.push_back(notice);
        }
    }

    // The box the notice came in, with the moment it came up and whether it
    // was painted.
    void placeOnScreen(ToldNotice& notice, const std::string& shotName)
    {
        using testing_support::TopLevelChange;
        if (notice.kind == NoticeKind::signIn) {
            notice.painted = true; // a line of a dialog already up
            return;
        }
        const auto tipSized = testing_support::ShownOfSize(kTipBoxWidth, kTipBoxHeight);
        const auto boxLike = [&](const TopLevelChange& c) {
            return c.shown && !tipSized(c) && !testing_support::ShownOfSize(kWaitingBoxWidth, kWaitingBoxHeight)(c) &&
                   testing_support::RunCommand("DISPLAY='" + display_ + "' xdotool getwindowname " +
                                               std::to_string(c.window) + " 2>/dev/null")
                           .output == "Warning\n";
        };
        // The box comes up once the line is written; a tip already up takes
        // the new text without coming up again.
        const bool tip = notice.kind == NoticeKind::tip;
        testing_support::SeenChange shown;
        const bool came =
            windows_->waitFor(lastShownMs_, tip ? std::function<bool(const TopLevelChange&)>(tipSized) : boxLike,
                              tip && tipUp() ? 500 : testing_support::kEventBoundMs, shown);
        if (came) {
            notice.atMs = std::min(notice.atMs, shown.atMs);
            lastShownMs_ = shown.atMs + 1;
        } else if (tip && tipUp()) {
            shown = windows_->since(0, tipSized).back();
        } else {
            notice.unpainted = "no box came up for it";
            return;
        }
        const ostrels::x11::Rect& area = shown.change.area;
        notice.box = WindowBox{shown.change.window, area.left, area.top, area.width(), area.height()};
        lookAtBox(notice, shotName);
    }
    // Whether the tip's box is up: shown and not hidden since.
    bool tipUp() const
    {
        const auto changes = windows_->since(0, [](const testing_support::TopLevelChange& c) {
            return c.area.width() == kTipBoxWidth && c.area.height() == kTipBoxHeight;
        });
        return !changes.empty() && changes.back().change.shown;
    }
    // Looks at the box until it shows a picture of its own, while it is up.
    void lookAtBox(ToldNotice& notice, const std::string& shotName) const
    {
        ddshow_test::Bgr24Image image;
        bool read = false;
        std::string whyNot = looksError_;
        const auto hidden = [&] {
            return !windows_
                        ->since(notice.atMs,
                                [&](const testing_support::TopLevelChange& c) {
                                    return c.window == notice.box.id && !c.shown;
                                })
                        .empty();
        };
        bool closed = false;
        testing_support::WaitUntil(
            [&] {
                read = looks_ && testing_support::LookAtWindow(*looks_, uint32_t(notice.box.id), image, whyNot);
                notice.painted = read && Colours(image) > kDrawnColours &&
                                 (under_.width == 0 || ShareShowingWhatLayUnder(image, notice.box, under_) < 0.5);
                closed = !notice.painted && hidden();
                return notice.painted || closed;
            },
            testing_support::kEventBoundMs, 50);
        if (const auto keep = platform::GetEnv("OSTRELS_SCREENSHOT_DIR"); keep && read)
            ddshow_test::writePpm(*keep + "/" + shotName + ".ppm", image);
        if (notice.painted) return;
        if (!read)
            notice.unpainted = "its box, " + std::to_string(notice.box.width) + " x " +
                               std::to_string(notice.box.height) + " at (" + std::to_string(notice.box.x) + ", " +
                               std::to_string(notice.box.y) + "), could not be read: " + whyNot;
        else
            notice.unpainted = "its box showed " + std::to_string(Colours(image)) + " colours, " +
                               std::to_string(int(100 * ShareShowingWhatLayUnder(image, notice.box, under_))) +
                               " % of it what lay under it";
        if (closed) notice.unpainted += ", until it closed";
    }

    std::string display_, data_, scratch_;
    std::unique_ptr<testing_support::ShownWindows> windows_;
    std::string looksError_;
    std::unique_ptr<testing_support::XConnection> looks_;
    int64_t markMs_ = 0;
    int64_t lastShownMs_ = 0;
    std::string logFile_;
    std::streamoff offset_ = 0, markOffset_ = 0;
    std::vector<ToldNotice> pending_;
    ddshow_test::Bgr24Image under_;
};

} // namespace program_test
