// The display's scaler: each processor's passes give the plain C ones' bytes
// at every size, and the window shows what libswscale's bilinear scaling
// showed (a flat picture the same colour, a real one within rounding, fine
// stripes averaged out rather than aliased).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "planar_picture.h"
#include "support/processor_kernels.h"
#include "support/skipped_checks.h"
#include "sws_scaler.h"
#include "tent_scaler.h"

using ostrels::ddshow::AvailableTentKernels;
using ostrels::ddshow::SwsScaler;
using ostrels::ddshow::TentKernels;
using ostrels::ddshow::TentScaler;
using Picture = ddshow_test::PlanarPicture;
using ddshow_test::LibswscaleBgra;

namespace {

using testing_support::CpuFeature;

#if defined(__x86_64__)
const std::vector<testing_support::KernelVariant> kScalerVariants = {
    {"avx2", {CpuFeature::Avx2}},
    {"avx512", {CpuFeature::Avx2, CpuFeature::Avx512f, CpuFeature::Avx512bw}},
};
#else
const std::vector<testing_support::KernelVariant> kScalerVariants;
#endif

void FillNoise(Picture& picture, unsigned seed)
{
    std::mt19937 random(seed);
    for (auto& plane : picture.planes)
        for (auto& sample : plane) sample = uint8_t(random());
}

// Gradients, a sharp-edged disc, fine stripes one sample wide and a block
// of noise: what a camera's picture holds, in one.
void FillScene(Picture& picture)
{
    std::mt19937 random(7);
    const int w = picture.width, h = picture.height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t& s = picture.planes[0][size_t(y) * w + x];
            const double dx = x - w / 2.0, dy = y - h / 2.0;
            if (y < h / 4)
                s = uint8_t(16 + 219 * x / w);
            else if (y < h / 2)
                s = (x % 2) ? 235 : 16;
            else if (dx * dx + dy * dy < (h / 5.0) * (h / 5.0))
                s = 200;
            else if (x < w / 3)
                s = uint8_t(random() % 220 + 16);
            else
                s = uint8_t(40 + 150 * y / h);
        }
    const int cw = picture.chromaWidth(), ch = (h + 1) / 2;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            picture.planes[1][size_t(y) * cw + x] = uint8_t(40 + 170 * x / cw);
            picture.planes[2][size_t(y) * cw + x] = (y < ch / 2 && x % 2) ? 200 : uint8_t(60 + 130 * y / ch);
        }
}

std::vector<uint8_t> Scaled(TentScaler& scaler, Picture& picture, int width, int height)
{
    std::vector<uint8_t> all;
    if (!scaler.scale(picture.data(), picture.strides, picture.width, picture.height, width, height)) return all;
    const int chroma = width % 2 ? width : width / 2;
    const int widths[3] = {width, chroma, chroma};
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = scaler.planes()[p] + size_t(y) * scaler.strides()[p];
            all.insert(all.end(), row, row + widths[p]);
        }
    return all;
}

std::vector<uint8_t> OursBgra(Picture& picture, int width, int height)
{
    SwsScaler scaler;
    std::vector<uint8_t> packed(size_t(width) * 4 * height);
    EXPECT_TRUE(scaler.scaleYuv420(picture.data(), picture.strides, picture.width, picture.height, packed.data(),
                                   width * 4, width, height));
    return packed;
}

struct Difference {
    int most = 0;
    double mean = 0;
};

// Over the B, G and R bytes of the area x0..x1, y0..y1.
Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int x0, int y0, int x1,
                   int y1)
{
    Difference d;
    long total = 0, count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t at = (size_t(y) * width + x) * 4 + c;
                const int e = std::abs(int(a[at]) - int(b[at]));
                d.most = std::max(d.most, e);
                total += e;
                ++count;
            }
    d.mean = count ? double(total) / count : 0;
    return d;
}

} // namespace

