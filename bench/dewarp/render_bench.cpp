// Frame rendering speed: one full-frame zoom view over a 1920 x 1080 source,
// in each remap mode, with clean maps (the steady state) and with a map
// rebuilt every frame (a view being dragged); and a camera's ceiling layout
// in a maximised window, from pictures in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qn_dewarp.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Picture {
    std::vector<uint8_t> y, u, v;
    _vm_screen screen{};
    Picture(int w, int h) : y(size_t(w) * h), u(size_t(w / 2) * (h / 2), 128), v(u.size(), 128)
    {
        for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>((i * 31) ^ (i >> 11));
        screen.width = w;
        screen.height = h;
        screen.format = VM_FMT_YUV420;
        screen.planar.stride[0] = w;
        screen.planar.stride[1] = screen.planar.stride[2] = w / 2;
        screen.planar.plane[0] = y.data();
        screen.planar.plane[1] = u.data();
        screen.planar.plane[2] = v.data();
    }
};

// What a step of the engine answered, for a benchmark that gives up.
std::string Refusal(const char* step, int code)
{
    return std::string(step) + " failed with code " + std::to_string(code);
}

struct Bench {
    QN_PRO_ENGINE* engine = nullptr;
    Picture source{kWidth, kHeight};
    Picture view{kWidth, kHeight};
    std::string failure; // why the engine is not ready; empty when it is

    explicit Bench(int remap_mode)
    {
        QN_PRO_ENGINE_PARA p{};
        p.width = kWidth;
        p.height = kHeight;
        p.camera_code = 0x6000; // lens 0, 1920 x 1080 reference frame
        p.mount_angle = 90;
        p.circle_x = 960;
        p.circle_y = 540;
        p.circle_r = 540;
        if (const int code = qn_pro_CreateEngine(&engine, &p); code != QN_PRO_OK) {
            failure = Refusal("making the engine", code);
            return;
        }
        QN_PRO_DST_CONFIG c{};
        c.id = 1;
        c.kind = QN_PRO_DST_ZOOM;
        c.screen = view.screen;
        c.effect.remap_mode = static_cast<int8_t>(remap_mode);
        c.posi.zoom.exponent = 1;
        c.posi.zoom.x = 960;
        c.posi.zoom.y = 540;
        c.posi.zoom.frame_width = kWidth;
        c.posi.zoom.frame_height = kHeight;
        if (const int code = qn_pro_AddDstImage(engine, &c, nullptr); code != QN_PRO_OK) {
            failure = Refusal("adding the view", code);
        } else if (const int built = frame(); built != QN_PRO_OK) { // builds the map
            failure = Refusal("the first frame", built);
        }
    }
    ~Bench()
    {
        if (engine) qn_pro_DestroyEngine(engine);
    }
    int frame()
    {
        QN_PRO_DST_INFO* table = nullptr;
        int records = 0;
        return qn_pro_ProcessVideo(engine, &source.screen, &table, &records);
    }
};

// False, with the benchmark given up, when the set-up failed.
bool Ready(benchmark::State& state, const std::string& failure)
{
    if (failure.empty()) return true;
    state.SkipWithError(failure.c_str());
    return false;
}

// Gives the benchmark up when a frame failed: a figure of frames that were
// not made would be no figure.
bool Rendered(benchmark::State& state, int code)
{
    if (code == QN_PRO_OK) return true;
    state.SkipWithError(Refusal("a frame", code).c_str());
    return false;
}

