// Frame rates as the camera's private SEI carries them, the probe that reads
// one from the start of a buffer, and the rate a key frame states.
#pragma once

#include <cstddef>
#include <cstdint>

namespace streams {

struct QnLensSeiInfo;

// A rate byte f: f frames per second up to 30; above 30 one frame every
// f - 30 seconds.
float RateFromByte(uint8_t f);

// The rate a private SEI's lens record states: its second rate when above 0,
// else its first; 0 when neither is. The one rule for a recording's rate,
// whoever asks: the pacing as the stream platform and the play clock.
float LensRecordRate(const QnLensSeiInfo& record);

// Looks at the first NAL unit with a 4-byte start code inside the first 256
// bytes; when it is a "QN" private SEI (magic at unit offsets 7 and 8), the
// byte at unit offset 54 gives the rate, 0 meaning 20. 1 with the rate, or 0.
int ProbeFrameRate(const uint8_t* buffer, std::size_t length, float* rate);

// The rate a key frame states for its stream: that of the first private SEI
// among its units whose lens record states one (LensRecordRate; cameras put
// it behind the SPS and PPS), else its SPS's timing. 0 when the frame states
// none.
float KeyFrameRate(const uint8_t* frame, std::size_t length);

} // namespace streams
