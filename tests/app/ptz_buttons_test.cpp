// The PTZ arrows' moves and the whole-number positions taken from reported
// floats, at their edges.
#include "app/ptz_buttons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using controller::PtzButtonMove;
using controller::PtzMove;
using controller::TruncatedPosition;

TEST(PtzButtons, EachArrowTurnsOneAxisByTheSpeedAndOtherCommandsStayStill)
{
    // Commands 1 and 2 change the tilt up and down, 3 and 4 the pan, with the speed as the size of
    // the step. Commands 0, 5 and -1 lie just outside that range and must give no move.
    const struct {
        int command, speed;
        PtzMove move;
    } cases[] = {
        {1, 5, {0, 5}}, {2, 5, {0, -5}}, {3, 10, {-10, 0}}, {4, 10, {10, 0}},
        {0, 10, {0, 0}}, {5, 10, {0, 0}}, {-1, 10, {0, 0}}, {3, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        const PtzMove move = PtzButtonMove(c.command, c.speed);
        EXPECT_TRUE(move == c.move) << "command " << c.command << " speed " << c.speed << ": pan " << move.pan
                                    << " tilt " << move.tilt;
    }
}

TEST(PtzButtons, ReportedPositionsTruncateTowardZeroAndStayInRange)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // Converting a float outside the int range, or a NaN, is undefined in C++, so these rows must
    // be caught before the cast. 2147483648.0f is one above kMax, which a float cannot hold
    // exactly, while -2147483648.0f is exactly kMin.
    const struct {
        float value;
        int expected;
    } cases[] = {
        {12.9f, 12}, {-3.9f, -3}, {0.0f, 0}, {-0.5f, 0},
        {3e9f, kMax}, {-3e9f, kMin}, {2147483648.0f, kMax}, {-2147483648.0f, kMin},
        {std::numeric_limits<float>::infinity(), kMax}, {-std::numeric_limits<float>::infinity(), kMin},
        {std::nanf(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TruncatedPosition(c.value), c.expected) << c.value;
}

} // namespace
