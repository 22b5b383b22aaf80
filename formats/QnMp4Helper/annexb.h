// Start codes in Annex-B H.264 buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qn_mp4 {

// Position of the first 00 00 00 01 whose NAL header has type `nalType`,
// or -1. Only the first 200 positions of a buffer of 205 bytes or more are
// looked at (camera frames put their picture unit near the front); a buffer
// below 6 bytes has none.
long FindNalStart(const uint8_t* data, std::size_t length, int nalType);

// Position of the first 00 00 00 01 at or after `from` that leaves room for
// a NAL header and one byte, or -1.
long FindStartCode(const uint8_t* data, std::size_t length, std::size_t from);

// Writes `value` as 4 big-endian bytes.
void PutBigEndian32(uint8_t* out, uint32_t value);

struct NalUnitView {
    const uint8_t* data;
    std::size_t size;
};
// The NAL units of an Annex-B buffer, behind 3- or 4-byte start codes,
// without them and without the zero bytes that may trail a unit. Bytes
// before the first start code belong to no unit.
std::vector<NalUnitView> SplitAnnexB(const uint8_t* data, std::size_t length);

// Appends the NAL units of an Annex-B buffer to an MP4 sample, each behind
// its own 4-byte big-endian length: a unit never holds a start code.
void AppendLengthPrefixed(std::vector<uint8_t>& sample, const uint8_t* annexB, std::size_t length);

// The number of units whose 4-byte lengths chain exactly to the end of the
// sample, or 0 when they do not.
std::size_t CountLengthPrefixedUnits(const uint8_t* sample, std::size_t length);

// A sample of 4-byte-length units as Annex-B: every length becomes a start
// code. A sample whose lengths do not chain has only its first length
// replaced.
void LengthPrefixedToAnnexB(std::vector<uint8_t>& sample);

// A video sample of the recording writer as Annex-B in decoding order. A
// sample of several length-prefixed units is in that order already. A
// sample under one length is either a single unit or of the older layout,
// which wrote the picture unit first and the side units behind it with start
// codes inside the one length: those units come first, the parameter sets
// of them in front, then the picture.
void ReorderSampleForReading(std::vector<uint8_t>& sample);

} // namespace qn_mp4
