/*
 * Turns a view's coordinate map into stored source positions and then renders frames from them,
 * tile by tile. build() converts each map entry to a whole sample and 1/128 phases and lays the
 * tiles out; render_plane() hands the tiles to the row kernels, which write into the view or into
 * a small stack buffer first. render_rows() only reads the plan, so several bands can run at once,
 * but prepare() must have finished for the same source geometry and view size before the first one
 * starts.
 */
#include "gather_plan.h"

#include <algorithm>
#include <cstddef>

#include "drawing.h"
#include "fixed_point.h"
#include "source_coordinates.h"

namespace qn_dewarp {

namespace {

constexpr int32_t kGreyEntry = 128; // (128, 128): no source

// Both halves must be 128; an entry such as (128, 300) is an ordinary position.
bool is_grey(const int32_t* entry) { return entry[0] == kGreyEntry && entry[1] == kGreyEntry; }

// The x phase goes in the low byte and the y phase in the high one: fx = 5, fy = 64 gives 5 + 64 *
// 256 = 16389.
uint16_t phases(int fx, int fy) { return static_cast<uint16_t>(fx | (fy << 8)); }

constexpr Tap kGreyTap{};

// Lays the tiles of a w x h plane out from tap_of(x, y).
template <class TapOf>
void build_tiles(TiledPlane& t, int w, int h, PlaneShape source, TapOf tap_of)
{
    t.reset(w, h);
    // Tiles are numbered left to right, then down. render_plane() depends on this when it finds a
    // row of tiles at y0 / kTileSide * tiles_across.
    int tile = 0;
    for (int y0 = 0; y0 < h; y0 += kTileSide) {
        for (int x0 = 0; x0 < w; x0 += kTileSide, ++tile) {
            Tap taps[kTileSide][kTileSide]; // [row][column]; samples past the view read nothing
            // tap_of is called only for samples inside the plane, so tiles that stick out past the
            // edge never read beyond the map.
            for (int y = 0; y < kTileSide; ++y)
                for (int x = 0; x < kTileSide; ++x)
                    taps[y][x] = (x0 + x < w && y0 + y < h) ? tap_of(x0 + x, y0 + y) : kGreyTap;
            lay_out_tile(taps, source, t, tile);
        }
    }
}

// Lays a rendered tile's rows first..end - 1 (of the tile) and its first n
// columns over the view's plane at `to`, as the direct remap does it.
void lay_tile(const uint8_t* tile, uint8_t* to, int32_t stride, int first, int end, int n, uint8_t blend)
{
    // `to` is where the tile's row 0 lies in the view even if first is greater, so the same y
    // indexes both sides.
    for (int y = first; y < end; ++y) {
        const uint8_t* from = tile + y * kTileSide;
        uint8_t* out = to + static_cast<ptrdiff_t>(y) * stride;
        if (blend == 0) {
            std::copy_n(from, n, out);
            continue;
        }
        // blend is the share of the old picture in 256ths: a new 100 over an old 200 with blend 64
        // gives 100 + (100 * 64 >> 8) = 125. The view must therefore already hold its background.
        for (int x = 0; x < n; ++x) out[x] = clamp_u8(from[x] + (((out[x] - from[x]) * blend) >> 8));
    }
}

}  // namespace

void GatherPlan::build(const Key& key, const int32_t* map)
{
    const int w = key.view_width, h = key.view_height;
    const int32_t scale_x = source_scale(key.source_width, key.reference_width);
    const int32_t scale_y = source_scale(key.source_height, key.reference_height);
    // The map holds two values per view sample, x then y, in rows of w entries without padding.
    auto entry = [&](int x, int y) { return map + (static_cast<ptrdiff_t>(y) * w + x) * 2; };

    build_tiles(luma_, w, h, {key.source_width, key.source_height, key.luma_stride}, [&](int x, int y) {
        const int32_t* e = entry(x, y);
        // The marker is tested on the raw entry, because scaling to the source size could change
        // the 128s.
        if (is_grey(e)) return kGreyTap;
        const int32_t sx = held_coordinate(scaled_coordinate(e[0], scale_x), key.source_width);
        const int32_t sy = held_coordinate(scaled_coordinate(e[1], scale_y), key.source_height);
        // Positions count 1/128 samples: sx = 1000 is sample 7 with phase 104.
        return Tap{sx >> 7, sy >> 7, phases(sx & 127, sy & 127)};
    });

    const int chroma_width = key.source_width / 2, chroma_height = key.source_height / 2;
    auto chroma_tap = [&](int x, int y) {
        // Chroma comes from the 2 x 2 block's bottom-right entry.
        const int32_t* e = entry(std::min(2 * x + 1, w - 1), std::min(2 * y + 1, h - 1));
        if (is_grey(e)) return kGreyTap;
        // The position is held inside the luma plane first; chroma_taps then turns it into a pair
        // of samples and a phase in the half-size plane.
        const int32_t sx = held_coordinate(scaled_coordinate(e[0], scale_x), key.source_width);
        const int32_t sy = held_coordinate(scaled_coordinate(e[1], scale_y), key.source_height);
        const TapPair column = chroma_taps(sx, chroma_width), row = chroma_taps(sy, chroma_height);
        return Tap{column.first, row.first, phases(column.phase, row.phase)};
    };
    // An odd view rounds down, so 5 columns of luma have 2 of chroma. An empty cr_ is what tells
    // render_rows() to draw Cb and Cr together, so it has to be emptied again when the strides
    // become equal.
    build_tiles(chroma_, w / 2, h / 2, {chroma_width, chroma_height, key.cb_stride}, chroma_tap);
    // The usual source has one chroma stride: Cr then reads through Cb's windows.
    if (key.cr_stride != key.cb_stride)
        build_tiles(cr_, w / 2, h / 2, {chroma_width, chroma_height, key.cr_stride}, chroma_tap);
    else
        cr_ = TiledPlane{};
    key_ = key;
    built_ = true;
}

void GatherPlan::render_plane(const TiledPlane& t, const TilePlanes& source, uint8_t* const* out,
                              const int32_t* out_stride, Band rows, uint8_t blend)
{
    const RowKernels& kernels = row_kernels();
    // Whole tiles go straight to the view when its planes' rows are alike.
    const bool one_stride = source.count == 1 || out_stride[0] == out_stride[1];
    // A band that starts inside a tile still renders that whole tile; first and end then limit
    // which of its rows reach the view.
    for (int y0 = rows.first / kTileSide * kTileSide; y0 < rows.end; y0 += kTileSide) {
        const int first = std::max(rows.first, y0) - y0, end = std::min(rows.end, y0 + kTileSide) - y0;
        const bool whole_rows = first == 0 && end == kTileSide && blend == 0 && one_stride;
        size_t tile = size_t(y0 / kTileSide) * t.tiles_across;
        // The band's tiles follow one another in memory, row after row.
        const size_t band_end = size_t((rows.end + kTileSide - 1) / kTileSide) * t.tiles_across;
        for (int x0 = 0; x0 < t.width; x0 += kTileSide, ++tile) {
            const WindowLine* lines = t.lines.data() + tile * kTileSide;
            const uint8_t* selectors = t.selectors.data() + tile * kTileSamples;
            const uint16_t* phases = t.phases.data() + tile * kTileSamples;
            uint8_t* at[2];
            for (int p = 0; p < source.count; ++p) at[p] = out[p] + static_cast<ptrdiff_t>(y0) * out_stride[p] + x0;
            // The kernel also gets the next tile's windows, or null at the band's last tile, where
            // the following lines may lie past the table.
            const WindowLine* const ahead = tile + 1 < band_end ? lines + kTileSide : nullptr;
            const int n = std::min(kTileSide, t.width - x0);
            const bool whole = whole_rows && n == kTileSide;
            // Writing directly needs a fully visible, unblended tile that is not stored by
            // columns, and one stride for both planes, since the kernel takes a single output
            // stride.
            if (whole && !t.columns[tile]) {
                kernels.window_tile(source, lines, selectors, phases, t.gathered.data(), at, out_stride[0], ahead);
                continue;
            }
            alignas(16) uint8_t rendered[2][kTileSamples];
            uint8_t* const into[2] = {rendered[0], rendered[1]};
            kernels.window_tile(source, lines, selectors, phases, t.gathered.data(), into, kTileSide, ahead);
            for (int p = 0; p < source.count; ++p) {
                const uint8_t* tile_rows = rendered[p];
                alignas(16) uint8_t turned[kTileSamples];
                // A tile stored by columns comes out of the kernel turned on its side and is
                // transposed back before it is shown.
                if (t.columns[tile]) {
                    if (whole) {
                        kernels.transpose_tile(rendered[p], at[p], out_stride[p]);
                        continue;
                    }
                    kernels.transpose_tile(rendered[p], turned, kTileSide);
                    tile_rows = turned;
                }
                lay_tile(tile_rows, at[p], out_stride[p], first, end, n, blend);
            }
        }
    }
}

// The map itself is not compared, only its stamp, so changed contents need a new stamp. On false
// the caller has to render without a plan.
bool GatherPlan::prepare(const _vm_screen& source, ReferenceFrame reference, const int32_t* map, uint64_t map_stamp,
                         const _vm_screen& view)
{
    // Chroma taps need a pair of samples on each axis.
    if (source.width < 4 || source.height < 4) return false;
    // Plane addresses are left out of the key because rendering reads them afresh: a new buffer of
    // the same layout reuses the plan.
    const Key key{map_stamp,          source.width,    source.height,   source.planar.stride[0],
                  cb_stride(source),  cr_stride(source), reference.width, reference.height,
                  view.width,         view.height};
    if (!built_ || !(key == key_)) build(key, map);
    return true;
}

void GatherPlan::render_rows(const _vm_screen& source, const _vm_screen& view, uint8_t blend, int first_row,
                             int end_row) const
{
    const int w = view.width, h = view.height;
    end_row = std::min(end_row, h);
    if (first_row >= end_row) return;
    // The strides come from the key, as the tiles were laid out for them; the source passed here
    // must match it.
    const TilePlanes luma{{source.planar.plane[0], nullptr},
                          1,
                          key_.luma_stride,
                          wide_read_limit(key_.source_height, key_.source_width, key_.luma_stride)};
    uint8_t* const luma_out[2] = {view.planar.plane[0], nullptr};
    const int32_t luma_stride[2] = {view.planar.stride[0], 0};
    render_plane(luma_, luma, luma_out, luma_stride, {first_row, end_row}, blend);

    // Chroma row r sits under luma rows 2r and 2r + 1; an odd view's last
    // luma row has none.
    const Band chroma_rows{first_row / 2, std::min(end_row / 2, h / 2)};
    // In a view 5 rows high, the band 4..5 gives chroma rows 2..2, so it draws luma only.
    if (chroma_rows.first >= chroma_rows.end || w < 2) return;
    const int chroma_width = key_.source_width / 2, chroma_height = key_.source_height / 2;
    const int32_t cb_limit = wide_read_limit(chroma_height, chroma_width, key_.cb_stride);
    uint8_t* const chroma_out[2] = {cb_plane(view), cr_plane(view)};
    const int32_t chroma_stride[2] = {cb_stride(view), cr_stride(view)};
    if (cr_.lines.empty()) {
        const TilePlanes both{{cb_plane(source), cr_plane(source)}, 2, key_.cb_stride, cb_limit};
        render_plane(chroma_, both, chroma_out, chroma_stride, chroma_rows, blend);
        return;
    }
    const TilePlanes cb{{cb_plane(source), nullptr}, 1, key_.cb_stride, cb_limit};
    render_plane(chroma_, cb, chroma_out, chroma_stride, chroma_rows, blend);
    const TilePlanes cr{
        {cr_plane(source), nullptr}, 1, key_.cr_stride, wide_read_limit(chroma_height, chroma_width, key_.cr_stride)};
    // Moving both arrays on by one makes Cr the plane 0 that render_plane() writes.
    render_plane(cr_, cr, chroma_out + 1, chroma_stride + 1, chroma_rows, blend);
}

bool GatherPlan::render(const _vm_screen& source, ReferenceFrame reference, const int32_t* map, uint64_t map_stamp,
                        const _vm_screen& view, uint8_t blend)
{
    if (!prepare(source, reference, map, map_stamp, view)) return false;
    render_rows(source, view, blend, 0, view.height);
    return true;
}

}  // namespace qn_dewarp
