// The controller's own picture path: frames of an ffmpeg stream decoded,
// turned and drawn into a window on a private Xvfb, checked with screenshots
// against ffmpeg's decoding of the same stream; and the snapshot asked of a
// picture handler on another thread.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../streams/stream_fixture.h"
#include "app/capture_request.h"
#include "app/picture_drawer.h"
#include "platform/paths.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "support/test_window.h"
#include "support/x_test_support.h"

using namespace ddshow_test;

namespace {

// One access unit per frame: the stream's delimiters start them.
std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<uint8_t>& stream)
{
    std::vector<std::vector<uint8_t>> units;
    for (const streams_test::NalUnit& nal : streams_test::FourByteUnits(stream.data(), stream.size())) {
        const uint8_t type = stream[nal.start + 4] & 0x1F;
        if (type == 9 || units.empty()) units.emplace_back();
        units.back().insert(units.back().end(), stream.begin() + nal.start, stream.begin() + nal.start + nal.length);
    }
    return units;
}

bool IsKeyFrame(const std::vector<uint8_t>& unit)
{
    for (const streams_test::NalUnit& nal : streams_test::FourByteUnits(unit.data(), unit.size())) {
        if ((unit[nal.start + 4] & 0x1F) == 5) return true;
    }
    return false;
}

class PictureDrawerOnXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new XvfbServer("1280x1024x24"); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server_->running()) << server_->error();
        ASSERT_TRUE(testing_support::Installed({"ffmpeg"}));
    }

    // A still picture of `width` x `height` as a stream of 10 frames, with
    // ffmpeg's decoding of its first frame as raw 4:2:0.
    std::vector<std::vector<uint8_t>> Stream(int width, int height)
    {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string stream = streams_test::MakeStream(
            dir_.path(), "bars" + size,
            "-f lavfi -i smptebars=size=" + size + ":rate=25 -frames:v 10 -c:v libx264 -g 25 -bf 0 "
            "-bsf:v h264_metadata=aud=insert");
        EXPECT_FALSE(stream.empty()) << "ffmpeg with libx264 is needed";
        reference_ = dir_.file("bars" + size + ".yuv");
        EXPECT_TRUE(run("ffmpeg -v error -y -f h264 -i " + stream + " -frames:v 1 -f rawvideo -pix_fmt yuv420p " +
                        reference_));
        return AccessUnits(streams_test::ReadFile(stream));
    }

    // Decodes the frames; the last picture that came out.
    static const _vm_screen* DecodeAll(PictureDrawer& drawer, const std::vector<std::vector<uint8_t>>& units)
    {
        const _vm_screen* last = nullptr;
        uint32_t number = 0;
        for (const auto& unit : units) {
            const _vm_screen* picture =
                drawer.decode(IsKeyFrame(unit), number++, unit.data(), static_cast<int32_t>(unit.size()));
            if (picture != nullptr) last = picture;
        }
        return last;
    }

    double WindowPsnr(uint32_t window, int width, int height, const std::string& filter, int outWidth, int outHeight)
    {
        Bgr24Image shot, reference;
        EXPECT_TRUE(grabWindow(server_->display(), window, dir_.file("shot.xwd"), shot));
        EXPECT_TRUE(ffmpegToBgr24(reference_, width, height, filter, dir_.file("ref.bgr"), reference, outWidth,
                                  outHeight));
        return psnr(shot, reference);
    }

    static XvfbServer* server_;
    TempDir dir_;
    std::string reference_;
};
XvfbServer* PictureDrawerOnXvfb::server_ = nullptr;

TEST_F(PictureDrawerOnXvfb, DrawsDecodedFramesAsFfmpegDecodesThemAndTurnsThemAQuarterCounterClockwise)
{
    const auto units = Stream(320, 240);
    ASSERT_EQ(units.size(), 10u);

    TestWindow straight(0, 0, 320, 240);
    ASSERT_TRUE(straight.ok());
    PictureDrawer drawer;
    drawer.open(straight.id(), nullptr, nullptr);
    const _vm_screen* picture = DecodeAll(drawer, units);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 320);
    EXPECT_EQ(picture->height, 240);
    EXPECT_EQ(drawer.draw(picture, false), picture);
    EXPECT_GE(WindowPsnr(straight.id(), 320, 240, "", 320, 240), 30.0);

    // The same frames into a standing window, turned: width and height swap.
    TestWindow standing(400, 0, 240, 320);
    ASSERT_TRUE(standing.ok());
    drawer.open(standing.id(), nullptr, nullptr);
    picture = DecodeAll(drawer, units);
    ASSERT_NE(picture, nullptr);
    const _vm_screen* drawn = drawer.draw(picture, true);
    ASSERT_NE(drawn, nullptr);
    EXPECT_NE(drawn, picture);
    EXPECT_EQ(drawn->width, 240);
    EXPECT_EQ(drawn->height, 320);
    EXPECT_GE(WindowPsnr(standing.id(), 320, 240, "-vf transpose=cclock", 240, 320), 30.0);
    drawer.close();
}

