// Views whose map only turns and scales the source (the disc) render without
// a plan: each row's samples with a source make one span, the rest are grey,
// and the kernels work each sample's taps out from the turn as they go.
#ifndef QN_DEWARP_TURNED_RENDER_H
#define QN_DEWARP_TURNED_RENDER_H

#include <vector>

#include "remap.h"
#include "row_kernels.h"
#include "vm_screen.h"

namespace qn_dewarp {

// What a map holds when its writer turned and scaled the source: the entry of
// view pixel (x, y) is the turn's at (x - centre_x, y - centre_y) on the
// row's span, (128, 128) elsewhere.
struct TurnedMap {
    struct Span {
        int first = 0, end = 0;
    };
    bool valid = false; // false: the map is only its entries
    TurnedScale turn{};
    int centre_x = 0, centre_y = 0;
    std::vector<Span> rows; // one per view row
};

// The columns of a turned map whose turn keeps the source's axes (a disc
// turned by a multiple of 180 degrees): every row of the view reads the same
// source columns, worked out once per map and source geometry, and its rows
// render through the scaled-row kernels (row_kernels.h) without working out
// each sample's taps or gathering them.
class ScaledColumnsPlan {
public:
    // (Re)builds the columns when the map (`map_stamp`), the source's size or
    // the view's width changed; false, with nothing to use, when the turn
    // does not keep the axes or the taps of a block spread wider than the
    // windows reach.
    bool prepare(const TurnedMap& map, uint64_t map_stamp, const _vm_screen& source, ReferenceFrame reference,
                 const _vm_screen& view);

    ScaledColumns luma() const { return luma_.columns(); }
    ScaledColumns chroma() const { return chroma_.columns(); }

private:
    struct Key {
        uint64_t map_stamp = 0;
        int source_width = 0, source_height = 0;
        int reference_width = 0, reference_height = 0;
        int view_width = 0;
        bool operator==(const Key&) const = default;
    };
    struct Plane {
        std::vector<int32_t> first, base;
        std::vector<uint8_t> phase, masks;
        int windows = 0;
        ScaledColumns columns() const { return {first.data(), phase.data(), base.data(), masks.data(), windows}; }
        // Cuts the columns, laid out in `first` and `phase`, in blocks; false
        // when a block needs more windows than the kernels have.
        bool cut_in_blocks();
    };

    Key key_;
    bool built_ = false, usable_ = false;
    Plane luma_, chroma_;
};

// Whether render_turned_rows() can render this view from this source (else
// the map renders through a gather plan).
bool turned_render_fits(const TurnedMap& map, const _vm_screen& source, ReferenceFrame reference,
                        const _vm_screen& view);

// Renders exactly as remap_rows(..., Interpolation::Bilinear, blend, first_row,
// end_row) renders the map's entries; through `columns` when given (the plan
// prepared for this map, source and view).
void render_turned_rows(const TurnedMap& map, const _vm_screen& source, ReferenceFrame reference,
                        const _vm_screen& view, uint8_t blend, int first_row, int end_row,
                        const ScaledColumnsPlan* columns = nullptr);

} // namespace qn_dewarp

#endif
