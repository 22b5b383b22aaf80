/*
 * Looks a picture size up by exact match and, for an unlisted size, falls back to the first
 * reference frame of the same aspect ratio.
 */
#include "player/resolution_code.h"

#include <cstdint>

namespace {

struct ResolutionClass {
    int width, height, code;
};

constexpr ResolutionClass kResolutions[] = {
    {640, 480, 0x1020},   {704, 576, 0x1020},   {768, 576, 0x1020},   {1280, 1024, 0x2020}, {1280, 1080, 0x2020},
    {1792, 1536, 0x3020}, {2048, 1536, 0x3020}, {1280, 960, 0x4020},  {2448, 2048, 0x5020}, {1920, 1080, 0x6020},
    {1024, 1024, 0x7020}, {1536, 1536, 0x8020}, {2560, 1920, 0x9020}, {4000, 3000, 0xA020}};

// The reference frames the resolution codes name, as the projection engine
// knows them.
constexpr ResolutionClass kReferenceFrames[] = {
    {768, 576, 0x1020},   {1280, 1024, 0x2020}, {2048, 1536, 0x3020}, {1280, 960, 0x4020},  {2448, 2048, 0x5020},
    {1920, 1080, 0x6020}, {1024, 1024, 0x7020}, {1536, 1536, 0x8020}, {2560, 1920, 0x9020}, {4000, 3000, 0xA020}};

} // namespace

int GetResolutionCode(int width, int height)
{
    for (const auto& r : kResolutions)
        if (r.width == width && r.height == height) return r.code;
    return kResolutionUnknown;
}

int GetUnwrapResolutionCode(int width, int height)
{
    const int code = GetResolutionCode(width, height);
    if (code != kResolutionUnknown || width <= 0 || height <= 0) return code;
    // Cross-multiplying compares the shapes exactly, and the 64-bit products cannot overflow. The
    // first match wins, so row order matters: 1600x1200 gives 768 * 1200 = 576 * 1600 and takes
    // 0x1020, though later 4:3 frames would match too.
    for (const auto& frame : kReferenceFrames)
        if (int64_t{frame.width} * height == int64_t{frame.height} * width) return frame.code;
    return kResolutionUnknown;
}
