// Splits an Annex-B H.264 stream into access units, each with its start codes,
// as a camera hands them over: parameter sets and SEI travel with the picture
// that follows them.
#pragma once

#include <cstdint>
#include <vector>

namespace player_test {

std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& stream);

// One access unit (with 4-byte start codes) as the play modules hand it to
// the video window: the parameter sets and SEI of a key frame in the head's
// store, the picture's slices as the data.
struct FeedUnit {
    bool key = false;
    std::vector<uint8_t> store, data;
};
FeedUnit SplitFeedUnit(const std::vector<uint8_t>& unit);

}  // namespace player_test
