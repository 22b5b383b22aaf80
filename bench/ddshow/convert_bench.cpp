// Cost per frame of the pixel routines the renderers run on the drawing
// thread, at 1080p, and of scaling a 2048 x 2048 camera into the window.
#include <benchmark/benchmark.h>

#include <vector>

#include "colour_convert.h"
#include "sws_scaler.h"
#include "yuv420_bgra.h"

extern "C" {
#include <libswscale/swscale.h>
}

using namespace ostrels::ddshow;

namespace {

// One 1080p picture with flat planes, its chroma halved both ways to 960 x 540. The screen holds
// raw pointers into this object's own vectors, so a copied Frame would still point at the
// original's pixels.
struct Frame {
    static constexpr int W = 1920, H = 1080;
    std::vector<uint8_t> y = std::vector<uint8_t>(size_t(W) * H, 120);
    std::vector<uint8_t> u = std::vector<uint8_t>(size_t(W / 2) * (H / 2), 100);
    std::vector<uint8_t> v = std::vector<uint8_t>(size_t(W / 2) * (H / 2), 160);
    _vm_screen screen{};
    Frame()
    {
        screen.width = W;
        screen.height = H;
        screen.format = VM_FMT_YUV420;
        screen.planar.stride[0] = W;
        screen.planar.stride[1] = screen.planar.stride[2] = W / 2;
        screen.planar.plane[0] = y.data();
        screen.planar.plane[1] = u.data();
        screen.planar.plane[2] = v.data();
    }
};

void PackUyvy(benchmark::State& state)
{
    Frame f;
    // Two bytes per pixel: rows of 3840 bytes with no padding.
    std::vector<uint8_t> out(size_t(Frame::W) * 2 * Frame::H);
    for (auto _ : state) {
        packUyvy(Frame::W, f.y.data(), f.u.data(), f.v.data(), out.data(), Frame::W, Frame::W / 2, Frame::W / 2,
                 Frame::W * 2, Frame::H);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(PackUyvy)->Unit(benchmark::kMillisecond);

void ConvertBgr24(benchmark::State& state)
{
    Frame f;
    YuvPlanes planes;
    // Done once before the loop, so only the conversion itself is timed.
    if (!yuvPlanesOf(f.screen, planes)) {
        state.SkipWithError("the frame's planes were refused");
        return;
    }
    // Three bytes per pixel make rows of 5760 bytes, already a multiple of four, so they need no
    // padding.
    std::vector<uint8_t> out(size_t(Frame::W) * 3 * Frame::H);
    for (auto _ : state) {
        convertToBgr24(planes, out.data(), Frame::W * 3, -Frame::H);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(ConvertBgr24)->Unit(benchmark::kMillisecond);

void ConvertScaled(benchmark::State& state)
{
    Frame f;
    const int factor = int(state.range(0));
    // The registered factors 1, 2 and 4 divide both sides exactly: 4 gives 480 x 270, with rows of
    // 1920 bytes.
    const int w = Frame::W / factor, h = Frame::H / factor;
    std::vector<uint8_t> out(size_t(w) * 4 * h);
    DibTarget target{w, h, w * 4, out.data()};
    for (auto _ : state) {
        if (!convertScaled(f.screen, factor, factor, target)) {
            state.SkipWithError("no converter for this factor");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(ConvertScaled)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The camera's 2048 x 2048 picture scaled into the default and the
// maximised video area, as the display does it (our tent filter, then
// libswscale's unscaled converter) and as libswscale alone did it before.
struct Camera {
    static constexpr int kSide = 2048;
    // The chroma sizes are computed from y, so y has to be declared first. Each chroma plane is
    // 1024 x 1024.
    std::vector<uint8_t> y = std::vector<uint8_t>(size_t(kSide) * kSide), u = std::vector<uint8_t>(y.size() / 4),
                         v = std::vector<uint8_t>(y.size() / 4);
    // Points into this object's vectors, so a copy would refer to the source's pixels. The
    // benchmarks construct their cameras in place in a vector and never resize it.
    const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    int strides[3] = {kSide, kSide / 2, kSide / 2};
    Camera()
    {
        // With rows of 2048 bytes, i >> 11 is the row number. Without it the rows would all be
        // alike, since 2048 * 7 is a multiple of 256. Column 1 holds 7 in row 0 and 7 ^ 1 = 6 in
        // row 1.
        for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t((i * 7) ^ (i >> 11));
        // Here i >> 10 is the chroma row: values climb from 100 to 149, then start again at row
        // 50.
        for (size_t i = 0; i < u.size(); ++i) u[i] = v[i] = uint8_t(100 + (i >> 10) % 50);
    }
};

// Pictures taken in turn, more of them than the caches hold, as a decoder's
// pictures come from memory.
void ScaleCameraIntoWindow(benchmark::State& state)
{
    // Each picture takes 6 MiB over its three planes, so the eight come to 48 MiB.
    std::vector<Camera> cameras(8);
    const int w = int(state.range(0)), h = int(state.range(1));
    const int stride = SwsScaler::directStride(w);
    std::vector<uint8_t> out(size_t(stride) * (h + SwsScaler::kSpareRows));
    // One scaler serves the whole loop, so anything it keeps between calls is reused as it would
    // be from frame to frame.
    SwsScaler scaler;
    size_t next = 0;
    for (auto _ : state) {
        const Camera& camera = cameras[next++ % cameras.size()];
        if (!scaler.convertYuv420(camera.planes, camera.strides, Camera::kSide, Camera::kSide, out.data(), stride, w,
                                  h)) {
            state.SkipWithError("the scaler refused the picture");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
// Width, then height. The two axes shrink by different factors: about 2.5 and 3.9 for 824 x 520,
// 1.2 and 2.2 for 1720 x 928.
BENCHMARK(ScaleCameraIntoWindow)->Args({824, 520})->Args({1720, 928})->Unit(benchmark::kMillisecond);

void LibswscaleBilinearIntoWindow(benchmark::State& state)
{
    std::vector<Camera> cameras(8);
    const int w = int(state.range(0)), h = int(state.range(1));
    // Made outside the loop, so building the filter tables is not part of the time per frame.
    SwsContext* context = sws_getContext(Camera::kSide, Camera::kSide, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (context == nullptr) {
        state.SkipWithError("libswscale made no context for the scaling");
        return;
    }
    // Same stride and buffer size as in ScaleCameraIntoWindow, which keeps the two results
    // comparable.
    const int stride = SwsScaler::directStride(w);
    std::vector<uint8_t> out(size_t(stride) * (h + SwsScaler::kSpareRows));
    // BGRA is packed into a single plane, so only the first entry is set.
    uint8_t* const dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    const int srcStride[4] = {Camera::kSide, Camera::kSide / 2, Camera::kSide / 2, 0};
    size_t next = 0;
    for (auto _ : state) {
        const Camera& camera = cameras[next++ % cameras.size()];
        const uint8_t* const src[4] = {camera.planes[0], camera.planes[1], camera.planes[2], nullptr};
        // The picture goes in as one slice, so a complete scaling returns the full output height.
        if (sws_scale(context, src, srcStride, 0, Camera::kSide, dst, dstStride) != h) {
            state.SkipWithError("libswscale did not scale the whole picture");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // A failure inside the loop leaves by break, not return, so the context is still freed.
    sws_freeContext(context);
}
BENCHMARK(LibswscaleBilinearIntoWindow)->Args({824, 520})->Args({1720, 928})->Unit(benchmark::kMillisecond);

// The unwrapped picture, made at the window's size, converted without
// scaling: by our converter (range 2 = 0) and by libswscale's unscaled
// path (1), the same bytes. One picture: the engine has just written it.
void ConvertUnscaledIntoWindow(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size());
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t((i * 7) ^ (i >> 11));
    for (size_t i = 0; i < u.size(); ++i) u[i] = v[i] = uint8_t(100 + (i >> 10) % 50);
    const uint8_t* const planes[4] = {y.data(), u.data(), v.data(), nullptr};
    const int strides[4] = {w, w / 2, w / 2, 0};
    const int stride = SwsScaler::directStride(w);
    // Page-aligned rows, as in the window's shared image.
    std::vector<uint8_t> room(size_t(stride) * (h + SwsScaler::kSpareRows) + 4096);
    // Moves up to the next multiple of 4096: an address 16 past a page advances by 4080. The outer
    // % turns a step of 4096 into 0 when the buffer is already aligned, so at most 4095 of the
    // 4096 extra bytes are used.
    uint8_t* const image = room.data() + (4096 - reinterpret_cast<uintptr_t>(room.data()) % 4096) % 4096;
    // Made for both converters, though only range 2 = 1 uses it; it lies outside the timed loop
    // either way.
    SwsContext* context =
        sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (context == nullptr) {
        state.SkipWithError("libswscale made no context for the conversion");
        return;
    }
    uint8_t* const dst[4] = {image, nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    const bool ours = state.range(2) == 0;
    for (auto _ : state) {
        // Both converters get the same planes, strides and destination. They report success
        // differently, a bool against a row count, so the count is compared with h.
        const bool converted = ours ? ConvertYuv420BgraFast(planes, strides, w, h, image, stride)
                                    : sws_scale(context, planes, strides, 0, h, dst, dstStride) == h;
        if (!converted) {
            state.SkipWithError(ours ? "our converter has no kernel for this processor (no AVX2)"
                                     : "libswscale did not convert the whole picture");
            break;
        }
        benchmark::DoNotOptimize(image);
    }
    sws_freeContext(context);
}
// The third argument picks the converter, so each size is listed as a pair of directly comparable
// runs.
BENCHMARK(ConvertUnscaledIntoWindow)
    ->Args({824, 520, 0})
    ->Args({824, 520, 1})
    ->Args({1720, 928, 0})
    ->Args({1720, 928, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
