#include "tile_layout.h"

#include <algorithm>

namespace qn_dewarp {

namespace {

// The columns and rows of the upper-left taps of some samples.
struct Extent {
    int32_t left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
    bool any() const { return right >= 0; }
    void add(const Extent& e)
    {
        left = std::min(left, e.left);
        right = std::max(right, e.right);
        top = std::min(top, e.top);
        bottom = std::max(bottom, e.bottom);
    }
};

// How a line reads: `blocks` windows of `rows` + 2 rows, or gathered.
struct LineShape {
    uint8_t blocks = 0, rows = kGatheredLine;
    bool wide = false;
    Extent block[4];
    // Rough cost in loads: a window row per row (two loads a row for four
    // blocks, four and a shuffle more for four wide ones), a gathered line
    // about as much as ten.
    int cost() const
    {
        if (rows == kGatheredLine) return 10;
        if (wide) return (rows + 2) * 2 + 2;
        return (rows + 2) * blocks / 2 + (blocks == 4);
    }
};

// The line as `blocks` windows (of 16 samples when `wide`) of the extents
// `block`; false when a block's taps spread over more columns or rows than
// its window holds, or a window would read past the plane.
bool fit_windows(const Extent* block, int blocks, bool wide, PlaneShape source, LineShape& shape)
{
    const int width = window_width(blocks, wide);
    int rows = 0;
    const Extent* with_source = nullptr;
    for (int b = 0; b < blocks; ++b) {
        if (!block[b].any()) continue;
        // A tap pair takes its column and the next.
        if (block[b].right - block[b].left > width - 2) return false;
        rows = std::max(rows, block[b].bottom - block[b].top);
        if (!with_source) with_source = &block[b];
    }
    if (rows > kMaxWindowRows) return false;
    const int64_t last_sample = int64_t(source.rows - 1) * source.stride + source.width - 1;
    for (int b = 0; b < blocks; ++b) {
        // A block without a source reads another block's window, or the
        // plane's first one.
        const Extent own = block[b].any() ? block[b] : (with_source ? *with_source : Extent{0, 0, 0, 0});
        const int64_t base = int64_t(own.top) * source.stride + own.left;
        if (base + int64_t(rows + 1) * source.stride + width - 1 > last_sample) return false;
        shape.block[b] = own;
    }
    shape.blocks = static_cast<uint8_t>(blocks);
    shape.rows = static_cast<uint8_t>(rows);
    shape.wide = wide;
    return true;
}

// Two windows, else four, else four wide ones, else gathered: from the
// extents of the line's four quarters.
LineShape shape_line(const Extent (&quarters)[4], PlaneShape source)
{
    LineShape shape;
    Extent halves[2] = {quarters[0], quarters[2]};
    halves[0].add(quarters[1]);
    halves[1].add(quarters[3]);
    if (!fit_windows(halves, 2, false, source, shape) && !fit_windows(quarters, 4, false, source, shape))
        fit_windows(quarters, 4, true, source, shape);
    return shape;
}

// The sixteen taps of line l, along a row or down a column of the tile.
struct LineTaps {
    const Tap (&taps)[kTileSide][kTileSide];
    bool columns;
    const Tap& operator()(int l, int i) const { return columns ? taps[i][l] : taps[l][i]; }
};

} // namespace

void TiledPlane::reset(int w, int h)
{
    width = w;
    height = h;
    tiles_across = (w + kTileSide - 1) / kTileSide;
    const int count = tiles_across * ((h + kTileSide - 1) / kTileSide);
    columns.assign(count, 0);
    lines.resize(size_t(count) * kTileSide);
    selectors.resize(size_t(count) * kTileSamples);
    phases.resize(selectors.size());
    gathered.clear();
}

void lay_out_tile(const Tap (&taps)[kTileSide][kTileSide], PlaneShape source, TiledPlane& plane, int tile)
{
    // The extents of every quarter of every line, both ways: from each tap's
    // bounds (grey taps bound nothing), down the tile's columns four rows at
    // a time, and along its rows through the tile turned.
    struct Bounds {
        int32_t left[kTileSide][kTileSide], right[kTileSide][kTileSide];
        int32_t top[kTileSide][kTileSide], bottom[kTileSide][kTileSide];
    } straight, turned;
    for (int y = 0; y < kTileSide; ++y)
        for (int x = 0; x < kTileSide; ++x) {
            const Tap& t = taps[y][x];
            const bool grey = t.grey();
            straight.left[y][x] = turned.left[x][y] = grey ? INT32_MAX : t.column;
            straight.right[y][x] = turned.right[x][y] = grey ? -1 : t.column;
            straight.top[y][x] = turned.top[x][y] = grey ? INT32_MAX : t.row;
            straight.bottom[y][x] = turned.bottom[x][y] = grey ? -1 : t.row;
        }
    // quarters[l][q]: line l's samples 4q..4q + 3, lines down the columns of
    // `b` (b = turned: along the tile's rows).
    auto quarters_of = [](const Bounds& b, Extent(&quarters)[kTileSide][4]) {
        for (int q = 0; q < 4; ++q)
            for (int l = 0; l < kTileSide; ++l) {
                Extent e;
                for (int i = 4 * q; i < 4 * q + 4; ++i) {
                    e.left = std::min(e.left, b.left[i][l]);
                    e.right = std::max(e.right, b.right[i][l]);
                    e.top = std::min(e.top, b.top[i][l]);
                    e.bottom = std::max(e.bottom, b.bottom[i][l]);
                }
                quarters[l][q] = e;
            }
    };
    Extent along_rows[kTileSide][4], down_columns[kTileSide][4];
    quarters_of(turned, along_rows);
    quarters_of(straight, down_columns);
    LineShape by_rows[kTileSide], by_columns[kTileSide];
    int rows_cost = 0, columns_cost = 0;
    for (int l = 0; l < kTileSide; ++l) {
        by_rows[l] = shape_line(along_rows[l], source);
        by_columns[l] = shape_line(down_columns[l], source);
        rows_cost += by_rows[l].cost();
        columns_cost += by_columns[l].cost();
    }
    const bool columns = columns_cost < rows_cost;
    plane.columns[tile] = columns;
    const LineShape* shapes = columns ? by_columns : by_rows;
    const LineTaps line_taps{taps, columns};
    for (int l = 0; l < kTileSide; ++l) {
        const size_t line = size_t(tile) * kTileSide + l;
        const LineShape& shape = shapes[l];
        WindowLine& out = plane.lines[line];
        uint8_t* selectors = plane.selectors.data() + line * kTileSide;
        uint16_t* phases = plane.phases.data() + line * kTileSide;
        out = WindowLine{};
        out.rows = shape.rows;
        out.blocks = shape.blocks;
        out.wide = shape.wide;
        if (shape.rows == kGatheredLine) out.base[0] = static_cast<int32_t>(plane.gathered.size());
        for (int b = 0; b < shape.blocks; ++b) out.base[b] = shape.block[b].top * source.stride + shape.block[b].left;
        for (int i = 0; i < kTileSide; ++i) {
            const Tap& t = line_taps(l, i);
            phases[i] = t.phase;
            if (shape.rows == kGatheredLine) {
                plane.gathered.push_back(t.grey() ? kGreyOffset : t.row * source.stride + t.column);
                selectors[i] = kGreySelector;
                continue;
            }
            const Extent& b = shape.block[i * shape.blocks / kTileSide];
            selectors[i] =
                t.grey() ? kGreySelector : static_cast<uint8_t>((t.column - b.left) | ((t.row - b.top) << 4));
        }
    }
}

} // namespace qn_dewarp
