// The program unwraps the fisheye, as a user sees it: the real OstrelS
// against the demo service on a private X server, driven by xdotool alone.
// The unwrap switch shows the layout of the camera's mount, and each view
// agrees with ffmpeg's rendering of the same view from the same source
// frame; a drag turns the view under the pointer and no other, the wheel
// zooms the view under it, the switch off gives the circle back; cloud
// playback from a moto_server store is unwrapped through the same views.
// Screenshots are kept with OSTRELS_KEEP_SHOTS.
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
// two different resamplings. A view that looks two degrees away comes out
// between 6 and 14 (printed for each view), a wrong mount or the raw circle
// far above.
#include <cmath>
#include <cstdio>
#include <iostream>

#include "program_fixture.h"
#include "support/cloud_day_fixture.h"
#include "support/demo_service.h"
#include "support/moto_store_fixture.h"
#include "support/text_pattern.h"

namespace {

using namespace program_test;

constexpr double kLargestDifference = 5.0;
// A reference turned this far away must be told apart.
constexpr double kOffDegrees = 2.0;
// Highlight borders are drawn inside each view's rectangle.
constexpr int kBorderMargin = 6;
// The unwrap switch, at the right end of the play-control bar's upper row.
constexpr int kUnwrapX = 1024 - 4 - 16;
// The list's cards, one under the other.
constexpr int kCardPitch = 101;
constexpr int CardY(int index) { return kFirstCardY + kCardPitch * index; }

// A view as the program's log describes it.
struct LoggedView {
    int view = -1, kind = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    double pan = 0, tilt = 0, zoom = 1;
    int fov = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// The last views logged by `who` ("QNPlayer::initUnwrap", "QNPlayer::wheelEvent", ...).
std::vector<LoggedView> LastViews(const std::string& log, const std::string& who)
{
    static const testing_support::TextPattern line(
        R"re(view:(\d+) kind:(\d+) rect:\[(-?\d+),(-?\d+),(-?\d+),(-?\d+)\](?: pan:([-.\d]+) tilt:([-.\d]+) zoom:([-.\d]+) fov:(\d+))?)re");
    std::vector<LoggedView> views;
    std::istringstream lines(log);
    for (std::string text; std::getline(lines, text);) {
        const size_t at = text.find(who + " view:");
        if (at == std::string::npos) continue;
        const auto m = line.Search(text.substr(at));
        if (m.empty()) continue;
        LoggedView v;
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
            v.fov = std::stoi(m[10]);
        }
        if (v.view == 0) views.clear();
        views.push_back(v);
    }
    return views;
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

V360Angles AnglesOf(double pan, double tilt, int mount)
{
    const double d = M_PI / 180, p = pan * d, t = tilt * d, m = mount * d;
    const double R[3][3] = {{-std::cos(p), std::sin(p) * std::sin(t), -std::sin(p) * std::cos(t)},
                            {std::sin(p), std::cos(p) * std::sin(t), -std::cos(p) * std::cos(t)},
                            {0, std::cos(t), std::sin(t)}};
    const double M[3][3] = {{1, 0, 0}, {0, std::sin(m), std::cos(m)}, {0, -std::cos(m), std::sin(m)}};
    double Q[3][3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) Q[r][c] += M[r][k] * R[k][c] * (c == 0 ? -1 : 1);
    return {std::atan2(-Q[2][0], Q[2][2]) / d, std::asin(std::clamp(Q[2][1], -1.0, 1.0)) / d,
            std::atan2(-Q[0][1], Q[1][1]) / d};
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

// ffmpeg's rendering of a logged view from the stream's first frame: a PTZ
// view through v360, the disc scaled; `offPan` turns a PTZ view by that much.
bool Reference(const std::string& stream, double lensFov, int mount, const LoggedView& v, const std::string& out,
               ddshow_test::Bgr24Image& image, double offPan = 0)
{
    char filter[512];
    if (v.kind == 5) {
        const double d = M_PI / 180;
        const double h = 2 * std::atan(std::tan(v.fov * d / 2) / std::sqrt(v.zoom)) / d;
        const double vertical = 2 * std::atan(std::tan(h * d / 2) * v.height() / v.width()) / d;
        const V360Angles a = AnglesOf(v.pan + offPan, v.tilt, mount);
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

class ProgramUnwrap : public ProgramDay {
protected:
    // Starts the demo (signed in by itself) and the program, waits for the
    // list and the video window.
    void startWith(const std::string& options)
    {
        for (const char* tool : {"ffmpeg", "ffprobe"})
            if (!testing_support::HaveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
        service_ = std::make_unique<testing_support::DemoService>(dir_.Path(), options);
        ASSERT_TRUE(service_->Ready()) << service_->Output();
        useHome(service_->Member("appdata"));
        lensFov_ = std::stod(service_->Member("lens_fov"));
        program_ = start("unwrap");
        mine_ = "--pid " + program_->pid();
        ASSERT_TRUE(waitForWindow(mine_, main_, 1024, 672)) << program_->output();
        ASSERT_TRUE(waitForWindow(mine_, video_, kVideoWidth, kVideoHeight)) << program_->output();
    }
    // The clip the demo streams for the camera of that name.
    std::string cameraClip(const std::string& name) const
    {
        const std::string& facts = service_->Facts();
        return testing_support::JsonMember(facts.substr(facts.find("\"name\": \"" + name + "\"")), "clip");
    }
    std::string log() const
    {
        std::string all;
        for (const auto& entry : fs::directory_iterator(data_ + "/Log"))
            if (entry.path().extension() == ".txt" && entry.path().filename().string().find('.') == 8)
                all += ReadText(entry.path().string());
        return all;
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
                WaitUntil([&, before = count] { return switches().first > before; }, 8000, 100);
                return switches().second == wanted;
            },
            kStartBoundMs, 0);
        return switched &&
               (!on || WaitUntil([&] { return log().find(layoutTail + " on ", before) != std::string::npos; },
                                 kStartBoundMs, 100));
    }
    // Waits until every view agrees with its reference from `stream`; prints
    // each view's difference and, `withTurned`, the difference from a view
    // turned a little.
    bool viewsAgree(const std::string& name, const std::vector<LoggedView>& views, const std::string& stream, int mount,
                    bool withTurned = false)
    {
        std::vector<ddshow_test::Bgr24Image> references(views.size()), off(views.size());
        for (size_t i = 0; i < views.size(); ++i) {
            const std::string file = dir_.Path() + "/" + name + std::to_string(i);
            if (!Reference(stream, lensFov_, mount, views[i], file + ".bgr", references[i]) ||
                (withTurned && views[i].kind == 5 &&
                 !Reference(stream, lensFov_, mount, views[i], file + "_off.bgr", off[i], kOffDegrees)))
                return false;
            if (views[i].kind == 5) keep(name + "_reference" + std::to_string(i), references[i]);
        }
        std::vector<double> difference(views.size()), offDifference(views.size());
        const bool agree = videoShows(name, [&](const ddshow_test::Bgr24Image& shot) {
            bool all = true;
            for (size_t i = 0; i < views.size(); ++i) {
                difference[i] = Difference(shot, views[i].left, views[i].top, references[i], views[i].kind == 1);
                offDifference[i] =
                    withTurned && views[i].kind == 5 ? Difference(shot, views[i].left, views[i].top, off[i], false) : 0;
                all = all && difference[i] <= kLargestDifference;
            }
            return all;
        });
        for (size_t i = 0; i < views.size(); ++i) {
            std::printf("%s view %d (kind %d, pan %.2f tilt %.2f zoom %.2f): difference %.2f", name.c_str(),
                        views[i].view, views[i].kind, views[i].pan, views[i].tilt, views[i].zoom, difference[i]);
            if (withTurned && views[i].kind == 5)
                std::printf(", turned %g degrees %.2f", kOffDegrees, offDifference[i]);
            std::printf("\n");
        }
        return agree;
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

    // The ceiling camera: its circle, then its four views and the disc.
    ASSERT_TRUE(playLive(kLobby, "lobby_raw")) << "no live picture\n" << program_->output();
    ASSERT_TRUE(switchUnwrap(true, "top/4P1O.txt")) << "no layout opened\n" << log();
    const std::vector<LoggedView> views = LastViews(log(), "QNPlayer::initUnwrap");
    ASSERT_EQ(views.size(), 5u) << log();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(views[i].kind, 5);
        EXPECT_NEAR(views[i].pan, 90.0 * i, 0.01) << "the layout's pan of view " << i;
    }
    EXPECT_EQ(views[4].kind, 1);
    EXPECT_TRUE(viewsAgree("lobby_views", views, lobby, 90, true)) << program_->output();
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

    // A drag to the right in the second view turns it, and no other.
    const LoggedView& dragged = views[1];
    const int cx = dragged.left + dragged.width() / 2, cy = dragged.top + dragged.height() / 2;
    std::string drag =
        "mousemove " + std::to_string(video_.x + cx) + " " + std::to_string(video_.y + cy) + " mousedown 1";
    for (int step = 1; step <= 8; ++step)
        drag +=
            " sleep 0.05 mousemove " + std::to_string(video_.x + cx + 8 * step) + " " + std::to_string(video_.y + cy);
    xdotool(drag + " sleep 0.05 mouseup 1");
    std::vector<LoggedView> afterDrag;
    ASSERT_TRUE(WaitUntil([&] {
        afterDrag = LastViews(log(), "QNPlayer::mouseReleaseEvent");
        return afterDrag.size() == views.size();
    })) << "the release was not logged\n"
        << log();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].kind != 5) continue;
        if (i == 1) {
            EXPECT_GT(std::fabs(afterDrag[i].pan - views[i].pan), 5.0) << "the dragged view turned";
            EXPECT_NEAR(afterDrag[i].tilt, views[i].tilt, 0.01) << "a level drag keeps the tilt";
        } else {
            EXPECT_EQ(afterDrag[i].pan, views[i].pan) << "view " << i << " stayed";
            EXPECT_EQ(afterDrag[i].tilt, views[i].tilt) << "view " << i << " stayed";
        }
    }
    EXPECT_TRUE(viewsAgree("lobby_dragged", afterDrag, lobby, 90));

