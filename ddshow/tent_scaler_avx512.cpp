// The tent filter's passes with AVX-512, byte for byte the plain C ones.
// The column pass is where the AVX2 one spends its time on shuffles: a
// word permute across two registers picks every output's window at once.

// g++ 12's AVX-512 intrinsics fill their unused pass-through operand with a
// deliberately undefined value, which -Wmaybe-uninitialized then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "tent_scaler.h"

namespace ostrels::ddshow {

void tent_rows_avx512(const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int ahead, int width,
                      int16_t* out)
{
    const __m512i zero = _mm512_setzero_si512();
    // Unpacking works within 128-bit lanes: `low` holds samples 0-7, 16-23,
    // 32-39 and 48-55, `high` the eights between; these put them in order.
    const __m512i firstHalf = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i secondHalf = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        __m512i low = zero, high = zero;
        const uint8_t* row = top + x;
        // The rows that the next output row adds below this window (see the AVX2 pass).
        for (int k = taps; k < taps + ahead; ++k)
            _mm_prefetch(reinterpret_cast<const char*>(row + k * stride), _MM_HINT_T0);
        for (int k = 0; k < taps; ++k, row += stride) {
            const __m512i v = _mm512_loadu_si512(row);
            const __m512i w = _mm512_set1_epi16(static_cast<int16_t>(weights[k]));
            low = _mm512_add_epi16(low, _mm512_mulhi_epu16(_mm512_unpacklo_epi8(zero, v), w));
            high = _mm512_add_epi16(high, _mm512_mulhi_epu16(_mm512_unpackhi_epi8(zero, v), w));
        }
        low = _mm512_srli_epi16(low, 1);
        high = _mm512_srli_epi16(high, 1);
        _mm512_storeu_si512(out + x, _mm512_permutex2var_epi64(low, firstHalf, high));
        _mm512_storeu_si512(out + x + 32, _mm512_permutex2var_epi64(low, secondHalf, high));
    }
    tent_rows_avx2(top + x, stride, weights, taps, ahead, width - x, out + x);
}

namespace {

constexpr int kGroup = 16; // outputs of one pass of the column loop
constexpr int kReach = 64; // samples one permute picks from: two registers of words

// Sums of the 16 outputs from `first` of kTaps (4 or 8) taps each, whose
// windows lie within the `span` samples from first[0] (at most kReach). A
// register of weights holds 32 / kTaps outputs' taps; the permute lays the
// samples out the same way, pmaddwd gives each output kTaps / 2 pair sums,
// and rounds of permutes and adds the sums in order.
template <int kTaps>
[[gnu::always_inline]] inline __m512i SixteenSums(const int16_t* row, const int32_t* first, const int16_t* weights,
                                                  int span)
{
    constexpr int kPerRegister = 32 / kTaps;
    const int16_t* window = row + first[0];
    // The window is read only as far as the outputs take it.
    const __mmask32 lowRead = span >= 32 ? ~__mmask32(0) : __mmask32((1u << span) - 1);
    const __mmask32 highRead = span > 32 ? __mmask32(span >= 64 ? ~0u : (1u << (span - 32)) - 1) : 0;
    const __m512i lowSamples = _mm512_maskz_loadu_epi16(lowRead, window);
    const __m512i highSamples = _mm512_maskz_loadu_epi16(highRead, window + 32);
    // Where each output's window starts, from the first's, in words.
    const __m512i starts = _mm512_zextsi256_si512(
        _mm512_cvtepi32_epi16(_mm512_sub_epi32(_mm512_loadu_si512(first), _mm512_set1_epi32(first[0]))));
    // Word l of a register: its output l / kTaps's tap l % kTaps.
    const __m512i lane = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                          12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i tapOfLane = _mm512_and_si512(lane, _mm512_set1_epi16(kTaps - 1));
    const __m512i outputOfLane = _mm512_srli_epi16(lane, kTaps == 4 ? 2 : 3);
    auto pairSums = [&](int q) {
        const __m512i outputs = _mm512_add_epi16(outputOfLane, _mm512_set1_epi16(int16_t(q * kPerRegister)));
        const __m512i at = _mm512_add_epi16(_mm512_permutexvar_epi16(outputs, starts), tapOfLane);
        const __m512i samples = _mm512_permutex2var_epi16(lowSamples, at, highSamples);
        return _mm512_madd_epi16(samples, _mm512_loadu_si512(weights + q * 32));
    };
    // Dword lane m of pairSums(q): output q * kPerRegister + m / (kTaps / 2), its pair m % (kTaps / 2).
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    auto halve = [&](__m512i a, __m512i b) {
        return _mm512_add_epi32(_mm512_permutex2var_epi32(a, even, b), _mm512_permutex2var_epi32(a, odd, b));
    };
    if constexpr (kTaps == 4)
        return halve(pairSums(0), pairSums(1));
    else
        return halve(halve(pairSums(0), pairSums(1)), halve(pairSums(2), pairSums(3)));
}

template <int kTaps>
void Columns(const int16_t* row, const int32_t* first, const int16_t* weights, int count, uint8_t* out)
{
    const __m512i round = _mm512_set1_epi32(1 << 20), zero = _mm512_setzero_si512();
    int i = 0;
    for (; i + kGroup <= count; i += kGroup) {
        // A shrink of about four times or more spreads sixteen windows of
        // eight wider than a permute reaches.
        const int span = first[i + kGroup - 1] - first[i] + kTaps;
        if (span > kReach) {
            tent_columns_avx2(row, first + i, weights + i * kTaps, kTaps, kGroup, out + i);
            continue;
        }
        const __m512i sums = SixteenSums<kTaps>(row, first + i, weights + i * kTaps, span);
        const __m512i scaled = _mm512_max_epi32(_mm512_srai_epi32(_mm512_add_epi32(sums, round), 21), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm512_cvtusepi32_epi8(scaled));
    }
    tent_columns_avx2(row, first + i, weights + i * kTaps, kTaps, count - i, out + i);
}

} // namespace

void tent_columns_avx512(const int16_t* row, const int32_t* first, const int16_t* weights, int taps, int count,
                         uint8_t* out)
{
    switch (taps) {
        case 4: Columns<4>(row, first, weights, count, out); break;
        case 8: Columns<8>(row, first, weights, count, out); break;
        default: tent_columns_avx2(row, first, weights, taps, count, out);
    }
}

} // namespace ostrels::ddshow
