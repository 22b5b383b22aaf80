// The program unwraps the fisheye, as a user sees it: the real OstrelS
// against the demo service on a private X server, driven by xdotool alone.
// The unwrap switch shows the layout of the camera's mount, and each view
// agrees with ffmpeg's rendering of the view the shipped layout file names,
// from the same source frame; a drag moves the picture of the view under
// the pointer the way the pointer went, and no other view, the wheel zooms
// the view under it, the switch off gives the circle back; a live play
// started from the play button after a local file played is unwrapped the
// same way; the program's own recording of the ceiling camera, played from
// the file bar, is unwrapped into the ceiling's views as its live play is
// (those the bar leaves clear are compared); cloud playback from a
// moto_server store is unwrapped through the same views. Screenshots are
// kept with OSTRELS_KEEP_SHOTS.
//
// What is expected comes from outside the program: each view's kind, place
// and angles from the layout file beside the program, read and placed here
// by the layouts' own rules, and held by the lens as the engine's rule says;
// the mount and the circle from the lens record the camera sends in its
// stream, read here from the clip (and from the recording's units, which
// ffmpeg gives back as a stream); a drag's views from its pointer moves by
// the drag's step rule. The shipped ceiling layout aims its views past the
// limit the lens sets them, so the lens holds every view of it; layouts of
// the test's own, written over the shipped ones in the program's copy, aim
// their views where the lens does not bind, with angles, fields of view and
// zooms apart from the shipped ones and from a reader's 0 for a missing key.
// The program's log says what the program thought: it must agree with what
// is expected, and is shown when a picture does not.
//
// The reference: the demo's fisheye is ffmpeg v360's stereographic output
// of a room of straight lines (tools/demo/fisheye_room.py), because the
// projection engine's lens of these cameras maps angles to radii as a
// stereographic lens of that field of view does, within a quarter of a
// degree. ffmpeg v360 (input "sg" of that field of view, output "flat")
// renders each PTZ view from the clip's first frame with the view's pan and
// tilt turned into v360's pitch, roll and yaw, and its field of view and
// zoom into v360's; the disc is the frame scaled into its square. The
// measure: the mean difference of the two pictures' luma (0-255), each
// averaged over 5 x 5 pixels, inside the view's highlight borders, leaving
// out the largest tenth of the differences (where the ball, which moves
// between the reference's frame and the screen's, lies). It must be at most
// 5 for every view. Rendered right, the views come out between 1 and 4: the
// lens models' quarter of a degree (a pixel or two here), H.264 coding and
// two different resamplings. Against its reference turned 4 degrees away,
// in pan and in tilt, each PTZ view must come out at least half as much
// again as that limit (7.5; printed beside the right one), so that a view a
// few degrees off either way cannot pass: the views come out between 8.5
// and 36 there. A wrong mount or the raw circle comes out far above.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "formats/QnMp4Helper/qn_mp4_coder.h"
#include "program_fixture.h"
#include "support/cloud_day_fixture.h"
#include "support/demo_service.h"
#include "support/file_bytes.h"
#include "support/installed_tools.h"
#include "support/moto_store_fixture.h"
#include "support/picture_shift.h"
#include "support/recording_fixture.h"
#include "support/text_pattern.h"

