// The program's live path with the unwrap switch on, at a camera's size: a
// 2048 x 2048 fisheye H.264 stream at 25 frames a second (the demo's ceiling
// camera, tools/demo/fisheye_room.py) unwrapped into the ceiling layout's
// four views and the disc, in the default video area (824 x 520) and in a
// maximised window's (1720 x 928 on a 1920 x 1080 screen). Three parts:
//  1. the video window itself (QNPlayer) per frame: decode (its inputData:
//     the decoder and the picture ring) and its drawing tick (unwrap and
//     draw), with the unwrap alone timed on the window's own panorama
//     context, so that draw is the rest of the tick;
//  2. ffmpeg's v360 rendering the same views (and scaling the disc) from the
//     same pictures on one thread: the median time between its frames, its
//     reading of the raw pictures subtracted;
//  3. OstrelS itself playing the camera live from the demo service
//     (--picture-size 2048), driven by xdotool: its CPU time over 20 seconds
//     as the camera plays as it is and unwrapped, in the default window and
//     maximised.
// Run on one core: `taskset -c N app_live_unwrap_bench [--window-only]`; the
// Xvfb, the demo and the program it starts inherit the pinning;
// --window-only leaves part 3 out. Needs Xvfb, xdotool, ffmpeg with libx264
// and python3. See bench/README.md.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "access_units.h"
#include "app/ProjectDef.h"
#include "bench/support/frame_timing.h"
#include "platform/processes.h"
#include "player/QNPlayer.h"
#include "player/qnVideoDecoderFFMPEG.h"
#include "imageprocess/qn_imageprocess.h"
#include "player/qn_pano.h"
#include "support/demo_service.h"
#include "support/file_bytes.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "support/x_test_support.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::MedianOf;
using bench::MsSince;
using testing_support::RunCommand;

constexpr int kSide = 2048;
constexpr int kRate = 25;
constexpr int kClipSeconds = 4;
constexpr int kWarmUpFrames = 25; // the views' maps settle, the renderer is made
constexpr int kTimedFrames = 150;
constexpr int kRawFrames = 16; // raw pictures for ffmpeg, read round and round
constexpr int kCpuSeconds = 20;
constexpr double kLensFov = 217.1; // tools/demo/fisheye_room.py's LENS_FOV

struct Area {
    const char* name;
    int width, height;
};
const Area kAreas[] = {{"default window, 824 x 520", 824, 520}, {"maximised, 1720 x 928", 1720, 928}};

// The facade's answer for the demo's ceiling camera at this size.
QNPlayerPanoInfo CeilingInfo()
{
    QNPlayerPanoInfo info{};
    std::snprintf(info.panoType, sizeof info.panoType, "%d", GetUnwrapResolutionCode(kSide, kSide));
    info.circleX = info.circleY = info.radius = kSide / 2;
    info.sourceWidth = info.sourceHeight = kSide;
    info.mountTilt = 90;
    return info;
}

struct WindowFigures {
    double decode = -1, tick = -1, unwrap = -1;
    std::string v360Graph; // the same views through v360
};

