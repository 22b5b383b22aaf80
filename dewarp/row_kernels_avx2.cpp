// The bilinear row with AVX2: sixteen samples at a time, the tap pairs of
// both rows fetched with gathers (four bytes wide, hence the wide limit) and
// blended in 16-bit lanes as the C kernel does it. Blocks with a tap past
// the limit go through the C kernel.
//
// Window lines need no gathers: each block's window rows are loaded whole,
// a block in each 128-bit half (or two blocks of four), and byte shuffles
// pick every sample's tap pair out of them. Beside each line, the kernel
// asks memory for a line of the next tile's windows: the windows of a
// decoded picture are seldom in the caches, and its lines would otherwise
// wait for them one tile after another.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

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

// Each 128-bit half holds the windows of two blocks of four: the second
// block's samples index its window eight bytes on.
template <int Blocks>
inline Selection read_selectors(const uint8_t* selectors)
{
    const __m256i s = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(selectors)));
    __m256i column = _mm256_and_si256(s, _mm256_set1_epi16(15));
    if (Blocks == 4)
        column = _mm256_add_epi16(column, _mm256_setr_epi16(0, 0, 0, 0, 8, 8, 8, 8, 0, 0, 0, 0, 8, 8, 8, 8));
    return {_mm256_add_epi16(_mm256_mullo_epi16(column, _mm256_set1_epi16(0x0101)), _mm256_set1_epi16(0x0100)),
            _mm256_srli_epi16(s, 4), _mm256_cmpeq_epi16(s, _mm256_set1_epi16(kGreySelector))};
}

// One row of the line's windows, `offset` past each block's base: the first
// half of the blocks in the low 128 bits.
template <int Blocks>
inline __m256i window_row(const uint8_t* pixels, const WindowLine& line, ptrdiff_t offset)
{
    auto at = [&](int b) { return pixels + line.base[b] + offset; };
    if (Blocks == 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at(0)));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at(1)));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
    }
    auto two = [&](int b) {
        const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at(b))));
        return _mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double*>(at(b + 1))));
    };
    return _mm256_inserti128_si256(_mm256_castsi128_si256(two(0)), two(2), 1);
}

// Sixteen samples from the tap pairs of their line's `Rows` + 2 window
// rows: each sample's upper and lower pair from the rows its selector names.
template <int Rows>
inline __m256i picked_samples(const __m256i* pairs, const Selection& s, __m256i phase)
{
    __m256i upper = pairs[0], lower = pairs[1];
#pragma GCC unroll 8
    for (int k = 1; k <= Rows; ++k) {
        const __m256i on_row = _mm256_cmpeq_epi16(s.row, _mm256_set1_epi16(static_cast<int16_t>(k)));
        upper = _mm256_blendv_epi8(upper, pairs[k], on_row);
        lower = _mm256_blendv_epi8(lower, pairs[k + 1], on_row);
    }
    return _mm256_blendv_epi8(blend_pairs(upper, lower, phase), _mm256_set1_epi16(128), s.grey);
}

// One plane's sixteen samples of a window line with `Rows` + 2 window rows.
template <int Blocks, int Rows>
inline __m256i window_samples(const uint8_t* pixels, int32_t stride, const WindowLine& line, const Selection& s,
                              __m256i phase)
{
    __m256i pairs[Rows + 2];
#pragma GCC unroll 8
    for (int k = 0; k < Rows + 2; ++k)
        pairs[k] =
            _mm256_shuffle_epi8(window_row<Blocks>(pixels, line, static_cast<ptrdiff_t>(k) * stride), s.pair_index);
    return picked_samples<Rows>(pairs, s, phase);
}

// The same for a wide line: four blocks of four samples with a window of 16
// each. Blocks 0 and 2 go in one register's halves and blocks 1 and 3 in
// another's; each block's samples take their pairs from their own.
template <int Rows>
inline __m256i wide_window_samples(const uint8_t* pixels, int32_t stride, const WindowLine& line, const Selection& s,
                                   __m256i phase)
{
    auto window = [&](int b, ptrdiff_t offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + line.base[b] + offset));
    };
    __m256i pairs[Rows + 2];
