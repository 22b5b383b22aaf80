/*
 * Copies one 32-bit word out of the 116 type-15 bytes; an index outside 0 to 28 gives 0.
 */
#include "views/camera_record.h"

#include <cstring>

int32_t WifiWord(const QnCameraRecord& record, int index)
{
    int32_t word = 0;
    if (index >= 0 && size_t(index + 1) * sizeof word <= sizeof record.wifiInfo)
        std::memcpy(&word, record.wifiInfo + index * sizeof word, sizeof word);
    return word;
}
