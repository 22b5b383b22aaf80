/*
 * Pairs little-endian bytes into 16-bit samples and encodes each as one A-law byte, carrying an
 * odd last byte over to the next call.
 */
#include "capture_encoder.h"

#include "formats/QnMp4Helper/g711_alaw.h"

namespace talk_audio {

std::size_t CaptureEncoder::Encode(const char* bytes, std::size_t count, uint8_t* alaw)
{
    std::size_t written = 0, at = 0;
    auto sample = [](uint8_t low, uint8_t high) { return int16_t(uint16_t(low | high << 8)); };
    if (m_carrying && count > 0) {
        alaw[written++] = qn_g711::EncodeAlawSample(sample(m_carried, uint8_t(bytes[0])));
        m_carrying = false;
        at = 1;
    }
    // Written as at + 1 < count because count - 1 would wrap round at zero.
    for (; at + 1 < count; at += 2) {
        alaw[written++] = qn_g711::EncodeAlawSample(sample(uint8_t(bytes[at]), uint8_t(bytes[at + 1])));
    }
    if (at < count) {
        m_carried = uint8_t(bytes[at]);
        m_carrying = true;
    }
    return written;
}

} // namespace talk_audio