#pragma GCC unroll 8
    for (int k = 0; k < Rows + 2; ++k) {
        const ptrdiff_t offset = static_cast<ptrdiff_t>(k) * stride;
        const __m256i even = _mm256_inserti128_si256(_mm256_castsi128_si256(window(0, offset)), window(2, offset), 1);
        const __m256i odd = _mm256_inserti128_si256(_mm256_castsi128_si256(window(1, offset)), window(3, offset), 1);
        // Samples 4..7 of each half (dwords 2 and 3) from the odd blocks.
        pairs[k] =
            _mm256_blend_epi32(_mm256_shuffle_epi8(even, s.pair_index), _mm256_shuffle_epi8(odd, s.pair_index), 0xcc);
    }
    return picked_samples<Rows>(pairs, s, phase);
}

template <int Rows>
inline void wide_window_line(const TilePlanes& planes, const WindowLine& line, const uint8_t* selectors,
                             const uint16_t* phases, uint8_t* const* out, ptrdiff_t at)
{
    // Each block's window starts its own 128 bits: the columns need no offset.
    const Selection s = read_selectors<2>(selectors);
    const __m256i phase = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(phases));
    for (int p = 0; p < planes.count; ++p)
        store_samples(out[p] + at, wide_window_samples<Rows>(planes.pixels[p], planes.stride, line, s, phase));
}

template <int Blocks, int Rows>
inline void window_line(const TilePlanes& planes, const WindowLine& line, const uint8_t* selectors,
                        const uint16_t* phases, uint8_t* const* out, ptrdiff_t at)
{
    const Selection s = read_selectors<Blocks>(selectors);
    const __m256i phase = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(phases));
    for (int p = 0; p < planes.count; ++p)
        store_samples(out[p] + at, window_samples<Blocks, Rows>(planes.pixels[p], planes.stride, line, s, phase));
}

// Sixteen samples of each plane from their offsets (two vectors of eight,
// each a tap pair's left tap or kGreyOffset) and phases.
inline void render_offsets(const TilePlanes& planes, __m256i first, __m256i second, __m256i phase, uint8_t* const* out,
                           ptrdiff_t at)
{
    const __m256i limit = _mm256_set1_epi32(planes.wide_limit);
    const __m256i grey = _mm256_set1_epi32(kGreyOffset);
    if (!block_reads_inside(first, limit, grey) || !block_reads_inside(second, limit, grey)) {
        alignas(32) int32_t offsets[kTileSide];
        alignas(32) uint16_t phases[kTileSide];
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), first);
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets + 8), second);
        _mm256_store_si256(reinterpret_cast<__m256i*>(phases), phase);
        for (int p = 0; p < planes.count; ++p)
            bilinear_row_c({planes.pixels[p], planes.stride, planes.wide_limit}, offsets, phases, out[p] + at,
                           kTileSide);
        return;
    }
    const __m256i take_first = _mm256_xor_si256(_mm256_cmpeq_epi32(first, grey), _mm256_set1_epi32(-1));
    const __m256i take_second = _mm256_xor_si256(_mm256_cmpeq_epi32(second, grey), _mm256_set1_epi32(-1));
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

// A gathered line: sixteen offsets, the same for every plane.
inline void gathered_line(const TilePlanes& planes, const int32_t* offsets, const uint16_t* phases, uint8_t* const* out,
                          ptrdiff_t at)
{
    render_offsets(planes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets)),
                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 8)),
                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(phases)), out, at);
}

