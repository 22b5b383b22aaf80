/*
 * Copies 4:2:0 pictures between the strided planes of a _vm_screen and the packed yuv420p bytes of
 * a RawYuv, and runs ffmpeg to make test frames and compare files. Both copy directions take the
 * packed side's place from RawPlane and the picture's plane number from PicturePlane, so they
 * agree on chroma order. A failure shows in the return value: false, -1 or a frame without bytes.
 */
#include "support/picture_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/file_bytes.h"
#include "support/run_command.h"

namespace player_test {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    return testing_support::ReadFileInto(path, bytes);
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

RawYuv FrameOf(const std::vector<uint8_t>& file, int width, int height, int index)
{
    RawYuv raw;
    raw.width = width;
    raw.height = height;
    // A 4x2 frame takes 8 + 2 * 2 = 12 bytes, so index 1 covers bytes 12 to 23. A frame the file
    // does not hold whole leaves bytes empty, with width and height still set.
    const size_t size = raw.FrameSize(), at = size * size_t(index);
    if (at + size <= file.size()) raw.bytes.assign(file.begin() + long(at), file.begin() + long(at + size));
    return raw;
}

namespace {

struct PlaneSpan {
    size_t offset;
    int width, rows;
};

// Planes lie packed as Y, U, V: at 5x3 luma takes 15 bytes and each chroma plane 3 * 2 = 6, so
// plane 2 starts at 21.
PlaneSpan RawPlane(const RawYuv& raw, int plane)
{
    if (plane == 0) return {0, raw.width, raw.height};
    return {raw.LumaSize() + (plane - 1) * raw.ChromaSize(), (raw.width + 1) / 2, (raw.height + 1) / 2};
}

// A YVU420 picture holds V before U, so 3 - plane swaps planes 1 and 2.
int PicturePlane(const _vm_screen& picture, int plane)
{
    return (picture.format == VM_FMT_YVU420 && plane > 0) ? 3 - plane : plane;
}

}  // namespace

RawYuv ToRaw(const _vm_screen& picture)
{
    RawYuv raw;
    raw.width = picture.width;
    raw.height = picture.height;
    raw.bytes.assign(raw.FrameSize(), 0);
    for (int plane = 0; plane < 3; ++plane) {
        const PlaneSpan span = RawPlane(raw, plane);
        const int p = PicturePlane(picture, plane);
        // Rounds down where the raw plane rounds up: a picture 5 wide fills 2 bytes of a raw
        // chroma row of 3, and the third keeps its 0.
        const int width = plane == 0 ? picture.width : picture.width / 2;
        const int rows = vm_plane_rows(picture.format, picture.height, p);
        for (int r = 0; r < rows; ++r)
            std::memcpy(raw.bytes.data() + span.offset + size_t(r) * span.width,
                        picture.planar.plane[p] + size_t(r) * picture.planar.stride[p], size_t(width));
    }
    return raw;
}

// The raw frame must be whole and of the picture's size: offsets come from raw, row counts and
// widths from the picture, and neither is checked against the other.
void FillFromRaw(const RawYuv& raw, _vm_screen& picture)
{
    for (int plane = 0; plane < 3; ++plane) {
        const PlaneSpan span = RawPlane(raw, plane);
        const int p = PicturePlane(picture, plane);
        const int width = plane == 0 ? picture.width : picture.width / 2;
        const int rows = vm_plane_rows(picture.format, picture.height, p);
        for (int r = 0; r < rows; ++r)
            std::memcpy(picture.planar.plane[p] + size_t(r) * picture.planar.stride[p],
                        raw.bytes.data() + span.offset + size_t(r) * span.width, size_t(width));
    }
}

int MaxDifference(const RawYuv& a, const RawYuv& b)
{
    // Equal byte counts keep the loop inside both frames when one of them came back empty from
    // FrameOf.
    if (a.width != b.width || a.height != b.height || a.bytes.size() != b.bytes.size()) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.bytes.size(); ++i) worst = std::max(worst, std::abs(int(a.bytes[i]) - int(b.bytes[i])));
    return worst;
}

double FfmpegPsnr(const std::string& firstInput, const std::string& secondInput)
{
    const auto result = testing_support::RunCommand("ffmpeg -hide_banner -nostdin " + firstInput + " " + secondInput +
                                                    " -lavfi psnr -f null - 2>&1");
    const size_t at = result.output.find("average:");
    if (result.exitCode != 0 || at == std::string::npos) return -1;
    // The value runs from behind the 8 characters of "average:" to the next space. Identical
    // inputs give "inf", returned as 1000 so that callers can compare it as a number.
    const std::string value = result.output.substr(at + 8, result.output.find(' ', at + 8) - at - 8);
    return value == "inf" ? 1000.0 : std::atof(value.c_str());
}

bool MakeTestPattern(const std::string& path, int width, int height, int frames)
{
    return testing_support::RunCommand("ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" +
                                       std::to_string(width) + "x" + std::to_string(height) +
                                       ":rate=25 -frames:v " + std::to_string(frames) +
                                       " -pix_fmt yuv420p -f rawvideo '" + path + "'")
               .exitCode == 0;
}

}  // namespace player_test
