// The tent filter's passes with AVX2, byte for byte the plain C ones.
#include <immintrin.h>

#include "tent_scaler.h"

namespace ostrels::ddshow {

void tent_rows_avx2(const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int ahead, int width,
                    int16_t* out)
{
    // Bytes unpacked above a zero byte are v * 256; pmulhuw keeps the high
    // half of its product with the weight, as the C pass does.
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i low = zero, high = zero;
        const uint8_t* row = top + x;
        // The rows that the next output row adds below this window: the
        // picture comes from memory, and eight rows read side by side are
        // more than the processor's own prefetching follows in time.
        if (x % 64 == 0)
            for (int k = taps; k < taps + ahead; ++k)
                _mm_prefetch(reinterpret_cast<const char*>(row + k * stride), _MM_HINT_T0);
        for (int k = 0; k < taps; ++k, row += stride) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
            const __m256i w = _mm256_set1_epi16(static_cast<int16_t>(weights[k]));
            low = _mm256_add_epi16(low, _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, v), w));
            high = _mm256_add_epi16(high, _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, v), w));
        }
        // Within each half, unpacking took samples 0-7 and 8-15 apart.
        low = _mm256_srli_epi16(low, 1);
        high = _mm256_srli_epi16(high, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), _mm256_permute2x128_si256(low, high, 0x31));
    }
    tent_rows_c(top + x, stride, weights, taps, ahead, width - x, out + x);
}

namespace {

// Sums of eight outputs of kTaps taps each. Four taps: pmaddwd gives the
// pairs of four outputs a register, one horizontal add the sums. Windows of
// eight: pmaddwd gives each output's pairs, three horizontal adds its sum.
template <int kTaps>
[[gnu::always_inline]] inline __m256i EightSums(const int16_t* row, const int32_t* first, const int16_t* weights)
{
    if constexpr (kTaps == 4) {
        auto window = [&](int o) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first[o])); };
        auto four = [&](int o) {
            const __m256i samples =
                _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(window(o), window(o + 1))),
                                        _mm_unpacklo_epi64(window(o + 2), window(o + 3)), 1);
            return _mm256_madd_epi16(samples, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + o * 4)));
        };
        // Lanes: low half outputs 0, 1, 4, 5; high half 2, 3, 6, 7.
        const __m256i sums = _mm256_hadd_epi32(four(0), four(4));
        return _mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    } else {
        constexpr int kWindows = kTaps / 8;
        __m256i pairs[4];
        for (int o = 0; o < 8; o += 2) {
            __m256i sum = _mm256_setzero_si256();
            for (int w = 0; w < kWindows; ++w) {
                const __m256i samples =
                    _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + first[o + 1] + 8 * w),
                                        reinterpret_cast<const __m128i*>(row + first[o] + 8 * w));
                // One window's weights of two outputs lie side by side.
                const __m256i taps =
                    kWindows == 1
                        ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + o * kTaps))
                        : _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(weights + (o + 1) * kTaps + 8 * w),
                                              reinterpret_cast<const __m128i*>(weights + o * kTaps + 8 * w));
                sum = _mm256_add_epi32(sum, _mm256_madd_epi16(samples, taps));
            }
            pairs[o / 2] = sum;
        }
        // Lanes: low half outputs 0, 2, 4, 6; high half 1, 3, 5, 7.
        const __m256i sums =
            _mm256_hadd_epi32(_mm256_hadd_epi32(pairs[0], pairs[1]), _mm256_hadd_epi32(pairs[2], pairs[3]));
        return _mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    }
}

template <int kTaps>
void Columns(const int16_t* row, const int32_t* first, const int16_t* weights, int count, uint8_t* out)
{
    const __m256i round = _mm256_set1_epi32(1 << 20);
    auto eight = [&](int i) {
        return _mm256_srai_epi32(_mm256_add_epi32(EightSums<kTaps>(row, first + i, weights + i * kTaps), round), 21);
    };
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(eight(i), eight(i + 8)), 0xd8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    if (i + 8 <= count) {
        const __m256i a = eight(i);
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
        i += 8;
    }
    tent_columns_c(row, first + i, weights + i * kTaps, kTaps, count - i, out + i);
}

} // namespace

void tent_columns_avx2(const int16_t* row, const int32_t* first, const int16_t* weights, int taps, int count,
                       uint8_t* out)
{
    switch (taps) {
        case 4: Columns<4>(row, first, weights, count, out); break;
        case 8: Columns<8>(row, first, weights, count, out); break;
        case 16: Columns<16>(row, first, weights, count, out); break;
        case 24: Columns<24>(row, first, weights, count, out); break;
        case 32: Columns<32>(row, first, weights, count, out); break;
        default: tent_columns_c(row, first, weights, taps, count, out);
    }
}

} // namespace ostrels::ddshow
