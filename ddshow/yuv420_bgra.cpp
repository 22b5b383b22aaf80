/*
 * Converts planar 4:2:0 pictures to four-byte pixels, two rows at a time, and picks a faster
 * kernel where the processor has one. ConvertYuv420BgraFast takes the last entry of a list built
 * once and passes it to ConvertYuv420Bgra, which steps through the planes in row pairs and calls
 * the kernel for each pair. The plain kernel here sets the bytes that a faster one has to
 * reproduce.
 */
#include "yuv420_bgra.h"

#include <algorithm>
#include <cstddef>

namespace ostrels::ddshow {

namespace {

// A product's upper 16 bits, a sum saturated at 16 bits, and a result at 8.
int16_t product_high(int16_t a, int factor) { return int16_t((int32_t(a) * factor) >> 16); }
int16_t sum16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }
uint8_t byte_of(int v) { return uint8_t(std::clamp(v, 0, 255)); }

} // namespace

void yuv420_bgra_rows_c(const uint8_t* const luma[2], const uint8_t* u, const uint8_t* v, uint8_t* const out[2],
                        int width)
{
    using namespace yuv420_bgra;
    for (int x = 0; x < width; ++x) {
        // Samples 0 and 255 give -1024 and 1016, so the narrowing to 16 bits loses nothing.
        const int16_t cb = int16_t(u[x / 2] * 8 - kChromaOffset), cr = int16_t(v[x / 2] * 8 - kChromaOffset);
        const int16_t blue = product_high(cb, kBlueFromU), red = product_high(cr, kRedFromV);
        const int16_t green = sum16(product_high(cb, kGreenFromU) + product_high(cr, kGreenFromV));
        for (int r = 0; r < 2; ++r) {
            // Luma 235 gives 235 * 8 - 128 = 1752, and 1752 * 9539 >> 16 = 255; luma 16 gives 0,
            // and anything darker goes negative until byte_of clamps it.
            const int16_t y = product_high(int16_t(luma[r][x] * 8 - kLumaOffset), kLuma);
            uint8_t* const pixel = out[r] + 4 * x;
            pixel[0] = byte_of(sum16(y + blue));
            pixel[1] = byte_of(sum16(y + green));
            pixel[2] = byte_of(sum16(y + red));
            pixel[3] = 255;
        }
    }
}

std::vector<Yuv420BgraKernel> AvailableYuv420BgraKernels()
{
    // The order matters: ConvertYuv420BgraFast uses the last entry and takes a list of one to mean
    // that only the plain kernel exists.
    std::vector<Yuv420BgraKernel> list{{"c", yuv420_bgra_rows_c}};
#ifdef OSTRELS_DDSHOW_X86_KERNELS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) list.push_back({"avx2", yuv420_bgra_rows_avx2});
#endif
    return list;
}

void ConvertYuv420Bgra(const Yuv420BgraKernel& kernel, const uint8_t* const planes[3], const int strides[3],
                       int width, int height, uint8_t* dst, int dstStride)
{
    for (int row = 0; row + 1 < height; row += 2) {
        // Widened before multiplying, so that the offset of a late row in a large picture cannot
        // overflow int.
        const uint8_t* const luma[2] = {planes[0] + std::ptrdiff_t(row) * strides[0],
                                        planes[0] + std::ptrdiff_t(row + 1) * strides[0]};
        uint8_t* const out[2] = {dst + std::ptrdiff_t(row) * dstStride, dst + std::ptrdiff_t(row + 1) * dstStride};
        kernel.rows(luma, planes[1] + std::ptrdiff_t(row / 2) * strides[1],
                    planes[2] + std::ptrdiff_t(row / 2) * strides[2], out, width);
    }
}

bool ConvertYuv420BgraFast(const uint8_t* const planes[3], const int strides[3], int width, int height,
                           uint8_t* dst, int dstStride)
{
    // The plain C kernel is slower than libswscale's SSSE3 one.
    static const std::vector<Yuv420BgraKernel> kernels = AvailableYuv420BgraKernels();
    if (kernels.size() < 2 || width <= 0 || height <= 0 || height % 2 != 0) return false;
    ConvertYuv420Bgra(kernels.back(), planes, strides, width, height, dst, dstStride);
    return true;
}

} // namespace ostrels::ddshow
