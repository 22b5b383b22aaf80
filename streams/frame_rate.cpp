/*
 * Finds a stream's frame rate in the bytes of its NAL units, with 0 standing for no rate found.
 * KeyFrameRate walks a frame's units and tries each as a private SEI and then as an SPS, while
 * ProbeFrameRate reads a single byte at a fixed place without parsing.
 */
#include "streams/frame_rate.h"

#include "streams/private_sei.h"
#include "streams/sps_parser.h"
#include "streams/start_codes.h"

namespace streams {
namespace {

constexpr std::size_t kProbeWindow = 256;
constexpr std::size_t kRateOffset = 54;
constexpr float kDefaultRate = 20.0f;
constexpr uint8_t kSpsType = 7;
constexpr std::size_t kSpsSyntaxAt = 5; // behind the start code and the NAL header

// The rate of a private SEI with a lens record, 0 for any other unit.
float SeiRate(const uint8_t* unit, std::size_t length)
{
    QnLensSeiInfo info;
    // The tests run in order, so info is read only after ParseLensSei has reported 1.
    if (!CarriesLensRecord(ClassifySei(unit, length)) || ParseLensSei(unit, length, &info) != 1 || !info.Valid())
        return 0.0f;
    return LensRecordRate(info);
}

float SpsRate(const uint8_t* unit, std::size_t length)
{
    SpsInfo sps;
    // The length test comes first because it also covers the read of unit[4], the NAL header
    // behind a 4-byte start code.
    if (length <= kSpsSyntaxAt || (unit[4] & 0x1F) != kSpsType) return 0.0f;
    return ParseSps(unit + kSpsSyntaxAt, length - kSpsSyntaxAt, &sps) ? sps.frameRate : 0.0f;
}

} // namespace

float RateFromByte(uint8_t f)
{
    // 25 gives 25 frames per second, 31 gives one per second and 40 gives 0.1. A byte of 0 gives
    // 0, which ProbeFrameRate replaces before it gets here.
    return f <= 30 ? static_cast<float>(f) : 1.0f / static_cast<float>(f - 30);
}

float LensRecordRate(const QnLensSeiInfo& record)
{
    if (record.rate2 > 0.0f) return record.rate2;
    return record.rate1 > 0.0f ? record.rate1 : 0.0f;
}

int ProbeFrameRate(const uint8_t* buffer, std::size_t length, float* rate)
{
    if (buffer == nullptr || rate == nullptr) return 0;
    for (std::size_t at = 0; at < kProbeWindow && at + 4 <= length; ++at) {
        if (buffer[at] != 0 || buffer[at + 1] != 0 || buffer[at + 2] != 0 || buffer[at + 3] != 1) continue;
        // The first start code decides: when its unit is too short or has another magic, no later
        // unit is tried. This test also covers the reads at offsets 7 and 8.
        if (at + kRateOffset >= length) return 0;
        const uint8_t* unit = buffer + at;
        if (unit[7] != 'Q' || unit[8] != 'N') return 0;
        uint8_t value = unit[kRateOffset];
        *rate = value == 0 ? kDefaultRate : RateFromByte(value);
        return 1;
    }
    return 0;
}

float KeyFrameRate(const uint8_t* frame, std::size_t length)
{
    if (frame == nullptr) return 0.0f;
    float spsRate = 0.0f;
    for (std::size_t at = NextStartCode(frame, 0, length); at + 4 < length;) {
        // The picture's slices hold no rate and are most of the frame.
        const uint8_t type = frame[at + 4] & 0x1F;
        if (type == 1 || type == 5) break;
        // Searching from behind this start code keeps the walk from finding the same unit again.
        const std::size_t next = NextStartCode(frame, at + 4, length);
        // An SEI rate ends the walk at once, while an SPS rate is only kept in reserve, since the
        // SEI may come behind the SPS.
        if (const float seiRate = SeiRate(frame + at, next - at); seiRate > 0.0f) return seiRate;
        if (spsRate <= 0.0f) spsRate = SpsRate(frame + at, next - at);
        at = next;
    }
    return spsRate;
}

} // namespace streams
