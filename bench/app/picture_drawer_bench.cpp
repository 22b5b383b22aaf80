// The controller's own picture path (cloud playback, play of a copied TF
// card) at 1920 x 1080 and 25 frames a second: each frame decoded by the
// light decoder, turned a quarter or not, and drawn through the display
// library's Ex family into a window of the picture's size on a private Xvfb.
// The frame period is 40 ms and one core has to hold it with room to spare.
//
// Run on one core: `taskset -c N app_picture_drawer_bench`. The Xvfb the bench
// starts inherits the pinning, so the server's copy of each frame (which the
// draw waits for) is paid on the same core: read the real time, not the CPU
// time, which counts this process alone.
//
// Without Xvfb, or when ffmpeg cannot make the stream, the bench ends at once
// with the reason and status 1; a benchmark whose step fails gives up with
// its reason, and the bench then ends with status 1 after the others.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "access_units.h"
#include "app/picture_drawer.h"
#include "bench/support/benchmark_run.h"
#include "imageprocess/qn_imageprocess.h"
#include "imageprocess/yuv_rotate.h"
#include "support/file_bytes.h"
#include "support/run_command.h"
#include "support/test_window.h"
#include "support/x_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kFrames = 100;
constexpr double kStreamFps = 25.0;
// Frames drawn before the timing starts: the renderer and the turned copy
// are made on the first picture. One group of pictures, so that the timed
// frames begin with a key frame.
constexpr size_t kWarmUpFrames = 25;

struct Frame {
    bool key = false;
    std::vector<uint8_t> bytes;
};

// Made once by main, outside every timed part.
std::vector<Frame> g_frames;
ddshow_test::XvfbServer* g_server = nullptr;

bool HasIdrSlice(const std::vector<uint8_t>& unit)
{
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) return true;
    }
    return false;
}

// A moving fisheye circle as the cameras send it: no B-frames, a key frame
// every second, at most a camera-like 4 Mbit/s. The test picture is mostly
// flat colour, which would decode cheaper than a camera's; a little moving
// sensor-like noise in the circle makes the encoder spend its bits as it
// does on a real scene.
std::vector<Frame> MakeFrames(const std::string& folder, std::string& error)
{
    const std::string path = folder + "/fisheye.h264";
    const auto made = testing_support::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i "
        "'testsrc2=s=2160x1080:r=25,v360=input=e:output=fisheye:h_fov=180:v_fov=180:pitch=90:w=1080:h=1080,"
        "noise=alls=6:allf=t+u,pad=1920:1080:420:0' -frames:v " +
        std::to_string(kFrames) +
        " -c:v libx264 -preset veryfast -profile:v main -bf 0 -g 25 -sc_threshold 0 -b:v 4M -maxrate 4M -bufsize 4M "
        "-pix_fmt yuv420p -f h264 '" +
        path + "' 2>&1");
    if (made.exitCode != 0) {
        error = "ffmpeg could not make the stream: " + made.output;
        return {};
    }
    std::vector<Frame> frames;
    for (auto& unit : player_test::SplitAccessUnits(testing_support::ReadFileBytes(path))) {
        const bool key = HasIdrSlice(unit);
        frames.push_back({key, std::move(unit)});
    }
    if (frames.size() != size_t(kFrames) || !frames.front().key || !frames[kWarmUpFrames].key) {
        error = "the stream split into " + std::to_string(frames.size()) + " frames; wanted " +
                std::to_string(kFrames) + ", key frames first and after every " + std::to_string(kWarmUpFrames);
        return {};
    }
    return frames;
}

// Frames in stream order, from the first again after the last (a key frame).
class FrameCycle {
public:
    const Frame& next()
    {
        const Frame& frame = g_frames[next_];
        next_ = (next_ + 1) % g_frames.size();
        return frame;
    }
    uint32_t number() const { return uint32_t(next_); }

private:
    size_t next_ = 0;
};

const _vm_screen* Decode(PictureDrawer& drawer, FrameCycle& frames)
{
    const uint32_t number = frames.number();
    const Frame& frame = frames.next();
    return drawer.decode(frame.key, number, frame.bytes.data(), int32_t(frame.bytes.size()));
}

