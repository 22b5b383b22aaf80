// Planar 4:2:0 to B, G, R, X without scaling, byte for byte what
// libswscale's unscaled converter makes (BT.601, limited range), where the
// processor has AVX2: libswscale works 8 pixels at a time in 128-bit
// registers, ours 32 in 256-bit ones, and both rows of a chroma row at once.
// Writing the four bytes a pixel bounds both: ours takes about a quarter less
// time for a maximised window's picture, about the same for a small one.
//
// The arithmetic is libswscale's 16-bit fixed point: samples scaled by 8,
// less the offsets (luma 16, chroma 128, so scaled 128 and 1024); each
// factor in units of 1/8192, of which a product keeps its upper 16 bits;
// the sums saturate at 16 bits, the results at 8. libswscale takes this
// path for even heights only (odd ones go through its scaler), so do we.
#ifndef OSTRELS_DDSHOW_YUV420_BGRA_H
#define OSTRELS_DDSHOW_YUV420_BGRA_H

#include <cstdint>
#include <vector>

namespace ostrels::ddshow {

namespace yuv420_bgra {
constexpr int kLumaOffset = 16 * 8;
constexpr int kChromaOffset = 128 * 8;
// The factors times 8192, rounded as libswscale rounds them.
constexpr int kLuma = 9539;        // 255 / 219 = 1.164
constexpr int kRedFromV = 13075;   // 1.402 * 255 / 224 = 1.596
constexpr int kBlueFromU = 16525;  // 1.772 * 255 / 224 = 2.017
constexpr int kGreenFromU = -3209; // -0.344 * 255 / 224 = -0.392
constexpr int kGreenFromV = -6660; // -0.714 * 255 / 224 = -0.813
} // namespace yuv420_bgra

// Two output rows of `width` pixels from their luma rows and their shared
// chroma row.
using Yuv420BgraRows = void (*)(const uint8_t* const luma[2], const uint8_t* u, const uint8_t* v,
                                uint8_t* const out[2], int width);

struct Yuv420BgraKernel {
    const char* name;
    Yuv420BgraRows rows;
};

// The kernels this processor runs, the plain C one first.
std::vector<Yuv420BgraKernel> AvailableYuv420BgraKernels();

// The w x h area (h even) converted with `kernel`; exactly w x 4 bytes of
// each destination row are written.
void ConvertYuv420Bgra(const Yuv420BgraKernel& kernel, const uint8_t* const planes[3], const int strides[3],
                       int width, int height, uint8_t* dst, int dstStride);

// The same with our fastest kernel; false, with nothing written, where
// libswscale's own converter is to be used: an odd height, or no kernel of
// ours faster than it on this processor.
bool ConvertYuv420BgraFast(const uint8_t* const planes[3], const int strides[3], int width, int height,
                           uint8_t* dst, int dstStride);

// The variants, each in its own file built with its own instruction set.
void yuv420_bgra_rows_c(const uint8_t* const luma[2], const uint8_t* u, const uint8_t* v, uint8_t* const out[2],
                        int width);
#ifdef OSTRELS_DDSHOW_X86_KERNELS
void yuv420_bgra_rows_avx2(const uint8_t* const luma[2], const uint8_t* u, const uint8_t* v, uint8_t* const out[2],
                           int width);
#endif

} // namespace ostrels::ddshow

#endif
