// How long a recording's play takes on the screen of the real program: the
// looks a test takes at the video window from the start of a play to its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "program_fixture.h"
#include "time_line_looks.h"
#include "x11_display.h"

namespace program_test {

// What the looks at a play saw: the shortest and the longest time its
// pictures can have taken on screen, from the first look without the waiting
// box (which the first picture closes) and the one before it, to the last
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

    // Looks at the video as fast as the grabs allow, from a play that was
    // just asked for until `ended` says its end was told; a picture counts
    // only when `shows` takes it for one of the recording's (the window
    // cleared at the end does not).
    PlayLooks WatchToTheEnd(const std::string& name, const std::function<bool()>& ended,
                            const std::function<bool(const ddshow_test::Bgr24Image&)>& shows)
    {
        PlayLooks play;
        std::string why;
        looks_ = ostrels::x11::Display::open(xvfb_->display().c_str(), &why);
        if (!looks_) {
            play.error = "no connection to look through: " + why;
            return play;
        }
        constexpr int kMostLooks = 100000;
        ostrels::x11::WindowId box = 0; // the waiting box's window, once found up
        int64_t boxUpMs = -1, firstMs = -1;
        int64_t changedMs = -1, beforeChangeMs = -1;
        ddshow_test::Bgr24Image last, lastMoved;
        int64_t lastMs = -1;
        for (int look = 0; look < kMostLooks && !ended(); ++look) {
            if (firstMs < 0) {
                const int64_t at = platform::MonotonicMs();
                if (box == 0 ? (box = WaitingBox()) != 0 : Viewable(box)) {
                    boxUpMs = at;
                    continue;
                }
                if (boxUpMs < 0) continue; // the box has not come up yet
                firstMs = platform::MonotonicMs();
                // The time line follows the first picture within its clock's
                // step: where its marker stands a second and a half on.
                ddshow_test::Bgr24Image main;
                while (platform::MonotonicMs() - firstMs < kMarkerSettledMs && grab(main_, "main", main))
                    play.markerAtFirstPicture = MinuteMarker(main);
                keep(name + "_first_picture_main", main);
                continue;
            }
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
        if (firstMs < 0)
            play.error = "no first picture closed the waiting box";
        else if (changedMs < 0)
            play.error = "the pictures did not move";
        else if (!ended())
            play.error = "the play's end was not told";
        play.shortestMs = beforeChangeMs - firstMs;
        play.longestMs = changedMs - boxUpMs;
        return play;
    }

    // The waiting box's window, or 0 when it is not up.
    ostrels::x11::WindowId WaitingBox() const
    {
        for (const auto& [window, area] : looks_->viewableTopLevels())
            if (area.width() == kWaitingBoxWidth && area.height() == kWaitingBoxHeight) return window;
        return 0;
    }

    // The looks go through the test's own connection: through xwd, xdotool
    // and xwininfo each took a process (and a file), which on a busy machine
    // left a second and more between two looks, too far apart to tell a
    // play's pace within 2 %, and missed a waiting box that was up for less.
    bool Viewable(ostrels::x11::WindowId window) const
    {
        ostrels::x11::WindowState state;
        return looks_->queryWindow(window, state) == ostrels::x11::QueryResult::ok && state.viewable;
    }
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
