/*
 * Makes frame bytes from a seed and sums bytes up as a CRC-32, keeping no state but a lookup
 * table.
 */
#include "queue_bytes.h"

#include <array>

namespace queue_test {

void FillPattern(uint8_t* bytes, std::size_t length, uint32_t seed)
{
    // The cast wraps past 255: seed 254 gives 254, 255, 0, 1.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i);
}

std::vector<uint8_t> PatternBytes(uint32_t seed, std::size_t length)
{
    std::vector<uint8_t> bytes(length);
    FillPattern(bytes.data(), length, seed);
    return bytes;
}

uint32_t Crc32(const uint8_t* data, std::size_t length)
{
    // Built on the first call, once even if threads arrive together, as the language guarantees
    // for static locals.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

} // namespace queue_test