namespace {

using namespace program_test;

constexpr double kLargestDifference = 5.0;
// A reference turned this far away must be told apart by this much.
constexpr double kOffDegrees = 4.0;
constexpr double kTurnedApart = 1.5 * kLargestDifference;
// Highlight borders are drawn inside each view's rectangle.
constexpr int kBorderMargin = 6;
// The unwrap switch, at the right end of the play-control bar's upper row.
constexpr int kUnwrapX = 1024 - 4 - 16;
// The list's cards, one under the other.
constexpr int kCardPitch = 101;
constexpr int CardY(int index) { return kFirstCardY + kCardPitch * index; }
// The views' rectangles, and their drag steps, are on this scale of the
// area they are fitted into.
constexpr int kLayoutScale = 2520;
// A view's drag step when its layout gives none.
constexpr int kDefaultDragStep = 24;
// A drag: this many pointer moves, each this many pixels along it.
constexpr int kDragMoves = 8, kDragMovePixels = 8;

// A view: as a layout file gives it, placed in the video window, or as the
// program's log describes it.
struct View {
    int view = -1, kind = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    double pan = 0, tilt = 0, zoom = 1, fov = 0;
    int step = 0;      // of a drag, on the layout scale of the area's width
    int areaWidth = 0; // of the area the layout is fitted into
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

std::string Describe(const std::vector<View>& views)
{
    std::string text;
    char line[160];
    for (const View& v : views) {
        std::snprintf(line, sizeof line, "view %d kind %d [%d,%d,%d,%d] pan %.3f tilt %.3f zoom %.3f fov %g\n", v.view,
                      v.kind, v.left, v.top, v.right, v.bottom, v.pan, v.tilt, v.zoom, v.fov);
        text += line;
    }
    return text;
}

// The last views logged by `who` ("QNPlayer::initUnwrap", "QNPlayer::wheelEvent", ...).
std::vector<View> LastViews(const std::string& log, const std::string& who)
{
    static const testing_support::TextPattern line(
        R"re(view:(\d+) kind:(\d+) rect:\[(-?\d+),(-?\d+),(-?\d+),(-?\d+)\](?: pan:([-.\d]+) tilt:([-.\d]+) zoom:([-.\d]+) fov:(\d+))?)re");
    std::vector<View> views;
    std::istringstream lines(log);
    for (std::string text; std::getline(lines, text);) {
        const size_t at = text.find(who + " view:");
        if (at == std::string::npos) continue;
        const auto m = line.Search(text.substr(at));
        if (m.empty()) continue;
        View v;
        v.view = std::stoi(m[1]);
        v.kind = std::stoi(m[2]);
        v.left = std::stoi(m[3]);
        v.top = std::stoi(m[4]);
        v.right = std::stoi(m[5]);
        v.bottom = std::stoi(m[6]);
        if (!m[7].empty()) {
            v.pan = std::stod(m[7]);
            v.tilt = std::stod(m[8]);
            v.zoom = std::stod(m[9]);
            v.fov = std::stod(m[10]);
        }
        if (v.view == 0) views.clear();
        views.push_back(v);
    }
    return views;
}

// The number after `key` in `text` from `from` on, or `missing`.
double NumberAfter(const std::string& text, const std::string& key, size_t from, double missing = 0)
{
    const size_t at = text.find(key, from);
    return at == std::string::npos ? missing : std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The views of a layout file as a video window of `width` x `height` shows
// them, read here apart from the program's reader: the layout's proportions
// fitted into the middle of the window; each view's corners (or its centre
// and half sizes) on the 2520 scale of that area, rounded down to multiples
// of 4 and kept inside it; its drag step; a PTZ view's field of view, pan,
// tilt and zoom as the file gives them.
std::vector<View> LayoutViews(const std::string& path, int width, int height)
{
    const std::string text = ReadText(path);
    const double refWidth = NumberAfter(text, "DRW:", 0), refHeight = NumberAfter(text, "DRH:", 0);
    int areaLeft = 0, areaTop = 0, areaRight = width, areaBottom = height;
    if (refWidth > 0 && refHeight > 0) {
        const int u = width - int(refWidth * height / refHeight);
        const int o = height - int(width * refHeight / refWidth);
        if (u >= 1) {
            areaLeft = u / 2 & ~1;
            areaRight = width - 2 * (u / 4);
        } else if (o > 0) {
            areaTop = o / 2 & ~1;
            areaBottom = height - 2 * (o / 4);
        }
    }
    const int areaWidth = areaRight - areaLeft, areaHeight = areaBottom - areaTop;
    std::vector<View> views;
    const int count = int(NumberAfter(text, "DSN:", 0));
    for (int n = 0; n < count; ++n) {
        char key[32];
        std::snprintf(key, sizeof key, "SD_%03d:", n);
        const size_t block = text.find(key);
        if (block == std::string::npos) continue;
        const auto value = [&](const char* format) {
            std::snprintf(key, sizeof key, format, n);
            return NumberAfter(text, key, block);
        };
        View v;
        v.kind = int(value("SDT_%03d:"));
        if (v.kind < 1) continue;
        v.view = int(views.size());
        v.step = int(value("SDP_%03d:"));
        v.areaWidth = areaWidth;
        int corner[4];
        if (value("SDUC_%03d:") != 0) {
            const int x = areaWidth * int(value("SDUC_%03d_1:")) / kLayoutScale + areaLeft;
            const int y = areaHeight * int(value("SDUC_%03d_2:")) / kLayoutScale + areaTop;
            int halfWidth = areaWidth * int(value("SDUC_%03d_3:")) / kLayoutScale;
            int halfHeight = areaHeight * int(value("SDUC_%03d_4:")) / kLayoutScale;
            if (halfWidth == 0) halfWidth = halfHeight;
            if (halfHeight == 0) halfHeight = halfWidth;
            corner[0] = x - halfWidth, corner[1] = y - halfHeight, corner[2] = x + halfWidth;
            corner[3] = y + halfHeight;
        } else {
            corner[0] = areaWidth * int(value("SDR_%03d_1:")) / kLayoutScale + areaLeft;
            corner[1] = areaHeight * int(value("SDR_%03d_2:")) / kLayoutScale + areaTop;
            corner[2] = areaWidth * int(value("SDR_%03d_3:")) / kLayoutScale + areaLeft;
            corner[3] = areaHeight * int(value("SDR_%03d_4:")) / kLayoutScale + areaTop;
        }
        for (int& c : corner) c &= ~3;
        v.left = std::min(std::max(corner[0], areaLeft), areaRight - 2);
        v.top = std::min(std::max(corner[1], areaTop), areaBottom - 2);
        v.right = std::min(std::max(corner[2], areaLeft + 2), areaRight);
        v.bottom = std::min(std::max(corner[3], areaTop + 2), areaBottom);
        if (v.kind == 5) {
            v.fov = value("SDPI_%03d_5_1:");
            v.pan = value("SDPI_%03d_5_4:");
            v.tilt = value("SDPI_%03d_5_5:");
            v.zoom = value("SDPI_%03d_5_6:");
        }
        views.push_back(v);
    }
    return views;
}

// Where the engine keeps a PTZ view of these cameras' lens (its lens 2,
// whose rim lies 18.3 degrees beyond the horizon): its elevation, seen from
// the horizon plane towards the lens's axis, between these two. The demo's
// lens of 217.1 degrees is that lens within a quarter of a degree.
constexpr double kLowestElevation = -19, kHighestElevation = 65;

// A PTZ view's angles as the engine holds them on a camera of `mount`: a
// view whose edge would pass the lens's elevation limits (ceiling, desk) or
// the wall's plane (wall) is turned back until it does not, the lower
// limit winning when both cannot hold.
View HeldByTheLens(View v, int mount)
{
    if (v.kind != 5) return v;
    const double d = M_PI / 180;
    const double across = std::atan(std::tan(std::min(v.fov, 160.0) * d / 2) / std::sqrt(v.zoom));
    const double focal = v.width() / 2.0 / std::tan(across);
    const double h = across / d, vertical = std::atan(v.height() / 2.0 / focal) / d;
    if (mount == 90) {
        v.tilt = std::max(std::min(v.tilt, kHighestElevation - vertical), kLowestElevation + vertical);
    } else if (mount == -90) {
        v.tilt = std::max(std::min(v.tilt, -kLowestElevation - vertical), vertical - kHighestElevation);
    } else if (mount == 0) {
        v.tilt = std::max(std::min(v.tilt, 90 - vertical), vertical - 90);
        v.pan = v.pan > 180 ? std::max(v.pan, 270 + h) : std::max(std::min(v.pan, 90 - h), h - 90);
    }
    return v;
}

// A PTZ view after one step of a drag in the direction (sx, sy) (x right, y
// down, each -1, 0 or 1) on a camera of `mount`: the step's pixels (its
// layout step on the 2520 scale of the area's width) turn the view by their
// share of the view's width in its field of view, so that the picture
// follows the pointer: the pan grows to the right, the tilt shrinks
// downwards; the lens then holds the view, and the pan comes back into
// 0..360.
View DragStep(View v, int sx, int sy, int mount)
{
    const double pixels = double(v.step > 0 ? v.step : kDefaultDragStep) * v.areaWidth / kLayoutScale;
    const double degrees = pixels * v.fov / v.width();
    v.pan += sx * degrees;
    v.tilt -= sy * degrees;
    v = HeldByTheLens(v, mount);
    v.pan = std::fmod(v.pan, 360.0);
    if (v.pan < 0) v.pan += 360;
    return v;
}

// A PTZ view's aim in a layout of the test's own.
struct Aim {
    int fov;
    double pan, tilt, zoom;
    int step; // 0: the default step
};

// The layout file `from` with its PTZ views aimed as `aims` says, one aim a
// view in the file's order, written to `to`: the same views, places and
// highlights as `from` has.
bool WriteAimedLayout(const std::string& from, const std::string& to, const std::vector<Aim>& aims)
{
    std::string text = ReadText(from);
    const auto set = [&](size_t block, const std::string& key, const std::string& value) {
        const size_t at = text.find(key, block);
        if (block == std::string::npos || at == std::string::npos) return false;
        const size_t begin = text.find_first_not_of(' ', at + key.size());
        const size_t end = text.find_first_of(";\r\n", begin);
        if (begin == std::string::npos || end == std::string::npos) return false;
        text.replace(begin, end - begin, value);
        return true;
    };
    char key[32], value[32];
    for (size_t n = 0; n < aims.size(); ++n) {
        std::snprintf(key, sizeof key, "SD_%03zu:", n);
        const size_t block = text.find(key);
        const Aim& a = aims[n];
        std::snprintf(key, sizeof key, "SDP_%03zu:", n);
        if (!set(block, key, std::to_string(a.step))) return false;
        const std::pair<int, double> fields[] = {{1, a.fov}, {4, a.pan}, {5, a.tilt}, {6, a.zoom}};
        for (const auto& [field, number] : fields) {
            std::snprintf(key, sizeof key, "SDPI_%03zu_5_%d:", n, field);
            std::snprintf(value, sizeof value, "%.3f", number);
            if (!set(block, key, value)) return false;
        }
    }
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

// Aims of the test's own, where the lens does not bind (each a few degrees
// inside its limits at least), on views of the shipped layouts' places.
const std::vector<Aim> kCeilingAims = {
    {60, 30, 20, 1, 0}, {70, 110, 24, 1, 0}, {50, 200, 38, 1.5, 0}, {60, 290, 16, 1, 0}};
const std::vector<Aim> kFloorAims = {
    {60, 330, -16, 1, 0}, {70, 60, -22, 1, 0}, {50, 170, -30, 1.5, 0}, {60, 240, -28, 1, 0}};
const std::vector<Aim> kWallAims = {{100, 15, 20, 1, 30}};

// A plain camera's recording (a test picture with its sound, and no lens
// record) written by the program's own MP4 writer to `path`.
bool WritePlainRecording(const std::string& folder, const std::string& path)
{
    mp4_test::Recording recording;
    if (!mp4_test::MakeRecording(folder, 3, recording)) return false;
    QnMp4Coder* writer = QnMp4Coder::getInstance();
    if (!writer->startWrite(path.c_str())) return false;
    for (const mp4_test::CameraFrame& frame : recording.frames)
        writer->writeFrame(frame.data.data(), int(frame.data.size()), frame.code, &mp4_test::kPicture);
    return writer->stopWrite() > 0;
}

// The lens record a fisheye camera sends before every key frame (its
// private SEI unit "Q3"), read from the stream as the camera wrote it: the
// picture's size, the circle and the mount.
struct LensRecord {
    int width = 0, height = 0;
    int centreX = 0, centreY = 0, radius = 0;
    int mount = 0; // 90 ceiling, 0 wall, -90 desk
};

std::optional<LensRecord> ReadLensRecord(const std::string& stream)
{
    const std::vector<uint8_t> bytes = testing_support::ReadFileBytes(stream);
    // The fields lie at offsets from a 4-byte start code; ffmpeg, turning an
    // MP4's units back into a stream, starts a unit inside a sample with 3.
    static const uint8_t kStart[] = {0, 0, 1, 6, 0xF0};
    for (size_t start = 1; start + 63 < bytes.size(); ++start) {
        const size_t at = start - 1;
        if (std::memcmp(&bytes[start], kStart, sizeof kStart) != 0 || bytes[at + 7] != 'Q' || bytes[at + 8] != '3')
            continue;
        const auto word = [&](size_t offset, int size) {
            uint64_t v = 0;
            for (int i = size - 1; i >= 0; --i) v = v << 8 | bytes[at + offset + i];
            return v;
        };
        const uint64_t circle = word(27, 4), code = word(39, 8), tilt = word(47, 2);
        if ((code & 0xF) != 2) return std::nullopt; // the square layout the demo's fisheyes send
        LensRecord r;
        r.width = int(code >> 14 & 0x3FFFFF) * 8;
        const int num = int(code >> 9 & 0x1F), den = int(code >> 4 & 0x1F);
        r.height = den == 0 ? 0 : r.width * num / den;
        r.centreX = r.width / 2 + int(circle & 0x1FF) * 2 - 510;
        r.centreY = r.height / 2 + int(circle >> 9 & 0x1FF) * 2 - 510;
        r.radius = int(circle >> 18) * 2;
        r.mount = std::clamp(int(tilt & 0x7F) * 2 - 90, -90, 90);
        return r;
    }
    return std::nullopt;
}

// v360's rotation of a flat view out of the fisheye's axis, for a PTZ view
// of the engine at `pan` and `tilt` on a camera of `mount` (90 ceiling, -90
// desk or floor, 0 wall). In the fisheye's frame (x right, y down, z along
// the lens axis) the view's right, down and ahead are the columns of
// M(mount) R(pan, tilt) diag(-1, 1, 1); v360 with rotation order "rpy" turns
// its flat view by Rz(roll) Rx(pitch) Ry(yaw), from which the angles follow.
struct V360Angles {
    double yaw, pitch, roll;
};

using Turn = std::array<std::array<double, 3>, 3>;

// R(pan, tilt): a PTZ view's right (growing to the left), down and ahead in
// the camera's frame before its mount.
Turn ViewTurn(double pan, double tilt)
{
    const double d = M_PI / 180, p = pan * d, t = tilt * d;
    return {{{-std::cos(p), std::sin(p) * std::sin(t), -std::sin(p) * std::cos(t)},
             {std::sin(p), std::cos(p) * std::sin(t), -std::cos(p) * std::cos(t)},
             {0, std::cos(t), std::sin(t)}}};
}

V360Angles AnglesOf(double pan, double tilt, int mount)
{
    const double d = M_PI / 180, m = mount * d;
    const Turn R = ViewTurn(pan, tilt);
    const double M[3][3] = {{1, 0, 0}, {0, std::sin(m), std::cos(m)}, {0, -std::cos(m), std::sin(m)}};
    double Q[3][3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) Q[r][c] += M[r][k] * R[k][c] * (c == 0 ? -1 : 1);
    return {std::atan2(-Q[2][0], Q[2][2]) / d, std::asin(std::clamp(Q[2][1], -1.0, 1.0)) / d,
            std::atan2(-Q[0][1], Q[1][1]) / d};
}

// How far the point of the room in the middle of PTZ view `a` lies from the
// middle of view `b` (the same view turned), in b's pixels (x right, y
// down): where a drag from `a` to `b` moves the picture there.
std::pair<double, double> CentreMoved(const View& a, const View& b)
{
    const double d = M_PI / 180;
    const double across = std::atan(std::tan(std::min(b.fov, 160.0) * d / 2) / std::sqrt(b.zoom));
    const double focal = b.width() / 2.0 / std::tan(across);
    const Turn A = ViewTurn(a.pan, a.tilt), B = ViewTurn(b.pan, b.tilt);
    double in[3] = {};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) in[i] += B[k][i] * A[k][2];
    return {-focal * in[0] / in[2], focal * in[1] / in[2]};
}

// A picture of `width` x `height` made by ffmpeg from the first frame of an
// H.264 stream with `filter`.
bool FfmpegPicture(const std::string& stream, const std::string& filter, int width, int height, const std::string& out,
                   ddshow_test::Bgr24Image& image)
{
    if (RunCommand("ffmpeg -v error -y -f h264 -i '" + stream + "' -frames:v 1 -vf '" + filter +
                   "' -f rawvideo -pix_fmt bgr24 '" + out + "'")
            .exitCode != 0)
        return false;
    image.width = width;
    image.height = height;
    return ddshow_test::readFile(out, image.bytes) && image.bytes.size() == size_t(width) * height * 3;
}

// ffmpeg's rendering of a view from the stream's first frame: a PTZ view
// through v360, the disc scaled; `offPan` and `offTilt` turn a PTZ view by
// that much.
bool Reference(const std::string& stream, double lensFov, int mount, const View& v, const std::string& out,
               ddshow_test::Bgr24Image& image, double offPan = 0, double offTilt = 0)
{
    char filter[512];
    if (v.kind == 5) {
        const double d = M_PI / 180;
        const double h = 2 * std::atan(std::tan(v.fov * d / 2) / std::sqrt(v.zoom)) / d;
        const double vertical = 2 * std::atan(std::tan(h * d / 2) * v.height() / v.width()) / d;
        const V360Angles a = AnglesOf(v.pan + offPan, v.tilt + offTilt, mount);
        std::snprintf(filter, sizeof filter,
                      "v360=input=sg:ih_fov=%g:iv_fov=%g:output=flat:h_fov=%.4f:v_fov=%.4f:w=%d:h=%d:yaw=%.4f:"
                      "pitch=%.4f:roll=%.4f:rorder=rpy:interp=cubic",
                      lensFov, lensFov, h, vertical, v.width(), v.height(), a.yaw, a.pitch, a.roll);
    } else {
        std::snprintf(filter, sizeof filter, "scale=%d:%d:flags=bicubic", v.width(), v.height());
    }
    return FfmpegPicture(stream, filter, v.width(), v.height(), out, image);
}

// Luma of `width` x `height` pixels of a picture from (x0, y0), averaged
// over 5 x 5 neighbours: the blur forgives the two renderings' different
// resampling and coding noise, not a view that looks elsewhere.
std::vector<float> BlurredLuma(const ddshow_test::Bgr24Image& image, int x0, int y0, int width, int height)
{
    std::vector<float> luma(size_t(width) * height), rows(luma.size()), out(luma.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = image.at(std::min(x0 + x, image.width - 1), std::min(y0 + y, image.height - 1));
            luma[size_t(y) * width + x] = 0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2];
        }
    const auto box = [](const std::vector<float>& in, std::vector<float>& to, int w, int h, int step, int across) {
        for (int line = 0; line < across; ++line)
            for (int i = 0; i < (step == 1 ? w : h); ++i) {
                float sum = 0;
                int n = 0;
                for (int k = std::max(0, i - 2); k <= std::min((step == 1 ? w : h) - 1, i + 2); ++k, ++n)
                    sum += step == 1 ? in[size_t(line) * w + k] : in[size_t(k) * w + line];
                (step == 1 ? to[size_t(line) * w + i] : to[size_t(i) * w + line]) = sum / n;
            }
    };
    box(luma, rows, width, height, 1, height);
    box(rows, out, width, height, width, width);
    return out;
}

// How far the shot's view at (x0, y0) is from its reference: the mean
// difference of their blurred luma (0-255) over the view inside its
// highlight borders (inside the circle that fills the view when `disc`),
// leaving out the largest tenth of the differences (the ball, which moves
// between the reference's frame and the one on the screen).
double Difference(const ddshow_test::Bgr24Image& shot, int x0, int y0, const ddshow_test::Bgr24Image& reference,
                  bool disc)
{
    const int w = reference.width, h = reference.height;
    const std::vector<float> a = BlurredLuma(shot, x0, y0, w, h), b = BlurredLuma(reference, 0, 0, w, h);
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(cx, cy) - kBorderMargin;
    std::vector<float> differences;
    for (int y = kBorderMargin; y < h - kBorderMargin; ++y)
        for (int x = kBorderMargin; x < w - kBorderMargin; ++x)
            if (!disc || std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r)
                differences.push_back(std::fabs(a[size_t(y) * w + x] - b[size_t(y) * w + x]));
    if (differences.empty()) return 255;
    const size_t kept = differences.size() * 9 / 10;
    std::nth_element(differences.begin(), differences.begin() + kept, differences.end());
    double sum = 0;
    for (size_t i = 0; i < kept; ++i) sum += differences[i];
    return sum / kept;
}

// How far the picture inside view `v` moved from `before` to `after`: the
// shift, up to `reach` pixels, that matches the two views' blurred luma
// best. The rooms' walls and floors are grids of a few dozen pixels, which
// match themselves a grid apart: a reach well below that finds the move.
std::pair<int, int> PictureShift(const ddshow_test::Bgr24Image& before, const ddshow_test::Bgr24Image& after,
                                 const View& v, int reach)
{
    const int x0 = v.left + kBorderMargin, y0 = v.top + kBorderMargin;
    const int w = v.width() - 2 * kBorderMargin, h = v.height() - 2 * kBorderMargin;
    return testing_support::PictureShift(BlurredLuma(before, x0, y0, w, h), BlurredLuma(after, x0, y0, w, h), w, h,
                                         reach);
}

// A PTZ view's reference turned away from it, which the view must be told
// apart from.
struct Turned {
    const char* what;
    double pan, tilt;
};
constexpr Turned kTurns[] = {{"pan", kOffDegrees, 0}, {"tilt", 0, kOffDegrees}};
constexpr size_t kTurnCount = std::size(kTurns);

// ffmpeg's pictures of views, to compare the screen with.
struct References {
    std::string name;
    std::vector<View> views;
    bool turned = false;
    std::vector<ddshow_test::Bgr24Image> own;
    std::vector<std::array<ddshow_test::Bgr24Image, kTurnCount>> off;
    bool isTurned(size_t i) const { return turned && views[i].kind == 5; }
};

class ProgramUnwrap : public ProgramDay {
protected:
    // Starts the demo (signed in by itself) and the program, waits for the
    // list and the video window.
    void startWith(const std::string& options)
    {
        ASSERT_TRUE(testing_support::Installed({"ffmpeg", "ffprobe"}));
        ASSERT_NO_FATAL_FAILURE(startOnDemo(service_, program_, "unwrap", options));
        lensFov_ = std::stod(service_->Member("lens_fov"));
    }
    // The clip the demo streams for the camera of that name.
    std::string cameraClip(const std::string& name) const
    {
        const std::string& facts = service_->Facts();
        return testing_support::JsonMember(facts.substr(facts.find("\"name\": \"" + name + "\"")), "clip");
    }
    // The demo's number of the camera of that name.
    std::string cameraId(const std::string& name) const
    {
        const std::string& facts = service_->Facts();
        return testing_support::JsonMember(
            facts.substr(facts.rfind("\"id\": ", facts.find("\"name\": \"" + name + "\""))), "id");
    }
    // The mount a clip's lens record names. Its circle must fill the
    // picture, as the references take it to.
    int mountOf(const std::string& clip)
    {
        const std::optional<LensRecord> lens = ReadLensRecord(clip);
        EXPECT_TRUE(lens.has_value()) << "no lens record in " << clip;
        if (!lens) return 0;
        EXPECT_EQ(lens->width, lens->height) << clip;
        EXPECT_EQ(lens->centreX, lens->width / 2) << clip;
        EXPECT_EQ(lens->centreY, lens->height / 2) << clip;
        EXPECT_EQ(lens->radius, lens->width / 2) << clip;
        return lens->mount;
    }
    // The views of the layout `file` ("top/4P1O.txt") beside the program in
    // the video window, as the lens holds them on a camera of `mount`.
    std::vector<View> layoutViews(const std::string& file, int mount) const
    {
        std::vector<View> views = LayoutViews(app_ + "/DPTZtemplate/" + file, kVideoWidth & ~7, kVideoHeight & ~7);
        for (View& v : views) v = HeldByTheLens(v, mount);
        return views;
    }
    // Puts a layout of the test's own in place of the layout `file` beside
    // the program: its PTZ views aimed by `aims`. Returns its views, which
    // the lens must leave as the file aims them.
    std::vector<View> ownLayout(const std::string& file, const std::vector<Aim>& aims, int mount)
    {
        const std::string path = app_ + "/DPTZtemplate/" + file;
        EXPECT_TRUE(WriteAimedLayout(path, path, aims)) << path;
        const std::vector<View> aimed = LayoutViews(path, kVideoWidth & ~7, kVideoHeight & ~7);
        EXPECT_EQ(aimed.size(), aims.size() + (mount == 0 ? 0 : 1)) << path;
        for (size_t i = 0; i < aimed.size() && i < aims.size(); ++i) {
            EXPECT_EQ(aimed[i].kind, 5) << file << " view " << i;
            EXPECT_EQ(std::make_tuple(aimed[i].fov, aimed[i].pan, aimed[i].tilt, aimed[i].zoom),
                      std::make_tuple(double(aims[i].fov), aims[i].pan, aims[i].tilt, aims[i].zoom))
                << file << " view " << i << " as written";
            // Nor would it hold the view turned a few degrees any way, as a
            // reader a little off would turn it.
            static const std::pair<double, double> kTurnedBy[] = {
                {0, 0}, {kOffDegrees, 0}, {-kOffDegrees, 0}, {0, kOffDegrees}, {0, -kOffDegrees}};
            for (const auto& [offPan, offTilt] : kTurnedBy) {
                View turned = aimed[i];
                turned.pan += offPan;
                turned.tilt += offTilt;
                const View held = HeldByTheLens(turned, mount);
                EXPECT_TRUE(held.pan == turned.pan && held.tilt == turned.tilt)
                    << file << " view " << i << " turned by (" << offPan << ", " << offTilt << ") is held at pan "
                    << held.pan << " tilt " << held.tilt;
            }
        }
        return aimed;
    }
    std::string log() const
    {
        std::string all;
        for (const auto& entry : fs::directory_iterator(data_ + "/Log"))
            if (entry.path().extension() == ".txt" && entry.path().filename().string().find('.') == 8)
                all += ReadText(entry.path().string());
        return all;
    }
    // What the program logged of its views last, for a failure's message.
    std::string thought(const std::string& who = "QNPlayer::initUnwrap") const
    {
        return "the program's log says:\n" + Describe(LastViews(log(), who));
    }
    size_t count(const std::string& text) const
    {
        const std::string all = log();
        size_t found = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
        return found;
    }
    // Double-clicks the camera's card until the video window shows its circle.
    bool playLive(int card, const std::string& name)
    {
        return WaitUntil(
            [&] {
                click(main_, kListWidth / 2, CardY(card), "click --repeat 2 --delay 80 1");
                return videoShows(name, ShowsTheRoom, 5000);
            },
            kStartBoundMs, 0);
    }
    // Clicks the unwrap switch until its slot logged the state wanted (a
    // click the button did not take is clicked again; one taken twice is
    // undone), then, switching on, waits for the layout to open.
    bool switchUnwrap(bool on, const std::string& layoutTail = "")
    {
        const size_t before = log().size();
        const auto switches = [&] {
            size_t count = 0;
            std::string last;
            const std::string text = log().substr(before);
            for (size_t at = text.find("Unwrap:"); at != std::string::npos; at = text.find("Unwrap:", at + 1)) {
                ++count;
                last = text.substr(at, 8);
            }
            return std::make_pair(count, last);
        };
        const std::string wanted = on ? "Unwrap:1" : "Unwrap:0";
        const bool switched = WaitUntil(
            [&] {
                const auto [count, last] = switches();
                if (last == wanted) return true;
                click(main_, kUnwrapX, kBarButtonY);
                // Each click switches: another before this one's switch is
                // logged (a busy machine's program under a sanitizer took it
                // late) would switch back.
                WaitUntil([&, before = count] { return switches().first > before; }, testing_support::kEventBoundMs,
                          100);
                return switches().second == wanted;
            },
            kStartBoundMs, 0);
        return switched &&
               (!on || WaitUntil([&] { return log().find(layoutTail + " on ", before) != std::string::npos; },
                                 kStartBoundMs, 100));
    }
    // ffmpeg's references of `views` from `stream`'s first frame, named by
    // `name`: each view's own and, with `turned`, each PTZ view's turned
    // kOffDegrees away in pan and, apart from that, in tilt.
    bool makeReferences(const std::string& name, const std::vector<View>& views, const std::string& stream, int mount,
                        bool turned, References& made)
    {
        made = References{name, views, turned, std::vector<ddshow_test::Bgr24Image>(views.size()),
                          std::vector<std::array<ddshow_test::Bgr24Image, kTurnCount>>(views.size())};
        for (size_t i = 0; i < views.size(); ++i) {
            const std::string file = dir_.Path() + "/" + name + std::to_string(i);
            if (!Reference(stream, lensFov_, mount, views[i], file + ".bgr", made.own[i])) return false;
            for (size_t t = 0; t < kTurnCount && made.isTurned(i); ++t)
                if (!Reference(stream, lensFov_, mount, views[i], file + "_" + kTurns[t].what + ".bgr", made.off[i][t],
                               kTurns[t].pan, kTurns[t].tilt))
                    return false;
            if (views[i].kind == 5) keep(name + "_reference" + std::to_string(i), made.own[i]);
        }
        return true;
    }
    // Waits until every view agrees with its reference from `stream`, and
    // prints each view's difference. With `turned`, each PTZ view must also
    // be told apart from its reference turned kOffDegrees away in pan and,
    // apart from that, in tilt.
    bool viewsAgree(const std::string& name, const std::vector<View>& views, const std::string& stream, int mount,
                    bool turned = false)
    {
        References references;
        return makeReferences(name, views, stream, mount, turned, references) && viewsAgree(references);
    }
    // The same with references made before: a picture that plays for a
    // while only is looked at at once.
    bool viewsAgree(const References& references)
    {
        const std::string& name = references.name;
        const std::vector<View>& views = references.views;
        std::vector<double> difference(views.size());
        std::vector<std::array<double, kTurnCount>> offDifference(views.size());
        const bool agree = videoShows(name, [&](const ddshow_test::Bgr24Image& shot) {
            bool all = true;
            for (size_t i = 0; i < views.size(); ++i) {
                difference[i] = Difference(shot, views[i].left, views[i].top, references.own[i], views[i].kind == 1);
                for (size_t t = 0; t < kTurnCount && references.isTurned(i); ++t)
                    offDifference[i][t] = Difference(shot, views[i].left, views[i].top, references.off[i][t], false);
                all = all && difference[i] <= kLargestDifference;
            }
            return all;
        });
        for (size_t i = 0; i < views.size(); ++i) {
            std::printf("%s view %d (kind %d, pan %.2f tilt %.2f zoom %.2f fov %g): difference %.2f", name.c_str(),
                        views[i].view, views[i].kind, views[i].pan, views[i].tilt, views[i].zoom, views[i].fov,
                        difference[i]);
            for (size_t t = 0; t < kTurnCount && references.isTurned(i); ++t)
                std::printf(", %s turned %g degrees %.2f", kTurns[t].what, kOffDegrees, offDifference[i][t]);
            std::printf("\n");
            for (size_t t = 0; t < kTurnCount && references.isTurned(i); ++t)
                EXPECT_GE(offDifference[i][t], kTurnedApart) << name << " view " << i << " is not told apart from "
                                                             << kOffDegrees << " degrees away in " << kTurns[t].what;
        }
        return agree;
    }
    // The views the program logged last as `who` are the `expected` ones:
    // their places, and a PTZ view's angles and zoom.
    void saysItShows(const std::string& who, const std::vector<View>& expected)
    {
        std::vector<View> logged;
        // The views are logged one a line.
        const bool all = WaitUntil([&] {
            logged = LastViews(log(), who);
            return logged.size() == expected.size();
        });
        ASSERT_TRUE(all) << who << " logged " << logged.size() << " views of " << expected.size() << "\n" << log();
        for (size_t i = 0; i < expected.size(); ++i) {
            const View &said = logged[i], &wanted = expected[i];
            EXPECT_EQ(said.kind, wanted.kind) << who << " view " << i;
            EXPECT_EQ(std::make_tuple(said.left, said.top, said.right, said.bottom),
                      std::make_tuple(wanted.left, wanted.top, wanted.right, wanted.bottom))
                << who << " view " << i;
            if (wanted.kind != 5) continue;
            EXPECT_NEAR(said.pan, wanted.pan, 0.01) << who << " view " << i;
            EXPECT_NEAR(said.tilt, wanted.tilt, 0.01) << who << " view " << i;
            EXPECT_NEAR(said.zoom, wanted.zoom, 0.01) << who << " view " << i;
            EXPECT_EQ(said.fov, wanted.fov) << who << " view " << i;
        }
    }
    // Drags the middle of PTZ view `index` of `views` on a camera of `mount`
    // by kDragMoves pointer moves of kDragMovePixels each in the direction
    // (sx, sy), and returns the views as the drag's steps should leave them.
    // Each move the program takes is one step (Qt merges pointer moves that
    // come faster than it takes them), so each move is made only once the
    // picture has followed the one before by at least half of what its step
    // should move it; once it has not, the rest of the drag goes on
    // unwatched. The whole drag must move the picture along the drag at
    // least half as far as the steps should; the release must log the views
    // worked out here.
    std::vector<View> drag(const std::string& name, std::vector<View> views, size_t index, int mount, int sx, int sy)
    {
        const View from = views[index];
        // The view after each step, and how far the picture should have
        // moved along the drag by then.
        const double length = std::hypot(sx, sy);
        const auto along = [&](std::pair<double, double> moved) {
            return (moved.first * sx + moved.second * sy) / length;
        };
        std::vector<View> stepped{from};
        std::vector<double> should{0};
        for (int move = 1; move <= kDragMoves; ++move) {
            stepped.push_back(DragStep(stepped.back(), sx, sy, mount));
            should.push_back(along(CentreMoved(from, stepped.back())));
        }
        // The reach of a picture's shift that finds a move of about `pixels`.
        const auto reach = [](double pixels) { return int(std::ceil(2 * std::fabs(pixels))) + 4; };

        ddshow_test::Bgr24Image last;
        EXPECT_TRUE(grab(video_, name + "_before", last));
        const std::string releases = "QNPlayer::mouseReleaseEvent view:0 ";
        const size_t released = count(releases);
        const int x = video_.x + from.left + from.width() / 2, y = video_.y + from.top + from.height() / 2;
        xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
        double seen = 0; // summed from one step's picture to the next
        int taken = 0;
        for (int move = 1; move <= kDragMoves; ++move) {
            xdotool("mousemove " + std::to_string(x + sx * kDragMovePixels * move) + " " +
                    std::to_string(y + sy * kDragMovePixels * move));
            if (taken < move - 1) continue;
            const double step = should[move] - should[move - 1];
            double moved = 0;
            if (videoShows(name, [&](const ddshow_test::Bgr24Image& shot) {
                    moved = along(PictureShift(last, shot, from, reach(step)));
                    if (moved < step / 2) return false;
                    last = shot;
                    return true;
                })) {
                seen += moved;
                taken = move;
            }
        }
        xdotool("mouseup 1");
        EXPECT_TRUE(WaitUntil([&] { return count(releases) > released; })) << "the release was not logged\n" << log();
        if (taken < kDragMoves) {
            ddshow_test::Bgr24Image shot;
            if (grab(video_, name + "_end", shot))
                seen += along(PictureShift(last, shot, from, reach(should.back() - should[taken])));
        }
        std::printf(
            "%s: %d moves of (%d, %d) pixels moved the picture %.1f along the drag where the steps should "
            "move it %.1f\n",
            name.c_str(), kDragMoves, sx * kDragMovePixels, sy * kDragMovePixels, seen, should.back());
        EXPECT_EQ(taken, kDragMoves) << name << ": the picture did not follow move " << taken + 1
                                     << " by half its step";
        EXPECT_GE(seen, should.back() / 2) << name << ": the picture moved " << seen << " pixels along the drag, where "
                                           << "the steps should move it " << should.back();
        views[index] = stepped.back();
        saysItShows("QNPlayer::mouseReleaseEvent", views);
        return views;
    }

