// Frame bytes the queue tests put and check: put k carries (seed + i) mod 256,
// which the Python model rebuilds on its side, and a read is summed up with
// the same CRC-32 as Python's zlib.crc32. Compiled on their own, optimised:
// the model test makes and sums some hundred megabytes, which unoptimised
// test code of a sanitizer's build took most of the test's time over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace queue_test {

// Fills `length` bytes at `bytes` with the pattern of `seed`.
void FillPattern(uint8_t* bytes, std::size_t length, uint32_t seed);

std::vector<uint8_t> PatternBytes(uint32_t seed, std::size_t length);

uint32_t Crc32(const uint8_t* data, std::size_t length);

} // namespace queue_test
