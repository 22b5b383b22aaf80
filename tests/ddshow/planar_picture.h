// A 4:2:0 picture of any size for the display's converter tests (chroma
// planes rounded up, as FFmpeg's), its rows `pad` bytes longer than their
// samples; and libswscale's own conversion of it, their reference.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "sws_scaler.h"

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

// libswscale's own bilinear conversion to width x height B, G, R, X,
// scaling and converting at once (only converting at the picture's size),
// its rows cut to the width.
inline std::vector<uint8_t> LibswscaleBgra(PlanarPicture& picture, int width, int height)
{
    using ostrels::ddshow::SwsScaler;
    SwsContext* context = sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P, width, height,
                                         AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int stride = SwsScaler::directStride(width);
    std::vector<uint8_t> room(size_t(stride) * (height + SwsScaler::kSpareRows));
    uint8_t* const out[4] = {room.data(), nullptr, nullptr, nullptr};
    const int outStride[4] = {stride, 0, 0, 0};
    const uint8_t* const* in = picture.data();
    const uint8_t* const src[4] = {in[0], in[1], in[2], nullptr};
    const int srcStride[4] = {picture.strides[0], picture.strides[1], picture.strides[2], 0};
    EXPECT_EQ(sws_scale(context, src, srcStride, 0, picture.height, out, outStride), height);
    sws_freeContext(context);
    std::vector<uint8_t> packed;
    for (int y = 0; y < height; ++y)
        packed.insert(packed.end(), room.begin() + ptrdiff_t(y) * stride,
                      room.begin() + ptrdiff_t(y) * stride + width * 4);
    return packed;
}

} // namespace ddshow_test
