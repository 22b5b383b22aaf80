// The scaled row with AVX-512 (VBMI): thirty-two samples at a time (sixteen
// where the source is shrunk more than about four times), whose tap pairs
// lie within 128 bytes of each source row. One byte permute across two
// registers picks every sample's pair out of them, where the AVX2 kernel
// shuffles up to four windows of sixteen bytes for each block of eight.
// Samples whose taps spread wider, or that would read past the plane, go
// through the AVX2 kernel; both blend as the C kernel does.

// g++ 12's AVX-512 intrinsics fill their unused pass-through operand with a
// deliberately undefined value, which -Wmaybe-uninitialized then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "row_kernels.h"

namespace qn_dewarp {

namespace {

constexpr int kReach = 128; // bytes of a row one permute picks from

// Thirty-two samples from their upper and lower tap pairs (left tap in the
// low byte) and their phases, as 16-bit values: the AVX2 kernel's blend.
inline __m512i blend_pairs(__m512i upper, __m512i lower, __m512i phase)
{
    const __m512i low_byte = _mm512_set1_epi16(0xff);
    const __m512i fx = _mm512_and_si512(phase, low_byte), fy = _mm512_srli_epi16(phase, 8);
    const __m512i a0 = _mm512_and_si512(upper, low_byte), a1 = _mm512_srli_epi16(upper, 8);
    const __m512i b0 = _mm512_and_si512(lower, low_byte), b1 = _mm512_srli_epi16(lower, 8);
    const __m512i top = _mm512_add_epi16(a0, _mm512_srai_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(a1, a0), fx), 7));
    const __m512i bottom = _mm512_add_epi16(b0, _mm512_srai_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(b1, b0), fx), 7));
    return _mm512_add_epi16(top, _mm512_srai_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(bottom, top), fy), 7));
}

// The 128 bytes of a row from `at`, and every sample's tap pair out of them.
inline __m512i row_pairs(const uint8_t* at, __m512i pair_index)
{
    return _mm512_permutex2var_epi8(_mm512_loadu_si512(at), pair_index, _mm512_loadu_si512(at + 64));
}

// Renders the Samples (32, or 16 where 32 spread too wide) from sample `at`
// into out[p] + (at - x); false, rendering nothing, when their taps spread
// past the reach or the lower row's 128 bytes would pass the plane's end.
template <int Samples>
inline bool render_group(const TilePlanes& planes, const ScaledColumns& columns, int32_t row, __m512i phase_y_lanes,
                         int32_t ahead, int at, uint8_t* const* out)
{
    const __m512i zero = _mm512_setzero_si512(), farthest = _mm512_set1_epi32(kReach - 2);
    // A view's columns run one way or the other: the first tap lies at an end.
    const int32_t base = std::min(columns.first[at], columns.first[at + Samples - 1]);
    const int64_t last_sample = plane_last_sample(planes);
    if (row + planes.stride + int64_t(base) + kReach - 1 > last_sample) return false;
    const __m512i low = _mm512_sub_epi32(_mm512_loadu_si512(columns.first + at), _mm512_set1_epi32(base));
    __mmask16 outside = _mm512_cmpgt_epi32_mask(low, farthest) | _mm512_cmplt_epi32_mask(low, zero);
    __m512i left = _mm512_zextsi256_si512(_mm512_cvtepi32_epi16(low));
    __m512i phase = _mm512_zextsi256_si512(
        _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columns.phase + at))));
    if constexpr (Samples == 32) {
        const __m512i high = _mm512_sub_epi32(_mm512_loadu_si512(columns.first + at + 16), _mm512_set1_epi32(base));
        outside |= _mm512_cmpgt_epi32_mask(high, farthest) | _mm512_cmplt_epi32_mask(high, zero);
        left = _mm512_inserti64x4(left, _mm512_cvtepi32_epi16(high), 1);
        phase = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns.phase + at)));
    }
    if (outside != 0) return false;
    // Each sample's 16-bit lane: its left tap's byte, then the right one's.
    const __m512i pair_index =
        _mm512_add_epi16(_mm512_mullo_epi16(left, _mm512_set1_epi16(0x0101)), _mm512_set1_epi16(0x0100));
    phase = _mm512_or_si512(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(phase)), phase_y_lanes);
    for (int p = 0; p < planes.count; ++p) {
        const uint8_t* const upper = planes.pixels[p] + row + base;
        // The later row's lines at these columns (see the AVX2 kernel).
        if (ahead >= 0) {
            const char* const later = reinterpret_cast<const char*>(planes.pixels[p] + ahead + base);
            _mm_prefetch(later, _MM_HINT_T0);
            _mm_prefetch(later + 64, _MM_HINT_T0);
            _mm_prefetch(later + planes.stride, _MM_HINT_T0);
            _mm_prefetch(later + planes.stride + 64, _MM_HINT_T0);
        }
        const __m256i samples = _mm512_cvtusepi16_epi8(_mm512_max_epi16(
            blend_pairs(row_pairs(upper, pair_index), row_pairs(upper + planes.stride, pair_index), phase), zero));
        if constexpr (Samples == 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[p]), samples);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[p]), _mm256_castsi256_si128(samples));
    }
    return true;
}

}  // namespace

void scaled_row_avx512(const TilePlanes& planes, const ScaledColumns& columns, int32_t row, int phase_y,
                       int32_t ahead, int x, int n, uint8_t* const* out)
{
    const int end = x + n;
    const __m512i phase_y_lanes = _mm512_set1_epi16(static_cast<int16_t>(phase_y << 8));
    for (int at = x; at < end;) {
        uint8_t* const into[2] = {out[0] + (at - x), planes.count == 2 ? out[1] + (at - x) : nullptr};
        if (end - at >= 32 && render_group<32>(planes, columns, row, phase_y_lanes, ahead, at, into)) {
            at += 32;
        } else if (end - at >= 16 && render_group<16>(planes, columns, row, phase_y_lanes, ahead, at, into)) {
            at += 16;
        } else {
            // Up to a block's end, so that the groups and calls that follow start on one.
            const int count = std::min(end - at, 2 * kScaledBlock - at % kScaledBlock);
            scaled_row_avx2(planes, columns, row, phase_y, ahead, at, count, into);
            at += count;
        }
    }
}

}  // namespace qn_dewarp
