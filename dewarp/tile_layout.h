// How a view's plane is laid out for the window kernels (row_kernels.h):
// tile by tile, each tile's lines along its rows or its columns, whichever
// reads fewer window rows, and each line as two windows, four, or gathered.
#ifndef QN_DEWARP_TILE_LAYOUT_H
#define QN_DEWARP_TILE_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "row_kernels.h"

namespace qn_dewarp {

// One plane's tiles, row of tiles after row of tiles.
struct TiledPlane {
    int width = 0, height = 0; // samples
    int tiles_across = 0;
    std::vector<uint8_t> columns;   // per tile: its lines are columns
    std::vector<WindowLine> lines;  // kTileSide per tile
    std::vector<uint8_t> selectors; // kTileSamples per tile, line by line
    std::vector<uint16_t> phases;   // the same
    std::vector<int32_t> gathered;  // kTileSide offsets per gathered line

    // Sizes the plane for w x h samples, its tiles still to be laid out.
    void reset(int w, int h);
    int tiles() const { return static_cast<int>(columns.size()); }
};

// Where a sample reads: its upper-left tap and the phases; row < 0 for grey.
struct Tap {
    int32_t column = 0, row = -1;
    uint16_t phase = 0;
    bool grey() const { return row < 0; }
};

// The source plane a tile reads.
struct PlaneShape {
    int width, rows;
    int32_t stride;
};

// Lays tile `tile` of `plane` out from the taps of its samples, [row][column]
// (grey past the view's edge).
void lay_out_tile(const Tap (&taps)[kTileSide][kTileSide], PlaneShape source, TiledPlane& plane, int tile);

} // namespace qn_dewarp

#endif
