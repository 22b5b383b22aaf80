// The hardware-scaling stand-in writes its area and nothing beside or after
// it, through its scratch picture into any destination and straight into
// one with the room it asks for; unscaled, the conversion is FFmpeg's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/x_test_support.h"
#include "sws_scaler.h"

using ddshow_test::YuvPicture;
using ostrels::ddshow::SwsScaler;

namespace {

// Luma and chroma ramps, so that a pixel out of place shows.
void FillRamps(YuvPicture& picture)
{
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.y[size_t(y) * picture.width + x] = uint8_t(16 + (x * 3 + y) % 220);
    for (int y = 0; y < picture.height / 2; ++y)
        for (int x = 0; x < picture.width / 2; ++x) {
            picture.u[size_t(y) * (picture.width / 2) + x] = uint8_t(40 + (x * 5) % 180);
            picture.v[size_t(y) * (picture.width / 2) + x] = uint8_t(40 + (y * 7 + x) % 180);
        }
}

struct Planes {
    const uint8_t* planes[3];
    int strides[3];
    explicit Planes(const YuvPicture& p)
        : planes{p.y.data(), p.u.data(), p.v.data()}, strides{p.width, p.width / 2, p.width / 2}
    {}
};

} // namespace

TEST(SwsScaler, WritesOnlyTheGivenAreaForAnyWidth)
{
    ddshow_test::YuvPicture picture(64, 48);
    picture.fill(126, 128, 128);
    SwsScaler scaler;
    for (int width : {250, 251, 17, 9, 640}) {
        // The area ends at the buffer's very end: a block written past it would
        // land outside the allocation.
        const int stride = (width + 7) * 4, height = 30, left = 7;
        std::vector<uint8_t> buffer(size_t(stride) * height, 0xee);
        const uint8_t* const planes[3] = {picture.y.data(), picture.u.data(), picture.v.data()};
        const int strides[3] = {64, 32, 32};
        ASSERT_TRUE(scaler.scaleYuv420(planes, strides, 64, 48, buffer.data() + left * 4, stride, width, height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width + 7; ++x) {
                const uint8_t* px = &buffer[size_t(y) * stride + size_t(x) * 4];
                if (x < left) {
                    ASSERT_EQ(0xee, px[0]) << "left of the area, width " << width;
                } else {
                    ASSERT_NEAR(128, px[1], 3) << "inside the area, width " << width << " at " << x << "," << y;
                }
            }
    }
}

// Straight into a destination with just the room the scaler asks for (a
// write past it fails under AddressSanitizer), the picture comes out as
// through the scratch picture, every pixel of the area written, and nothing
// before the area: unscaled at equal sizes (whatever the width's remainder
// of the converter's 8-pixel steps) and scaled at others.
TEST(SwsScaler, ConvertsStraightIntoADestinationWithRoom)
{
    const struct {
        int sourceWidth, sourceHeight, width, height;
    } cases[] = {{64, 48, 64, 48},  {68, 48, 68, 48}, {92, 20, 92, 20},     {824, 520, 824, 520},
                 {64, 48, 250, 30}, {64, 48, 17, 9},  {2048, 64, 1720, 48}, {640, 480, 1001, 603}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        YuvPicture picture(c.sourceWidth, c.sourceHeight);
        FillRamps(picture);
        const Planes source(picture);
        const int rowBytes = c.width * 4;
        std::vector<uint8_t> expected(size_t(rowBytes) * c.height);
        SwsScaler through, direct;
        ASSERT_TRUE(through.scaleYuv420(source.planes, source.strides, c.sourceWidth, c.sourceHeight, expected.data(),
                                        rowBytes, c.width, c.height));

        const int stride = SwsScaler::directStride(c.width);
        std::vector<uint8_t> room(size_t(stride) * (1 + c.height + SwsScaler::kSpareRows), 0xee);
        uint8_t* area = room.data() + stride; // a row of guard before the area
        ASSERT_TRUE(direct.convertYuv420(source.planes, source.strides, c.sourceWidth, c.sourceHeight, area, stride,
                                         c.width, c.height));
        for (int i = 0; i < stride; ++i) ASSERT_EQ(room[i], 0xee) << "written before the area";
        for (int y = 0; y < c.height; ++y)
            ASSERT_EQ(0, std::memcmp(area + size_t(y) * stride, &expected[size_t(y) * rowBytes], rowBytes))
                << "row " << y;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(area[size_t(y) * stride + x * 4 + 3], 0xff) << "not written at " << x << "," << y;
        EXPECT_FALSE(direct.convertYuv420(source.planes, source.strides, c.sourceWidth, c.sourceHeight, area,
                                          stride - 4, c.width, c.height))
            << "a destination without the room is refused";
    }
}

// Unscaled, the conversion is libswscale's own: byte for byte what FFmpeg
// makes of the same picture.
TEST(SwsScaler, UnscaledConversionIsFfmpegsByteForByte)
{
    ddshow_test::TempDir dir;
    for (const int width : {824, 1724}) {
        const int height = 130;
        YuvPicture picture(width, height);
        FillRamps(picture);
        const std::string in = dir.file("in.yuv"), out = dir.file("out.bgra");
        ASSERT_TRUE(ddshow_test::writeFile(in, picture.fileBytes()));
        const auto converted = testing_support::RunCommand(
            "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(width) + "x" +
            std::to_string(height) + " -i '" + in + "' -f rawvideo -pix_fmt bgra '" + out + "' 2>&1");
        ASSERT_EQ(converted.exitCode, 0) << "ffmpeg could not convert the picture: " << converted.output;
        std::vector<uint8_t> ffmpeg;
        ASSERT_TRUE(ddshow_test::readFile(out, ffmpeg));
        ASSERT_EQ(ffmpeg.size(), size_t(width) * 4 * height);

        const Planes source(picture);
        const int stride = SwsScaler::directStride(width);
        std::vector<uint8_t> room(size_t(stride) * (height + SwsScaler::kSpareRows));
        SwsScaler scaler;
        ASSERT_TRUE(
            scaler.convertYuv420(source.planes, source.strides, width, height, room.data(), stride, width, height));
        for (int y = 0; y < height; ++y)
            ASSERT_EQ(0, std::memcmp(&room[size_t(y) * stride], &ffmpeg[size_t(y) * width * 4], size_t(width) * 4))
                << "width " << width << ", row " << y;
    }
}
