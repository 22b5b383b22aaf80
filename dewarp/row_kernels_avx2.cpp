// The bilinear row with AVX2: sixteen samples at a time, the tap pairs of
// both rows fetched with gathers (four bytes wide, hence the wide limit) and
// blended in 16-bit lanes as the C kernel does it. Blocks with a tap past
// the limit go through the C kernel.
//
// Window lines need no gathers: each block's window rows are loaded whole,
// one block in each 128-bit half, and byte shuffles pick every sample's tap
// pair out of them.
#include <immintrin.h>

#include <cstddef>

#include "row_kernels.h"

namespace qn_dewarp {

namespace {

// Whether a block's offsets are all grey or within the wide limit.
inline bool block_reads_inside(__m256i offsets, __m256i limit, __m256i grey)
{
    const __m256i past = _mm256_cmpgt_epi32(offsets, limit);
    const __m256i negative = _mm256_cmpgt_epi32(grey, offsets); // below -1
    return _mm256_testz_si256(_mm256_or_si256(past, negative), _mm256_or_si256(past, negative));
}

// The tap pairs of eight samples, one in the low 16 bits of each lane; grey
// samples get a pair that blends to 128.
inline __m256i gather_pairs(const uint8_t* row, __m256i offsets, __m256i taken)
{
    const __m256i grey_pairs = _mm256_set1_epi32(0x8080);
    const __m256i pairs = _mm256_mask_i32gather_epi32(grey_pairs, reinterpret_cast<const int*>(row), offsets, taken, 1);
    return _mm256_and_si256(pairs, _mm256_set1_epi32(0xffff));
}

// Sixteen pairs in order, from two gathers of eight.
inline __m256i in_order(__m256i first, __m256i second)
{
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), 0xd8);
}

// Sixteen samples from their upper and lower tap pairs (left tap in the low
// byte) and their phases, as 16-bit values.
inline __m256i blend_pairs(__m256i upper, __m256i lower, __m256i phase)
{
    const __m256i low_byte = _mm256_set1_epi16(0xff);
    const __m256i fx = _mm256_and_si256(phase, low_byte), fy = _mm256_srli_epi16(phase, 8);
    const __m256i a0 = _mm256_and_si256(upper, low_byte), a1 = _mm256_srli_epi16(upper, 8);
    const __m256i b0 = _mm256_and_si256(lower, low_byte), b1 = _mm256_srli_epi16(lower, 8);
    const __m256i top = _mm256_add_epi16(a0, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(a1, a0), fx), 7));
    const __m256i bottom = _mm256_add_epi16(b0, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(b1, b0), fx), 7));
    return _mm256_add_epi16(top, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(bottom, top), fy), 7));
}

// Stores sixteen 16-bit values (each 0..255) as bytes.
inline void store_samples(uint8_t* out, __m256i values)
{
    // Packing works within 128-bit halves: bring the two halves' eight bytes
    // together.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(values, values), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}

// What a window line's selectors say, one sample in each 16-bit lane.
struct Selection {
    __m256i pair_index; // the shuffle that brings a sample's tap pair to its lane
    __m256i row;        // the row of its upper taps in the window
    __m256i grey;       // all ones for samples with no source
};

inline Selection read_selectors(const uint8_t* selectors)
{
    const __m256i s = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(selectors)));
    const __m256i column = _mm256_and_si256(s, _mm256_set1_epi16(15));
    return {_mm256_add_epi16(_mm256_mullo_epi16(column, _mm256_set1_epi16(0x0101)), _mm256_set1_epi16(0x0100)),
            _mm256_srli_epi16(s, 4), _mm256_cmpeq_epi16(s, _mm256_set1_epi16(kGreySelector))};
}

// Row k of both blocks' windows: the first block's in the low half.
inline __m256i window_row(const uint8_t* first, const uint8_t* second, ptrdiff_t offset)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + offset));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + offset));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// One plane's sixteen samples of a window line with `Rows` + 2 window rows.
template <int Rows>
inline __m256i window_samples(const uint8_t* pixels, int32_t stride, const WindowLine& line, const Selection& s,
                              __m256i phase)
{
    const uint8_t* first = pixels + line.base[0];
    const uint8_t* second = pixels + line.base[1];
    __m256i pairs[Rows + 2];
    for (int k = 0; k < Rows + 2; ++k)
        pairs[k] = _mm256_shuffle_epi8(window_row(first, second, static_cast<ptrdiff_t>(k) * stride), s.pair_index);
    __m256i upper = pairs[0], lower = pairs[1];
    for (int k = 1; k <= Rows; ++k) {
        const __m256i on_row = _mm256_cmpeq_epi16(s.row, _mm256_set1_epi16(static_cast<int16_t>(k)));
        upper = _mm256_blendv_epi8(upper, pairs[k], on_row);
        lower = _mm256_blendv_epi8(lower, pairs[k + 1], on_row);
    }
    return _mm256_blendv_epi8(blend_pairs(upper, lower, phase), _mm256_set1_epi16(128), s.grey);
}