// Gives the benchmark up unless the window shows a picture rather than its
// blank background: then nothing was drawn, whatever the times say.
void RequirePictureShown(benchmark::State& state, uint32_t window)
{
    ddshow_test::TempDir dir;
    ddshow_test::Bgr24Image shot;
    if (!ddshow_test::grabWindow(g_server->display(), window, dir.file("shot.xwd"), shot)) {
        state.SkipWithError("the window could not be grabbed (xwd) to see what it shows");
    } else if (ddshow_test::distinctColours(shot) < 100) {
        state.SkipWithError("the window shows no picture: nothing was drawn");
    }
}

void ReportRate(benchmark::State& state, Clock::duration elapsed)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (seconds <= 0 || state.iterations() == 0) return;
    const double fps = double(state.iterations()) / seconds;
    state.counters["fps"] = fps;
    char label[64];
    std::snprintf(label, sizeof label, "%.2f x the stream's %g fps%s", fps / kStreamFps, kStreamFps,
                  fps < kStreamFps ? ": TOO SLOW" : "");
    state.SetLabel(label);
}

// Decode, turn (arg 1) or not (arg 0), and draw: the whole cost of a frame.
// The counters split it into decoding and drawing (the turn included).
void WholeFrame(benchmark::State& state)
{
    const bool turn = state.range(0) != 0;
    ddshow_test::TestWindow window(0, 0, turn ? kHeight : kWidth, turn ? kWidth : kHeight);
    if (!window.ok()) {
        state.SkipWithError("no window on the Xvfb");
        return;
    }
    PictureDrawer drawer;
    drawer.open(window.id(), nullptr, nullptr);
    FrameCycle frames;
    for (size_t i = 0; i < kWarmUpFrames; ++i) drawer.draw(Decode(drawer, frames), turn);

    Clock::duration decoding{}, drawing{};
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        const _vm_screen* picture = Decode(drawer, frames);
        const Clock::time_point t1 = Clock::now();
        const _vm_screen* drawn = drawer.draw(picture, turn);
        const Clock::time_point t2 = Clock::now();
        if (drawn == nullptr) {
            state.SkipWithError("a frame gave no picture to draw");
            break;
        }
        decoding += t1 - t0;
        drawing += t2 - t1;
    }
    const Clock::duration elapsed = Clock::now() - start;
    ReportRate(state, elapsed);
    if (state.iterations() > 0) {
        const double n = double(state.iterations());
        state.counters["decode_ms"] = std::chrono::duration<double, std::milli>(decoding).count() / n;
        state.counters[turn ? "turn+draw_ms" : "draw_ms"] =
            std::chrono::duration<double, std::milli>(drawing).count() / n;
    }
    RequirePictureShown(state, window.id());
    drawer.close();
}
BENCHMARK(WholeFrame)->ArgName("turn")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The parts alone, each on pictures of the same stream.

