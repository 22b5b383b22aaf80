#include "player/resolution_code.h"

namespace {

struct ResolutionClass {
    int width, height, code;
};

constexpr ResolutionClass kResolutions[] = {
    {640, 480, 0x1020},   {704, 576, 0x1020},   {768, 576, 0x1020},   {1280, 1024, 0x2020}, {1280, 1080, 0x2020},
    {1792, 1536, 0x3020}, {2048, 1536, 0x3020}, {1280, 960, 0x4020},  {2448, 2048, 0x5020}, {1920, 1080, 0x6020},
    {1024, 1024, 0x7020}, {1536, 1536, 0x8020}, {2560, 1920, 0x9020}, {4000, 3000, 0xA020}};

} // namespace

int GetResolutionCode(int width, int height)
{
    for (const auto& r : kResolutions)
        if (r.width == width && r.height == height) return r.code;
    return kResolutionUnknown;
}
