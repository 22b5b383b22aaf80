// Our unscaled 4:2:0 to B, G, R, X converter gives libswscale's unscaled
// converter's bytes: for every luma and chroma triple, with every kernel
// this processor runs, at every width up to three of the wide kernel's
// steps, and writing nothing past a row's pixels. A kernel this processor
// cannot run is a skipped check.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "planar_picture.h"
#include "support/processor_kernels.h"
#include "support/skipped_checks.h"
#include "sws_scaler.h"
#include "yuv420_bgra.h"

using ostrels::ddshow::AvailableYuv420BgraKernels;
using ostrels::ddshow::ConvertYuv420Bgra;
using ostrels::ddshow::ConvertYuv420BgraFast;
using ostrels::ddshow::SwsScaler;
using ostrels::ddshow::Yuv420BgraKernel;
using Picture = ddshow_test::PlanarPicture;
using ddshow_test::LibswscaleBgra;

namespace {

#if defined(__x86_64__)
const std::vector<testing_support::KernelVariant> kConverterVariants = {{"avx2", {testing_support::CpuFeature::Avx2}}};
#else
const std::vector<testing_support::KernelVariant> kConverterVariants;
#endif

// Every kernel this processor runs, the C one first; each variant it cannot
// run is noted in `skipped`.
std::vector<Yuv420BgraKernel> KernelsToCompare(testing_support::SkippedChecks& skipped)
{
    const std::vector<Yuv420BgraKernel> kernels = AvailableYuv420BgraKernels();
    std::vector<std::string> names;
    for (const Yuv420BgraKernel& kernel : kernels) names.push_back(kernel.name);
    testing_support::CheckKernelsOfThisProcessor(names, kConverterVariants, skipped);
    return kernels;
}

// `kernel`'s conversion into rows `guard` bytes longer than the pixels',
// which must come back untouched; the pixels' bytes alone.
std::vector<uint8_t> Ours(const Yuv420BgraKernel& kernel, Picture& picture, int guard)
{
    const int w = picture.width, h = picture.height, stride = 4 * w + guard;
    std::vector<uint8_t> room(size_t(stride) * h, 0xee), rows;
    ConvertYuv420Bgra(kernel, picture.data(), picture.strides, w, h, room.data(), stride);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = &room[size_t(y) * stride];
        for (int i = 4 * w; i < stride; ++i) EXPECT_EQ(row[i], 0xee) << "written past row " << y;
        rows.insert(rows.end(), row, row + 4 * w);
    }
    return rows;
}

// The first pixel where two conversions differ, as text.
std::string FirstDifference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs, int width)
{
    if (ours.size() != theirs.size()) return "sizes differ";
    for (size_t i = 0; i < ours.size(); ++i)
        if (ours[i] != theirs[i])
            return "pixel " + std::to_string(i / 4 % width) + "," + std::to_string(i / 4 / width) + " byte " +
                   std::to_string(i % 4) + ": " + std::to_string(ours[i]) + " against libswscale's " +
                   std::to_string(theirs[i]);
    return "";
}

} // namespace

// 64 pictures of 1024 x 256: each chroma pair (U, V) once in each, under
// four luma samples that take the 256 luma values over the 64 pictures.
TEST(Yuv420Bgra, EveryKernelGivesLibswscalesBytesForEveryTriple)
{
    testing_support::SkippedChecks skipped;
    const std::vector<Yuv420BgraKernel> kernels = KernelsToCompare(skipped);
    Picture picture(1024, 256, 0);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 512; ++x) {
            const int pair = y * 512 + x;
            picture.at(1, x, y) = uint8_t(pair & 255);
            picture.at(2, x, y) = uint8_t(pair >> 8);
        }
    for (const Yuv420BgraKernel& kernel : kernels)
        for (int round = 0; round < 64; ++round) {
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 1024; ++x) picture.at(0, x, y) = uint8_t(4 * round + 2 * (y % 2) + x % 2);
            const std::string difference =
                FirstDifference(Ours(kernel, picture, 0), LibswscaleBgra(picture, 1024, 256), 1024);
            ASSERT_EQ(difference, "") << kernel.name << ", luma " << 4 * round << " to " << 4 * round + 3;
        }
}

// Random pictures of every width up to three of the wide kernel's 32-pixel
// steps, and of the window's sizes, with padded rows in and out.
TEST(Yuv420Bgra, EveryWidthAndPaddingGivesLibswscalesBytes)
{
    testing_support::SkippedChecks skipped;
    const std::vector<Yuv420BgraKernel> kernels = KernelsToCompare(skipped);
    std::mt19937 random(7);
    struct Case {
        int width, height, pad, guard;
    };
    std::vector<Case> cases = {{824, 520, 0, 0}, {830, 22, 16, 64}, {1720, 928, 0, 0}, {1721, 30, 1, 4}};
    for (int width = 1; width <= 97; ++width)
        cases.push_back({width, 2 + 2 * (width % 3), width % 5, 4 + 4 * (width % 4)});
    for (const Case& c : cases) {
        Picture picture(c.width, c.height, c.pad);
        for (auto& plane : picture.planes)
            for (auto& sample : plane) sample = uint8_t(random());
        const std::vector<uint8_t> theirs = LibswscaleBgra(picture, picture.width, picture.height);
        for (const Yuv420BgraKernel& kernel : kernels)
            ASSERT_EQ(FirstDifference(Ours(kernel, picture, c.guard), theirs, c.width), "")
                << kernel.name << ", " << c.width << " x " << c.height;
    }
}

// Odd heights go through libswscale's scaler, which interpolates chroma
// rows: ours refuses them, and takes even ones where it has a wide kernel.
TEST(Yuv420Bgra, OnlyEvenHeightsAreTakenAndOnlyWithAWideKernel)
{
    Picture picture(40, 41, 0);
    std::vector<uint8_t> room(40 * 4 * 41, 0xee);
    EXPECT_FALSE(ConvertYuv420BgraFast(picture.data(), picture.strides, 40, 41, room.data(), 160));
    EXPECT_EQ(room, std::vector<uint8_t>(40 * 4 * 41, 0xee)) << "nothing written";
    EXPECT_EQ(ConvertYuv420BgraFast(picture.data(), picture.strides, 40, 40, room.data(), 160),
              AvailableYuv420BgraKernels().size() > 1);
}