    // Ends the program; a sanitizer build's report in its output fails the test.
    void endProgram()
    {
        const std::string output = program_->output();
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
        program_.reset();
    }

    std::unique_ptr<testing_support::DemoService> service_;
    std::unique_ptr<ProgramCopy> program_;
    double lensFov_ = 0;
};

// The cameras of the demo by card: Lobby on a ceiling, Hall on a wall, Desk
// on a desk, the PTZ dome.
constexpr int kLobby = 0, kHall = 1, kDesk = 2, kDome = 3;

TEST_F(ProgramUnwrap, TheSwitchUnwrapsEachMountAndTheMouseSteersTheViews)
{
    startWith("--cameras 4 --clip-seconds 4 " + testing_support::kServiceLifetime);
    if (HasFatalFailure() || IsSkipped()) return;
    const std::string lobby = cameraClip("Lobby");
    const int ceiling = mountOf(lobby);
    EXPECT_EQ(ceiling, 90) << "Lobby hangs from the ceiling";

    // The ceiling camera: its circle, then its four views and the disc. The
    // shipped layout aims its views past the limit the lens sets them: the
    // lens holds each at its limit.
    ASSERT_TRUE(playLive(kLobby, "lobby_raw")) << "no live picture\n" << program_->output();
    ASSERT_TRUE(switchUnwrap(true, "top/4P1O.txt")) << "no layout opened\n" << log();
    const std::vector<View> views = layoutViews("top/4P1O.txt", ceiling);
    ASSERT_EQ(views.size(), 5u);
    const std::vector<View> asShipped =
        LayoutViews(app_ + "/DPTZtemplate/top/4P1O.txt", kVideoWidth & ~7, kVideoHeight & ~7);
    for (size_t i = 0; i < 4; ++i) EXPECT_LT(views[i].tilt, asShipped[i].tilt - 1) << "the lens holds view " << i;
    EXPECT_TRUE(viewsAgree("lobby_views", views, lobby, ceiling, true)) << thought();
    saysItShows("QNPlayer::initUnwrap", views);
    shoot("lobby_unwrapped", main_);

    // The views follow the picture: the ball moves on in them.
    ddshow_test::Bgr24Image first, later;
    ASSERT_TRUE(grab(video_, "first", first));
    EXPECT_TRUE(videoShows("lobby_moving", [&](const ddshow_test::Bgr24Image& shot) {
        size_t moved = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const uint8_t *a = shot.at(x, y), *b = first.at(x, y);
                moved += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 120;
            }
        return moved > 100;
    })) << "the unwrapped picture stood still";

