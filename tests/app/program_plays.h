// Whether a recording's play keeps its pace on the screen of the real
// program: the looks a test takes at the video window from the start of a
// play to its end, each reading which picture shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "play_pace.h"
#include "program_fixture.h"
#include "support/processor_share.h"
#include "support/sanitized_build.h"
#include "support/skipped_checks.h"
#include "support/thread_looks.h"
#include "support/top_levels.h"
#include "support/window_picture.h"
#include "time_line_looks.h"

namespace program_test {

// What the looks at a play saw: which picture each look showed, and when it
// began and returned (see JudgePace), from the moment the first picture
// closed the waiting box; and where the minute band's marker stood a second
// and a half after the first picture came. Beside each look, before it and
// after the last, the looking thread's and the X server's times and what
// ran on the program's processors, which tell whether other processes held
// looks that came too far apart to judge.
struct PlayLooks {
    Recording recording;
    std::vector<PictureLook> looks;
    std::vector<testing_support::LookerLook> beside; // [i]: before looks[i]
    int processors = 0;                              // those the program may use
    int markerAtFirstPicture = -1;
    std::string error;
};

class ProgramPlays : public ProgramDay {
protected:
    static constexpr int64_t kMarkerSettledMs = 1500;
    // How often the looks stop to ask whether the play's end was told.
    static constexpr int64_t kEndAskedEveryMs = 500;
    // Looks a quarter of a picture's time apart tell when each came well
    // enough; more would take a busy machine's time from the play.
    static constexpr int64_t kLookEveryMs = 10;
    std::unique_ptr<testing_support::XConnection> looks_;
    // The top levels shown and hidden, followed on the looks' connection.
    std::unique_ptr<testing_support::TopLevels> topLevels_;

