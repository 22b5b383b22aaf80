// The bilinear render of a view, worked out once per map: for every output
// sample, where it reads the source and with which phases. While a view's map
// stays the same, a frame is then only a gather and a blend per sample.
//
// The plan is laid out in tiles for the window kernels (tile_layout.h): per
// sample a selector byte and the phases, per line of a tile its windows'
// offsets.
#ifndef QN_DEWARP_GATHER_PLAN_H
#define QN_DEWARP_GATHER_PLAN_H

#include <cstdint>
#include <vector>

#include "remap.h"
#include "row_kernels.h"
#include "tile_layout.h"
#include "vm_screen.h"

namespace qn_dewarp {

class GatherPlan {
public:
    // Renders exactly as remap_view(..., Interpolation::Bilinear, blend).
    // `map_stamp` identifies the map's contents: the plan is rebuilt only when
    // it, the source's geometry or the view's size changes. False, with
    // nothing written, for sources too small for a plan (under 4 x 4).
    bool render(const _vm_screen& source, ReferenceFrame reference, const int32_t* map, uint64_t map_stamp,
                const _vm_screen& view, uint8_t blend);

    // The same in two steps, so that bands of rows can render at once on
    // several threads: prepare() (re)builds the plan, then render_rows()
    // fills luma rows first_row..end_row - 1 (both even, or end_row the
    // view's height) and the chroma rows under them. Bands that cover the
    // view give render()'s bytes; bands on multiples of kBandRows render
    // whole tiles.
    bool prepare(const _vm_screen& source, ReferenceFrame reference, const int32_t* map, uint64_t map_stamp,
                 const _vm_screen& view);
    void render_rows(const _vm_screen& source, const _vm_screen& view, uint8_t blend, int first_row,
                     int end_row) const;

    // Luma rows of a row of chroma tiles.
    static constexpr int kBandRows = 2 * kTileSide;

    // The luma plane's layout, for the tests' look at how a view was laid out.
    const TiledPlane& luma_tiles() const { return luma_; }

private:
    struct Key {
        uint64_t map_stamp = 0;
        int source_width = 0, source_height = 0;
        int32_t luma_stride = 0, cb_stride = 0, cr_stride = 0;
        int reference_width = 0, reference_height = 0;
        int view_width = 0, view_height = 0;
        bool operator==(const Key&) const = default;
    };
    struct Band {
        int first, end; // rows
    };
    void build(const Key& key, const int32_t* map);
    static void render_plane(const TiledPlane& tiles, const TilePlanes& source, uint8_t* const* out,
                             const int32_t* out_stride, Band rows, uint8_t blend);

    Key key_;
    bool built_ = false;
    TiledPlane luma_;
    // Cb and Cr through one set of windows; Cr apart only when its rows have
    // another stride than Cb's.
    TiledPlane chroma_, cr_;
};

}  // namespace qn_dewarp

#endif