    // A drag to the right in the second view, then one down, each by the
    // layout's default step: its picture follows the pointer each time, the
    // other views stay as they were. Down, the view leaves the lens's limit.
    std::vector<View> steered = drag("lobby_dragged_right", views, 1, ceiling, 1, 0);
    steered = drag("lobby_dragged_down", steered, 1, ceiling, 0, 1);
    View lowest = steered[1], highest = steered[1];
    lowest.tilt = -90;
    highest.tilt = 90;
    EXPECT_GT(steered[1].tilt, HeldByTheLens(lowest, ceiling).tilt + 2) << "the drag ends inside the lens's limits";
    EXPECT_LT(steered[1].tilt, HeldByTheLens(highest, ceiling).tilt - 2) << "the drag ends inside the lens's limits";
    EXPECT_TRUE(viewsAgree("lobby_dragged", steered, lobby, ceiling, true)) << thought("QNPlayer::mouseReleaseEvent");

    // The wheel over the third view zooms it.
    const View& wheeled = views[2];
    const size_t wheels = count("QNPlayer::wheelEvent view:0 ");
    xdotool("mousemove " + std::to_string(video_.x + wheeled.left + wheeled.width() / 2) + " " +
            std::to_string(video_.y + wheeled.top + wheeled.height() / 2) + " click 4");
    ASSERT_TRUE(WaitUntil([&] { return count("QNPlayer::wheelEvent view:0 ") > wheels; }))
        << "the wheel was not logged\n"
        << log();
    steered[2].zoom += 1;
    steered[2] = HeldByTheLens(steered[2], ceiling);
    saysItShows("QNPlayer::wheelEvent", steered);
    EXPECT_TRUE(viewsAgree("lobby_zoomed", steered, lobby, ceiling)) << thought("QNPlayer::wheelEvent");
    shoot("lobby_steered", main_);

