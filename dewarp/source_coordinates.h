// Map entries are in 1/128 pixel of the reference frame; these bring them to
// the source picture actually rendered.
#ifndef QN_DEWARP_SOURCE_COORDINATES_H
#define QN_DEWARP_SOURCE_COORDINATES_H

#include <algorithm>
#include <cstdint>

#include "fixed_point.h"

namespace qn_dewarp {

// Source size over reference size, x 1024.
inline int32_t source_scale(int source_size, int reference_size)
{
    return rnd(source_size * 1024.0 / reference_size);
}

// A map coordinate scaled to the source (1/128 pixel) and held to
// 0..(size - 2) x 128, so that a tap and its right or lower neighbour are
// inside the source.
inline int64_t scaled_coordinate(int32_t v, int32_t scale) { return (int64_t(v) * scale) >> 10; }
inline int32_t held_coordinate(int64_t scaled, int size)
{
    const int64_t limit = int64_t(size - 2) * 128;
    return static_cast<int32_t>(std::clamp<int64_t>(scaled, 0, std::max<int64_t>(limit, 0)));
}

// A chroma tap pair along one axis, from the luma coordinate `v` (1/128).
// The render's taps are i and i + 1 held inside 0..size-1; where both fall on
// the same sample, the pair (i - 1, i) with phase 128 gives that sample
// exactly, since (d x 128) >> 7 == d.
struct TapPair {
    int first, phase;
};
inline TapPair chroma_taps(int32_t v, int size)
{
    const int i = v >> 8, phase = (v >> 1) & 127;
    const int a = clamp_int(i, 0, size - 1), b = clamp_int(i + 1, 0, size - 1);
    if (b == a + 1) return {a, phase};
    return a >= 1 ? TapPair{a - 1, 128} : TapPair{a, 0};
}

}  // namespace qn_dewarp

#endif
