// How long a recording's play takes on the screen of the real program: the
// looks a test takes at the video window from the start of a play to its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "program_fixture.h"
#include "time_line_looks.h"
#include "x11_display.h"

namespace program_test {

// What the looks at a play saw: the shortest and the longest time its
// pictures can have taken on screen, from the first picture (which closes the
// waiting box: seen closed, and the last moment known before) to the last
// look whose picture moved on and the one before it; and where the minute
// band's marker stood a second and a half after the first picture came.
struct PlayLooks {
    int64_t shortestMs = 0, longestMs = 0;
    int markerAtFirstPicture = -1;
    std::string error;
};

class ProgramPlays : public ProgramDay {
protected:
    static constexpr int64_t kMarkerSettledMs = 1500;
    std::unique_ptr<ostrels::x11::Display> looks_;

    // Asks for a play with `ask` (false when the program did not take it),
    // then looks at the video as fast as the grabs allow until `ended` says
    // the play's end was told; a picture counts only when `shows` takes it
    // for one of the recording's (the window cleared at the end does not).
    PlayLooks WatchToTheEnd(const std::string& name, const std::function<bool()>& ask,
                            const std::function<bool()>& ended,
                            const std::function<bool(const ddshow_test::Bgr24Image&)>& shows)
    {
        PlayLooks play;
        std::string why;
        looks_ = ostrels::x11::Display::open(xvfb_->display().c_str(), &why);
        if (!looks_ || !looks_->watchTopLevels()) {
            play.error = "no connection to look through: " + why;
            return play;
        }
        // The latest moment known to come before the first picture.
        int64_t beforeFirstMs = platform::MonotonicMs();
        const int64_t firstMs = FirstPicture(ask, beforeFirstMs, play.error);
        if (firstMs < 0) return play;
        // The time line follows the first picture within its clock's step:
        // where its marker stands a second and a half on.
        ddshow_test::Bgr24Image main;
        while (platform::MonotonicMs() - firstMs < kMarkerSettledMs && grab(main_, "main", main))
            play.markerAtFirstPicture = MinuteMarker(main);
        keep(name + "_first_picture_main", main);

        constexpr int kMostLooks = 100000;
        int64_t changedMs = -1, beforeChangeMs = -1;
        ddshow_test::Bgr24Image last, lastMoved;
        int64_t lastMs = -1;
        for (int look = 0; look < kMostLooks && !ended(); ++look) {
            // A look's picture was taken before the look returned, and after
            // it began: the last change came after the look before it began.
            const int64_t begun = platform::MonotonicMs();
            ddshow_test::Bgr24Image next;
            if (!LookAt(video_, next, why)) {
                play.error = "the video could not be read: " + why;
                return play;
            }
            const int64_t at = platform::MonotonicMs();
            if (lastMs >= 0 && shows(next) && MovedOn(last, next)) {
                beforeChangeMs = lastMs;
                changedMs = at;
            }
            last = std::move(next);
            lastMs = begun;
            if (changedMs == at) lastMoved = last;
        }
        keep(name + "_last_moved", lastMoved);
        looks_.reset();
        if (changedMs < 0)
            play.error = "the pictures did not move";
        else if (!ended())
            play.error = "the play's end was not told";
        play.shortestMs = beforeChangeMs - firstMs;
        play.longestMs = changedMs - beforeFirstMs;
        return play;
    }

    // Asks for the play and follows the top levels until the first picture
    // closes the waiting box: the moment it was seen closed, or -1 with the
    // reason in `error`. `beforeFirstMs` comes back as the latest moment
    // known to come before it. The asking runs beside the looks, as the box
    // may come and go while the program is seen taking the play; the server
    // keeps every change for the looks, which may pause without losing one.
    int64_t FirstPicture(const std::function<bool()>& ask, int64_t& beforeFirstMs, std::string& error)
    {
        std::future<bool> asking = std::async(std::launch::async, ask);
        ostrels::x11::WindowId box = 0;
        int64_t askedMs = -1;
        for (;;) {
            const int64_t begun = platform::MonotonicMs();
            std::vector<ostrels::x11::TopLevelChange> changes;
            if (!looks_->topLevelChanges(changes)) {
                error = "the connection to look through was lost";
                return -1;
            }
            for (const ostrels::x11::TopLevelChange& change : changes) {
                if (box == 0 && change.shown && change.area.width() == kWaitingBoxWidth &&
                    change.area.height() == kWaitingBoxHeight)
                    box = change.window;
                else if (box != 0 && change.window == box && !change.shown)
                    return platform::MonotonicMs();
            }
            beforeFirstMs = begun;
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
        std::vector<uint8_t> bgrx;
        if (!looks_->getImage(static_cast<ostrels::x11::WindowId>(box.id), bgrx, image.width, image.height, &why))
            return false;
        image.bytes.resize(bgrx.size() / 4 * 3);
        for (size_t from = 0, to = 0; from < bgrx.size(); from += 4, to += 3) {
            image.bytes[to] = bgrx[from];
            image.bytes[to + 1] = bgrx[from + 1];
            image.bytes[to + 2] = bgrx[from + 2];
        }
        return true;
    }

    // Whether the looks tell that `play` took `recordedMs`, within 2 %.
    static testing::AssertionResult TookItsOwnTime(const PlayLooks& play, double recordedMs)
    {
        std::printf(
            "%.2f s of pictures: between %.2f and %.2f s on screen (%.3f times their pace at the looks' "
            "middle)\n",
            recordedMs / 1000, play.shortestMs / 1000.0, play.longestMs / 1000.0,
            recordedMs * 2 / static_cast<double>(play.shortestMs + play.longestMs));
        if (!play.error.empty()) return testing::AssertionFailure() << play.error;
        if (play.longestMs - play.shortestMs > 2000)
            return testing::AssertionFailure() << "the looks came too far apart to tell the pace";
        if (play.longestMs < recordedMs * 0.98)
            return testing::AssertionFailure() << "the pictures played fast: " << play.longestMs << " ms at most";
        if (play.shortestMs > recordedMs * 1.02)
            return testing::AssertionFailure() << "the pictures played slow: " << play.shortestMs << " ms at least";
        return testing::AssertionSuccess();
    }
};

} // namespace program_test