    // The switch off gives the circle back, filling the window as before.
    ASSERT_TRUE(switchUnwrap(false)) << log();
    const View window{-1, 1, 0, 0, kVideoWidth, kVideoHeight};
    ddshow_test::Bgr24Image raw;
    ASSERT_TRUE(Reference(lobby, lensFov_, ceiling, window, dir_.Path() + "/raw.bgr", raw));
    EXPECT_TRUE(videoShows("lobby_raw_again", [&](const ddshow_test::Bgr24Image& shot) {
        return Difference(shot, 0, 0, raw, false) <= kLargestDifference;
    })) << "the raw circle did not come back";

    // The desk camera looks up: the views of a floor layout of the test's own.
    const std::string deskClip = cameraClip("Desk");
    const int desk = mountOf(deskClip);
    EXPECT_EQ(desk, -90) << "Desk stands on a desk";
    ASSERT_TRUE(playLive(kDesk, "desk_raw")) << program_->output();
    const std::vector<View> deskViews = ownLayout("floor/4P1O.txt", kFloorAims, desk);
    ASSERT_EQ(deskViews.size(), 5u);
    ASSERT_TRUE(switchUnwrap(true, "floor/4P1O.txt")) << log();
    EXPECT_TRUE(viewsAgree("desk_views", deskViews, deskClip, desk, true)) << thought();
    saysItShows("QNPlayer::initUnwrap", deskViews);
    shoot("desk_unwrapped", main_);

