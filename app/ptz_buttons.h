// The device list's PTZ arrows as the camera's relative move: which way each
// button turns the camera, at the speed the list offers.
#pragma once

namespace controller {

// The arrow buttons' commands.
enum PtzButton { kPtzUp = 1, kPtzDown = 2, kPtzLeft = 3, kPtzRight = 4 };

struct PtzMove {
    int pan = 0;
    int tilt = 0;
    bool operator==(const PtzMove& other) const { return pan == other.pan && tilt == other.tilt; }
};

// Up and down tilt, left and right pan, by `speed` steps; any other command
// asks for no move.
PtzMove PtzButtonMove(int command, int speed);

// A position the video window or the camera reports, as the whole number the
// camera takes: truncated toward zero, held to the int range, 0 for a value
// that is not a number (these come off the network).
int TruncatedPosition(float value);

} // namespace controller
