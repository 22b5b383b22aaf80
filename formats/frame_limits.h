// How large one frame of this system's cameras can be, for the readers of
// files and card segments, which state their frames' sizes themselves.
#pragma once

#include <cstddef>

namespace qn_media {

// A camera's largest frame, a key frame with its SEI, SPS and PPS, stays
// below 512 KiB: the stream platform's packet buffer holds no more, and the
// frame queues' 20-bit lengths end at 1 MiB. What a file or a segment states
// above this limit, eight times that, is damage: it is refused before any
// memory is taken for it.
constexpr std::size_t kLargestFrameBytes = std::size_t{4} << 20;

} // namespace qn_media