void BM_RenderFrame(benchmark::State& state)
{
    Bench bench(static_cast<int>(state.range(0)));
    if (!Ready(state, bench.failure)) return;
    for (auto _ : state) {
        if (!Rendered(state, bench.frame())) break;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
// Remap modes: 0 bilinear, 1 cubic, 2 cubic and sharpening.
BENCHMARK(BM_RenderFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DraggedView(benchmark::State& state)
{
    Bench bench(0);
    if (!Ready(state, bench.failure)) return;
    float x = 900;
    for (auto _ : state) {
        QN_PRO_DST_POSI posi{};
        posi.zoom.exponent = 1;
        posi.zoom.x = x;
        posi.zoom.y = 540;
        posi.zoom.frame_width = kWidth;
        posi.zoom.frame_height = kHeight;
        x = x > 1000 ? 900 : x + 1;
        if (const int code = qn_pro_SetDstPosiByNo(bench.engine, &posi, 0); code != QN_PRO_OK) {
            state.SkipWithError(Refusal("moving the view", code).c_str());
            break;
        }
        if (!Rendered(state, bench.frame())) break;
    }
}
BENCHMARK(BM_DraggedView)->Unit(benchmark::kMillisecond);

// The ceiling layout of a 2048 x 2048 camera in the maximised window: the
// disc (860 x 858, unturned) and four 430 x 430 PTZ views (60 degrees, tilt
// 40), from pictures taken in turn from more than the caches hold, as a
// decoder's pictures come from memory. Arg: 0 the disc alone, 1 the views
// alone, 2 both.
struct CeilingLayout {
    static constexpr int kSide = 2048;
    QN_PRO_ENGINE* engine = nullptr;
    std::vector<std::unique_ptr<Picture>> sources;
    std::vector<std::unique_ptr<Picture>> views;
    size_t next = 0;
    std::string failure; // why the engine is not ready; empty when it is

    explicit CeilingLayout(int which)
    {
        QN_PRO_ENGINE_PARA p{};
        p.width = p.height = kSide;
        p.camera_code = 0x8200; // the 185-degree lens, 1536 x 1536 reference frame
        p.mount_angle = 90;
        p.circle_x = p.circle_y = p.circle_r = kSide / 2;
        if (const int code = qn_pro_CreateEngine(&engine, &p); code != QN_PRO_OK) {
            failure = Refusal("making the engine", code);
            return;
        }
        for (int i = 0; i < 8; ++i) sources.push_back(std::make_unique<Picture>(kSide, kSide));
        auto add = [&](int kind, int w, int h, QN_PRO_DST_POSI posi) {
            views.push_back(std::make_unique<Picture>(w, h));
            QN_PRO_DST_CONFIG c{};
            c.id = static_cast<int32_t>(views.size());
            c.kind = kind;
            c.screen = views.back()->screen;
            c.posi = posi;
            const int code = qn_pro_AddDstImage(engine, &c, nullptr);
            if (code != QN_PRO_OK && failure.empty()) failure = Refusal("adding a view", code);
        };
        if (which != 1) add(QN_PRO_DST_ORIGINAL, 860, 858, QN_PRO_DST_POSI{});
        if (which != 0)
            for (const float pan : {0.0f, 90.0f, 180.0f, 270.0f}) {
                QN_PRO_DST_POSI posi{};
                posi.dptz.fov = 60;
                posi.dptz.pan = pan;
                posi.dptz.tilt = 40;
                posi.dptz.zoom = 1;
                add(QN_PRO_DST_DPTZ, 430, 430, posi);
            }
        if (!failure.empty()) return;
        if (const int built = frame(); built != QN_PRO_OK)
            failure = Refusal("the first frame", built); // builds the maps
    }
    ~CeilingLayout()
    {
        if (engine) qn_pro_DestroyEngine(engine);
    }
    int frame()
    {
        QN_PRO_DST_INFO* table = nullptr;
        int records = 0;
        return qn_pro_ProcessVideo(engine, &sources[next++ % sources.size()]->screen, &table, &records);
    }
};

void BM_CeilingLayoutFromMemory(benchmark::State& state)
{
    CeilingLayout layout(static_cast<int>(state.range(0)));
    if (!Ready(state, layout.failure)) return;
    for (auto _ : state) {
        if (!Rendered(state, layout.frame())) break;
    }
}
BENCHMARK(BM_CeilingLayoutFromMemory)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