// Shrinks of 1.1 to 16 times (a window of four column taps to four of
// eight; sixteen outputs' windows of four over more than 32 samples, of
// eight over less and more than 64), enlargements, odd sizes, a picture a
// sample high or wide.
TEST(TentScaler, EachProcessorsPassesGiveThePlainOnesBytes)
{
    testing_support::SkippedChecks skipped;
    const std::vector<TentKernels> kernels = AvailableTentKernels();
    std::vector<std::string> names;
    for (const TentKernels& pair : kernels) names.push_back(pair.name);
    testing_support::CheckKernelsOfThisProcessor(names, kScalerVariants, skipped);
    const struct {
        int sw, sh, dw, dh;
    } cases[] = {{2048, 96, 824, 39}, {2048, 128, 1720, 58}, {640, 480, 250, 190}, {1000, 700, 83, 61},
                 {997, 601, 131, 77}, {64, 48, 250, 170},    {97, 61, 33, 29},     {300, 300, 299, 301},
                 {1, 1, 17, 9},       {1920, 1, 640, 3},     {5, 700, 3, 80},      {2560, 64, 213, 5},
                 {2560, 40, 160, 3},  {2000, 64, 520, 17}, {1700, 40, 500, 9},
                 {2000, 64, 1000, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        Picture picture(c.sw, c.sh);
        FillNoise(picture, unsigned(c.sw * 31 + c.dh));
        TentScaler plain;
        plain.useKernels(kernels.front());
        const std::vector<uint8_t> expected = Scaled(plain, picture, c.dw, c.dh);
        ASSERT_FALSE(expected.empty());
        for (size_t k = 1; k < kernels.size(); ++k) {
            TentScaler fast;
            fast.useKernels(kernels[k]);
            EXPECT_EQ(Scaled(fast, picture, c.dw, c.dh), expected) << kernels[k].name;
        }
    }
}

// libswscale's two converters (the scaled one before, the unscaled one now)
// round a colour apart by a level at most.
TEST(TentScaler, AFlatPictureStaysFlatAndTheColourLibswscaleGives)
{
    for (const auto& size : {std::pair{2048, 2048}, std::pair{320, 240}}) {
        Picture picture(size.first, size.second);
        std::fill(picture.planes[0].begin(), picture.planes[0].end(), 81);
        std::fill(picture.planes[1].begin(), picture.planes[1].end(), 90);
        std::fill(picture.planes[2].begin(), picture.planes[2].end(), 240);
        const std::vector<uint8_t> ours = OursBgra(picture, 824, 520), theirs = LibswscaleBgra(picture, 824, 520);
        for (size_t i = 0; i < ours.size(); i += 4) {
            ASSERT_EQ(0, std::memcmp(&ours[i], &ours[0], 4)) << "not flat at pixel " << i / 4;
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(ours[i + c], theirs[i + c], 1) << "pixel " << i / 4;
        }
    }
}

// The camera's picture into the default and the maximised video area, and
// a small picture enlarged into a window of an odd width: on average less
// than a level from libswscale's own bilinear scaling; at most a few (the
// rows of stripes a sample wide, barely shrunk, up to 9 where the two
// converters round apart); the stripes come out as evenly as there.
TEST(TentScaler, TheWindowShowsWhatLibswscalesBilinearScalingShows)
{
    const struct {
        int sw, sh, dw, dh;
    } cases[] = {{2048, 2048, 824, 520}, {2048, 2048, 1720, 928}, {640, 480, 1001, 603}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        Picture picture(c.sw, c.sh);
        FillScene(picture);
        const std::vector<uint8_t> ours = OursBgra(picture, c.dw, c.dh), theirs = LibswscaleBgra(picture, c.dw, c.dh);
        const Difference whole = Compare(ours, theirs, c.dw, 0, 0, c.dw, c.dh);
        EXPECT_LE(whole.most, 10);
        EXPECT_LE(whole.mean, 1.0);
        // The stripes' rows, away from their edges.
        const int y0 = c.dh / 4 + 4;
        const auto spread = [&](const std::vector<uint8_t>& bgra) {
            int low = 255, high = 0;
            for (int x = 4; x < c.dw - 4; ++x) {
                const int green = bgra[(size_t(y0) * c.dw + x) * 4 + 1];
                low = std::min(low, green);
                high = std::max(high, green);
            }
            return high - low;
        };
        EXPECT_LE(spread(ours), spread(theirs) + 2) << "the stripes alias more than libswscale's";
    }
}

// Shrunk past what the tent filter takes, the picture is still scaled (by
// libswscale's own scaler).
TEST(TentScaler, AShrinkPastItsReachFallsBackOnLibswscale)
{
    Picture picture(64, 2048);
    FillScene(picture);
    TentScaler scaler;
    EXPECT_FALSE(scaler.scale(picture.data(), picture.strides, 64, 2048, 32, 16)) << "128 times in height";
    const std::vector<uint8_t> ours = OursBgra(picture, 32, 16), theirs = LibswscaleBgra(picture, 32, 16);
    EXPECT_EQ(ours, theirs);
}
