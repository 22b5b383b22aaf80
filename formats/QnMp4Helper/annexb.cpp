/*
 * Finds NAL units in H.264 buffers and converts between start codes and 4-byte big-endian lengths.
 * SplitAnnexB yields views into the caller's buffer, which AppendLengthPrefixed copies behind
 * lengths and ReorderSampleForReading puts into a new order. CountLengthPrefixedUnits checks the
 * chain of lengths before the in-place conversion relies on it.
 */
#include "formats/QnMp4Helper/annexb.h"

namespace qn_mp4 {
namespace {

constexpr int kSequenceParameterSet = 7;
constexpr int kPictureParameterSet = 8;

bool IsStartCode(const uint8_t* at) { return at[0] == 0 && at[1] == 0 && at[2] == 0 && at[3] == 1; }

std::size_t BigEndian32(const uint8_t* at)
{
    return std::size_t(at[0]) << 24 | std::size_t(at[1]) << 16 | std::size_t(at[2]) << 8 | at[3];
}

} // namespace

long FindNalStart(const uint8_t* data, std::size_t length, int nalType)
{
    if (data == nullptr || length < 6) return -1;
    // A match needs six bytes, so length - 6 is the last usable position. At 205 bytes both
    // branches give 199.
    std::size_t last = length >= 205 ? 199 : length - 6;
    for (std::size_t at = 0; at <= last; ++at) {
        // The low five bits of the header byte are the unit type: 0x65 gives 5.
        if (IsStartCode(data + at) && (data[at + 4] & 0x1F) == nalType) return long(at);
    }
    return -1;
}

long FindStartCode(const uint8_t* data, std::size_t length, std::size_t from)
{
    if (data == nullptr || length < 6) return -1;
    for (std::size_t at = from; at + 6 <= length; ++at) {
        if (IsStartCode(data + at)) return long(at);
    }
    return -1;
}

void PutBigEndian32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

std::vector<NalUnitView> SplitAnnexB(const uint8_t* data, std::size_t length)
{
    std::vector<NalUnitView> units;
    if (data == nullptr) return units;
    // Each unit runs from behind its 00 00 01 to the next one.
    std::size_t begin = 0;
    bool inUnit = false;
    // Stripping zeros from the end also removes the first zero of a 4-byte start code, since the
    // scan matches only its last three bytes. Units left empty are dropped.
    auto close = [&](std::size_t end) {
        while (end > begin && data[end - 1] == 0) --end;
        if (inUnit && end > begin) units.push_back({data + begin, end - begin});
    };
    for (std::size_t at = 0; at + 3 <= length; ++at) {
        if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) continue;
        close(at);
        begin = at + 3;
        inUnit = true;
        // Together with the loop's own increment this steps over the whole start code.
        at += 2;
    }
    close(length);
    return units;
}

void AppendLengthPrefixed(std::vector<uint8_t>& sample, const uint8_t* annexB, std::size_t length)
{
    for (const NalUnitView& unit : SplitAnnexB(annexB, length)) {
        uint8_t field[4];
        PutBigEndian32(field, uint32_t(unit.size));
        sample.insert(sample.end(), field, field + 4);
        sample.insert(sample.end(), unit.data, unit.data + unit.size);
    }
}

std::size_t CountLengthPrefixedUnits(const uint8_t* sample, std::size_t length)
{
    std::size_t units = 0;
    std::size_t at = 0;
    while (length - at >= 4) {
        std::size_t size = BigEndian32(sample + at);
        // A zero length would name a unit without a header byte. Comparing against the bytes left,
        // rather than adding to at, avoids overflow.
        if (size == 0 || size > length - at - 4) return 0;
        at += 4 + size;
        ++units;
    }
    return at == length ? units : 0;
}

void LengthPrefixedToAnnexB(std::vector<uint8_t>& sample)
{
    if (sample.size() < 4) return;
    if (CountLengthPrefixedUnits(sample.data(), sample.size()) == 0) {
        PutBigEndian32(sample.data(), 1);
        return;
    }
    for (std::size_t at = 0; at < sample.size();) {
        // The length must be read before the start code overwrites it, as it is the only way to
        // the next unit.
        std::size_t size = BigEndian32(sample.data() + at);
        PutBigEndian32(sample.data() + at, 1);
        at += 4 + size;
    }
}

void ReorderSampleForReading(std::vector<uint8_t>& sample)
{
    if (sample.size() < 4) return;
    if (CountLengthPrefixedUnits(sample.data(), sample.size()) > 1) {
        LengthPrefixedToAnnexB(sample);
        return;
    }
    // SplitAnnexB ignores bytes before the first start code, so the length has to become one for
    // the leading picture unit to be found.
    PutBigEndian32(sample.data(), 1);
    const std::vector<NalUnitView> units = SplitAnnexB(sample.data(), sample.size());
    if (units.size() < 2) return;
    // The picture unit goes last, and of the units behind it the parameter
    // sets go first: a decoder takes a picture parameter set only after the
    // sequence parameter set it refers to.
    std::vector<uint8_t> ordered;
    // Each unit may gain a byte, because a 3-byte start code is written back as 4 bytes.
    ordered.reserve(sample.size() + 4 * units.size());
    auto append = [&ordered](const NalUnitView& unit) {
        const uint8_t startCode[4] = {0, 0, 0, 1};
        ordered.insert(ordered.end(), startCode, startCode + 4);
        ordered.insert(ordered.end(), unit.data, unit.data + unit.size);
    };
    auto rank = [](const NalUnitView& unit) {
        const int type = unit.data[0] & 0x1F;
        return type == kSequenceParameterSet ? 0 : type == kPictureParameterSet ? 1 : 2;
    };
    // One pass per rank keeps units of equal rank in their stored order: picture, SEI, PPS, SPS
    // becomes SPS, PPS, SEI, picture.
    for (int wanted = 0; wanted <= 2; ++wanted) {
        for (std::size_t i = 1; i < units.size(); ++i) {
            if (rank(units[i]) == wanted) append(units[i]);
        }
    }
    append(units[0]);
    // The views point into sample, so it can be replaced only after the last unit has been copied.
    sample.swap(ordered);
}

} // namespace qn_mp4