// Part 1 in one area; also gives the v360 graph of the window's views.
WindowFigures TimeTheWindow(const Area& area, const std::vector<player_test::FeedUnit>& units,
                            const std::vector<_vm_screen*>& pictures)
{
    WindowFigures f;
    QWidget top;
    top.setWindowFlags(Qt::FramelessWindowHint);
    top.setGeometry(0, 0, area.width, area.height);
    QNPlayer player;
    player.createWind(0, 0, area.width, area.height, &top);
    top.show();
    QApplication::processEvents();
    QNPlayerPanoQueries queries;
    queries.panoInfo = [](QNPlayerPanoInfo* info) {
        *info = CeilingInfo();
        return true;
    };
    player.setPanoQueries(queries);
    player.setCamera(true, 1);
    player.setVisibleCached(true);
    if (!player.play()) return f;
    player.setUnwrap(0);
    player.setUnwrapEnable(true);
    player.hold = false;

    std::vector<double> decode, tick;
    const auto frame = [&](size_t i, bool timed) {
        const player_test::FeedUnit& unit = units[i % units.size()];
        QNPlayerFrame record{};
        record.kind = unit.key ? "h264_I" : "h264_P";
        if (unit.key) {
            record.head.store = unit.store.data();
            record.head.lengths = uint32_t(unit.store.size());
        }
        const auto start = Clock::now();
        player.inputData(unit.data.data(), int(unit.data.size()), &record);
        const auto decoded = Clock::now();
        player.drawVideoSlot();
        if (!timed) return;
        decode.push_back(std::chrono::duration<double, std::milli>(decoded - start).count());
        tick.push_back(MsSince(decoded));
    };
    for (int i = 0; i < kWarmUpFrames; ++i) frame(i, false);
    QN_PANO_CONTEXT* context = player.panoContext();
    if (!context) return f;
    for (int i = 0; i < kTimedFrames; ++i) frame(kWarmUpFrames + i, true);
    f.decode = MedianOf(decode);
    f.tick = MedianOf(tick);

    std::vector<double> unwrap;
    for (int i = 0; i < kTimedFrames; ++i) {
        const auto start = Clock::now();
        qnPanoProcessVideo(context, pictures[i % pictures.size()]);
        unwrap.push_back(MsSince(start));
    }
    f.unwrap = MedianOf(unwrap);

    // The same views for v360: a PTZ view of the ceiling mount at pan p and
    // tilt t looks (90 - t) degrees off the lens axis, turned by -p about it
    // (the program test's reference, tests/app/program_unwrap_x_test.cpp).
    std::ostringstream graph, stack;
    const int views = qnPanoViewCount(context);
    graph << "split=" << views;
    for (int n = 0; n < views; ++n) graph << "[in" << n << "]";
    for (int n = 0; n < views; ++n) {
        int32_t rect[4] = {};
        QN_PRO_DST_CONFIG config{};
        QN_PRO_DST_POSI posi{};
        qnPanoViewRect(context, n, rect);
        qn_pro_GetDstConfig(qnPanoEngine(context, 0), &config, n);
        qn_pro_GetDstPosi(qnPanoEngine(context, 0), &posi, n);
        const int w = rect[2] - rect[0], h = rect[3] - rect[1];
        graph << ";[in" << n << "]";
        if (config.kind == QN_PRO_DST_DPTZ) {
            const double d = M_PI / 180, half = std::atan(std::tan(posi.dptz.fov * d / 2) / std::sqrt(posi.dptz.zoom));
            graph << "v360=input=sg:ih_fov=" << kLensFov << ":iv_fov=" << kLensFov
                  << ":output=flat:h_fov=" << 2 * half / d << ":v_fov=" << 2 * std::atan(std::tan(half) * h / w) / d
                  << ":w=" << w << ":h=" << h << ":pitch=" << 90 - posi.dptz.tilt
                  << ":roll=" << std::remainder(-posi.dptz.pan, 360.0) << ":rorder=rpy:interp=linear";
        } else {
            graph << "scale=" << w << ":" << h << ":flags=bilinear";
        }
        graph << ",crop=2:2:0:0[out" << n << "]";
        stack << "[out" << n << "]";
    }
    graph << ";" << stack.str() << "hstack=inputs=" << views;
    f.v360Graph = graph.str();
    player.stop();
    return f;
}

// Seconds of CPU time a process has used, from /proc.
double CpuSeconds(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t end = text.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stod(field);
        if (i == 15) system = std::stod(field);
    }
    static const double ticks = std::stod(RunCommand("getconf CLK_TCK").output);
    return (user + system) / ticks;
}

// The program's share of one core over kCpuSeconds.
double CpuShare(const std::string& pid)
{
    const double before = CpuSeconds(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kCpuSeconds));
    return (CpuSeconds(pid) - before) / (MsSince(start) / 1000);
}

// Part 3: OstrelS against the demo service on the bench's X server.
class LiveProgram {
public:
    explicit LiveProgram(const std::string& folder) : folder_(folder) {}
    ~LiveProgram()
    {
        if (!pid_.empty()) RunCommand("kill " + pid_ + " 2>/dev/null");
    }

