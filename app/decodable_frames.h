// Which video frames of the window's play go to its decoder. A frame that
// could not be decrypted does not: its scrambled bytes would decode into
// errors (the decoder writes each one to standard error) and a broken
// picture. Nor do the frames after it until a key frame comes whole again,
// since each builds on the ones before; the frames of a new play wait for
// its first key frame the same way. A frame too short to hold an encrypted
// block is clear whatever the key.
//
// Not locked: the facade asks under the lock of its bound window.
#pragma once

#include <cstdint>

#include "vqSDK/VlrRealplay/mont_frame_info.h"

class DecodableFrames {
public:
    // Whether the video frame that `module`'s play (by play type) sends to
    // the window bound as `binding` goes to the decoder.
    bool Admit(int32_t module, uint64_t binding, const MontFrameInfo& info, int32_t length);

private:
    struct Play {
        uint64_t binding = 0;
        bool keyed = false; // a key frame went to the decoder since the play's start or its last skipped frame
    };
    Play plays_[4];
};
