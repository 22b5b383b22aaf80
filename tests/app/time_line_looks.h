// What the play-control bar's time line shows, read off a shot of the main
// window: where its minute band's red marker stands, and the red time text
// above the hour marker.
#pragma once

#include <cstdint>
#include <vector>

#include "program_fixture.h"

namespace program_test {

// The minute band: the hour the marker is in, six ten-minute spans of 96
// pixels (a sixth of the line's 576), from the hour band's left.
constexpr int kTenMinutePixels = 96;
constexpr int kMinuteBandRowY = kTimeLineTop + 4; // above the marker's minute text
constexpr int kBandLeft = HourBandX(0);
constexpr int MinuteMarkerX(int minute, int second) { return (minute * 60 + second) * kTenMinutePixels / 600; }

inline bool Red(const uint8_t* p) { return p[2] > 200 && p[1] < 80 && p[0] < 80; }

// Where the minute band's red marker stands from the band's left, or -1.
inline int MinuteMarker(const ddshow_test::Bgr24Image& main)
{
    for (int x = kBandLeft; x < kBandLeft + 6 * kTenMinutePixels; ++x)
        if (Red(main.at(x, kMinuteBandRowY))) return x - kBandLeft;
    return -1;
}

// The red pixels of the time text above the hour marker of `hour`, one bit a
// pixel: wide enough for "hh:mm:ss" either side of the hour.
inline std::vector<bool> TimeText(const ddshow_test::Bgr24Image& main, int hour)
{
    constexpr int kTop = kTimeLineTop + 28, kBottom = kTimeLineTop + 46;
    std::vector<bool> text;
    for (int y = kTop; y < kBottom; ++y)
        for (int x = HourBandX(hour) - 60; x < HourBandX(hour) + 60; ++x) text.push_back(Red(main.at(x, y)));
    return text;
}

} // namespace program_test