    bool start()
    {
        service_ = std::make_unique<testing_support::DemoService>(
            folder_, "--cameras 1 --picture-size " + std::to_string(kSide) + " --clip-seconds " +
                         std::to_string(kClipSeconds) + " --seconds 600");
        if (!service_->Ready()) return false;
        // A copy under a name of its own, with what the build puts beside the program.
        const fs::path built = fs::path(OSTRELS_PATH).parent_path(), app = folder_ + "/app";
        const std::string name = "OstrelS" + std::to_string(platform::CurrentProcessId() % 100000);
        fs::create_directories(app);
        for (const char* part : {"Res", "DPTZtemplate"})
            fs::copy(built / part, app / part, fs::copy_options::recursive);
        fs::copy_file(OSTRELS_PATH, app / name);
        data_ = service_->Member("appdata") + "/OstrelS";
        pid_ =
            testing_support::Chomp(RunCommand("APPDATA='" + service_->Member("appdata") + "' QT_QPA_PLATFORM=xcb '" +
                                              (app / name).string() + "' >'" + folder_ + "/program.txt' 2>&1 & echo $!")
                                       .output);
        return testing_support::WaitUntil([&] { return !window().empty(); }, 60000, 200);
    }
    // The main window's id, x and y.
    std::vector<int> window() const
    {
        const auto ids = RunCommand("xdotool search --onlyvisible --pid " + pid_ + " 2>/dev/null").output;
        std::istringstream list(ids);
        for (std::string id; list >> id;) {
            const auto geometry = RunCommand("xdotool getwindowgeometry --shell " + id).output;
            int x = 0, y = 0, w = 0, h = 0;
            if (std::sscanf(geometry.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &w, &h) == 4 &&
                w >= 1024 && h >= 672)
                return {std::stoi(id), x, y};
        }
        return {};
    }
    std::string log() const
    {
        std::string all;
        for (const auto& entry : fs::directory_iterator(data_ + "/Log"))
            if (entry.path().filename().string().size() == 12) all += testing_support::FileText(entry.path().string());
        return all;
    }
    // Clicks at (x, y) of the main window until the log gains `text`.
    bool clickUntil(int x, int y, const std::string& how, const std::string& text)
    {
        const size_t from = log().size();
        return testing_support::WaitUntil(
            [&] {
                const std::vector<int> w = window();
                if (w.empty()) return false;
                RunCommand("xdotool mousemove 0 0 mousemove " + std::to_string(w[1] + x) + " " +
                           std::to_string(w[2] + y) + " " + how);
                return testing_support::WaitUntil([&] { return log().find(text, from) != std::string::npos; }, 5000,
                                                  200);
            },
            60000, 0);
    }
    const std::string& pid() const { return pid_; }

private:
    std::string folder_, data_, pid_;
    std::unique_ptr<testing_support::DemoService> service_;
};

} // namespace

