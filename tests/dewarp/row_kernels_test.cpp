// Every row kernel this processor runs must give the C kernel's bytes, in
// every block position, with grey samples, taps on both sides of the wide
// limit and phases at both ends; a variant it cannot run is a skipped check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "row_kernels.h"
#include "support/processor_kernels.h"
#include "support/skipped_checks.h"
#include "turned_render.h"

namespace {

using namespace qn_dewarp;
using testing_support::CpuFeature;

// The variants the library builds, and what each needs (the AVX-512 set is
// the AVX2 kernels but the scaled row, whose byte permute takes VBMI).
#if defined(__x86_64__)
const std::vector<testing_support::KernelVariant> kBuiltVariants = {
    {"sse2", {CpuFeature::Sse2}},
    {"avx2", {CpuFeature::Avx2}},
    {"avx512", {CpuFeature::Avx2, CpuFeature::Avx512f, CpuFeature::Avx512bw, CpuFeature::Avx512vbmi}},
};
#else
const std::vector<testing_support::KernelVariant> kBuiltVariants;
#endif

// Every kernel this processor runs, the C one first; each variant it cannot
// run is noted in `skipped`.
RowKernelList KernelsToCompare(testing_support::SkippedChecks& skipped)
{
    const RowKernelList kernels = available_row_kernels();
    std::vector<std::string> names;
    for (int k = 0; k < kernels.count; ++k) names.push_back(kernels.items[k].name);
    testing_support::CheckKernelsOfThisProcessor(names, kBuiltVariants, skipped);
    return kernels;
}

struct Plane {
    int width, rows;
    int32_t stride;
    std::vector<uint8_t> bytes;
    Plane(int w, int h, int32_t s, std::mt19937& random) : width(w), rows(h), stride(s), bytes(size_t(s) * (h - 1) + w)
    {
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    }
    RowSource source() const { return {bytes.data(), stride, wide_read_limit(rows, width, stride)}; }
};

// Offsets of top-left taps anywhere a bilinear render may read (a tap and its
// right and lower neighbours inside the plane), grey runs, and taps pushed to
// the plane's last two rows and columns where wide reads are not allowed.
std::vector<int32_t> random_offsets(const Plane& plane, int n, std::mt19937& random)
{
    std::uniform_int_distribution<int> col(0, plane.width - 2), row(0, plane.rows - 2), pick(0, 15);
    std::vector<int32_t> offsets(n);
    for (int32_t& offset : offsets) {
        const int kind = pick(random);
        if (kind == 0) offset = kGreyOffset;
        else if (kind == 1) offset = (plane.rows - 2) * plane.stride + plane.width - 2; // the last tap
        else if (kind == 2 && plane.width >= 4) offset = plane.source().wide_limit; // the last wide tap
        else offset = row(random) * plane.stride + col(random);
    }
    return offsets;
}

std::vector<uint16_t> random_phases(int n, std::mt19937& random)
{
    std::uniform_int_distribution<int> phase(0, 128), edge(0, 3);
    std::vector<uint16_t> phases(n);
    for (uint16_t& p : phases) {
        const int fx = edge(random) == 0 ? 128 : phase(random), fy = edge(random) == 0 ? 0 : phase(random);
        p = static_cast<uint16_t>(fx | (fy << 8));
    }
    return phases;
}

TEST(RowKernels, EveryKernelGivesTheCKernelsBytes)
{
    testing_support::SkippedChecks skipped;
    const RowKernelList kernels = KernelsToCompare(skipped);
    ASSERT_GE(kernels.count, 1);
    EXPECT_EQ(kernels.items[0].bilinear_row, &bilinear_row_c);
    std::mt19937 random(2024);
    struct Shape {
        int width, rows, padding;
    };
    // Unpadded planes put the last taps' wide reads past the plane's end.
    const Shape shapes[] = {{64, 48, 0}, {37, 9, 3}, {2, 2, 0}, {5, 3, 1}, {1024, 6, 0}};
    for (const Shape& shape : shapes) {
        const Plane plane(shape.width, shape.rows, shape.width + shape.padding, random);
        for (int n : {0, 1, 7, 8, 15, 16, 17, 31, 33, 64, 100, 257}) {
            const std::vector<int32_t> offsets = random_offsets(plane, n, random);
            const std::vector<uint16_t> phases = random_phases(n, random);
            std::vector<uint8_t> expected(n + 1, 0xee);
            bilinear_row_c(plane.source(), offsets.data(), phases.data(), expected.data(), n);
            for (int k = 1; k < kernels.count; ++k) {
                std::vector<uint8_t> actual(n + 1, 0xee); // the byte past the row stays as it was
                kernels.items[k].bilinear_row(plane.source(), offsets.data(), phases.data(), actual.data(), n);
                EXPECT_EQ(expected, actual) << kernels.items[k].name << ", plane " << shape.width << "x"
                                            << shape.rows << ", " << n << " samples";
            }
        }
    }
}

TEST(RowKernels, TheChosenKernelIsAvailable)
{
    const RowKernelList kernels = available_row_kernels();
    EXPECT_EQ(row_kernels().bilinear_row, kernels.items[kernels.count - 1].bilinear_row);
    EXPECT_EQ(row_kernels().window_tile, kernels.items[kernels.count - 1].window_tile);
}

// A tile of window lines of every height and block size, with bases
// up to the last window the plane holds, and gathered lines between them.
struct RandomTile {
    std::vector<WindowLine> lines;
    std::vector<uint8_t> selectors;
    std::vector<uint16_t> phases;
    std::vector<int32_t> gathered;
};

RandomTile random_tile(const Plane& plane, std::mt19937& random)
{
    RandomTile t;
    t.phases = random_phases(kTileSamples, random);
    t.selectors.assign(kTileSamples, kGreySelector);
    const int64_t last_sample = int64_t(plane.rows - 1) * plane.stride + plane.width - 1;
    std::uniform_int_distribution<int> kind(0, kMaxWindowRows + 1), pick(0, 7);
    for (int l = 0; l < kTileSide; ++l) {
        WindowLine line{};
        const int rows = kind(random), shape = pick(random), blocks = shape < 4 ? 2 : 4;
        const bool wide = shape >= 6;
        const int width = window_width(blocks, wide);
        const int64_t last_base = last_sample - int64_t(rows + 1) * plane.stride - (width - 1);
        if (rows > kMaxWindowRows || last_base < 0) {
            line.rows = kGatheredLine;
            line.base[0] = static_cast<int32_t>(t.gathered.size());
            const std::vector<int32_t> offsets = random_offsets(plane, kTileSide, random);
            t.gathered.insert(t.gathered.end(), offsets.begin(), offsets.end());
            t.lines.push_back(line);
            continue;
        }
        line.rows = static_cast<uint8_t>(rows);
        line.blocks = static_cast<uint8_t>(blocks);
        line.wide = wide;
        std::uniform_int_distribution<int64_t> base(0, last_base);
        for (int b = 0; b < blocks; ++b)
            line.base[b] = static_cast<int32_t>(pick(random) == 0 ? last_base : base(random));
        std::uniform_int_distribution<int> column(0, width - 2), row(0, rows);
        for (int i = 0; i < kTileSide; ++i)
            if (pick(random) != 0)
                t.selectors[l * kTileSide + i] = static_cast<uint8_t>(column(random) | (row(random) << 4));
        t.lines.push_back(line);
    }
    return t;
}

TEST(RowKernels, EveryWindowTileKernelGivesTheCKernelsBytes)
{
    testing_support::SkippedChecks skipped;
    const RowKernelList kernels = KernelsToCompare(skipped);
    std::mt19937 random(77);
    struct Shape {
        int width, rows, padding;
    };
    // The smallest planes hold few windows or none: their lines are gathered.
    const Shape shapes[] = {{64, 48, 0}, {40, 9, 5}, {16, 5, 0}, {17, 3, 0}, {8, 8, 2}};
    constexpr int32_t kOutStride = kTileSide + 5;
    for (const Shape& shape : shapes) {
        const int32_t stride = shape.width + shape.padding;
        const Plane cb(shape.width, shape.rows, stride, random), cr(shape.width, shape.rows, stride, random);
        for (int count : {1, 2}) {
            for (int repeat = 0; repeat < 20; ++repeat) {
                const RandomTile t = random_tile(cb, random);
                const TilePlanes planes{{cb.bytes.data(), cr.bytes.data()}, count, stride, cb.source().wide_limit};
                auto render = [&](WindowTile kernel) {
                    std::vector<uint8_t> out(2 * kTileSide * kOutStride, 0xee); // bytes between lines stay as they were
                    uint8_t* const into[2] = {out.data(), out.data() + kTileSide * kOutStride};
                    // The tile itself as the one ahead: asking for windows changes no byte.
                    kernel(planes, t.lines.data(), t.selectors.data(), t.phases.data(), t.gathered.data(), into,
                           kOutStride, t.lines.data());
                    return out;
                };
                const std::vector<uint8_t> expected = render(window_tile_c);
                for (int k = 1; k < kernels.count; ++k)
                    EXPECT_EQ(expected, render(kernels.items[k].window_tile))
                        << kernels.items[k].name << ", plane " << shape.width << "x" << shape.rows << ", " << count
                        << " planes";
            }
        }
    }
}

// The C window kernel reads each sample's taps where its selector points.
TEST(RowKernels, WindowLineOffsetsFollowTheSelectors)
{
    const WindowLine line{{100, 500}, 2, 2, false};
    uint8_t selectors[kTileSide];
    for (int i = 0; i < kTileSide; ++i) selectors[i] = static_cast<uint8_t>((i % 15) | ((i % 3) << 4));
    selectors[3] = kGreySelector;
    int32_t offsets[kTileSide];
    window_line_offsets(line, selectors, nullptr, 64, offsets);
    EXPECT_EQ(offsets[0], 100);
    EXPECT_EQ(offsets[3], kGreyOffset);
    EXPECT_EQ(offsets[7], 100 + 64 + 7);     // row 1, column 7
    EXPECT_EQ(offsets[8], 500 + 2 * 64 + 8); // the second block's window
    const WindowLine quad{{100, 200, 300, 400}, 2, 4, false};
    window_line_offsets(quad, selectors, nullptr, 64, offsets);
    EXPECT_EQ(offsets[5], 200 + 2 * 64 + 5); // the second block of four
    EXPECT_EQ(offsets[14], 400 + 2 * 64 + 14);
    const int32_t gathered[2 * kTileSide] = {0, 0, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37};
    window_line_offsets({{2}, kGatheredLine, 0, false}, selectors, gathered, 64, offsets);
    EXPECT_EQ(offsets[0], 7);
    EXPECT_EQ(offsets[15], 37);
}

TEST(RowKernels, EveryTransposeGivesTheCKernelsBytes)
{
    testing_support::SkippedChecks skipped;
    const RowKernelList kernels = KernelsToCompare(skipped);
    std::mt19937 random(3);
    std::vector<uint8_t> tile(kTileSamples);
    for (uint8_t& b : tile) b = static_cast<uint8_t>(random());
    constexpr int32_t kOutStride = kTileSide + 3;
    std::vector<uint8_t> expected(kTileSide * kOutStride, 0xee);
    transpose_tile_c(tile.data(), expected.data(), kOutStride);
    EXPECT_EQ(expected[2 * kOutStride + 5], tile[5 * kTileSide + 2]);
    for (int k = 1; k < kernels.count; ++k) {
        std::vector<uint8_t> actual(kTileSide * kOutStride, 0xee);
        kernels.items[k].transpose_tile(tile.data(), actual.data(), kOutStride);
        EXPECT_EQ(expected, actual) << kernels.items[k].name;
    }
}

// Turned rows at every angle and a range of scales, luma and chroma, with
// tails, over sources of even and odd sizes: every kernel gives the C
// kernel's bytes, which are the taps turned_row_taps() lists.
TEST(RowKernels, EveryTurnedRowKernelGivesTheCKernelsBytes)
{
    testing_support::SkippedChecks skipped;
    const RowKernelList kernels = KernelsToCompare(skipped);
    std::mt19937 random(12);
    struct Shape {
        int width, rows, padding;
    };
    const Shape shapes[] = {{320, 240, 0}, {97, 61, 3}, {4, 4, 0}};
    std::uniform_int_distribution<int> degrees(0, 359), length(0, 70), offset(-200, 200);
    std::uniform_real_distribution<double> reach(0.05, 3.0);
    for (const Shape& shape : shapes) {
        const Plane luma(shape.width, shape.rows, shape.width + shape.padding, random);
        const int cw = shape.width / 2, ch = shape.rows / 2;
        const Plane cb(cw, ch, cw + shape.padding, random), cr(cw, ch, cw + shape.padding, random);
        for (int repeat = 0; repeat < 40; ++repeat) {
            const double a = degrees(random) * M_PI / 180, k = reach(random);
            // A turn about the frame's centre; the reference frame a little
            // smaller than the source, so that the scale is not one.
            TurnedTaps taps{};
            taps.turn = {static_cast<int32_t>(std::lround(std::sin(a) * 1024)),
                         static_cast<int32_t>(std::lround(std::cos(a) * 1024)),
                         static_cast<int32_t>(std::lround(k * 128)),
                         16 * 100,
                         int64_t(shape.width) * 1024 * 3 / 8,
                         int64_t(shape.rows) * 1024 * 3 / 8};
            taps.scale_x = 1365;
            taps.scale_y = 1300;
            taps.source_width = shape.width;
            taps.source_height = shape.rows;
            taps.chroma = repeat % 2 == 1;
            const Plane& first = taps.chroma ? cb : luma;
            const TilePlanes planes{
                {first.bytes.data(), cr.bytes.data()}, taps.chroma ? 2 : 1, first.stride, first.source().wide_limit};
            ASSERT_TRUE(turned_taps_fit(taps, 400, 400));
            const int n = length(random), dx = offset(random), dy = offset(random), step = taps.chroma ? 2 : 1;
            auto render = [&](TurnedRow kernel) {
                std::vector<uint8_t> out(2 * (n + 1), 0xee); // the byte past each row stays as it was
                uint8_t* const into[2] = {out.data(), out.data() + n + 1};
                kernel(planes, taps, dx, dy, step, n, into);
                return out;
            };
            const std::vector<uint8_t> expected = render(turned_row_c);
            for (int i = 1; i < kernels.count; ++i)
                EXPECT_EQ(expected, render(kernels.items[i].turned_row))
                    << kernels.items[i].name << ", plane " << shape.width << "x" << shape.rows << ", "
                    << (taps.chroma ? "chroma" : "luma") << ", " << n << " samples from (" << dx << ", " << dy << ")";
        }
    }
}

// Rows of a view that only scales the source (a disc turned by 0 or 180
// degrees), enlarged and shrunk up to what the windows reach, luma and
// chroma, spans starting and ending anywhere, down to the plane's last pair of
// rows: every kernel gives the C kernel's bytes, and no window reads past the
// plane (the planes end at their last sample, for the address sanitizer).
TEST(RowKernels, EveryScaledRowKernelGivesTheCKernelsBytes)
{
    testing_support::SkippedChecks skipped;
    const RowKernelList kernels = KernelsToCompare(skipped);
    std::mt19937 random(5);
    constexpr int kWidth = 640, kRows = 120, kViewWidth = 203, kRadius = 100;
    const Plane luma(kWidth, kRows, kWidth + 5, random), cb(kWidth / 2, kRows / 2, kWidth / 2 + 5, random),
        cr(kWidth / 2, kRows / 2, kWidth / 2 + 5, random);
    _vm_screen source{};
    source.width = kWidth;
    source.height = kRows;
    _vm_screen view{};
    view.width = kViewWidth;
    std::uniform_int_distribution<int> phase(0, 128);
    for (const int sn : {1024, -1024})
        for (const double shrink : {0.6, 1.0, 1.7, 2.4, 3.1, 4.05, 4.1, 5.0, 8.4, 8.5}) {
            TurnedMap map;
            map.valid = true;
            map.turn = {sn,
                        0,
                        static_cast<int32_t>(std::lround(32768 * shrink / kRadius)),
                        16 * kRadius,
                        int64_t(kWidth) * 1024 / 2,
                        int64_t(kRows) * 1024 / 2};
            map.centre_x = kViewWidth / 2;
            ScaledColumnsPlan plan;
            ASSERT_TRUE(plan.prepare(map, 1, source, {kWidth, kRows}, view)) << shrink;
            for (const bool chroma : {false, true}) {
                const Plane& first = chroma ? cb : luma;
                const TilePlanes planes{
                    {first.bytes.data(), cr.bytes.data()}, chroma ? 2 : 1, first.stride, first.source().wide_limit};
                const int width = chroma ? kViewWidth / 2 : kViewWidth;
                std::uniform_int_distribution<int> start(0, width - 1), row(0, first.rows - 2);
                for (int repeat = 0; repeat < 30; ++repeat) {
                    const int x = start(random), n = std::uniform_int_distribution<int>(0, width - x)(random);
                    const int r = repeat % 3 == 0 ? first.rows - 2 : row(random), fy = phase(random);
                    auto render = [&](ScaledRow kernel) {
                        std::vector<uint8_t> out(2 * (n + 1), 0xee); // the byte past each row stays as it was
                        uint8_t* const into[2] = {out.data(), out.data() + n + 1};
                        // A later row to ask for, which changes no byte.
                        kernel(planes, chroma ? plan.chroma() : plan.luma(), r * first.stride, fy,
                               (first.rows - 2) * first.stride, x, n, into);
                        return out;
                    };
                    const std::vector<uint8_t> expected = render(scaled_row_c);
                    for (int i = 1; i < kernels.count; ++i)
                        EXPECT_EQ(expected, render(kernels.items[i].scaled_row))
                            << kernels.items[i].name << ", shrunk " << shrink << " by " << sn << ", "
                            << (chroma ? "chroma" : "luma") << ", " << n << " samples from " << x << " of row " << r;
                }
            }
        }
    // A turn that does not keep the axes, or taps too far apart for the
    // windows, have no scaled columns.
    TurnedMap map;
    map.valid = true;
    map.turn = {724, 724, 328, 16 * kRadius, 0, 0};
    ScaledColumnsPlan plan;
    EXPECT_FALSE(plan.prepare(map, 1, source, {kWidth, kRows}, view));
    map.turn = {1024, 0, 32768 * 12 / kRadius, 16 * kRadius, 0, 0};
    EXPECT_FALSE(plan.prepare(map, 2, source, {kWidth, kRows}, view));
}

// The turn is the map's own formula; values past 32 bits are refused.
TEST(RowKernels, TurnedPointsAndTheirRange)
{
    const TurnedScale turn{1024, 0, 70, 12288, 1024 * 1024, 768 * 1024};
    int64_t x = 0, y = 0;
    turned_point(turn, 100, -50, &x, &y);
    // ((100 x 1024 x 70) >> 15) = 218, x 12288 >> 4 = 167424.
    EXPECT_EQ(x, 1024 * 1024 + 167424);
    EXPECT_EQ(y, 768 * 1024 + (((-50 * 1024 * 70) >> 15) * 12288 >> 4));
    TurnedTaps taps{turn, 1365, 1365, 2048, 2048, false};
    EXPECT_TRUE(turned_taps_fit(taps, 2000, 2000));
    EXPECT_FALSE(turned_taps_fit(taps, 40000, 10)) << "dx sn q is past 32 bits";
    taps.scale_x = 1 << 20;
    EXPECT_FALSE(turned_taps_fit(taps, 100, 100)) << "the entry times the scale is";
}

// Samples with no source are 128 and taps read exactly the four samples.
TEST(RowKernels, CKernelBlendsTheFourTaps)
{
    const uint8_t pixels[] = {10, 200, 0, 0, 50, 90};
    const RowSource source{pixels, 4, wide_read_limit(2, 2, 4)};
    const int32_t offsets[] = {0, 0, 0, kGreyOffset, 0};
    const uint16_t phases[] = {0, 128, 128 << 8, 64, 64 | (64 << 8)};
    uint8_t out[5] = {};
    bilinear_row_c(source, offsets, phases, out, 5);
    // Mixed phases: top 10 + (190 x 64 >> 7) = 105, bottom 50 + 20 = 70,
    // then 105 + ((70 - 105) x 64 >> 7) = 105 - 18 = 87.
    const uint8_t expected[] = {10, 200, 50, 128, 87};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), std::vector<uint8_t>(expected, expected + 5));
}

}  // namespace
