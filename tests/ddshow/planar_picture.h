// A 4:2:0 picture of any size for the display's converter tests (chroma
// planes rounded up, as FFmpeg's), its rows `pad` bytes longer than their
// samples.
#pragma once

#include <cstdint>
#include <vector>

namespace ddshow_test {

struct PlanarPicture {
    int width, height;
    int strides[3];
    std::vector<uint8_t> planes[3];

    PlanarPicture(int w, int h, int pad = 0)
        : width(w), height(h), strides{w + pad, (w + 1) / 2 + pad, (w + 1) / 2 + pad}
    {
        // libswscale reads whole blocks of pixels past a row's end.
        constexpr size_t kBlockReach = 32;
        planes[0].resize(size_t(strides[0]) * h + kBlockReach);
        for (int p = 1; p < 3; ++p) planes[p].resize(size_t(strides[p]) * ((h + 1) / 2) + kBlockReach);
    }
    int chromaWidth() const { return (width + 1) / 2; }
    uint8_t& at(int plane, int x, int y) { return planes[plane][size_t(y) * strides[plane] + x]; }
    const uint8_t* const* data()
    {
        for (int p = 0; p < 3; ++p) pointers_[p] = planes[p].data();
        return pointers_;
    }

private:
    const uint8_t* pointers_[3];
};

} // namespace ddshow_test