// Asks for the windows of line l of the tile `ahead` (null: none): the two
// ends of the line's first window row, and for the tile's last line all its
// rows. Consecutive lines of a tile step about a row down the source, so the
// first rows of all lines hold the rows each line reads below its first.
// Called a line at a time beside the lines being rendered: a whole tile's
// windows asked for at once are more than the processor keeps in flight.
// Inlined always: GCC takes a function whose only work is prefetches for
// one without effects, and drops the calls to it.
__attribute__((always_inline)) inline void ask_for_window_line(const TilePlanes& planes, const WindowLine* ahead, int l)
{
    if (ahead == nullptr || ahead[l].rows == kGatheredLine) return;
    const WindowLine& line = ahead[l];
    const int32_t left = line.base[0], right = line.base[line.blocks - 1] + window_width(line.blocks, line.wide) - 1;
    const int last_row = l == kTileSide - 1 ? line.rows + 1 : 0;
    // GCC drops a loop whose only work is prefetches unless it unrolls it:
    // the loops run to constant bounds.
#pragma GCC unroll 2
    for (int p = 0; p < 2; ++p) {
#pragma GCC unroll 5
        for (int k = 0; k < kMaxWindowRows + 2; ++k) {
            if (p >= planes.count || k > last_row) continue;
            const uint8_t* const row = planes.pixels[p] + static_cast<ptrdiff_t>(k) * planes.stride;
            _mm_prefetch(reinterpret_cast<const char*>(row + left), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(row + right), _MM_HINT_T0);
        }
    }
}

// A turned map's constants, one in each lane.
struct TurnedLanes {
    __m256i q, r, centre_x, centre_y, scale_x, scale_y, held_x, held_y;
    // Chroma: the last tap pair's first tap and phase, per axis.
    __m256i last_pair_x, last_pair_y, edge_first_x, edge_first_y, edge_phase_x, edge_phase_y;
    __m256i stride;
};

TurnedLanes turned_lanes(const TurnedTaps& taps, int32_t stride)
{
    const int chroma_width = taps.source_width / 2, chroma_height = taps.source_height / 2;
    auto lanes = [](int64_t v) { return _mm256_set1_epi32(static_cast<int32_t>(v)); };
    return {lanes(taps.turn.q),
            lanes(taps.turn.r),
            lanes(taps.turn.x),
            lanes(taps.turn.y),
            lanes(taps.scale_x),
            lanes(taps.scale_y),
            lanes((int64_t(taps.source_width) - 2) * 128),
            lanes((int64_t(taps.source_height) - 2) * 128),
            lanes(chroma_width - 2),
            lanes(chroma_height - 2),
            lanes(chroma_width >= 2 ? chroma_width - 2 : 0),
            lanes(chroma_height >= 2 ? chroma_height - 2 : 0),
            lanes(chroma_width >= 2 ? 128 : 0),
            lanes(chroma_height >= 2 ? 128 : 0),
            lanes(stride)};
}

// A turned coordinate on one axis, from the turned offset (dx sn - dy cs, or
// dx cs + dy sn): the map entry brought to the source and held inside it.
inline __m256i turned_axis(__m256i turned, const TurnedLanes& c, __m256i centre, __m256i scale, __m256i held)
{
    const __m256i scaled = _mm256_srai_epi32(_mm256_mullo_epi32(turned, c.q), 15);
    const __m256i entry =
        _mm256_srai_epi32(_mm256_add_epi32(centre, _mm256_srai_epi32(_mm256_mullo_epi32(scaled, c.r), 4)), 3);
    const __m256i source = _mm256_srai_epi32(_mm256_mullo_epi32(entry, scale), 10);
    return _mm256_min_epi32(_mm256_max_epi32(source, _mm256_setzero_si256()), held);
}

// A chroma tap pair's first tap and phase on one axis (chroma_taps()).
inline void chroma_axis(__m256i v, __m256i last_pair, __m256i edge_first, __m256i edge_phase, __m256i& first,
                        __m256i& phase)
{
    const __m256i i = _mm256_srai_epi32(v, 8);
    const __m256i edge = _mm256_cmpgt_epi32(i, last_pair);
    first = _mm256_blendv_epi8(i, edge_first, edge);
    phase = _mm256_blendv_epi8(_mm256_and_si256(_mm256_srli_epi32(v, 1), _mm256_set1_epi32(127)), edge_phase, edge);
}

struct LaneTaps {
    __m256i offset, phase; // phase in the low 16 bits of each lane
};

