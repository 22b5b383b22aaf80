#include "turned_render.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "drawing.h"
#include "fixed_point.h"
#include "source_coordinates.h"

namespace qn_dewarp {

namespace {

// Samples the kernels may work out past a span's end (a row's last sixteen).
constexpr int kTailReach = 2 * kTileSide;

TurnedTaps taps_of(const TurnedMap& map, const _vm_screen& source, ReferenceFrame reference, bool chroma)
{
    return {map.turn,
            source_scale(source.width, reference.width),
            source_scale(source.height, reference.height),
            source.width,
            source.height,
            chroma};
}

// One row of one or two planes: grey outside the span first..end - 1 of the
// w samples, render(x, n, into)'s samples x..x + n - 1 on it.
struct RowTarget {
    uint8_t* out[2];
    int count, width;
};

template <class Render>
void render_row(RowTarget row, TurnedMap::Span span, uint8_t blend, Render render)
{
    // The planes' pointers are copied out first: a byte store may alias them,
    // and reloading them at every sample kept these loops scalar.
    auto grey = [&](int from, int to) {
        for (int p = 0; p < row.count; ++p) {
            uint8_t* const out = row.out[p];
            if (blend == 0) {
                std::fill(out + from, out + to, uint8_t{128});
                continue;
            }
            for (int x = from; x < to; ++x) out[x] = clamp_u8(128 + (((out[x] - 128) * blend) >> 8));
        }
    };
    grey(0, span.first);
    grey(span.end, row.width);
    if (blend == 0) {
        uint8_t* const at[2] = {row.out[0] + span.first, row.out[1] ? row.out[1] + span.first : nullptr};
        render(span.first, span.end - span.first, at);
        return;
    }
    // Blended views render a piece at a time and lay it over what is there.
    constexpr int kPiece = 256;
    uint8_t values[2][kPiece];
    uint8_t* const into[2] = {values[0], values[1]};
    for (int x = span.first; x < span.end; x += kPiece) {
        const int n = std::min(kPiece, span.end - x);
        render(x, n, into);
        for (int p = 0; p < row.count; ++p) {
            uint8_t* const out = row.out[p] + x;
            const uint8_t* const value = values[p];
            for (int i = 0; i < n; ++i) out[i] = clamp_u8(value[i] + (((out[i] - value[i]) * blend) >> 8));
        }
    }
}

// The turned samples (dx, dy), (dx + step, dy), ... of a row from its
// span's first sample on.
auto turned_samples(const TilePlanes& planes, const TurnedTaps& taps, TurnedMap::Span span, int dx, int dy, int step)
{
    return [&planes, &taps, span, dx, dy, step](int x, int n, uint8_t* const* into) {
        row_kernels().turned_row(planes, taps, dx + (x - span.first) * step, dy, step, n, into);
    };
}

// A row of a view whose turn keeps the axes: the row's source row (offset)
// and vertical phase, with the plan's columns.
// `ahead`: the row offset of a row rendered later, for the kernel to ask for.
auto scaled_samples(const TilePlanes& planes, const ScaledColumns& columns, TapPair row, int32_t ahead)
{
    return [&planes, columns, row, ahead](int x, int n, uint8_t* const* into) {
        row_kernels().scaled_row(planes, columns, row.first * planes.stride, row.phase, ahead, x, n, into);
    };
}

// With a turn that keeps the axes (cs == 0), a sample's source column
// depends on its dx alone and its source row on its dy alone.
int32_t held_column(const TurnedTaps& taps, int dx)
{
    int64_t x, y;
    turned_point(taps.turn, dx, 0, &x, &y);
    return held_coordinate(scaled_coordinate(static_cast<int32_t>(x >> 3), taps.scale_x), taps.source_width);
}

int32_t held_row(const TurnedTaps& taps, int dy)
{
    int64_t x, y;
    turned_point(taps.turn, 0, dy, &x, &y);
    return held_coordinate(scaled_coordinate(static_cast<int32_t>(y >> 3), taps.scale_y), taps.source_height);
}

// A tap and phase on one axis, as turned_row_taps() makes them.
TapPair axis_tap(int32_t held, bool chroma, int size)
{
    return chroma ? chroma_taps(held, size / 2) : TapPair{held >> 7, held & 127};
}

// Asks for the source lines a row's span will read, a few rows before it is
// rendered: a row's taps lie on one straight segment of the source, and a
// kernel that waits for each of its lines in turn waits for memory most of
// its time. Touches nothing and changes no byte.
void prefetch_row(const TilePlanes& planes, const TurnedTaps& taps, TurnedMap::Span span, int dx, int dy, int step)
{
    if (span.end <= span.first) return;
    int32_t ends[2];
    uint16_t phases[2];
    turned_row_taps(taps, planes.stride, dx, dy, step, 1, ends, phases);
    turned_row_taps(taps, planes.stride, dx + (span.end - span.first - 1) * step, dy, step, 1, ends + 1, phases + 1);
    constexpr int kLine = 64;
    const int32_t row0 = ends[0] / planes.stride, row1 = ends[1] / planes.stride;
    const int32_t column0 = ends[0] - row0 * planes.stride, column1 = ends[1] - row1 * planes.stride;
    const int points = std::max(std::abs(column1 - column0) / kLine, std::abs(row1 - row0)) + 1;
    for (int i = 0; i <= points; ++i) {
        const int32_t row = row0 + (row1 - row0) * i / points, column = column0 + (column1 - column0) * i / points;
        const ptrdiff_t at = static_cast<ptrdiff_t>(row) * planes.stride + column;
        for (int p = 0; p < planes.count; ++p) {
            __builtin_prefetch(planes.pixels[p] + at);
            __builtin_prefetch(planes.pixels[p] + at + planes.stride);
        }
    }
}

// Rows ahead of the one rendered whose source lines are asked for: a turned
// row asks for a whole row's lines before it renders; a scaled row's kernel
// asks for them a block pair at a time, as it goes.
constexpr int kPrefetchRows = 2;

TurnedMap::Span held_span(TurnedMap::Span span, int width)
{
    span.first = clamp_int(span.first, 0, width);
    span.end = clamp_int(span.end, span.first, width);
    return span;
}

} // namespace

bool turned_render_fits(const TurnedMap& map, const _vm_screen& source, ReferenceFrame reference,
                        const _vm_screen& view)
{
    // Chroma taps need a pair of samples on each axis, as in a gather plan.
    if (!map.valid || source.width < 4 || source.height < 4) return false;
    if (map.rows.size() != static_cast<size_t>(view.height)) return false;
    const int reach_x = std::max(map.centre_x, view.width - map.centre_x) + 2 * kTailReach;
    const int reach_y = std::max(map.centre_y, view.height - map.centre_y) + 2;
    return turned_taps_fit(taps_of(map, source, reference, false), reach_x, reach_y) &&
           turned_taps_fit(taps_of(map, source, reference, true), reach_x, reach_y);
}

bool ScaledColumnsPlan::Plane::cut_in_blocks()
{
    const size_t blocks = first.size() / kScaledBlock;
    base.resize(blocks);
    windows = 1;
    for (size_t b = 0; b < blocks; ++b) {
        const auto [low, high] =
            std::minmax_element(first.begin() + b * kScaledBlock, first.begin() + (b + 1) * kScaledBlock);
        base[b] = *low;
        // A tap pair takes its column and the next.
        windows = std::max(windows, (*high + 2 - *low + 15) / 16);
    }
    if (windows > kMaxScaledWindows) return false;
    masks.assign(blocks * windows * 16, 0x80);
    for (size_t b = 0; b < blocks; ++b)
        for (int i = 0; i < kScaledBlock; ++i)
            for (int tap = 0; tap < 2; ++tap) {
                const int at = first[b * kScaledBlock + i] + tap - base[b];
                masks[(b * windows + at / 16) * 16 + 2 * i + tap] = static_cast<uint8_t>(at % 16);
            }
    return true;
}

bool ScaledColumnsPlan::prepare(const TurnedMap& map, uint64_t map_stamp, const _vm_screen& source,
                                ReferenceFrame reference, const _vm_screen& view)
{
    const Key key{map_stamp, source.width, source.height, reference.width, reference.height, view.width};
    if (built_ && key == key_) return usable_;
    key_ = key;
    built_ = true;
    usable_ = false;
    if (!map.valid || map.turn.cs != 0 || map.turn.sn == 0) return false;
    // Columns up to a block past the view's last one (luma), or its last
    // chroma sample's: the kernels render whole blocks.
    auto lay_out = [&](Plane& plane, int width, bool chroma) {
        const TurnedTaps taps = taps_of(map, source, reference, chroma);
        const size_t columns = size_t(width / kScaledBlock + 2) * kScaledBlock;
        plane.first.resize(columns);
        plane.phase.resize(columns);
        for (size_t x = 0; x < columns; ++x) {
            const int dx = chroma ? 2 * static_cast<int>(x) + 1 - map.centre_x : static_cast<int>(x) - map.centre_x;
            const TapPair tap = axis_tap(held_column(taps, dx), chroma, source.width);
            plane.first[x] = tap.first;
            plane.phase[x] = static_cast<uint8_t>(tap.phase);
        }
        return plane.cut_in_blocks();
    };
    usable_ = lay_out(luma_, view.width, false) && lay_out(chroma_, view.width / 2, true);
    return usable_;
}

void render_turned_rows(const TurnedMap& map, const _vm_screen& source, ReferenceFrame reference,
                        const _vm_screen& view, uint8_t blend, int first_row, int end_row,
                        const ScaledColumnsPlan* columns)
{
    const int w = view.width, h = view.height;
    end_row = std::min(end_row, h);
    const TurnedTaps luma_taps = taps_of(map, source, reference, false);
    const int32_t luma_stride = source.planar.stride[0];
    const TilePlanes luma{
        {source.planar.plane[0], nullptr}, 1, luma_stride, wide_read_limit(source.height, source.width, luma_stride)};
    for (int y = first_row; y < end_row; ++y) {
        if (const int ahead = y + kPrefetchRows; ahead < h && !columns) {
            const TurnedMap::Span span = held_span(map.rows[ahead], w);
            prefetch_row(luma, luma_taps, span, span.first - map.centre_x, ahead - map.centre_y, 1);
        }
        const RowTarget row{{view.planar.plane[0] + static_cast<ptrdiff_t>(y) * view.planar.stride[0], nullptr}, 1, w};
        const TurnedMap::Span span = held_span(map.rows[y], w);
        const int dy = y - map.centre_y;
        if (columns) {
            auto row_tap = [&](int at) { return axis_tap(held_row(luma_taps, at), false, source.height); };
            const int32_t ahead = y + kPrefetchRows < h ? row_tap(dy + kPrefetchRows).first * luma_stride : -1;
            render_row(row, span, blend, scaled_samples(luma, columns->luma(), row_tap(dy), ahead));
        } else {
            render_row(row, span, blend, turned_samples(luma, luma_taps, span, span.first - map.centre_x, dy, 1));
        }
    }

    // Chroma sample (x, y) takes the entry of luma pixel (2x + 1, 2y + 1),
    // which is on the luma row's span when 2x + 1 is.
    const int cw = w / 2, chroma_end = std::min(end_row / 2, h / 2);
    const TurnedTaps chroma_taps = taps_of(map, source, reference, true);
    const int chroma_width = source.width / 2, chroma_height = source.height / 2;
    const bool one_stride = cb_stride(source) == cr_stride(source);
    const TilePlanes both{{cb_plane(source), cr_plane(source)},
                          one_stride ? 2 : 1,
                          cb_stride(source),
                          wide_read_limit(chroma_height, chroma_width, cb_stride(source))};
    const TilePlanes cr_alone{{cr_plane(source), nullptr},
                              1,
                              cr_stride(source),
                              wide_read_limit(chroma_height, chroma_width, cr_stride(source))};
    auto chroma_span = [&](int y) {
        const TurnedMap::Span luma_span = held_span(map.rows[2 * y + 1], w);
        TurnedMap::Span span{std::min(luma_span.first / 2, cw), std::min(luma_span.end / 2, cw)};
        span.end = std::max(span.end, span.first);
        return span;
    };
    for (int y = first_row / 2; y < chroma_end; ++y) {
        if (const int ahead = y + kPrefetchRows; ahead < h / 2 && !columns) {
            const TurnedMap::Span span = chroma_span(ahead);
            const int dx = 2 * span.first + 1 - map.centre_x, dy = 2 * ahead + 1 - map.centre_y;
            prefetch_row(both, chroma_taps, span, dx, dy, 2);
            if (!one_stride) prefetch_row(cr_alone, chroma_taps, span, dx, dy, 2);
        }
        const TurnedMap::Span span = chroma_span(y);
        uint8_t* const cb = cb_plane(view) + static_cast<ptrdiff_t>(y) * cb_stride(view);
        uint8_t* const cr = cr_plane(view) + static_cast<ptrdiff_t>(y) * cr_stride(view);
        const int dx = 2 * span.first + 1 - map.centre_x, dy = 2 * y + 1 - map.centre_y;
        auto render_chroma = [&](RowTarget row, const TilePlanes& planes) {
            if (columns) {
                auto row_tap = [&](int at) { return axis_tap(held_row(chroma_taps, at), true, source.height); };
                const int32_t ahead =
                    y + kPrefetchRows < h / 2 ? row_tap(dy + 2 * kPrefetchRows).first * planes.stride : -1;
                render_row(row, span, blend, scaled_samples(planes, columns->chroma(), row_tap(dy), ahead));
            } else {
                render_row(row, span, blend, turned_samples(planes, chroma_taps, span, dx, dy, 2));
            }
        };
        if (one_stride) {
            render_chroma({{cb, cr}, 2, cw}, both);
            continue;
        }
        render_chroma({{cb, nullptr}, 1, cw}, both);
        render_chroma({{cr, nullptr}, 1, cw}, cr_alone);
    }
}

} // namespace qn_dewarp