    // The wheel over the third view zooms it.
    const LoggedView& wheeled = afterDrag[2];
    xdotool("mousemove " + std::to_string(video_.x + wheeled.left + wheeled.width() / 2) + " " +
            std::to_string(video_.y + wheeled.top + wheeled.height() / 2) + " click 4");
    std::vector<LoggedView> afterWheel;
    ASSERT_TRUE(WaitUntil([&] {
        afterWheel = LastViews(log(), "QNPlayer::wheelEvent");
        return afterWheel.size() == views.size();
    })) << "the wheel was not logged\n"
        << log();
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(afterWheel[i].zoom, i == 2 ? afterDrag[i].zoom + 1 : afterDrag[i].zoom) << "view " << i;
    EXPECT_TRUE(viewsAgree("lobby_zoomed", afterWheel, lobby, 90));
    shoot("lobby_steered", main_);

    // The switch off gives the circle back, filling the window as before.
    ASSERT_TRUE(switchUnwrap(false));
    const LoggedView window{-1, 1, 0, 0, kVideoWidth, kVideoHeight};
    ddshow_test::Bgr24Image raw;
    ASSERT_TRUE(Reference(lobby, lensFov_, 90, window, dir_.Path() + "/raw.bgr", raw));
    EXPECT_TRUE(videoShows("lobby_raw_again", [&](const ddshow_test::Bgr24Image& shot) {
        return Difference(shot, 0, 0, raw, false) <= kLargestDifference;
    })) << "the raw circle did not come back";