inline LaneTaps turned_taps(__m256i turned_x, __m256i turned_y, const TurnedLanes& c, bool chroma)
{
    const __m256i x = turned_axis(turned_x, c, c.centre_x, c.scale_x, c.held_x);
    const __m256i y = turned_axis(turned_y, c, c.centre_y, c.scale_y, c.held_y);
    if (!chroma) {
        const __m256i offset =
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(y, 7), c.stride), _mm256_srai_epi32(x, 7));
        const __m256i fraction = _mm256_set1_epi32(127);
        const __m256i phase =
            _mm256_or_si256(_mm256_and_si256(x, fraction), _mm256_slli_epi32(_mm256_and_si256(y, fraction), 8));
        return {offset, phase};
    }
    __m256i column, column_phase, row, row_phase;
    chroma_axis(x, c.last_pair_x, c.edge_first_x, c.edge_phase_x, column, column_phase);
    chroma_axis(y, c.last_pair_y, c.edge_first_y, c.edge_phase_y, row, row_phase);
    return {_mm256_add_epi32(_mm256_mullo_epi32(row, c.stride), column),
            _mm256_or_si256(column_phase, _mm256_slli_epi32(row_phase, 8))};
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

void turned_row_avx2(const TilePlanes& planes, const TurnedTaps& taps, int dx, int dy, int step, int n,
                     uint8_t* const* out)
{
    const TurnedLanes c = turned_lanes(taps, planes.stride);
    const int32_t sn = taps.turn.sn, cs = taps.turn.cs;
    // dx of each lane, then the turned offsets of the first eight samples.
    const __m256i lane_dx = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step));
    __m256i turned_x =
        _mm256_add_epi32(_mm256_set1_epi32(dx * sn - dy * cs), _mm256_mullo_epi32(lane_dx, _mm256_set1_epi32(sn)));
    __m256i turned_y =
        _mm256_add_epi32(_mm256_set1_epi32(dx * cs + dy * sn), _mm256_mullo_epi32(lane_dx, _mm256_set1_epi32(cs)));
    const __m256i next_x = _mm256_set1_epi32(8 * step * sn), next_y = _mm256_set1_epi32(8 * step * cs);
    for (int done = 0; done < n; done += kTileSide) {
        const LaneTaps first = turned_taps(turned_x, turned_y, c, taps.chroma);
        turned_x = _mm256_add_epi32(turned_x, next_x);
        turned_y = _mm256_add_epi32(turned_y, next_y);
        const LaneTaps second = turned_taps(turned_x, turned_y, c, taps.chroma);
        turned_x = _mm256_add_epi32(turned_x, next_x);
        turned_y = _mm256_add_epi32(turned_y, next_y);
        const __m256i phase = in_order(first.phase, second.phase);
        if (n - done >= kTileSide) {
            render_offsets(planes, first.offset, second.offset, phase, out, done);
            continue;
        }
        // The row's tail, through a tile of its own.
        alignas(16) uint8_t tail[2][kTileSide];
        uint8_t* const into[2] = {tail[0], tail[1]};
        render_offsets(planes, first.offset, second.offset, phase, into, 0);
        for (int p = 0; p < planes.count; ++p) std::memcpy(out[p] + done, tail[p], n - done);
    }
}

