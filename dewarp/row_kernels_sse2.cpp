// The bilinear row with SSE2: taps gathered one by one, eight samples blended
// at once. Every product stays within 16 bits (|d| <= 255, phase <= 128), so
// the results are the C kernel's. Without a byte shuffle, window lines read
// their taps one by one too, through the offsets their selectors give.
#include <emmintrin.h>

#include <cstddef>

#include "row_kernels.h"

namespace qn_dewarp {

void bilinear_row_sse2(const RowSource& source, const int32_t* offsets, const uint16_t* phase, uint8_t* out, int n)
{
    const uint8_t* const pixels = source.pixels;
    const int32_t stride = source.stride;
    const __m128i low_byte = _mm_set1_epi16(0xff);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        alignas(16) uint16_t upper[8], lower[8];
        for (int i = 0; i < 8; ++i) {
            const int32_t offset = offsets[x + i];
            if (offset == kGreyOffset) {
                upper[i] = lower[i] = 0x8080;
                continue;
            }
            const uint8_t* a = pixels + offset;
            upper[i] = static_cast<uint16_t>(a[0] | (a[1] << 8));
            lower[i] = static_cast<uint16_t>(a[stride] | (a[stride + 1] << 8));
        }
        const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(upper));
        const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(lower));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(phase + x));
        const __m128i fx = _mm_and_si128(p, low_byte), fy = _mm_srli_epi16(p, 8);
        const __m128i a0 = _mm_and_si128(u, low_byte), a1 = _mm_srli_epi16(u, 8);
        const __m128i b0 = _mm_and_si128(l, low_byte), b1 = _mm_srli_epi16(l, 8);
        const __m128i top = _mm_add_epi16(a0, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(a1, a0), fx), 7));
        const __m128i bottom = _mm_add_epi16(b0, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(b1, b0), fx), 7));
        const __m128i v = _mm_add_epi16(top, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(bottom, top), fy), 7));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(v, v));
    }
    bilinear_row_c(source, offsets + x, phase + x, out + x, n - x);
}

void window_tile_sse2(const TilePlanes& planes, const WindowLine* lines, const uint8_t* selectors,
                      const uint16_t* phases, const int32_t* gathered, uint8_t* const* out, int32_t out_stride,
                      const WindowLine* /*ahead*/)
{
    window_tile_by(bilinear_row_sse2, planes, lines, selectors, phases, gathered, out, out_stride);
}

// Without a 32-bit multiply, turned rows work their taps out one by one too.
void turned_row_sse2(const TilePlanes& planes, const TurnedTaps& taps, int dx, int dy, int step, int n,
                     uint8_t* const* out)
{
    turned_row_by(bilinear_row_sse2, planes, taps, dx, dy, step, n, out);
}

// Without a byte shuffle, scaled rows read their taps one by one too.
void scaled_row_sse2(const TilePlanes& planes, const ScaledColumns& columns, int32_t row, int phase_y,
                     int32_t /*ahead*/, int x, int n, uint8_t* const* out)
{
    scaled_row_by(bilinear_row_sse2, planes, columns, row, phase_y, x, n, out);
}

// Four rounds of interleaving, each doubling the run of one column's
// samples: bytes, then pairs, fours and eights of rows.
void transpose_tile_sse2(const uint8_t* in, uint8_t* out, int32_t out_stride)
{
    __m128i rows[kTileSide], pairs[kTileSide], fours[kTileSide], eights[kTileSide];
    for (int l = 0; l < kTileSide; ++l) rows[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + l * kTileSide));
    // pairs[k]: rows 2k and 2k + 1, columns 0..7; pairs[8 + k]: columns 8..15.
    for (int k = 0; k < 8; ++k) {
        pairs[k] = _mm_unpacklo_epi8(rows[2 * k], rows[2 * k + 1]);
        pairs[8 + k] = _mm_unpackhi_epi8(rows[2 * k], rows[2 * k + 1]);
    }
    // fours[4q + m]: columns 4q..4q + 3 of rows 4m..4m + 3.
    for (int half = 0; half < 2; ++half)
        for (int m = 0; m < 4; ++m) {
            const __m128i a = pairs[8 * half + 2 * m], b = pairs[8 * half + 2 * m + 1];
            fours[4 * (2 * half) + m] = _mm_unpacklo_epi16(a, b);
            fours[4 * (2 * half + 1) + m] = _mm_unpackhi_epi16(a, b);
        }
    // eights[2c + n]: columns 2c and 2c + 1 of rows 8n..8n + 7.
    for (int q = 0; q < 4; ++q)
        for (int n = 0; n < 2; ++n) {
            const __m128i a = fours[4 * q + 2 * n], b = fours[4 * q + 2 * n + 1];
            eights[2 * (2 * q) + n] = _mm_unpacklo_epi32(a, b);
            eights[2 * (2 * q + 1) + n] = _mm_unpackhi_epi32(a, b);
        }
    for (int c = 0; c < 8; ++c) {
        const __m128i a = eights[2 * c], b = eights[2 * c + 1];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<ptrdiff_t>(2 * c) * out_stride),
                         _mm_unpacklo_epi64(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<ptrdiff_t>(2 * c + 1) * out_stride),
                         _mm_unpackhi_epi64(a, b));
    }
}

}  // namespace qn_dewarp
