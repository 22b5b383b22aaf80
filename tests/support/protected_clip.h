// A camera's protection of a whole H.264 stream for test fixtures: the
// private SEI's security fields and the encryption of every slice as a
// camera does it (key frames clear for 64 bytes and protected for 1992,
// other frames clear for 32, an interval of 1024).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/stream_encryptor.h"

namespace testing_support {

// Each slice unit of an Annex B stream with 4-byte start codes: start, length, key.
struct Slice {
    std::size_t start;
    std::size_t length;
    bool key;
};

inline std::vector<Slice> Slices(const std::vector<uint8_t>& stream)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 4 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1) starts.push_back(i);
    }
    std::vector<Slice> slices;
    for (std::size_t n = 0; n < starts.size(); ++n) {
        const int type = stream[starts[n] + 4] & 0x1F;
        const std::size_t end = n + 1 < starts.size() ? starts[n + 1] : stream.size();
        if (type == 1 || type == 5) slices.push_back({starts[n], end - starts[n], type == 5});
    }
    return slices;
}

// The private SEI's fields, as tools/streamfix/stream_fixture.py names them,
// of a stream that `camera` protects: custom key type, key and other frames
// protected, the steps and lengths ProtectSlices uses.
inline std::string ProtectedSeiFields(const StreamEncryptor& camera)
{
    return "security_bits=2 sec_low=" + std::to_string(camera.Low(2 | 4)) +
           " sec_high=" + std::to_string(camera.High()) + " protection=0x04083E44 key_clear=8 interval=16";
}

// Encrypts every slice of `stream` in place as the camera of ProtectedSeiFields does.
inline void ProtectSlices(std::vector<uint8_t>& stream, const StreamEncryptor& camera)
{
    for (const Slice& slice : Slices(stream)) {
        const std::size_t length = slice.key ? std::min<std::size_t>(slice.length, 1992) : slice.length;
        const uint32_t info = 1024u | (slice.key ? 64u : 32u) << 16; // interval, clear header
        camera.EncryptFrame(stream.data() + slice.start, length, info, slice.key ? 2 : 4);
    }
}

} // namespace testing_support
