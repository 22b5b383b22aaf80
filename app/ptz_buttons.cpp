/*
 * Maps an arrow command to a signed pan or tilt step, and narrows a float position to int; neither
 * function keeps any state.
 */
#include "ptz_buttons.h"

#include <cmath>
#include <limits>

namespace controller {

PtzMove PtzButtonMove(int command, int speed)
{
    switch (command) {
    case kPtzUp: return {0, speed};
    case kPtzDown: return {0, -speed};
    case kPtzLeft: return {-speed, 0};
    case kPtzRight: return {speed, 0};
    default: return {};
    }
}

int TruncatedPosition(float value)
{
    if (std::isnan(value)) return 0;
    // The int range's ends as floats: the upper one is 2^31 itself.
    constexpr float kLowest = static_cast<float>(std::numeric_limits<int>::min());
    // A float cannot hold 2^31 - 1, so the bound is the exactly representable minimum, negated.
    constexpr float kBeyondHighest = -kLowest;
    if (value <= kLowest) return std::numeric_limits<int>::min();
    if (value >= kBeyondHighest) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

} // namespace controller
