#include "live_window.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "bench/support/frame_timing.h"
#include "player/QNPlayer.h"
#include "player/qnVideoDecoderFFMPEG.h"
#include "player/qn_pano.h"
#include "player/resolution_code.h"
#include "support/wait_until.h"

namespace live_bench {
namespace {

using bench::Clock;
using bench::MedianOf;
using bench::MsSince;
using bench::ProcessCpuMs;

constexpr int kPlayBeforeSwitchMs = 5000; // as a person watches before the switch
constexpr int kViewsBoundMs = 60000;
constexpr int kWarmUpFrames = 10;
constexpr int kTimedFrames = 150;
constexpr double kLensFov = 217.1; // tools/demo/fisheye_room.py's LENS_FOV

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

void Feed(QNPlayer& player, const player_test::FeedUnit& unit)
{
    QNPlayerFrame record{};
    record.kind = unit.key ? "h264_I" : "h264_P";
    if (unit.key) {
        record.head.store = unit.store.data();
        record.head.lengths = uint32_t(unit.store.size());
    }
    player.inputData(unit.data.data(), int(unit.data.size()), &record);
}

// Processes the window's events until `done`, or for `ms` when `done` is null.
template <typename Done>
bool ProcessUntil(Done done, int ms)
{
    return testing_support::WaitUntil(
        [&] {
            QApplication::processEvents();
            return done();
        },
        ms, 1);
}

// The same views for v360: a PTZ view of the ceiling mount at pan p and
// tilt t looks (90 - t) degrees off the lens axis, turned by -p about it
// (the program test's reference, tests/app/program_unwrap_x_test.cpp); the
// disc is the picture scaled. Empty, with the reason in `failure`, when the
// context would not tell a view's place or settings.
std::string V360Graph(QN_PANO_CONTEXT* context, std::string& failure)
{
    std::ostringstream graph, stack;
    const int views = qnPanoViewCount(context);
    graph << "split=" << views;
    for (int n = 0; n < views; ++n) graph << "[in" << n << "]";
    for (int n = 0; n < views; ++n) {
        int32_t rect[4] = {};
        QN_PRO_DST_CONFIG config{};
        QN_PRO_DST_POSI posi{};
        if (!qnPanoViewRect(context, n, rect)) {
            failure = "the panorama context has no rectangle for view " + std::to_string(n);
            return {};
        }
        const int configured = qn_pro_GetDstConfig(qnPanoEngine(context, 0), &config, n);
        const int placed = qn_pro_GetDstPosi(qnPanoEngine(context, 0), &posi, n);
        if (configured != QN_PRO_OK || placed != QN_PRO_OK) {
            failure = "the engine would not tell view " + std::to_string(n) + "'s settings: codes " +
                      std::to_string(configured) + " and " + std::to_string(placed);
            return {};
        }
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
    return graph.str();
}

} // namespace

WindowFigures TimeTheWindow(const Area& area, const std::vector<player_test::FeedUnit>& units)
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
    if (!player.play()) {
        f.failure = "the window did not play";
        return f;
    }
    player.setUnwrap(0);
    player.hold = false;

    // The camera plays as it is, a frame every 40 ms; then the switch.
    size_t next = 0;
    QTimer camera;
    QObject::connect(&camera, &QTimer::timeout, [&] { Feed(player, units[next++ % units.size()]); });
    camera.start(1000 / kRate);
    ProcessUntil([] { return false; }, kPlayBeforeSwitchMs);
    const int64_t shownBefore = player.framesShown();
    const auto switched = Clock::now();
    player.setUnwrapEnable(true);
    // The views are drawn in the same step that takes them over.
    if (!ProcessUntil([&] { return player.panoContext() != nullptr; }, kViewsBoundMs)) {
        f.failure = "no views " + std::to_string(kViewsBoundMs / 1000) + " s after the switch";
        return f;
    }
    f.viewsMs = MsSince(switched);
    f.shownWhileMade = int(player.framesShown() - shownBefore - 1);
    camera.stop();

    // Then frame after frame as fast as they go: the decode, and the tick
    // that takes the new picture, unwraps and draws it; before each, the
    // unwrap alone of the same frame (decoded here too, so that it is as
    // fresh in the caches as the window's) on the window's own context, so
    // that both meet the same load on a shared machine.
    QN_PANO_CONTEXT* context = player.panoContext();
    qnVideoDecoderFFMPEG decoder;
    if (!decoder.start()) {
        f.failure = "the bench's decoder did not start";
        return f;
    }
    // Both decoders start at a key frame.
    for (; !units[next % units.size()].key; ++next) Feed(player, units[next % units.size()]);
    // In the process's CPU time: the X server shares the bench's core, and
    // its copy of each put would otherwise count as the window's.
    std::vector<double> decode, tick, unwrap, draw;
    for (int i = 0; i < kWarmUpFrames + kTimedFrames; ++i) {
        const player_test::FeedUnit& unit = units[next++ % units.size()];
        std::vector<uint8_t> whole = unit.store; // a key frame's parameter sets go in front, as the window puts them
        whole.insert(whole.end(), unit.data.begin(), unit.data.end());
        FramePicture same = decoder.decode(whole.data(), int(whole.size()));
        const double start = ProcessCpuMs();
        const int unwrapping = same ? qnPanoProcessVideo(context, &same.screen()) : 0;
        const double unwrapped = ProcessCpuMs();
        Feed(player, unit);
        const double decoded = ProcessCpuMs();
        const int64_t shown = player.framesShown();
        player.drawVideoSlot();
        const double drawn = ProcessCpuMs();
        if (!same || player.framesShown() != shown + 1) {
            f.failure = "a frame did not decode, or a tick did not draw it";
            return f;
        }
        if (unwrapping != 0) {
            f.failure = "the unwrap alone failed: code " + std::to_string(unwrapping);
            return f;
        }
        if (i < kWarmUpFrames) continue;
        unwrap.push_back(unwrapped - start);
        decode.push_back(decoded - unwrapped);
        tick.push_back(drawn - decoded);
        draw.push_back(tick.back() - unwrap.back());
    }
    f.decode = MedianOf(decode);
    f.tick = MedianOf(tick);
    f.unwrap = MedianOf(unwrap);
    f.draw = MedianOf(draw);
    f.v360Graph = V360Graph(context, f.failure);
    player.stop();
    return f;
}

} // namespace live_bench