    // The wall camera: the one wide view of a wall layout of the test's own,
    // turned aside and up, whose upright lines stay upright; a drag down by
    // the layout's own step moves its picture down.
    const std::string hallClip = cameraClip("Hall");
    const int wall = mountOf(hallClip);
    EXPECT_EQ(wall, 0) << "Hall hangs on a wall";
    ASSERT_TRUE(playLive(kHall, "hall_raw")) << program_->output();
    const std::vector<View> hall = ownLayout("wall/1L.txt", kWallAims, wall);
    ASSERT_EQ(hall.size(), 1u);
    ASSERT_TRUE(switchUnwrap(true, "wall/1L.txt")) << log();
    EXPECT_EQ(hall[0].kind, 5) << "a flat view keeps the room's lines straight";
    EXPECT_TRUE(viewsAgree("hall_views", hall, hallClip, wall, true)) << thought();
    saysItShows("QNPlayer::initUnwrap", hall);
    shoot("hall_unwrapped", main_);
    const std::vector<View> hallDragged = drag("hall_dragged_down", hall, 0, wall, 0, 1);
    EXPECT_TRUE(viewsAgree("hall_dragged", hallDragged, hallClip, wall, true))
        << thought("QNPlayer::mouseReleaseEvent");

    // The PTZ dome: not a fisheye, its pad is under the list and its picture plays as it is.
    ddshow_test::Bgr24Image whole;
    ASSERT_TRUE(grab(main_, "pad", whole));
    size_t text = 0;
    for (int y = 672 - 60; y < 672 - 10; ++y)
        for (int x = 5; x < kListWidth - 40; ++x) text += whole.at(x, y)[0] < 80 && whole.at(x, y)[2] < 80;
    EXPECT_GT(text, 30u) << "no PTZ pad under the list";
    EXPECT_TRUE(WaitUntil(
        [&] {
            click(main_, kListWidth / 2, CardY(kDome), "click --repeat 2 --delay 80 1");
            return videoShows("dome", ShowsAPicture, 5000);
        },
        kStartBoundMs, 0));
    shoot("dome", main_);

