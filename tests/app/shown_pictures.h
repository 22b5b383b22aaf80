// Which picture of a recording a look at the program's video window shows,
// read off the picture itself. The window shows a recording's whole picture
// stretched to its size (the unwrap is off).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "support/x_test_support.h"

namespace program_test {

// The demo cameras' fisheye pictures carry a white ball that goes once round
// in each round of their clip, 3/10 of the picture's side from its middle,
// at the right in the clip's first picture and on clockwise
// (tools/demo/fisheye_room.py); a card's recording starts with the clip's
// first picture. The ball's angle tells a picture's place in the round, or
// -1 when no ball shows or it stands between two places. Nothing else in
// the ring the ball runs in is white: the walls are coloured, the white
// floor squares lie inside it.
inline int BallPlace(const ddshow_test::Bgr24Image& image, int picturesARound)
{
    constexpr double kPath = 0.3, kRing = 0.06, kLeeway = 0.3;
    constexpr int kWhite = 200, kLeastSamples = 24;
    double sumX = 0, sumY = 0;
    int samples = 0;
    for (int y = 0; y < image.height; y += 2)
        for (int x = 0; x < image.width; x += 2) {
            const double u = (x + 0.5) / image.width - 0.5, v = (y + 0.5) / image.height - 0.5;
            if (std::fabs(std::hypot(u, v) - kPath) > kRing) continue;
            const uint8_t* p = image.at(x, y);
            if (p[0] < kWhite || p[1] < kWhite || p[2] < kWhite) continue;
            sumX += u, sumY += v, ++samples;
        }
    if (samples < kLeastSamples) return -1;
    const double u = sumX / samples, v = sumY / samples;
    // One ball, on its path: not two half balls of pictures drawn over each other.
    if (std::fabs(std::hypot(u, v) - kPath) > kRing / 2) return -1;
    double place = std::atan2(v, u) / (2 * M_PI) * picturesARound;
    if (place < 0) place += picturesARound;
    const double nearest = std::round(place);
    if (std::fabs(place - nearest) > kLeeway) return -1;
    return static_cast<int>(nearest) % picturesARound;
}

// Pictures that carry their number: a strip across their top tenth of 16
// blocks, white, black, the number's 12 bits from the lowest (white for a
// one), white, black.
constexpr int kCodeBlocks = 16, kCodeBits = 12;

// ffmpeg's test source of that size and length at 25 pictures a second, as
// a filter graph for its lavfi input, each picture with its number drawn on
// (counted from the source's first).
inline std::string NumberedTestSource(int width, int height, int seconds)
{
    const int block = width / kCodeBlocks, strip = height / 10;
    const auto box = [&](int first, int blocks, const char* colour) {
        return ",drawbox=x=" + std::to_string(first * block) + ":y=0:w=" + std::to_string(blocks * block) +
               ":h=" + std::to_string(strip) + ":color=" + colour + ":t=fill";
    };
    std::string graph = "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                        ":rate=25:duration=" + std::to_string(seconds) + box(0, kCodeBlocks, "black") +
                        box(0, 1, "white") + box(kCodeBlocks - 2, 1, "white");
    for (int bit = 0; bit < kCodeBits; ++bit)
        graph += box(2 + bit, 1, "white") + ":enable='mod(floor(n/" + std::to_string(1 << bit) + "),2)'";
    return graph;
}

// The number a picture carries (see NumberedTestSource), or -1 when its
// strip cannot be read.
inline int CodedNumber(const ddshow_test::Bgr24Image& image)
{
    const auto block = [&](int at) {
        // The middle of the block, a few pixels round it.
        const int cx = (2 * at + 1) * image.width / (2 * kCodeBlocks), cy = image.height / 20;
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const uint8_t* p = image.at(cx + dx, cy + dy);
                sum += p[0] + p[1] + p[2];
            }
        const int level = sum / 27;
        return level > 170 ? 1 : level < 80 ? 0 : -1;
    };
    if (image.width < kCodeBlocks * 3 || image.height < 40) return -1;
    if (block(0) != 1 || block(1) != 0 || block(kCodeBlocks - 2) != 1 || block(kCodeBlocks - 1) != 0) return -1;
    int number = 0;
    for (int bit = 0; bit < kCodeBits; ++bit) {
        const int value = block(2 + bit);
        if (value < 0) return -1;
        number |= value << bit;
    }
    return number;
}

} // namespace program_test
