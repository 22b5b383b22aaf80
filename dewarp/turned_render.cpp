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
// w samples, the turned samples (dx, dy), (dx + step, dy), ... on it.
struct RowTarget {
    uint8_t* out[2];
    int count, width;
};

void render_row(const TilePlanes& planes, const TurnedTaps& taps, RowTarget row, TurnedMap::Span span, int dx, int dy,
                int step, uint8_t blend)
{
    const TurnedRow kernel = row_kernels().turned_row;
    auto grey = [&](int from, int to) {
        for (int p = 0; p < row.count; ++p)
            for (int x = from; x < to; ++x) row.out[p][x] = clamp_u8(128 + (((row.out[p][x] - 128) * blend) >> 8));
    };
    grey(0, span.first);
    grey(span.end, row.width);
    if (blend == 0) {
        uint8_t* const at[2] = {row.out[0] + span.first, row.out[1] ? row.out[1] + span.first : nullptr};
        kernel(planes, taps, dx, dy, step, span.end - span.first, at);
        return;
    }
    // Blended views render a piece at a time and lay it over what is there.
    constexpr int kPiece = 256;
    uint8_t values[2][kPiece];
    uint8_t* const into[2] = {values[0], values[1]};
    for (int x = span.first; x < span.end; x += kPiece) {
        const int n = std::min(kPiece, span.end - x);
        kernel(planes, taps, dx + (x - span.first) * step, dy, step, n, into);
        for (int p = 0; p < row.count; ++p)
            for (int i = 0; i < n; ++i)
                row.out[p][x + i] = clamp_u8(values[p][i] + (((row.out[p][x + i] - values[p][i]) * blend) >> 8));
    }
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

// Rows ahead of the one rendered whose source lines are asked for.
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

void render_turned_rows(const TurnedMap& map, const _vm_screen& source, ReferenceFrame reference,
                        const _vm_screen& view, uint8_t blend, int first_row, int end_row)
{
    const int w = view.width, h = view.height;
    end_row = std::min(end_row, h);
    const TurnedTaps luma_taps = taps_of(map, source, reference, false);
    const int32_t luma_stride = source.planar.stride[0];
    const TilePlanes luma{
        {source.planar.plane[0], nullptr}, 1, luma_stride, wide_read_limit(source.height, source.width, luma_stride)};
    for (int y = first_row; y < end_row; ++y) {
        if (const int ahead = y + kPrefetchRows; ahead < h) {
            const TurnedMap::Span span = held_span(map.rows[ahead], w);
            prefetch_row(luma, luma_taps, span, span.first - map.centre_x, ahead - map.centre_y, 1);
        }
        const RowTarget row{{view.planar.plane[0] + static_cast<ptrdiff_t>(y) * view.planar.stride[0], nullptr}, 1, w};
        const TurnedMap::Span span = held_span(map.rows[y], w);
        render_row(luma, luma_taps, row, span, span.first - map.centre_x, y - map.centre_y, 1, blend);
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
        if (const int ahead = y + kPrefetchRows; ahead < h / 2) {
            const TurnedMap::Span span = chroma_span(ahead);
            const int dx = 2 * span.first + 1 - map.centre_x, dy = 2 * ahead + 1 - map.centre_y;
            prefetch_row(both, chroma_taps, span, dx, dy, 2);
            if (!one_stride) prefetch_row(cr_alone, chroma_taps, span, dx, dy, 2);
        }
        const TurnedMap::Span span = chroma_span(y);
        uint8_t* const cb = cb_plane(view) + static_cast<ptrdiff_t>(y) * cb_stride(view);
        uint8_t* const cr = cr_plane(view) + static_cast<ptrdiff_t>(y) * cr_stride(view);
        const int dx = 2 * span.first + 1 - map.centre_x, dy = 2 * y + 1 - map.centre_y;
        if (one_stride) {
            render_row(both, chroma_taps, {{cb, cr}, 2, cw}, span, dx, dy, 2, blend);
            continue;
        }
        render_row(both, chroma_taps, {{cb, nullptr}, 1, cw}, span, dx, dy, 2, blend);
        render_row(cr_alone, chroma_taps, {{cr, nullptr}, 1, cw}, span, dx, dy, 2, blend);
    }
}

} // namespace qn_dewarp
