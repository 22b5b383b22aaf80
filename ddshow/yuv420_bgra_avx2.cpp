#include <immintrin.h>

#include "yuv420_bgra.h"

namespace ostrels::ddshow {

namespace {

struct ChromaTerms {
    __m256i blue, green, red; // sixteen chroma samples' terms, in order
};

inline __m256i load_chroma(const uint8_t* at)
{
    const __m256i samples = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    return _mm256_sub_epi16(_mm256_slli_epi16(samples, 3), _mm256_set1_epi16(yuv420_bgra::kChromaOffset));
}

inline ChromaTerms chroma_terms(const uint8_t* u, const uint8_t* v)
{
    using namespace yuv420_bgra;
    const __m256i cb = load_chroma(u), cr = load_chroma(v);
    return {_mm256_mulhi_epi16(cb, _mm256_set1_epi16(kBlueFromU)),
            _mm256_adds_epi16(_mm256_mulhi_epi16(cb, _mm256_set1_epi16(kGreenFromU)),
                              _mm256_mulhi_epi16(cr, _mm256_set1_epi16(kGreenFromV))),
            _mm256_mulhi_epi16(cr, _mm256_set1_epi16(kRedFromV))};
}

inline __m256i scaled_luma(__m256i samples)
{
    using namespace yuv420_bgra;
    return _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(samples, 3), _mm256_set1_epi16(kLumaOffset)),
                              _mm256_set1_epi16(kLuma));
}

// One channel of 32 pixels as bytes: in each 128-bit half the even pixels'
// eight, then the odd pixels' eight.
inline __m256i channel(__m256i even, __m256i odd, __m256i term)
{
    return _mm256_packus_epi16(_mm256_adds_epi16(even, term), _mm256_adds_epi16(odd, term));
}

// 32 pixels of a row: the luma samples split into even and odd pixels, which
// share the chroma sample of their pair.
inline void convert32(const uint8_t* luma, const ChromaTerms& c, uint8_t* out)
{
    const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
    const __m256i even = scaled_luma(_mm256_and_si256(samples, _mm256_set1_epi16(0xff)));
    const __m256i odd = scaled_luma(_mm256_srli_epi16(samples, 8));
    const __m256i b = channel(even, odd, c.blue), g = channel(even, odd, c.green), r = channel(even, odd, c.red);
    const __m256i a = _mm256_set1_epi8(-1);
    // Even pixels' B, G, R, X, then odd pixels'; in each half the half's
    // pixels 0, 2, 4, 6 in the low interleave and 8 .. 14 in the high one.
    const __m256i bg_even = _mm256_unpacklo_epi8(b, g), ra_even = _mm256_unpacklo_epi8(r, a);
    const __m256i bg_odd = _mm256_unpackhi_epi8(b, g), ra_odd = _mm256_unpackhi_epi8(r, a);
    const __m256i even_low = _mm256_unpacklo_epi16(bg_even, ra_even), even_high = _mm256_unpackhi_epi16(bg_even, ra_even);
    const __m256i odd_low = _mm256_unpacklo_epi16(bg_odd, ra_odd), odd_high = _mm256_unpackhi_epi16(bg_odd, ra_odd);
    // Pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
    const __m256i p0 = _mm256_unpacklo_epi32(even_low, odd_low), p1 = _mm256_unpackhi_epi32(even_low, odd_low);
    const __m256i p2 = _mm256_unpacklo_epi32(even_high, odd_high), p3 = _mm256_unpackhi_epi32(even_high, odd_high);
    __m256i* const to = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(to, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(to + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

} // namespace

void yuv420_bgra_rows_avx2(const uint8_t* const luma[2], const uint8_t* u, const uint8_t* v, uint8_t* const out[2],
                           int width)
{
    auto block = [&](int x) {
        const ChromaTerms terms = chroma_terms(u + x / 2, v + x / 2);
        convert32(luma[0] + x, terms, out[0] + 4 * x);
        convert32(luma[1] + x, terms, out[1] + 4 * x);
    };
    int x = 0;
    for (; x + 32 <= width; x += 32) block(x);
    if (x == width) return;
    // The row's last pixels as one more block overlapping the one before (its
    // pixels rewritten with the same bytes), from an even column so that it
    // keeps its chroma pairs; an odd width leaves one pixel.
    if (width >= 32) {
        x = (width - 32) & ~1;
        block(x);
        x += 32;
        if (x == width) return;
    }
    const uint8_t* const rest[2] = {luma[0] + x, luma[1] + x};
    uint8_t* const into[2] = {out[0] + 4 * x, out[1] + 4 * x};
    yuv420_bgra_rows_c(rest, u + x / 2, v + x / 2, into, width - x);
}

} // namespace ostrels::ddshow
