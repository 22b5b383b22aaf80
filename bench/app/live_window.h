// The live unwrap bench's first part: the program's video window (QNPlayer)
// on the bench's X server, fed the camera's access units. How long the
// unwrap switch takes to show views while the camera plays at 25 frames a
// second, and per frame the decode, the drawing tick (unwrap and draw) and
// the unwrap alone, with ffmpeg's v360 graph of the same views.
#pragma once

#include <string>
#include <vector>

#include "access_units.h"

namespace live_bench {

constexpr int kSide = 2048;
constexpr int kRate = 25;

struct Area {
    const char* name;
    int width, height;
};

struct WindowFigures {
    double viewsMs = -1;     // from the switch to the first views on the screen
    int shownWhileMade = -1; // pictures the window drew meanwhile
    // Medians per frame of the process's CPU time; draw is each tick less the
    // unwrap alone beside it.
    double decode = -1, tick = -1, unwrap = -1, draw = -1;
    std::string v360Graph; // the same views through v360
    std::string failure;   // why there are no figures
};

// Plays the units in a window of the area's size, switches unwrapping on
// and times it.
WindowFigures TimeTheWindow(const Area& area, const std::vector<player_test::FeedUnit>& units);

} // namespace live_bench