template <int Rows>
inline void window_line(const TilePlanes& planes, const WindowLine& line, const uint8_t* selectors,
                        const uint16_t* phases, uint8_t* const* out, ptrdiff_t at)
{
    const Selection s = read_selectors(selectors);
    const __m256i phase = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(phases));
    for (int p = 0; p < planes.count; ++p)
        store_samples(out[p] + at, window_samples<Rows>(planes.pixels[p], planes.stride, line, s, phase));
}

// A gathered line: sixteen offsets, the same for every plane.
inline void gathered_line(const TilePlanes& planes, const int32_t* offsets, const uint16_t* phases, uint8_t* const* out,
                          ptrdiff_t at)
{
    const __m256i limit = _mm256_set1_epi32(planes.wide_limit);
    const __m256i grey = _mm256_set1_epi32(kGreyOffset);
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 8));
    if (!block_reads_inside(first, limit, grey) || !block_reads_inside(second, limit, grey)) {
        for (int p = 0; p < planes.count; ++p)
            bilinear_row_c({planes.pixels[p], planes.stride, planes.wide_limit}, offsets, phases, out[p] + at,
                           kTileSide);
        return;
    }
    const __m256i take_first = _mm256_xor_si256(_mm256_cmpeq_epi32(first, grey), _mm256_set1_epi32(-1));
    const __m256i take_second = _mm256_xor_si256(_mm256_cmpeq_epi32(second, grey), _mm256_set1_epi32(-1));
    const __m256i phase = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(phases));
    for (int p = 0; p < planes.count; ++p) {
        const uint8_t* upper_row = planes.pixels[p];
        const uint8_t* lower_row = upper_row + planes.stride;
        const __m256i u =
            in_order(gather_pairs(upper_row, first, take_first), gather_pairs(upper_row, second, take_second));
        const __m256i l =
            in_order(gather_pairs(lower_row, first, take_first), gather_pairs(lower_row, second, take_second));
        store_samples(out[p] + at, blend_pairs(u, l, phase));
    }
}

}  // namespace

void bilinear_row_avx2(const RowSource& source, const int32_t* offsets, const uint16_t* phase, uint8_t* out, int n)
{
    const uint8_t* const upper_row = source.pixels;
    const uint8_t* const lower_row = source.pixels + source.stride;
    const __m256i limit = _mm256_set1_epi32(source.wide_limit);
    const __m256i grey = _mm256_set1_epi32(kGreyOffset);
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + x));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + x + 8));
        if (!block_reads_inside(first, limit, grey) || !block_reads_inside(second, limit, grey)) {
            bilinear_row_c(source, offsets + x, phase + x, out + x, 16);
            continue;
        }
        // All ones where a sample has a source.
        const __m256i take_first = _mm256_xor_si256(_mm256_cmpeq_epi32(first, grey), _mm256_set1_epi32(-1));
        const __m256i take_second = _mm256_xor_si256(_mm256_cmpeq_epi32(second, grey), _mm256_set1_epi32(-1));
        const __m256i u = in_order(gather_pairs(upper_row, first, take_first), gather_pairs(upper_row, second, take_second));
        const __m256i l = in_order(gather_pairs(lower_row, first, take_first), gather_pairs(lower_row, second, take_second));
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(phase + x));
        store_samples(out + x, blend_pairs(u, l, p));
    }
    bilinear_row_c(source, offsets + x, phase + x, out + x, n - x);
}

static_assert(kMaxWindowRows == 3, "one case for each window height");

void window_tile_avx2(const TilePlanes& planes, const WindowLine* lines, const uint8_t* selectors,
                      const uint16_t* phases, const int32_t* gathered, uint8_t* const* out, int32_t out_stride)
{
    for (int l = 0; l < kTileSide; ++l, selectors += kTileSide, phases += kTileSide) {
        const WindowLine& line = lines[l];
        const ptrdiff_t at = static_cast<ptrdiff_t>(l) * out_stride;
        switch (line.rows) {
            case 0: window_line<0>(planes, line, selectors, phases, out, at); break;
            case 1: window_line<1>(planes, line, selectors, phases, out, at); break;
            case 2: window_line<2>(planes, line, selectors, phases, out, at); break;
            case 3: window_line<3>(planes, line, selectors, phases, out, at); break;
            default: gathered_line(planes, gathered + line.base[0], phases, out, at);
        }
    }
}

}  // namespace qn_dewarp
