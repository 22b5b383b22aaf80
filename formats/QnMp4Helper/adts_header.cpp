/*
 * Checks the sync bits and unpacks the stream's fields from the first four bytes of an ADTS
 * header.
 */
#include "formats/QnMp4Helper/adts_header.h"

namespace qn_mp4 {

bool ParseAdtsHeader(const uint8_t* data, std::size_t length, AdtsHeader& header)
{
    if (data == nullptr || length < 7 || data[0] != 0xFF || (data[1] & 0xF0) != 0xF0) return false;
    // The bit means protection absent, so 0 signals a CRC. Bytes 0x50 0x80 at 2 and 3 give LC,
    // index 4, 2 channels.
    header.hasCrc = (data[1] & 0x01) == 0;
    header.objectType = (data[2] >> 6) + 1;
    header.frequencyIndex = (data[2] >> 2) & 0x0F;
    header.channels = (data[2] & 0x01) << 2 | data[3] >> 6;
    return true;
}

} // namespace qn_mp4
