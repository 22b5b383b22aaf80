// Where a picture moved: the shift of one luma plane against another that
// matches them best, as the tests of dragged views measure a drag's effect
// on the picture itself.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace testing_support {

// The shift (x, y) within `reach` pixels such that after(x, y) matches
// before(x - sx, y - sy) best (mean absolute difference) over a `width` x
// `height` plane, found on a coarse grid and then to the pixel. A shift
// that leaves less than a quarter of the plane in both does not count.
inline std::pair<int, int> PictureShift(const std::vector<float>& before, const std::vector<float>& after, int width,
                                        int height, int reach)
{
    const auto mismatch = [&](int sx, int sy, int step) {
        double sum = 0;
        long count = 0;
        for (int y = std::max(0, sy); y < std::min(height, height + sy); y += step)
            for (int x = std::max(0, sx); x < std::min(width, width + sx); x += step, ++count)
                sum += std::fabs(after[size_t(y) * width + x] - before[size_t(y - sy) * width + x - sx]);
        return count * step * step * 4 >= long(width) * height ? sum / count : HUGE_VAL;
    };
    std::pair<int, int> best{0, 0};
    double least = HUGE_VAL;
    const auto search = [&](int x0, int y0, int around, int stride, int step) {
        for (int sy = y0 - around; sy <= y0 + around; sy += stride)
            for (int sx = x0 - around; sx <= x0 + around; sx += stride)
                if (const double m = mismatch(sx, sy, step); m < least) {
                    least = m;
                    best = {sx, sy};
                }
    };
    constexpr int kCoarse = 4;
    search(0, 0, reach / kCoarse * kCoarse, kCoarse, kCoarse);
    least = HUGE_VAL;
    const auto [cx, cy] = best;
    search(cx, cy, kCoarse - 1, 1, 1);
    return best;
}

} // namespace testing_support