TEST_F(PictureDrawerOnXvfb, APictureSizeTheRendererRefusesIsNotDrawnAndTheNextSizeIs)
{
    TestWindow window(0, 0, 320, 240);
    ASSERT_TRUE(window.ok());
    PictureDrawer drawer;
    drawer.open(window.id(), nullptr, nullptr);

    // 322 is no multiple of 4: the window keeps its background.
    const _vm_screen* odd = DecodeAll(drawer, Stream(322, 240));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(drawer.draw(odd, false), odd);
    Bgr24Image shot;
    ASSERT_TRUE(grabWindow(server_->display(), window.id(), dir_.file("odd.xwd"), shot));
    EXPECT_LE(distinctColours(shot), 2u);

    // A new stream of a size it takes is drawn: the renderer was made anew.
    const auto units = Stream(320, 240);
    drawer.open(window.id(), nullptr, nullptr);
    const _vm_screen* picture = DecodeAll(drawer, units);
    ASSERT_NE(picture, nullptr);
    drawer.draw(picture, false);
    EXPECT_GE(WindowPsnr(window.id(), 320, 240, "", 320, 240), 30.0);
}

// The panorama record of a stream is asked until the stream gave one, then kept.
int g_asked = 0;
int g_answer = 0;
int AskPanorama(VQ_PANO_PARAM* param)
{
    ++g_asked;
    if (g_answer != 1) return g_answer;
    *param = VQ_PANO_PARAM{};
    param->ptzAngle90 = 1;
    param->radius = 500;
    return 1;
}

TEST(PictureDrawer, ThePanoramaRecordIsAskedUntilTheStreamGaveOneAndForgottenForTheNext)
{
    PictureDrawer drawer;
    g_asked = 0;
    g_answer = 0;
    EXPECT_FALSE(drawer.knowsPanorama(&AskPanorama));
    EXPECT_FALSE(drawer.knowsPanorama(&AskPanorama));
    EXPECT_EQ(g_asked, 2);
    g_answer = 1;
    EXPECT_TRUE(drawer.knowsPanorama(&AskPanorama));
    EXPECT_TRUE(drawer.knowsPanorama(&AskPanorama));
    EXPECT_EQ(g_asked, 3);
    EXPECT_EQ(drawer.panorama().radius, 500);
    EXPECT_EQ(drawer.panorama().valid, 1);
    drawer.restart();
    g_answer = 0;
    EXPECT_FALSE(drawer.knowsPanorama(&AskPanorama));
    EXPECT_EQ(g_asked, 4);
    // Nothing to decode: no picture, no crash.
    drawer.open(0, nullptr, nullptr);
    EXPECT_EQ(drawer.decode(true, 0, nullptr, 0), nullptr);
    const uint8_t junk[16] = {0, 0, 0, 1, 0x65, 1, 2, 3};
    EXPECT_EQ(drawer.decode(true, 1, junk, sizeof junk), nullptr);
}

// A clock whose every wait lets the picture handler deliver a picture.
class DeliveringClock : public platform::Clock {
public:
    explicit DeliveringClock(std::function<void(int wait)> deliver) : deliver_(std::move(deliver)) {}
    bool WaitFor(platform::Event& wake, int64_t ms) const override
    {
        waited_ += ms;
        deliver_(++waits_);
        return wake.IsSet();
    }
    int waits() const { return waits_; }
    int64_t waitedMs() const { return waited_; }

private:
    std::function<void(int)> deliver_;
    mutable int waits_ = 0;
    mutable int64_t waited_ = 0;
};

TEST(CaptureRequest, TheNextPictureIsWrittenAndALateOrFailedOneCountsAsNoSnapshot)
{
    TempDir dir;
    testing_support::YuvPicture picture(64, 48);
    picture.fill(120, 90, 160);
    CaptureRequest request;

    struct Case {
        const char* what;
        int servedAtWait; // 0: never
        bool writable;
        bool written;
        int waits;
    };
    const Case cases[] = {
        {"served at the first wait", 1, true, true, 1},
        {"served at the last wait", 30, true, true, 30},
        {"never served", 0, true, false, 30},
        {"served into a missing folder", 1, false, false, 30},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.writable ? dir.file("shot" + std::to_string(n++) + ".jpg") : dir.file("none/x.jpg");
        DeliveringClock clock([&](int wait) {
            if (c.servedAtWait != 0 && wait >= c.servedAtWait) request.serve(picture.record());
        });
        EXPECT_EQ(request.ask(path, clock), c.written);
        EXPECT_EQ(clock.waits(), c.waits);
        EXPECT_EQ(clock.waitedMs(), c.waits * CaptureRequest::kWaitMs);
        EXPECT_FALSE(request.pending());
        EXPECT_EQ(platform::PathExists(path), c.written);
        // Withdrawn: a picture that comes later writes nothing.
        if (!c.written) {
            request.serve(picture.record());
            EXPECT_FALSE(platform::PathExists(path));
        }
    }
    // What was written is a JPEG of the picture.
    const auto probed = testing_support::RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height "
                                                    "-of default=nw=1 '" + dir.file("shot0.jpg") + "' 2>&1");
    EXPECT_EQ(probed.output, "codec_name=mjpeg\nwidth=64\nheight=48\n");
}

} // namespace
