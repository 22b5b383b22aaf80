// Copied TF cards whose camera encrypted their slices with a custom video
// password: the layout's security option and the encryption of each minute
// segment's video packets, as the camera does it. Link OpenSSL::Crypto.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream_fixture.h"
#include "support/stream_encryptor.h"

namespace streams_test {

constexpr uint32_t kTfClearHeader = 16;
constexpr uint32_t kTfProtectionInterval = 128;

inline uint32_t ReadTfLe(const std::vector<uint8_t>& bytes, std::size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

// LayOutTfCard's value that makes the segments' private SEI name the camera's key.
inline std::string TfSecurityOption(const testing_support::StreamEncryptor& camera)
{
    return "security=" + std::to_string(camera.Low(1 | 2)) + "," + std::to_string(camera.High()) + "," +
           std::to_string(kTfClearHeader) + "," + std::to_string(kTfProtectionInterval);
}

// Encrypts every slice of the segment's video packets in place, each from its
// own start code, as the camera does; returns the slices encrypted.
inline int ProtectTfSegment(const std::string& path, const testing_support::StreamEncryptor& camera)
{
    std::vector<uint8_t> bytes = ReadFile(path);
    const uint32_t info = kTfProtectionInterval | kTfClearHeader << 16;
    int slices = 0;
    std::size_t at = 0;
    while (at + 16 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1) {
        const uint8_t type = bytes[at + 3];
        std::size_t header = 8;
        std::size_t length = 0;
        if (type == 0xFC) {
            header = 16;
            length = ReadTfLe(bytes, at + 12, 4);
        } else if (type == 0xFD) {
            length = ReadTfLe(bytes, at + 4, 4);
        } else if (type == 0xFA) {
            length = ReadTfLe(bytes, at + 6, 2);
        } else {
            break;
        }
        uint8_t* payload = bytes.data() + at + header;
        if (type != 0xFA) {
            for (const NalUnit& unit : FourByteUnits(payload, length)) {
                const int nalType = payload[unit.start + 4] & 0x1F;
                if (nalType != 1 && nalType != 5) continue;
                camera.EncryptFrame(payload + unit.start, unit.length, info, nalType == 5 ? 1 : 2);
                ++slices;
            }
        }
        at += header + length;
    }
    WriteFile(path, bytes);
    return slices;
}

} // namespace streams_test
