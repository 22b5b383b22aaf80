// The per-row work of the bilinear render, behind a table chosen once per
// process from what the processor can do. Every kernel gives the plain C
// kernel's bytes exactly.
//
// Kept free of templates, and its few inline functions to integer
// arithmetic no compiler makes vector code of: the SIMD variants include it
// from files built for wider instruction sets, and nothing from those files
// may end up shared with code that runs on any processor.
#ifndef QN_DEWARP_ROW_KERNELS_H
#define QN_DEWARP_ROW_KERNELS_H

#include <cstdint>

namespace qn_dewarp {

// Offset of a sample with no source: it renders as 128.
inline constexpr int32_t kGreyOffset = -1;

// The plane a row reads from.
struct RowSource {
    const uint8_t* pixels;
    int32_t stride;
    // Taps at offsets up to this one may be read four bytes wide on their row
    // and on the row below without leaving the plane (a kernel reads wide only
    // where this allows it).
    int32_t wide_limit;
};

// One row: out[x] blends the tap pairs at pixels + offsets[x] and one stride
// below with phase[x] (horizontal 0..128 in the low byte, vertical in the
// high one), each step (d x phase) >> 7; kGreyOffset gives 128.
using BilinearRow = void (*)(const RowSource& source, const int32_t* offsets, const uint16_t* phase, uint8_t* out,
                             int n);

// Views render in tiles of kTileSide x kTileSide samples, a line of
// kTileSide samples at a time: a tile's lines are its rows, or its columns
// for views that walk down the source's columns. A line is two blocks of
// eight samples, or four of four, and each block reads its taps from a
// window of the source: twice as many samples as the block has (16 or 8), or
// 16 for a `wide` line of four blocks (a view that shrinks the source up to
// about four times), of the rows base, base + stride, ... up to `rows` + 1
// strides below the block's base offset. A sample's selector holds the column of its upper-left
// tap in the window (low four bits) and that tap's row (the next two);
// kGreySelector renders 128. Lines whose taps spread wider are gathered:
// their sixteen offsets are listed apart, from base[0] on, and render as a
// bilinear row.
inline constexpr int kTileSide = 16;
inline constexpr int kTileSamples = kTileSide * kTileSide;
inline constexpr int kMaxWindowRows = 3;
inline constexpr uint8_t kGreySelector = 0xff;
inline constexpr uint8_t kGatheredLine = 0xff;

struct WindowLine {
    int32_t base[4];
    uint8_t rows;   // 0..kMaxWindowRows, or kGatheredLine
    uint8_t blocks; // 2 or 4
    bool wide;      // four blocks with windows of 16 samples
};

// The samples across each block's window in a line of `blocks` blocks.
constexpr int window_width(int blocks, bool wide) { return wide ? 16 : 2 * kTileSide / blocks; }

// The planes a tile reads: one, or Cb and Cr (of one stride) through the
// same windows and selectors.
struct TilePlanes {
    const uint8_t* pixels[2];
    int count;
    int32_t stride;
    int32_t wide_limit; // as RowSource's, for gathered lines
};

// Renders a tile's kTileSide lines: line l of plane p into out[p] + l x
// out_stride. `selectors` and `phases` hold kTileSide per line. `ahead` is
// the lines of a tile rendered a little later (null: none), whose windows a
// kernel may ask memory for meanwhile; it changes no byte.
using WindowTile = void (*)(const TilePlanes& planes, const WindowLine* lines, const uint8_t* selectors,
                            const uint16_t* phases, const int32_t* gathered, uint8_t* const* out, int32_t out_stride,
                            const WindowLine* ahead);

// Writes the tile `in` (kTileSide lines of kTileSide bytes) with lines and
// samples exchanged: in[l x kTileSide + i] to out[i x out_stride + l].
using TransposeTile = void (*)(const uint8_t* in, uint8_t* out, int32_t out_stride);

// A view that turns and scales the source about the view's centre (the
// disc) needs no plan: the map entry of the sample at (dx, dy) from the
// centre is (X >> 3, Y >> 3), in 1/128 reference pixel, with
//   X = x + ((((dx sn - dy cs) q) >> 15) r >> 4),
//   Y = y + ((((dx cs + dy sn) q) >> 15) r >> 4)
// in 1/1024 reference pixel.
struct TurnedScale {
    int32_t sn, cs, q, r;
    int64_t x, y;
};
void turned_point(const TurnedScale& turn, int64_t dx, int64_t dy, int64_t* x, int64_t* y);

// A turned map's taps in one source: entries brought to the source as the
// plans bring them (source_coordinates.h), to luma taps, or to the taps of
// the half-size chroma planes.
struct TurnedTaps {
    TurnedScale turn;
    int32_t scale_x, scale_y; // source_scale()
    int source_width, source_height;
    bool chroma;
};
// Whether a kernel may work in 32 bits on samples up to max_dx and max_dy
// from the centre (each side).
bool turned_taps_fit(const TurnedTaps& taps, int max_dx, int max_dy);
// The offsets and phases of n samples (dx, dy), (dx + step, dy), ...
void turned_row_taps(const TurnedTaps& taps, int32_t stride, int dx, int dy, int step, int n, int32_t* offsets,
                     uint16_t* phases);

// Renders n samples (dx, dy), (dx + step, dy), ... of each plane into out[p].
using TurnedRow = void (*)(const TilePlanes& planes, const TurnedTaps& taps, int dx, int dy, int step, int n,
                           uint8_t* const* out);

// A view whose map only scales the source along each axis (a disc turned by
// a multiple of 180 degrees) reads the same source columns on every row:
// view column x blends the taps first[x] and first[x] + 1 of two source rows
// with the horizontal phase phase[x]. For the window kernels the columns are
// cut in blocks of kScaledBlock: block b reads its taps from `windows`
// windows of 16 bytes at base[b], base[b] + 16, ... of each row, and the
// sixteen bytes masks[(b x windows + j) x 16 ...] pick each sample's tap
// pair out of window j (byte i of the pairs from window byte masks[i], none
// where it is 0x80). Every array reaches a block past the view's last
// column.
inline constexpr int kScaledBlock = 8;
inline constexpr int kMaxScaledWindows = 4;
struct ScaledColumns {
    const int32_t* first;
    const uint8_t* phase;
    const int32_t* base;
    const uint8_t* masks;
    int windows; // 1..kMaxScaledWindows
};

// Renders samples x..x + n - 1 of a view row into out[p] (sample x at
// out[p][0]): the bilinear row of each plane with the offsets row + first[i]
// and the phases phase[i] | phase_y << 8. `ahead` is the row offset of a
// view row rendered a little later (negative: none), whose source lines a
// kernel may ask memory for meanwhile; it changes no byte.
using ScaledRow = void (*)(const TilePlanes& planes, const ScaledColumns& columns, int32_t row, int phase_y,
                           int32_t ahead, int x, int n, uint8_t* const* out);

struct RowKernels {
    const char* name;
    BilinearRow bilinear_row;
    WindowTile window_tile;
    TransposeTile transpose_tile;
    TurnedRow turned_row;
    ScaledRow scaled_row;
};

// The wide_limit of a plane of `rows` rows of `width` samples.
int32_t wide_read_limit(int rows, int width, int32_t stride);
// The offset of the plane's last sample, from its wide_limit: how far a
// kernel that loads whole windows may read.
inline int64_t plane_last_sample(const TilePlanes& planes)
{
    return int64_t(planes.wide_limit) + planes.stride + 3;
}

// The offsets a window line reads, as a bilinear row takes them.
void window_line_offsets(const WindowLine& line, const uint8_t* selectors, const int32_t* gathered, int32_t stride,
                         int32_t* offsets);

// A window tile, and a turned row, through a bilinear row kernel.
void window_tile_by(BilinearRow row, const TilePlanes& planes, const WindowLine* lines, const uint8_t* selectors,
                    const uint16_t* phases, const int32_t* gathered, uint8_t* const* out, int32_t out_stride);
void turned_row_by(BilinearRow row, const TilePlanes& planes, const TurnedTaps& taps, int dx, int dy, int step, int n,
                   uint8_t* const* out);
void scaled_row_by(BilinearRow row, const TilePlanes& planes, const ScaledColumns& columns, int32_t row_offset,
                   int phase_y, int x, int n, uint8_t* const* out);

// The fastest kernels this processor runs, chosen on first use.
const RowKernels& row_kernels();

// Every kernel this processor runs, the plain C one first.
struct RowKernelList {
    static constexpr int kCapacity = 8;
    RowKernels items[kCapacity];
    int count;
};
RowKernelList available_row_kernels();

// The variants, each in its own file built with its own instruction set.
void bilinear_row_c(const RowSource& source, const int32_t* offsets, const uint16_t* phase, uint8_t* out, int n);
void window_tile_c(const TilePlanes& planes, const WindowLine* lines, const uint8_t* selectors, const uint16_t* phases,
                   const int32_t* gathered, uint8_t* const* out, int32_t out_stride, const WindowLine* ahead);
void transpose_tile_c(const uint8_t* in, uint8_t* out, int32_t out_stride);
void turned_row_c(const TilePlanes& planes, const TurnedTaps& taps, int dx, int dy, int step, int n,
                  uint8_t* const* out);
void scaled_row_c(const TilePlanes& planes, const ScaledColumns& columns, int32_t row, int phase_y,
                  int32_t ahead, int x, int n, uint8_t* const* out);
#ifdef QN_DEWARP_X86_KERNELS
void bilinear_row_sse2(const RowSource& source, const int32_t* offsets, const uint16_t* phase, uint8_t* out, int n);
void window_tile_sse2(const TilePlanes& planes, const WindowLine* lines, const uint8_t* selectors,
                      const uint16_t* phases, const int32_t* gathered, uint8_t* const* out, int32_t out_stride,
                      const WindowLine* ahead);
void transpose_tile_sse2(const uint8_t* in, uint8_t* out, int32_t out_stride);
void turned_row_sse2(const TilePlanes& planes, const TurnedTaps& taps, int dx, int dy, int step, int n,
                     uint8_t* const* out);
void scaled_row_sse2(const TilePlanes& planes, const ScaledColumns& columns, int32_t row, int phase_y,
                     int32_t ahead, int x, int n, uint8_t* const* out);
void bilinear_row_avx2(const RowSource& source, const int32_t* offsets, const uint16_t* phase, uint8_t* out, int n);
void window_tile_avx2(const TilePlanes& planes, const WindowLine* lines, const uint8_t* selectors,
                      const uint16_t* phases, const int32_t* gathered, uint8_t* const* out, int32_t out_stride,
                      const WindowLine* ahead);
void turned_row_avx2(const TilePlanes& planes, const TurnedTaps& taps, int dx, int dy, int step, int n,
                     uint8_t* const* out);
void scaled_row_avx2(const TilePlanes& planes, const ScaledColumns& columns, int32_t row, int phase_y,
                     int32_t ahead, int x, int n, uint8_t* const* out);
void scaled_row_avx512(const TilePlanes& planes, const ScaledColumns& columns, int32_t row, int phase_y,
                       int32_t ahead, int x, int n, uint8_t* const* out);
#endif

}  // namespace qn_dewarp

#endif
