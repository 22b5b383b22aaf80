/*
 * Cuts an H.264 byte stream into access units, and one such unit into stored parameter data and
 * picture data. Both work from start code positions and read the NAL type from the low five bits
 * of the byte after the code. Start codes are copied along, so the pieces remain valid Annex-B
 * data.
 */
#include "access_units.h"

#include <cstddef>

namespace player_test {

using std::size_t;
namespace {

// Offsets of every start code (3 or 4 bytes) and where its NAL begins.
struct NalStart {
    size_t code;
    size_t nal;
};

std::vector<NalStart> FindNals(const std::vector<uint8_t>& s)
{
    std::vector<NalStart> starts;
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // A zero before the 3-byte code belongs to it: for 00 00 00 01 67 the match is at i =
            // 1, giving code 0 and nal 4.
            const size_t code = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
            starts.push_back({code, i + 3});
            i += 2;
        }
    }
    return starts;
}

}  // namespace

std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::vector<uint8_t>& stream)
{
    std::vector<std::vector<uint8_t>> units;
    const auto nals = FindNals(stream);
    // Bytes ahead of the first start code are dropped; a non-empty stream with no start code comes
    // back as one unit.
    size_t unit_start = nals.empty() ? 0 : nals[0].code;
    bool has_picture = false;
    for (size_t n = 0; n < nals.size(); ++n) {
        const size_t at = nals[n].nal;
        if (at >= stream.size()) break;
        const int type = stream[at] & 0x1f;
        const bool slice = type == 1 || type == 5;
        // A slice whose first_mb_in_slice is 0 (its first bit set) starts a picture.
        const bool new_picture = slice && at + 1 < stream.size() && (stream[at + 1] & 0x80);
        const bool prefix = type >= 6 && type <= 9;
        // Cuts only once the current unit holds a slice, which keeps parameter sets with the
        // picture after them. Types 7 8 5 7 8 1 split before the second 7, provided the 5 and the
        // 1 each start a picture.
        if (has_picture && (new_picture || prefix)) {
            units.emplace_back(stream.begin() + long(unit_start), stream.begin() + long(nals[n].code));
            unit_start = nals[n].code;
            has_picture = false;
        }
        has_picture = has_picture || slice;
    }
    if (unit_start < stream.size()) units.emplace_back(stream.begin() + long(unit_start), stream.end());
    return units;
}

FeedUnit SplitFeedUnit(const std::vector<uint8_t>& unit)
{
    FeedUnit out;
    std::vector<size_t> starts;
    // Only 4-byte start codes count here; a NAL behind a 3-byte code stays part of the one before
    // it.
    for (size_t i = 0; i + 4 <= unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 0 && unit[i + 3] == 1) starts.push_back(i);
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : unit.size();
        const int type = unit[starts[n] + 4] & 0x1f;
        out.key = out.key || type == 5;
        auto& to = (type == 6 || type == 7 || type == 8) ? out.store : out.data;
        to.insert(to.end(), unit.begin() + long(starts[n]), unit.begin() + long(end));
    }
    return out;
}

}  // namespace player_test
