// The stand-in for display hardware that scales and colour-converts a YUV
// surface in a blit, with BT.601 limited-range coefficients. When the sizes
// match, the picture is converted without scaling (by our converter,
// yuv420_bgra.h, where it takes the picture, else by libswscale's unscaled
// path: the same bytes either way); otherwise
// our tent filter (tent_scaler.h: libswscale's bilinear filter, at about
// half its cost) brings the picture to the window's size and libswscale's
// unscaled path converts that.
//
// libswscale may write whole blocks of pixels past the width it is given. A
// destination with room for that (directStride and kSpareRows below) is
// written directly; into any other, the conversion goes through a padded
// scratch picture of ours, and only the w x h area is copied over: nothing
// next to or after the area is touched.
#ifndef OSTRELS_DDSHOW_SWS_SCALER_H
#define OSTRELS_DDSHOW_SWS_SCALER_H

#include <cstdint>
#include <vector>

#include "tent_scaler.h"

struct SwsContext;

namespace ostrels::ddshow {

class SwsScaler {
public:
    // Rows this many bytes apart, and this many more rows below the area,
    // hold whatever libswscale writes past a w x h area.
    static int directStride(int width) { return ((width + 31) & ~31) * 4 + 64; }
    static constexpr int kSpareRows = 1;

    SwsScaler() = default;
    ~SwsScaler();
    SwsScaler(const SwsScaler&) = delete;
    SwsScaler& operator=(const SwsScaler&) = delete;

    // Planar 4:2:0 (Y, U, V planes with their strides) to a w x h B, G, R, X
    // area at `dst`, through the scratch picture.
    bool scaleYuv420(const uint8_t* const planes[3], const int strides[3], int srcWidth, int srcHeight, uint8_t* dst,
                     int dstStride, int dstWidth, int dstHeight);
    // The same straight into `dst`, whose rows are at least
    // directStride(dstWidth) bytes apart with kSpareRows more below.
    bool convertYuv420(const uint8_t* const planes[3], const int strides[3], int srcWidth, int srcHeight, uint8_t* dst,
                       int dstStride, int dstWidth, int dstHeight);

private:
    bool convert(const uint8_t* const planes[3], const int strides[3], int srcWidth, int srcHeight, uint8_t* dst,
                 int dstStride, int dstWidth, int dstHeight);
    SwsContext* context_ = nullptr; // unscaled, or a shrink the tent filter does not take
    SwsContext* finish_ = nullptr;  // the tent filter's planes to B, G, R, X
    TentScaler tent_;
    std::vector<uint8_t> scratch_;
};

} // namespace ostrels::ddshow

#endif