void DecodeOnly(benchmark::State& state)
{
    PictureDrawer drawer;
    drawer.open(0, nullptr, nullptr);
    FrameCycle frames;
    for (size_t i = 0; i < kWarmUpFrames; ++i) Decode(drawer, frames);
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        if (Decode(drawer, frames) == nullptr) {
            state.SkipWithError("a frame gave no picture");
            break;
        }
    }
    ReportRate(state, Clock::now() - start);
}
BENCHMARK(DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The decoded pictures of the first group, kept for the parts after decoding.
class DecodedPictures {
public:
    DecodedPictures()
    {
        PictureDrawer drawer;
        drawer.open(0, nullptr, nullptr);
        FrameCycle frames;
        for (size_t i = 0; i < kWarmUpFrames; ++i) {
            const _vm_screen* picture = Decode(drawer, frames);
            if (picture == nullptr) {
                failure_ = "frame " + std::to_string(i) + " gave no picture";
                return;
            }
            _vm_screen* copy = nullptr;
            if (const int made = qnCreateImage(&copy, picture->width, picture->height, picture->format);
                made != QN_IMG_OK) {
                failure_ = "no copy of picture " + std::to_string(i) + " could be made: code " + std::to_string(made);
                return;
            }
            pictures_.push_back(copy);
            if (const int copied = qnChangeFormat(picture, copy); copied != QN_IMG_OK) {
                failure_ = "picture " + std::to_string(i) + " could not be copied: code " + std::to_string(copied);
                return;
            }
        }
    }
    ~DecodedPictures()
    {
        for (_vm_screen* picture : pictures_) qnReleaseImage(&picture);
    }
    DecodedPictures(const DecodedPictures&) = delete;
    DecodedPictures& operator=(const DecodedPictures&) = delete;
    // Why the pictures are not all there; empty when they are.
    const std::string& failure() const { return failure_; }
    const _vm_screen* at(size_t i) const { return pictures_[i % pictures_.size()]; }

private:
    std::vector<_vm_screen*> pictures_;
    std::string failure_;
};

void QuarterTurnOnly(benchmark::State& state)
{
    DecodedPictures pictures;
    if (!pictures.failure().empty()) {
        state.SkipWithError(pictures.failure().c_str());
        return;
    }
    _vm_screen* turned = nullptr;
    if (qnCreateImage(&turned, kHeight, kWidth, VM_FMT_YUV420) != QN_IMG_OK) {
        state.SkipWithError("no picture to turn into could be made");
        return;
    }
    size_t i = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        if (RotateYuvPicture(pictures.at(i++), turned, QN_ROTATE_COUNTER_CLOCKWISE) != 1) {
            state.SkipWithError("the turn failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    ReportRate(state, Clock::now() - start);
    qnReleaseImage(&turned);
}
BENCHMARK(QuarterTurnOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The Ex draw of decoded pictures, lying (arg 0) or already turned (arg 1),
// into a window of their size.
void DrawOnly(benchmark::State& state)
{
    const bool standing = state.range(0) != 0;
    DecodedPictures pictures;
    if (!pictures.failure().empty()) {
        state.SkipWithError(pictures.failure().c_str());
        return;
    }
    std::vector<_vm_screen*> turned;
    std::string failure;
    for (size_t i = 0; standing && i < kWarmUpFrames && failure.empty(); ++i) {
        _vm_screen* picture = nullptr;
        if (qnCreateImage(&picture, kHeight, kWidth, VM_FMT_YUV420) != QN_IMG_OK) {
            failure = "no picture to turn into could be made";
            break;
        }
        turned.push_back(picture);
        if (RotateYuvPicture(pictures.at(i), picture, QN_ROTATE_COUNTER_CLOCKWISE) != 1)
            failure = "picture " + std::to_string(i) + " could not be turned";
    }
    auto shown = [&](size_t i) -> const _vm_screen* { return standing ? turned[i % turned.size()] : pictures.at(i); };
    ddshow_test::TestWindow window(0, 0, standing ? kHeight : kWidth, standing ? kWidth : kHeight);
    if (failure.empty() && !window.ok()) failure = "no window on the Xvfb";
    PictureDrawer drawer;
    drawer.open(window.id(), nullptr, nullptr);
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
    } else {
        drawer.draw(shown(0), false);
        size_t i = 1;
        const Clock::time_point start = Clock::now();
        for (auto _ : state) benchmark::DoNotOptimize(drawer.draw(shown(i++), false));
        ReportRate(state, Clock::now() - start);
        RequirePictureShown(state, window.id());
    }
    drawer.close();
    for (_vm_screen* picture : turned) qnReleaseImage(&picture);
}
BENCHMARK(DrawOnly)->ArgName("standing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The cores this process may run on, as the kernel reports them.
std::string AllowedCores()
{
    const std::string status = testing_support::ReadFileText("/proc/self/status");
    const std::string key = "Cpus_allowed_list:";
    const size_t at = status.find(key);
    if (at == std::string::npos) return "unknown";
    const size_t from = status.find_first_not_of(" \t", at + key.size());
    return status.substr(from, status.find('\n', from) - from);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // The server first: without it there is nothing to draw into, and the
    // stream would be made for nothing.
    auto server = std::make_unique<ddshow_test::XvfbServer>("1920x1920x24");
    if (!server->running()) {
        std::fprintf(stderr, "Xvfb could not be started: there is nothing to draw into\n");
        return 1;
    }
    g_server = server.get();

    ddshow_test::TempDir folder;
    std::string error;
    g_frames = MakeFrames(folder.path(), error);
    if (g_frames.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    size_t bytes = 0;
    for (const Frame& frame : g_frames) bytes += frame.bytes.size();
    char stream[128];
    std::snprintf(stream, sizeof stream, "%dx%d H.264 yuv420p, %zu frames at %g fps, %.2f Mbit/s", kWidth, kHeight,
                  g_frames.size(), kStreamFps, double(bytes) * 8 * kStreamFps / double(g_frames.size()) / 1e6);
    benchmark::AddCustomContext("stream", stream);
    benchmark::AddCustomContext("cores allowed", AllowedCores());

    const int status = bench::RunBenchmarksLoudly();
    benchmark::Shutdown();
    g_server = nullptr;
    return status;
}