    // The ceiling camera becomes the list's selected camera again (a double
    // click selects), then a local MP4 file plays in the file mode: a plain
    // camera's recording, without a lens record, from the program's own
    // writer, put in the record folder, where the file dialog opens.
    ASSERT_TRUE(playLive(kLobby, "lobby_again")) << program_->output();
    const std::string movie = data_ + "/Record/plain.mp4";
    ASSERT_TRUE(WritePlainRecording(dir_.Path(), movie));
    click(main_, ModeX(2), kModeY);
    WindowBox bar;
    ASSERT_TRUE(waitForWindow(mine_, bar, 300, 320)) << program_->output();
    ASSERT_TRUE(chooseInFileBar(bar, movie, "plain_file_dialog")) << program_->output();
    ASSERT_TRUE(WaitUntil([&] { return count("bResult:1 File:" + movie) == 1; })) << "the file did not play\n" << log();
    EXPECT_TRUE(videoShows("file_play", [](const ddshow_test::Bgr24Image& shot) {
        return ShowsAPicture(shot) && !ShowsTheRoom(shot);
    })) << "no picture of the file";

    // Back in the live mode, the selected camera started from the play
    // button: the switch unwraps it into the views of the ceiling layout as
    // it now stands, one of the test's own put in the shipped one's place
    // meanwhile.
    const std::vector<View> ownCeiling = ownLayout("top/4P1O.txt", kCeilingAims, ceiling);
    ASSERT_EQ(ownCeiling.size(), 5u);
    click(main_, ModeX(0), kModeY);
    EXPECT_TRUE(WaitUntil([&] {
        for (const WindowBox& box : windows(mine_))
            if (box.id == bar.id) return false;
        return true;
    })) << "the file bar stayed";
    const std::string lobbyStart = "iCameraID:" + cameraId("Lobby") + " iMode:0 bPlay:1";
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The button shows the state of the play before: a click may stop, the next starts.
            const size_t starts = count(lobbyStart);
            click(main_, BarButtonX(0), kBarButtonY);
            return WaitUntil([&] { return count(lobbyStart) > starts; }, 5000, 100);
        },
        kStartBoundMs, 0))
        << "the play button did not start the ceiling camera\n"
        << log();
    ASSERT_TRUE(videoShows("play_button_raw", ShowsTheRoom)) << "no live picture from the play button\n" << log();
    ASSERT_TRUE(switchUnwrap(true, "top/4P1O.txt")) << "no layout opened after the file play\n" << log();
    EXPECT_TRUE(viewsAgree("play_button_views", ownCeiling, lobby, ceiling, true)) << thought();
    saysItShows("QNPlayer::initUnwrap", ownCeiling);
    shoot("play_button_unwrapped", main_);
    endProgram();
}

