/*
 * Blends source samples into view rows and tiles in plain C, and lists the kernel sets the
 * processor can run. Window lines, turned rows and scaled rows are all first reduced to the same
 * two arrays, an offset and a phase per sample, which a bilinear row function then renders. The
 * functions ending in _by take that row function as a parameter, so a variant can replace the
 * blending and keep the tap arithmetic. Offsets are worked out once and used for each plane of a
 * call, so the planes must share one stride.
 */
#include "row_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "fixed_point.h"
#include "source_coordinates.h"

namespace qn_dewarp {

void bilinear_row_c(const RowSource& source, const int32_t* offsets, const uint16_t* phase, uint8_t* out, int n)
{
    const int32_t stride = source.stride;
    for (int x = 0; x < n; ++x) {
        // Tested before the pointer is formed, since offset -1 would address the byte ahead of the
        // plane.
        if (offsets[x] == kGreyOffset) {
            out[x] = 128;
            continue;
        }
        const uint8_t* a = source.pixels + offsets[x];
        const int fx = phase[x] & 0xff, fy = phase[x] >> 8;
        // The shift rounds down for falling values too: from 10 to 7 at phase 64, -192 >> 7 is -2
        // and gives 8. Another kernel must round each step the same way to match these bytes.
        // Phase 128 yields the second tap exactly.
        const int top = a[0] + (((a[1] - a[0]) * fx) >> 7);
        const int bottom = a[stride] + (((a[stride + 1] - a[stride]) * fx) >> 7);
        out[x] = clamp_u8(top + (((bottom - top) * fy) >> 7));
    }
}

void window_line_offsets(const WindowLine& line, const uint8_t* selectors, const int32_t* gathered, int32_t stride,
                         int32_t* offsets)
{
    // For a gathered line base[0] is an index into `gathered`, not a place in the plane, and the
    // selectors are not read.
    if (line.rows == kGatheredLine) {
        for (int i = 0; i < kTileSide; ++i) offsets[i] = gathered[line.base[0] + i];
        return;
    }
    for (int i = 0; i < kTileSide; ++i) {
        // The grey selector has to be caught first, or 0xff would decode as row 15, column 15. In
        // a line of four blocks, sample 9 belongs to block 9 x 4 / 16 = 2, and selector 0x25 gives
        // base[2] + 2 x stride + 5.
        const uint8_t s = selectors[i];
        offsets[i] =
            s == kGreySelector ? kGreyOffset : line.base[i * line.blocks / kTileSide] + (s >> 4) * stride + (s & 15);
    }
}

void window_tile_by(BilinearRow row, const TilePlanes& planes, const WindowLine* lines, const uint8_t* selectors,
                    const uint16_t* phases, const int32_t* gathered, uint8_t* const* out, int32_t out_stride)
{
    for (int l = 0; l < kTileSide; ++l) {
        int32_t offsets[kTileSide];
        window_line_offsets(lines[l], selectors + l * kTileSide, gathered, planes.stride, offsets);
        for (int p = 0; p < planes.count; ++p)
            row({planes.pixels[p], planes.stride, planes.wide_limit}, offsets, phases + l * kTileSide,
                out[p] + static_cast<ptrdiff_t>(l) * out_stride, kTileSide);
    }
}

void window_tile_c(const TilePlanes& planes, const WindowLine* lines, const uint8_t* selectors, const uint16_t* phases,
                   const int32_t* gathered, uint8_t* const* out, int32_t out_stride, const WindowLine* /*ahead*/)
{
    window_tile_by(bilinear_row_c, planes, lines, selectors, phases, gathered, out, out_stride);
}

void transpose_tile_c(const uint8_t* in, uint8_t* out, int32_t out_stride)
{
    for (int i = 0; i < kTileSide; ++i)
        for (int l = 0; l < kTileSide; ++l) out[static_cast<ptrdiff_t>(i) * out_stride + l] = in[l * kTileSide + i];
}

void turned_point(const TurnedScale& turn, int64_t dx, int64_t dy, int64_t* x, int64_t* y)
{
    *x = turn.x + ((((dx * turn.sn - dy * turn.cs) * turn.q) >> 15) * turn.r >> 4);
    *y = turn.y + ((((dx * turn.cs + dy * turn.sn) * turn.q) >> 15) * turn.r >> 4);
}

// Follows the steps of turned_point with absolute values, so one pass bounds every sample in the
// range whatever the signs. Each product is checked before it enters the next one, which also
// keeps the 64-bit products here from overflowing.
bool turned_taps_fit(const TurnedTaps& taps, int max_dx, int max_dy)
{
    auto fits = [](int64_t v) { return v < INT32_MAX && v > -INT32_MAX; };
    const TurnedScale& t = taps.turn;
    const int64_t dx = std::abs(max_dx), dy = std::abs(max_dy);
    const int64_t sn = std::abs(t.sn), cs = std::abs(t.cs), q = std::abs(t.q), r = std::abs(t.r);
    const int64_t turned = std::max(dx * sn + dy * cs, dx * cs + dy * sn);
    if (!fits(turned) || !fits(turned * q)) return false;
    // The added 1 covers negative values, which the shift rounds away from zero: 1 >> 15 is 0 but
    // -1 >> 15 is -1.
    const int64_t scaled = ((turned * q) >> 15) + 1;
    if (!fits(scaled * r)) return false;
    const int64_t reach = ((scaled * r) >> 4) + 1;
    // Each axis has its own centre and scale; the last bound is the map entry, after its >> 3,
    // times the source scale.
    for (const auto& [centre, scale] : {std::pair{t.x, taps.scale_x}, std::pair{t.y, taps.scale_y}}) {
        const int64_t far = std::abs(centre) + reach;
        if (!fits(far) || !fits(((far >> 3) + 1) * std::abs(int64_t(scale)))) return false;
    }
    return true;
}

void turned_row_taps(const TurnedTaps& taps, int32_t stride, int dx, int dy, int step, int n, int32_t* offsets,
                     uint16_t* phases)
{
    for (int i = 0; i < n; ++i) {
        int64_t x, y;
        // Each position is computed afresh from the sample's index, not accumulated, so a row cut
        // into pieces gives the same taps as a whole one.
        turned_point(taps.turn, dx + int64_t(i) * step, dy, &x, &y);
        const int32_t sx =
            held_coordinate(scaled_coordinate(static_cast<int32_t>(x >> 3), taps.scale_x), taps.source_width);
        const int32_t sy =
            held_coordinate(scaled_coordinate(static_cast<int32_t>(y >> 3), taps.scale_y), taps.source_height);
        if (!taps.chroma) {
            // The low seven bits are the fraction: sx = 300 gives column 2 and phase 44.
            offsets[i] = (sy >> 7) * stride + (sx >> 7);
            phases[i] = static_cast<uint16_t>((sx & 127) | ((sy & 127) << 8));
            continue;
        }
        // The coordinates are still in luma units here; the sizes passed are those of the
        // half-size planes.
        const TapPair column = chroma_taps(sx, taps.source_width / 2), row = chroma_taps(sy, taps.source_height / 2);
        offsets[i] = row.first * stride + column.first;
        phases[i] = static_cast<uint16_t>(column.phase | (row.phase << 8));
    }
}

void turned_row_by(BilinearRow row, const TilePlanes& planes, const TurnedTaps& taps, int dx, int dy, int step, int n,
                   uint8_t* const* out)
{
    constexpr int kPiece = 64;
    // Pieces keep the tap arrays small and on the stack: 150 samples go as 64, 64 and 22. Both dx
    // and the output pointer must advance by `done`.
    for (int done = 0; done < n; done += kPiece) {
        const int count = std::min(kPiece, n - done);
        int32_t offsets[kPiece];
        uint16_t phases[kPiece];
        turned_row_taps(taps, planes.stride, dx + done * step, dy, step, count, offsets, phases);
        for (int p = 0; p < planes.count; ++p)
            row({planes.pixels[p], planes.stride, planes.wide_limit}, offsets, phases, out[p] + done, count);
    }
}

void turned_row_c(const TilePlanes& planes, const TurnedTaps& taps, int dx, int dy, int step, int n,
                  uint8_t* const* out)
{
    turned_row_by(bilinear_row_c, planes, taps, dx, dy, step, n, out);
}

void scaled_row_by(BilinearRow row, const TilePlanes& planes, const ScaledColumns& columns, int32_t row_offset,
                   int phase_y, int x, int n, uint8_t* const* out)
{
    constexpr int kPiece = 64;
    for (int done = 0; done < n; done += kPiece) {
        const int count = std::min(kPiece, n - done);
        int32_t offsets[kPiece];
        uint16_t phases[kPiece];
        for (int i = 0; i < count; ++i) {
            // The column tables are indexed by view column, hence x + done + i, while the output
            // starts at sample x and is indexed from `done` alone.
            offsets[i] = row_offset + columns.first[x + done + i];
            phases[i] = static_cast<uint16_t>(columns.phase[x + done + i] | (phase_y << 8));
        }
        for (int p = 0; p < planes.count; ++p)
            row({planes.pixels[p], planes.stride, planes.wide_limit}, offsets, phases, out[p] + done, count);
    }
}

void scaled_row_c(const TilePlanes& planes, const ScaledColumns& columns, int32_t row, int phase_y,
                  int32_t /*ahead*/, int x, int n, uint8_t* const* out)
{
    scaled_row_by(bilinear_row_c, planes, columns, row, phase_y, x, n, out);
}

int32_t wide_read_limit(int rows, int width, int32_t stride)
{
    // The last byte a wide read of the lower row reaches, offset + stride + 3,
    // must be the plane's last sample or before it.
    return static_cast<int32_t>((int64_t(rows) - 2) * stride + width - 4);
}

RowKernelList available_row_kernels()
{
    RowKernelList list{};
    // The plain set needs no processor feature, so the list is never empty. Sets are appended in
    // rising order of instruction set, and row_kernels() relies on that order.
    list.items[list.count++] = {"c", bilinear_row_c, window_tile_c, transpose_tile_c, turned_row_c, scaled_row_c};
#ifdef QN_DEWARP_X86_KERNELS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2"))
        list.items[list.count++] = {"sse2",          bilinear_row_sse2, window_tile_sse2, transpose_tile_sse2,
                                    turned_row_sse2, scaled_row_sse2};
    if (__builtin_cpu_supports("avx2"))
        list.items[list.count++] = {"avx2",          bilinear_row_avx2, window_tile_avx2, transpose_tile_sse2,
                                    turned_row_avx2, scaled_row_avx2};
    // The AVX2 kernels but the scaled row, whose byte permute takes VBMI.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        list.items[list.count++] = {"avx512",        bilinear_row_avx2, window_tile_avx2, transpose_tile_sse2,
                                    turned_row_avx2, scaled_row_avx512};
#endif
    return list;
}

const RowKernels& row_kernels()
{
    // Initialised once, even when several threads arrive together. The chosen entry is copied out,
    // as the list ends with the lambda.
    static const RowKernels chosen = [] {
        const RowKernelList list = available_row_kernels();
        return list.items[list.count - 1];
    }();
    return chosen;
}

}  // namespace qn_dewarp
