/*
 * Turns planar 4:2:0 pictures into 32-bit pixels. Both public methods end in convert, which picks
 * the route: tent filter plus finish_ when sizes differ, the fast converter when they match, and
 * context_ when either declines. The contexts, the filter and the scratch memory are kept between
 * calls, so repeated sizes cost no new setup, and one scaler must not be used by two threads at
 * once.
 */
#include "sws_scaler.h"

#include <cstring>
#include <new>

#include "yuv420_bgra.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace ostrels::ddshow {

SwsScaler::~SwsScaler()
{
    // sws_freeContext accepts null, so contexts that were never made need no check.
    sws_freeContext(context_);
    sws_freeContext(finish_);
}

bool SwsScaler::convert(const uint8_t* const planes[3], const int strides[3], int srcWidth, int srcHeight, uint8_t* dst,
                        int dstStride, int dstWidth, int dstHeight)
{
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return false;
    uint8_t* const out[4] = {dst, nullptr, nullptr, nullptr};
    const int outStride[4] = {dstStride, 0, 0, 0};
    const bool scaled = srcWidth != dstWidth || srcHeight != dstHeight;
    // Scaled: our tent filter to the window's size, and libswscale's
    // unscaled converter from there (it falls back on libswscale's own
    // scaler for a shrink past what the filter takes).
    if (scaled && tent_.scale(planes, strides, srcWidth, srcHeight, dstWidth, dstHeight)) {
        // The format has to match the chroma width the filter produced: full for an odd dstWidth,
        // half for an even one.
        const AVPixelFormat sampling = tent_.fullChroma() ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV422P;
        // The call may free the context passed in and return another, so the result must replace
        // the member. Source and target sizes are equal because the filter has already scaled.
        finish_ = sws_getCachedContext(finish_, dstWidth, dstHeight, sampling, dstWidth, dstHeight, AV_PIX_FMT_BGRA,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!finish_) return false;
        const uint8_t* const src[4] = {tent_.planes()[0], tent_.planes()[1], tent_.planes()[2], nullptr};
        const int srcStride[4] = {tent_.strides()[0], tent_.strides()[1], tent_.strides()[2], 0};
        // sws_scale returns the number of rows written; fewer than dstHeight counts as failure.
        return sws_scale(finish_, src, srcStride, 0, dstHeight, out, outStride) == dstHeight;
    }
    // Unscaled, our converter gives libswscale's bytes in less time where it
    // takes the picture.
    if (!scaled && ConvertYuv420BgraFast(planes, strides, dstWidth, dstHeight, dst, dstStride)) return true;
    // Unlike finish_, this context takes the caller's planes at their own size, so it may have to
    // scale as well.
    context_ = sws_getCachedContext(context_, srcWidth, srcHeight, AV_PIX_FMT_YUV420P, dstWidth, dstHeight,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context_) return false;
    const uint8_t* const src[4] = {planes[0], planes[1], planes[2], nullptr};
    const int srcStride[4] = {strides[0], strides[1], strides[2], 0};
    return sws_scale(context_, src, srcStride, 0, srcHeight, out, outStride) == dstHeight;
}

bool SwsScaler::convertYuv420(const uint8_t* const planes[3], const int strides[3], int srcWidth, int srcHeight,
                              uint8_t* dst, int dstStride, int dstWidth, int dstHeight)
{
    // A width of 100 needs 128 * 4 + 64 = 576 bytes a row, so a tight stride of 400 is refused.
    // The spare row below cannot be checked here and is up to the caller.
    if (dstStride < directStride(dstWidth)) return false;
    return convert(planes, strides, srcWidth, srcHeight, dst, dstStride, dstWidth, dstHeight);
}

bool SwsScaler::scaleYuv420(const uint8_t* const planes[3], const int strides[3], int srcWidth, int srcHeight,
                            uint8_t* dst, int dstStride, int dstWidth, int dstHeight)
{
    // Checked before convert does so, because the buffer size below is computed from these values.
    if (dstWidth <= 0 || dstHeight <= 0) return false;
    const int scratchStride = directStride(dstWidth);
    const size_t bytes = size_t(scratchStride) * (dstHeight + kSpareRows);
    try {
        // The scratch memory only grows, so a smaller picture reuses it.
        if (scratch_.size() < bytes) scratch_.resize(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!convert(planes, strides, srcWidth, srcHeight, scratch_.data(), scratchStride, dstWidth, dstHeight))
        return false;
    // Copied row by row because the strides differ, leaving the padding behind.
    for (int row = 0; row < dstHeight; ++row)
        std::memcpy(dst + size_t(row) * dstStride, scratch_.data() + size_t(row) * scratchStride, size_t(dstWidth) * 4);
    return true;
}

} // namespace ostrels::ddshow
