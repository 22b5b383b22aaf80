// How long a recording's play takes on the screen of the real program: the
// looks a test takes at the video window from the start of a play to its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "program_fixture.h"
#include "time_line_looks.h"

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

    // Looks at the video as fast as the grabs allow, from a play that was
    // just asked for until `ended` says its end was told; a picture counts
    // only when `shows` takes it for one of the recording's (the window
    // cleared at the end does not).
    PlayLooks WatchToTheEnd(const std::string& name, const std::function<bool()>& ended,
                            const std::function<bool(const ddshow_test::Bgr24Image&)>& shows)
    {
        PlayLooks play;
        constexpr int kMostLooks = 3000;
        unsigned long box = 0; // the waiting box's window, once found up
        int64_t boxUpMs = -1, firstMs = -1;
        int64_t changedMs = -1, beforeChangeMs = -1;
        ddshow_test::Bgr24Image last;
        int64_t lastMs = -1;
        for (int look = 0; look < kMostLooks && !ended(); ++look) {
            if (firstMs < 0) {
                // Asking for one window is quicker than listing them all.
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
            ddshow_test::Bgr24Image next;
            if (!grab(video_, "video", next)) {
                play.error = "the video could not be grabbed";
                return play;
            }
            const int64_t at = platform::MonotonicMs();
            if (lastMs >= 0 && shows(next) && MovedOn(last, next)) {
                beforeChangeMs = lastMs;
                changedMs = at;
                keep(name + "_last_moved", next);
            }
            last = std::move(next);
            lastMs = at;
        }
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
    unsigned long WaitingBox() const
    {
        for (const WindowBox& box : windows(mine_))
            if (box.width == kWaitingBoxWidth && box.height == kWaitingBoxHeight) return box.id;
        return 0;
    }
    bool Viewable(unsigned long window) const
    {
        return xwininfo("-id " + std::to_string(window)).find("IsViewable") != std::string::npos;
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
