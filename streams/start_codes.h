// Where the NAL units of a camera's frame begin: cameras put a 4-byte start
// code (00 00 00 01) in front of every unit they send.
#pragma once

#include <cstddef>
#include <cstdint>

namespace streams {

inline bool StartCodeAt(const uint8_t* data, std::size_t at, std::size_t length)
{
    return at + 4 <= length && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 && data[at + 3] == 1;
}

// The first start code at or after `from`, or `length` when there is none.
inline std::size_t NextStartCode(const uint8_t* data, std::size_t from, std::size_t length)
{
    for (std::size_t at = from; at + 4 <= length; ++at) {
        if (StartCodeAt(data, at, length)) return at;
    }
    return length;
}

} // namespace streams
