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

// Whether render_turned_rows() can render this view from this source (else
// the map renders through a gather plan).
bool turned_render_fits(const TurnedMap& map, const _vm_screen& source, ReferenceFrame reference,
                        const _vm_screen& view);

// Renders exactly as remap_rows(..., Interpolation::Bilinear, blend, first_row,
// end_row) renders the map's entries.
void render_turned_rows(const TurnedMap& map, const _vm_screen& source, ReferenceFrame reference,
                        const _vm_screen& view, uint8_t blend, int first_row, int end_row);

} // namespace qn_dewarp

#endif
