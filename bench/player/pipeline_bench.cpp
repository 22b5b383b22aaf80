// One frame of the video window's road at 1080p: H.264 decoding, the picture
// ring, the unwrap into the four views of the ceiling layout "1O3P" at
// 1280 x 720, and the display library's draw into a window. The drawing
// period is 40 ms; run on one core (taskset -c 0) with $DISPLAY set. Without
// a display the draw step is left out and said so; a display that is named
// but cannot be reached or drawn into ends the run with the reason and a
// non-zero status, as any step that fails does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "access_units.h"
#include "bench/support/benchmark_run.h"
#include "picture_ring.h"
#include "platform/paths.h"
#include "qnVideoDecoderFFMPEG.h"
#include "qn_ddshow.h"
#include "qn_pano.h"
#include "support/run_command.h"
#include "view_layout.h"
#include "x11_display.h"

namespace {

constexpr int kSourceW = 1920, kSourceH = 1080, kOutW = 1280, kOutH = 720;

constexpr int kStreamFrames = 50;

struct Stream {
    std::vector<std::vector<uint8_t>> units;
    std::string failure; // why there are no units
};

Stream FisheyeStream()
{
    const std::string exe = platform::ExecutablePath();
    const std::string path = exe.substr(0, exe.rfind('/')) + "/pipeline_bench.h264";
    const std::string command =
        "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i "
        "'testsrc2=s=2160x1080:r=25,v360=input=e:output=fisheye:h_fov=180:v_fov=180:pitch=90:w=1080:h=1080,"
        "pad=1920:1080:420:0' -frames:v " +
        std::to_string(kStreamFrames) + " -c:v libx264 -preset veryfast -bf 0 -g 25 -pix_fmt yuv420p -f h264 '" + path +
        "' 2>&1";
    Stream stream;
    if (const auto made = testing_support::RunCommand(command); made.exitCode != 0) {
        stream.failure = "ffmpeg could not make the 1080p stream: " + testing_support::Chomp(made.output);
        return stream;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::remove(path.c_str());
    stream.units = player_test::SplitAccessUnits(bytes);
    if (stream.units.size() != size_t(kStreamFrames)) {
        stream.failure = "the stream of " + std::to_string(bytes.size()) + " bytes split into " +
                         std::to_string(stream.units.size()) + " frames, not " + std::to_string(kStreamFrames);
        stream.units.clear();
    }
    return stream;
}

// False, with the benchmark given up for `why`, when `done` is not.
bool Require(benchmark::State& state, bool done, const std::string& why)
{
    if (!done) state.SkipWithError(why.c_str());
    return done;
}

void PipelineFrame(benchmark::State& state)
{
    static const Stream stream = FisheyeStream();
    if (!Require(state, stream.failure.empty(), stream.failure)) return;
    const std::vector<std::vector<uint8_t>>& units = stream.units;
    qnVideoDecoderFFMPEG decoder;
    if (!Require(state, decoder.start(), "the decoder did not start")) return;
    PictureRing ring;

    QN_PANO_CREATE_PARAM param{};
    param.format = VM_FMT_YUV420;
    param.src_width = kSourceW;
    param.src_height = kSourceH;
    param.out_width = kOutW;
    param.out_height = kOutH;
    param.camera_code = 0x6020;
    param.mount_tilt = 90;
    param.circle_x = 960;
    param.circle_y = 540;
    param.circle_r = 540;
    param.window = 1;
    QN_PANO_CONTEXT* context = nullptr;
    _vm_screen* work = nullptr;
    const std::string exe = platform::ExecutablePath();
    const std::string layout = QnLayoutPath(exe.substr(0, exe.rfind('/')), 90, 2);
    if (const int made = qnPanoCreate(&context, &param, &work); made != 0) {
        state.SkipWithError(("the panorama context could not be made: code " + std::to_string(made)).c_str());
        return;
    }
    if (const int loaded = qnPanoLoadLayout(context, layout.c_str(), nullptr); loaded != 0) {
        qnPanoDestroy(context);
        state.SkipWithError(("the layout " + layout + " could not be loaded: code " + std::to_string(loaded)).c_str());
        return;
    }

    std::unique_ptr<QWidget> window;
    QN_DDR_EX_PARAM display{};
    if (qApp) {
        window.reset(new QWidget);
        window->setAttribute(Qt::WA_NativeWindow);
        window->setAttribute(Qt::WA_PaintOnScreen);
        window->resize(kOutW, kOutH);
        window->show();
        QApplication::processEvents();
        display.hWnd = QN_DDR_WINDOW(window->winId());
        display.nWidth = kOutW;
        display.nHeight = kOutH;
        display.pImage = work;
        display.nMode = 1;
        if (const int made = qn_ddrInit_Ex(&display); made != QN_DDR_OK || display.hRender == nullptr) {
            qnPanoDestroy(context);
            state.SkipWithError(
                ("the display library could not draw into the window: code " + std::to_string(made)).c_str());
            return;
        }
    } else {
        state.SetLabel("no display: the draw step is left out");
    }

    // Each unit of the stream (no B-frames) gives its picture at once; one
    // that gives none, or a step that fails, would time less than a frame.
    size_t next = 0;
    for (auto _ : state) {
        const size_t number = next;
        const std::vector<uint8_t>& unit = units[next];
        next = (next + 1) % units.size();
        FramePicture picture = decoder.decode(unit.data(), int(unit.size()));
        if (!Require(state, bool(picture), "frame " + std::to_string(number) + " gave no picture")) break;
        ring.put(std::move(picture));
        const int slot = ring.takeForDrawing();
        if (!Require(state, slot >= 0, "the ring gave frame " + std::to_string(number) + " no slot to draw")) break;
        FramePicture drawn = ring.takeDrawn(slot);
        ring.releaseDrawn(slot);
        const int unwrapped = qnPanoProcessVideo(context, &drawn.screen());
        if (!Require(state, unwrapped == 0, "the unwrap failed: code " + std::to_string(unwrapped))) break;
        if (display.hRender) {
            const int put = qn_ddrDrawImage_Ex(&display);
            if (!Require(state, put == QN_DDR_OK, "the draw failed: code " + std::to_string(put))) break;
        }
    }
    if (display.hRender) qn_ddrUnInit_Ex(&display);
    qnPanoDestroy(context);
    decoder.stop();
}
BENCHMARK(PipelineFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::unique_ptr<QApplication> app;
    const auto display = platform::GetEnv("DISPLAY");
    if (display && !display->empty()) {
        // The toolkit would abort on a display it cannot reach: ask first.
        std::string error;
        if (!ostrels::x11::Display::open(display->c_str(), &error)) {
            std::fprintf(stderr, "the display %s cannot be reached: %s\n", display->c_str(), error.c_str());
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        app.reset(new QApplication(argc, argv));
    }
    const int status = bench::RunBenchmarksLoudly();
    benchmark::Shutdown();
    return status;
}