// The program's own recording of the ceiling camera, chosen in the local
// file mode's file bar and unwrapped by the switch: the lens record the
// recording carries names the mount, so it shows the ceiling's views that
// live play shows, against the same reference.
TEST_F(ProgramUnwrap, TheProgramsRecordingOfTheCeilingCameraUnwrapsIntoTheCeilingsViews)
{
    constexpr int kClipSeconds = 4;
    // Long enough for the switch and the look at the views while it plays.
    constexpr int kRecordedSeconds = 10;
    startWith("--cameras 1 --clip-seconds " + std::to_string(kClipSeconds) + " " + testing_support::kServiceLifetime);
    if (HasFatalFailure() || IsSkipped()) return;
    const std::string lobby = cameraClip("Lobby");
    ASSERT_TRUE(playLive(kLobby, "recorded_live")) << "no live picture\n" << program_->output();
    const std::string recording = recordPast(fs::file_size(lobby) / kClipSeconds * kRecordedSeconds);
    ASSERT_FALSE(recording.empty()) << "no recording grew in " << data_ << "/Record";

    // The recording's own lens record, read from its units as ffmpeg gives
    // them back as a stream, once the recording is finished.
    const std::string units = dir_.Path() + "/recording.h264";
    ASSERT_TRUE(WaitUntil([&] {
        return RunCommand("ffmpeg -v error -y -i '" + recording + "' -c:v copy -bsf:v h264_mp4toannexb -f h264 '" +
                          units + "'")
                       .exitCode == 0 &&
               ReadLensRecord(units).has_value();
    })) << "no lens record in the recording "
        << recording;
    const int ceiling = mountOf(units);
    ASSERT_EQ(ceiling, 90) << "the recording's lens record names the ceiling Lobby hangs from";
    const std::vector<View> views = layoutViews("top/4P1O.txt", ceiling);
    ASSERT_EQ(views.size(), 5u);

    click(main_, ModeX(2), kModeY);
    WindowBox bar;
    ASSERT_TRUE(waitForWindow(mine_, bar, kFileBarWidth, kFileBarHeight)) << program_->output();
    // The file bar stands over the video window's lower right, over part of
    // the disc: the four views it leaves clear are looked at.
    std::vector<View> clear;
    for (const View& v : views)
        if (video_.x + v.right <= bar.x || video_.y + v.bottom <= bar.y || video_.x + v.left >= bar.x + bar.width ||
            video_.y + v.top >= bar.y + bar.height)
            clear.push_back(v);
    ASSERT_EQ(clear.size(), 4u) << "the views the file bar leaves clear\n" << Describe(clear);
    // Made before the recording plays, which it does for seconds only.
    References references;
    ASSERT_TRUE(makeReferences("recording_views", clear, lobby, ceiling, true, references));
    ASSERT_TRUE(chooseInFileBar(bar, recording, "recording_file_dialog")) << program_->output();
    ASSERT_TRUE(WaitUntil([&] { return count("bResult:1 File:" + recording) == 1; })) << "the recording did not play\n"
                                                                                      << log();
    ASSERT_TRUE(videoShows("recording_raw", ShowsTheRoom)) << "no picture of the recording\n" << log();

    const size_t before = log().size();
    ASSERT_TRUE(switchUnwrap(true, ".txt")) << "no layout opened\n" << log();
    static const testing_support::TextPattern opened(
        R"re(QNPlayer::initUnwrap\(\d+\) \S*/DPTZtemplate/(\S+) on \d+x\d+, mount tilt (-?\d+))re");
    const auto layout = opened.Search(log().substr(before));
    ASSERT_FALSE(layout.empty()) << "the opened layout was not logged\n" << log().substr(before);
    EXPECT_EQ(layout[2], "90") << "the mount the program took the recording for";
    ASSERT_EQ(layout[1], "top/4P1O.txt") << "the layout the program opened for the recording";
    saysItShows("QNPlayer::initUnwrap", views);
    const bool agree = viewsAgree(references);
    const std::string ended = count("MainView::fileStateSlot") > 0 ? "the recording had played to its end\n" : "";
    EXPECT_TRUE(agree) << thought() << ended;
    shoot("recording_unwrapped", main_);
    endProgram();
}

// The ceiling camera keeps its records in the cloud: ten one-second
// segments of its fisheye from 14:00 today. Played from the time line, then
// unwrapped by the switch, the cloud pictures show the same views as live
// play, against the same reference.
TEST_F(ProgramUnwrap, CloudPlaybackIsUnwrappedThroughTheSameViews)
{
    if (!cloud_test::MotoServer::Installed()) GTEST_SKIP() << "moto is not installed (bash scripts/oracles.sh)";
    constexpr int kCloudHour = 14, kSegments = 10;
    const cloud_test::Store* store = cloud_test::MotoServer::Get();
    ASSERT_NE(store, nullptr);
    cloud_test::TempFolder cloudFiles;
    const cloud_test::CloudDayFixture fixture(cloudFiles);
    const std::string fisheye = cloudFiles.File("ceiling.h264");
    ASSERT_EQ(RunCommand("/usr/bin/python3 " OSTRELS_SOURCE_DIR "/tools/demo/fisheye_room.py clip ceiling 1024 " +
                         std::to_string(kSegments) + " 25 '" + fisheye + "'")
                  .exitCode,
              0);
    // The lens record the demo's ceiling camera sends, with the segments' times.
    const cloud_test::SegmentPicture picture{"-f h264 -i '" + fisheye + "'", 1024, 1024,
                                             "nibble=2 width=1024 num=1 den=1 lens_type=1 lens_number=9 off_x=255 "
                                             "off_y=255 radius2=256 tilt7=90 sec_low=0x01010100"};
    const platform::CivilTime now = platform::LocalNow();
    const cloud_test::CloudDate today{now.year, now.month, now.day};
    ASSERT_TRUE(fixture.MakeTone());
    std::vector<int> slots;
    for (int k = 0; k < kSegments; ++k) {
        const int slot = kCloudHour * 360 + k;
        ASSERT_TRUE(fixture.MakeSegment(k, cloud_test::PackedSeiTime(today, kCloudHour, k / 6, k % 6 * 10), picture) &&
                    fixture.PutSegment(*store, today, slot, "seg" + std::to_string(k) + ".264"))
            << "segment " << k;
        slots.push_back(slot);
    }
    // The same segments once more in the next slots: the play, which stops
    // after its last segment, outlasts the views' check on a loaded machine.
    for (int k = 0; k < kSegments; ++k) {
        ASSERT_TRUE(
            fixture.PutSegment(*store, today, kCloudHour * 360 + kSegments + k, "seg" + std::to_string(k) + ".264"));
        slots.push_back(kCloudHour * 360 + kSegments + k);
    }
    ASSERT_TRUE(fixture.PutDayIndex(*store, today, slots));

    startWith("--cameras 1 --cloud-only --clip-seconds 4 " + testing_support::kServiceLifetime + " --cloud-store " +
              cloud_test::Quote(store->stateFile));
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(playLive(kLobby, "cloud_live")) << program_->output();

    // Record playback: the cloud's segments on the time line, one played by a click.
    click(main_, ModeX(1), kModeY);
    ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, kCloudHour); }))
        << "the cloud segments did not reach the time line\n"
        << program_->output();
    ASSERT_TRUE(playsFromTimeLine("cloud_raw", kCloudHour, ShowsTheRoom, false)) << "no cloud picture\n" << log();
    ASSERT_NE(log().find("MainView::cloudPlay"), std::string::npos);

    // The switch on: the cloud pictures go through the window's views.
    ASSERT_TRUE(switchUnwrap(true, "top/4P1O.txt")) << "no layout opened\n" << log();
    const int ceiling = 90; // the tilt of the segments' lens record above
    const std::vector<View> views = layoutViews("top/4P1O.txt", ceiling);
    ASSERT_EQ(views.size(), 5u);
    EXPECT_TRUE(viewsAgree("cloud_views", views, cloudFiles.File("src0.h264"), ceiling)) << thought();
    shoot("cloud_unwrapped", main_);

    // The play ends with its last segment; the switch off after it leaves
    // no views on the screen.
    EXPECT_TRUE(videoShows("cloud_ended", ShowsTheVideoColourOnly, kStartBoundMs)) << "the play did not end\n" << log();
    ASSERT_TRUE(switchUnwrap(false)) << log();
    EXPECT_TRUE(videoShows("cloud_unwrap_off", ShowsTheVideoColourOnly)) << "the views stayed\n" << log();
    shoot("cloud_unwrap_off", main_);
    endProgram();
}

} // namespace