void scaled_row_avx2(const TilePlanes& planes, const ScaledColumns& columns, int32_t row, int phase_y,
                     int32_t ahead, int x, int n, uint8_t* const* out)
{
    // Two blocks at a time, one in each 128-bit half, from the block that
    // holds sample x on; pieces of a pair outside x..end - 1 go through a
    // pair of its own.
    const int end = x + n, windows = columns.windows;
    const int64_t last_sample = plane_last_sample(planes);
    const __m256i phase_y_lanes = _mm256_set1_epi16(static_cast<int16_t>(phase_y << 8));
    auto halves = [](const uint8_t* low, const uint8_t* high) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
    };
    for (int at = x / kScaledBlock * kScaledBlock; at < end; at += 2 * kScaledBlock) {
        const int block = at / kScaledBlock, from = std::max(at, x), to = std::min(at + 2 * kScaledBlock, end);
        const int32_t base[2] = {columns.base[block], columns.base[block + 1]};
        // A lower row's last window must end inside the plane.
        if (row + planes.stride + int64_t(std::max(base[0], base[1])) + 16 * windows - 1 > last_sample) {
            uint8_t* const into[2] = {out[0] + (from - x), planes.count == 2 ? out[1] + (from - x) : nullptr};
            scaled_row_by(bilinear_row_c, planes, columns, row, phase_y, from, to - from, into);
            continue;
        }
        __m256i masks[kMaxScaledWindows];
        for (int j = 0; j < windows; ++j)
            masks[j] = halves(columns.masks + (size_t(block) * windows + j) * 16,
                              columns.masks + (size_t(block + 1) * windows + j) * 16);
        const __m256i phase = _mm256_or_si256(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columns.phase + at))), phase_y_lanes);
        for (int p = 0; p < planes.count; ++p) {
            const uint8_t* const upper = planes.pixels[p] + row;
            // The later row's two lines at these blocks, asked for a block
            // pair at a time: a burst of a whole row's lines at once is more
            // than the processor keeps in flight, and the row just below
            // would come too late.
            if (ahead >= 0) {
                const uint8_t* const later = planes.pixels[p] + ahead + base[0];
                _mm_prefetch(reinterpret_cast<const char*>(later), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(later + planes.stride), _MM_HINT_T0);
            }
            __m256i pairs[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
            for (int k = 0; k < 2; ++k) {
                const uint8_t* const pixels = upper + static_cast<ptrdiff_t>(k) * planes.stride;
                for (int j = 0; j < windows; ++j)
                    pairs[k] = _mm256_or_si256(
                        pairs[k],
                        _mm256_shuffle_epi8(halves(pixels + base[0] + 16 * j, pixels + base[1] + 16 * j), masks[j]));
            }
            const __m256i values = blend_pairs(pairs[0], pairs[1], phase);
            if (from == at && to == at + 2 * kScaledBlock) {
                store_samples(out[p] + (at - x), values);
                continue;
            }
            alignas(16) uint8_t pair[2 * kScaledBlock];
            store_samples(pair, values);
            std::memcpy(out[p] + (from - x), pair + (from - at), to - from);
        }
    }
}

static_assert(kMaxWindowRows == 3, "one case for each window height and number of blocks");

void window_tile_avx2(const TilePlanes& planes, const WindowLine* lines, const uint8_t* selectors,
                      const uint16_t* phases, const int32_t* gathered, uint8_t* const* out, int32_t out_stride,
                      const WindowLine* ahead)
{
    for (int l = 0; l < kTileSide; ++l, selectors += kTileSide, phases += kTileSide) {
        ask_for_window_line(planes, ahead, l);
        const WindowLine& line = lines[l];
        const ptrdiff_t at = static_cast<ptrdiff_t>(l) * out_stride;
        switch (line.rows == kGatheredLine ? -1 : (line.wide ? 64 : line.blocks * 8) + line.rows) {
            case 16: window_line<2, 0>(planes, line, selectors, phases, out, at); break;
            case 17: window_line<2, 1>(planes, line, selectors, phases, out, at); break;
            case 18: window_line<2, 2>(planes, line, selectors, phases, out, at); break;
            case 19: window_line<2, 3>(planes, line, selectors, phases, out, at); break;
            case 32: window_line<4, 0>(planes, line, selectors, phases, out, at); break;
            case 33: window_line<4, 1>(planes, line, selectors, phases, out, at); break;
            case 34: window_line<4, 2>(planes, line, selectors, phases, out, at); break;
            case 35: window_line<4, 3>(planes, line, selectors, phases, out, at); break;
            case 64: wide_window_line<0>(planes, line, selectors, phases, out, at); break;
            case 65: wide_window_line<1>(planes, line, selectors, phases, out, at); break;
            case 66: wide_window_line<2>(planes, line, selectors, phases, out, at); break;
            case 67: wide_window_line<3>(planes, line, selectors, phases, out, at); break;
            default: gathered_line(planes, gathered + line.base[0], phases, out, at);
        }
    }
}

}  // namespace qn_dewarp