    // The desk camera looks up: the floor layout's views.
    ASSERT_TRUE(playLive(kDesk, "desk_raw")) << program_->output();
    ASSERT_TRUE(switchUnwrap(true, "floor/4P1O.txt")) << log();
    const std::vector<LoggedView> desk = LastViews(log(), "QNPlayer::initUnwrap");
    ASSERT_EQ(desk.size(), 5u);
    EXPECT_LT(desk[0].tilt, 0) << "the views look up from the desk";
    EXPECT_TRUE(viewsAgree("desk_views", desk, cameraClip("Desk"), -90, true));
    shoot("desk_unwrapped", main_);

    // The wall camera: its one wide view of the wall layout.
    ASSERT_TRUE(playLive(kHall, "hall_raw")) << program_->output();
    ASSERT_TRUE(switchUnwrap(true, "wall/1L.txt")) << log();
    const std::vector<LoggedView> wall = LastViews(log(), "QNPlayer::initUnwrap");
    ASSERT_EQ(wall.size(), 1u);
    EXPECT_EQ(wall[0].kind, 6);
    shoot("hall_unwrapped", main_);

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
    endProgram();
}

// The ceiling camera keeps its records in the cloud: ten one-second
// segments of its fisheye from 14:00 today. Played from the time line, then
// unwrapped by the switch, the cloud pictures show the same views as live
// play, against the same reference.
TEST_F(ProgramUnwrap, CloudPlaybackIsUnwrappedThroughTheSameViews)
{
    if (!cloud_test::MotoServer::Installed()) {
        std::cout << "[  SKIPPED ] cloud playback unwrapped: moto is not installed (bash scripts/oracles.sh)\n";
        GTEST_SKIP() << "moto is not installed";
    }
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
    const std::vector<LoggedView> views = LastViews(log(), "QNPlayer::initUnwrap");
    ASSERT_EQ(views.size(), 5u) << log();
    EXPECT_TRUE(viewsAgree("cloud_views", views, cloudFiles.File("src0.h264"), 90)) << log();
    shoot("cloud_unwrapped", main_);

    // The play ends with its last segment; the switch off after it leaves
    // no views on the screen.
    EXPECT_TRUE(videoShows("cloud_ended", ShowsTheVideoColourOnly, kStartBoundMs)) << "the play did not end\n" << log();
    ASSERT_TRUE(switchUnwrap(false));
    EXPECT_TRUE(videoShows("cloud_unwrap_off", ShowsTheVideoColourOnly)) << "the views stayed\n" << log();
    shoot("cloud_unwrap_off", main_);
    endProgram();
}

} // namespace