    // Asks the program `programPid` for a play of `recording` with `ask`
    // (false when the program did not take it), then looks at the video
    // until `ended` says the play's end was told, reading which picture each
    // look shows with `read` (-1 when it cannot tell).
    PlayLooks WatchToTheEnd(const std::string& name, int programPid, const Recording& recording,
                            const std::function<bool()>& ask, const std::function<bool()>& ended,
                            const std::function<int(const ddshow_test::Bgr24Image&)>& read)
    {
        PlayLooks play;
        play.recording = recording;
        const std::vector<int> processors = testing_support::AllowedProcessors(programPid);
        play.processors = int(processors.size());
        const std::string server = testing_support::ThreadTask(xvfb_->pid(), xvfb_->pid());
        const auto lookBeside = [&] {
            play.beside.push_back(testing_support::LookBeside(processors, programPid, server));
        };
        std::string why;
        looks_ = testing_support::XConnection::open(xvfb_->display().c_str(), &why);
        topLevels_ = looks_ ? std::make_unique<testing_support::TopLevels>(*looks_) : nullptr;
        if (!topLevels_ || !topLevels_->watch()) {
            play.error = "no connection to look through: " + why;
            return play;
        }
        const int64_t firstMs = FirstPicture(ask, play.error);
        if (firstMs < 0) return play;

        // The end is told long before twice the play's time.
        const int64_t lastLookMs = firstMs + 2 * recording.playMs() + kStartBoundMs;
        int64_t endAskedMs = firstMs;
        // The main window is a hundred times the video's pixels: read beside
        // the looks, through a connection of its own, so that they go on.
        std::future<MarkerLook> markerLook;
        bool told = false;
        ddshow_test::Bgr24Image shown;
        while (!told && platform::MonotonicMs() < lastLookMs) {
            // A look's picture was on screen between its start and its return.
            if (!play.looks.empty())
                platform::SleepMs(play.looks.back().begunMs + kLookEveryMs - platform::MonotonicMs());
            lookBeside();
            const int64_t begun = platform::MonotonicMs();
            if (!LookAt(video_, shown, why)) {
                play.error = "the video could not be read: " + why;
                return play;
            }
            const int64_t done = platform::MonotonicMs();
            play.looks.push_back({begun, done, read(shown)});
            if (play.looks.size() == 1) keep(name + "_first_look", shown);
            // The time line follows the first picture within its clock's
            // step: where its marker stands a second and a half on.
            if (!markerLook.valid() && done - firstMs >= kMarkerSettledMs)
                markerLook = std::async(std::launch::async,
                                        [this, name] { return LookAtTheMarker(name + "_first_picture_main"); });
            if (done - endAskedMs >= kEndAskedEveryMs) {
                endAskedMs = done;
                told = ended();
            }
        }
        lookBeside();
        keep(name + "_last_look", shown);
        keepLooks(name, play);
        topLevels_.reset();
        looks_.reset();
        const MarkerLook marker = markerLook.valid() ? markerLook.get() : MarkerLook{-1, "the play ended before it"};
        play.markerAtFirstPicture = marker.x;
        if (!told) play.error = "the play's end was not told";
        else if (!marker.error.empty()) play.error = "the minute band's marker was not read: " + marker.error;
        return play;
    }
    struct MarkerLook {
        int x = -1;
        std::string error; // why it could not be read
    };
    // Where the minute band's marker stands, keeping the main window as `shot`.
    MarkerLook LookAtTheMarker(const std::string& shot) const
    {
        std::string why;
        const auto display = testing_support::XConnection::open(xvfb_->display().c_str(), &why);
        if (!display) return {-1, "no connection to look through: " + why};
        ddshow_test::Bgr24Image main;
        if (!LookAt(*display, main_, main, why)) return {-1, why};
        keep(shot, main);
        return {MinuteMarker(main), {}};
    }
    // The looks, a line each (its start and return from the first look's
    // start, and the picture it read), kept beside the shots.
    static void keepLooks(const std::string& name, const PlayLooks& play)
    {
        const auto folder = platform::GetEnv("OSTRELS_KEEP_SHOTS");
        if (!folder || folder->empty()) return;
        std::ofstream out(*folder + "/day_" + name + "_looks.txt");
        for (const PictureLook& look : play.looks)
            out << look.begunMs - play.looks.front().begunMs << " " << look.doneMs - play.looks.front().begunMs << " "
                << look.picture << "\n";
    }
    // Asks for the play and follows the top levels until the first picture
    // closes the waiting box: the moment it was seen closed, or -1 with the
    // reason in `error`. The asking runs beside the looks, as the box
    // may come and go while the program is seen taking the play; the server
    // keeps every change for the looks, which may pause without losing one.
    int64_t FirstPicture(const std::function<bool()>& ask, std::string& error)
    {
        std::future<bool> asking = std::async(std::launch::async, ask);
        uint32_t box = 0;
        int64_t askedMs = -1;
        for (;;) {
            const int64_t begun = platform::MonotonicMs();
            std::vector<testing_support::TopLevelChange> changes;
            if (!topLevels_->changes(changes)) {
                error = "the connection to look through was lost";
                return -1;
            }
            for (const testing_support::TopLevelChange& change : changes) {
                if (box == 0 && change.shown && change.area.width() == kWaitingBoxWidth &&
                    change.area.height() == kWaitingBoxHeight)
                    box = change.window;
                else if (box != 0 && change.window == box && !change.shown)
                    return platform::MonotonicMs();
            }
            if (askedMs < 0 && asking.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                if (!asking.get()) {
                    error = "the program did not take the play";
                    return -1;
                }
                askedMs = begun;
            }
            if (askedMs >= 0 && begun - askedMs > kStartBoundMs) {
                error = box ? "no first picture closed the waiting box" : "no waiting box came up";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The looks go through the test's own connection: through xwd, xdotool
    // and xwininfo each took a process (and a file), which on a busy machine
    // left a second and more between two looks, too far apart to tell a
    // play's pace within 2 %, and missed a waiting box that was up for less.
    bool LookAt(const WindowBox& box, ddshow_test::Bgr24Image& image, std::string& why) const
    {
        return LookAt(*looks_, box, image, why);
    }
    static bool LookAt(testing_support::XConnection& display, const WindowBox& box, ddshow_test::Bgr24Image& image,
                       std::string& why)
    {
        return testing_support::LookAtWindow(display, uint32_t(box.id), image, why);
    }

    // Whether the looks tell that `play` kept its recording's pace (see
    // Timely). Looks that came too far apart to tell, where they prove no
    // fault, leave the pace unjudged (a check not made, with what was seen)
    // where other processes held them that long: the looking thread, or the
    // X server that takes their pictures, waiting for a processor that
    // others took; held by the program's own work, they fail as a fault
    // would. `lastPictureByMs`, when given, gets the moment by which the
    // play's last picture had come (-1 when no look saw it).
    static testing::AssertionResult TookItsOwnTime(const PlayLooks& play, testing_support::SkippedChecks& skipped,
                                                   int64_t* lastPictureByMs = nullptr)
    {
        if (!play.error.empty()) return testing::AssertionFailure() << play.error;
        const PaceVerdict verdict = JudgePace(play.looks, play.recording);
        if (lastPictureByMs != nullptr) *lastPictureByMs = verdict.lastPictureByMs;
        std::printf("%.2f s of pictures: %s\n", play.recording.playMs() / 1000.0, verdict.figures.c_str());
        std::string why = verdict.failure;
        if (!verdict.inconclusive.empty()) {
            const testing_support::LooksHeld held =
                HeldAcross(play.looks, play.beside, play.processors, verdict.unknownFromMs, verdict.unknownToMs);
            const int64_t pastMs = verdict.unknownToMs - verdict.unknownFromMs - verdict.unknownAllowedMs;
            const std::string seen = verdict.inconclusive + "; of the " +
                                     std::to_string(verdict.unknownToMs - verdict.unknownFromMs) +
                                     " ms those looks spanned, " + held.inWords();
            if (verdict.failure.empty() && held.heldMs >= pastMs) {
                skipped.Skip("the play's pace", "the machine left it impossible to judge: " + seen);
                return testing::AssertionSuccess();
            }
            why += (why.empty() ? "" : "; ") + seen + ", not the " + std::to_string(pastMs) +
                   " ms past what the looks may span";
        }
        return Timely("the play's pace", why, skipped);
    }
    // A check of timing on the screen, which `why` says failed (empty when
    // it held). In a sanitizer's build the program and the looks run
    // several times slower, and on a busy machine they fell behind a
    // recording's pace and looked up to a second and a half apart: there
    // the check is noted in `skipped` as not made, and the normal build
    // makes it.
    static testing::AssertionResult Timely(const std::string& check, const std::string& why,
                                           testing_support::SkippedChecks& skipped)
    {
        if (why.empty()) return testing::AssertionSuccess();
        if (!testing_support::kSanitizedBuild) return testing::AssertionFailure() << why;
        skipped.Skip(check, "in a sanitizer's build, " + why);
        return testing::AssertionSuccess();
    }
};

} // namespace program_test