int main(int argc, char** argv)
{
    ddshow_test::XvfbServer server("1920x1080x24");
    if (!server.running()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    testing_support::TempFolder folder;

    // The demo's ceiling camera at 2048 x 2048, as the demo streams it.
    const std::string made = folder.Path() + "/made.h264", clip = folder.Path() + "/ceiling.h264";
    const std::string raw = folder.Path() + "/ceiling.yuv";
    if (RunCommand("/usr/bin/python3 " OSTRELS_SOURCE_DIR "/tools/demo/fisheye_room.py clip ceiling " +
                   std::to_string(kSide) + " " + std::to_string(kClipSeconds) + " " + std::to_string(kRate) + " '" +
                   made + "' && /usr/bin/python3 " OSTRELS_SOURCE_DIR "/tools/streamfix/stream_fixture.py four-byte '" +
                   made + "' '" + clip + "' && ffmpeg -v error -y -i '" + clip + "' -frames:v " +
                   std::to_string(kRawFrames) + " -f rawvideo -pix_fmt yuv420p '" + raw + "'")
            .exitCode != 0) {
        std::fprintf(stderr, "ffmpeg could not make the 2048 x 2048 stream\n");
        return 1;
    }
    std::vector<player_test::FeedUnit> units;
    std::vector<_vm_screen*> pictures;
    {
        qnVideoDecoderFFMPEG decoder;
        decoder.start();
        for (const auto& unit : player_test::SplitAccessUnits(testing_support::ReadFileBytes(clip))) {
            units.push_back(player_test::SplitFeedUnit(unit));
            const FramePicture decoded = decoder.decode(unit.data(), int(unit.size()));
            _vm_screen* copy = nullptr;
            if (decoded && pictures.size() < kRawFrames &&
                qnCreateImage(&copy, decoded.screen().width, decoded.screen().height, decoded.screen().format) ==
                    QN_IMG_OK) {
                qnChangeFormat(&decoded.screen(), copy);
                pictures.push_back(copy);
            }
        }
        decoder.stop();
    }
    if (units.size() != size_t(kClipSeconds * kRate) || pictures.size() != size_t(kRawFrames)) {
        std::fprintf(stderr, "the stream did not decode\n");
        return 1;
    }
    std::printf("%zu frames of %d x %d at %d fps, %.2f Mbit/s; cores of the machine: %s; run on: %s; load: %s\n",
                units.size(), kSide, kSide, kRate, fs::file_size(clip) * 8.0 / kClipSeconds / 1e6,
                testing_support::Chomp(RunCommand("getconf _NPROCESSORS_ONLN").output).c_str(),
                testing_support::Chomp(RunCommand("taskset -cp $PPID | sed 's/.*: //'").output).c_str(),
                testing_support::Chomp(RunCommand("cut -d' ' -f1-3 /proc/loadavg").output).c_str());

    // Parts 1 and 2.
    const double reading = bench::FfmpegIntervalMs(raw, kSide, kSide, "null", 1, kTimedFrames);
    for (const Area& area : kAreas) {
        const WindowFigures f = TimeTheWindow(area, units, pictures);
        if (f.tick < 0) {
            std::fprintf(stderr, "%s: the window did not unwrap\n", area.name);
            return 1;
        }
        const double v360 = bench::FfmpegIntervalMs(raw, kSide, kSide, f.v360Graph, 1, kTimedFrames) - reading;
        const double draw = f.tick - f.unwrap;
        std::printf(
            "%s: decode %.2f ms, unwrap %.2f ms, draw %.2f ms; whole %.2f ms a frame (%.0f %% of one core at "
            "%d fps); v360 for the same views %.2f ms: unwrap and draw take %.2f of it\n",
            area.name, f.decode, f.unwrap, draw, f.decode + f.tick, (f.decode + f.tick) * kRate / 10.0, kRate, v360,
            f.tick / v360);
    }
    for (_vm_screen* picture : pictures) qnReleaseImage(&picture);
    if (argc > 1 && std::string(argv[1]) == "--window-only") return 0;

    // Part 3.
    LiveProgram program(folder.Path());
    if (!program.start()) {
        std::fprintf(stderr, "the program or the demo did not start\n");
        return 1;
    }
    constexpr int kCardX = 100, kCardY = 59 + 30 + 47, kUnwrapX = 1024 - 4 - 16, kBarY = 672 - 92 + 16;
    constexpr int kMaximiseX = 1024 - 2 - 34 - 17, kTitleButtonY = 22;
    const struct Step {
        const char* what;
        int x, y;
        const char* how;
        const char* logged;
    } steps[] = {
        {"playing as it is, default window", kCardX, kCardY, "click --repeat 2 --delay 80 1", "playSlot"},
        {"unwrapped, default window", kUnwrapX, kBarY, "click 1", "on 824x520"},
        {"unwrapped, maximised", kMaximiseX, kTitleButtonY, "click 1", "on 1720x928"},
    };
    for (const Step& step : steps) {
        // A double click is logged by the play it starts; the first frames come soon after.
        const std::string logged = step.logged == std::string("playSlot") ? "iNewCameraID:1001" : step.logged;
        if (!program.clickUntil(step.x, step.y, step.how, logged)) {
            std::fprintf(stderr, "%s: the program did not get there\n", step.what);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::printf("OstrelS live, %s: %.0f %% of one core\n", step.what, 100 * CpuShare(program.pid()));
    }
    return 0;
}
