// The Ex family through the shared library, on a private Xvfb, checked with
// screenshots against FFmpeg's conversion of the same pictures.
#include <gtest/gtest.h>

#include <cstring>

#include "qn_ddshow.h"
#include "support/test_window.h"
#include "support/x_test_support.h"

using namespace ddshow_test;

namespace {

// Takes records through the Ex calls in their order: init fills hRender, draw shows the picture
// pImage points to, and uninit empties hRender again. Code 0 stands for success, 2 for bad
// arguments and 3 for a renderer that could not be made. Drawn windows are grabbed and either
// compared with FFmpeg's output or probed at single pixels of plain grey pictures. The tests on
// argument checks need no display; the others share one Xvfb per suite.
QN_DDR_EX_PARAM exRecord(uint32_t window, int width, int height, int mode)
{
    QN_DDR_EX_PARAM p{};
    p.hWnd = window;
    p.nWidth = width;
    p.nHeight = height;
    p.nMode = mode;
    return p;
}

// A picture made by FFmpeg's source filter, with the file FFmpeg reads back.
struct FfmpegPicture {
    YuvPicture picture;
    std::string path;
    // The file is named after the filter, so "smptebars" gives smptebars.yuv, and a second picture
    // from the same filter in one directory replaces the first. The chain stops at the first step
    // that fails. EXPECT is used because gtest's ASSERT macros return from the function, which a
    // constructor does not allow.
    FfmpegPicture(const TempDir& dir, const std::string& source, int w, int h) : picture(w, h)
    {
        path = dir.file(source.substr(0, source.find('=')) + ".yuv");
        std::vector<uint8_t> bytes;
        const bool made = run("ffmpeg -v error -y -f lavfi -i " + source + "=s=" + std::to_string(w) + "x" +
                              std::to_string(h) + " -frames:v 1 -f rawvideo -pix_fmt yuv420p " + path) &&
                          readFile(path, bytes) && picture.loadFile(bytes);
        EXPECT_TRUE(made) << "ffmpeg is needed to make " << source;
    }
};

// A failed grab gives 0 dB, which also fails the caller's lower bound. The function returns a
// value, so it cannot use ASSERT to stop.
double screenPsnr(const XvfbServer& server, const TempDir& dir, uint32_t window, const Bgr24Image& reference)
{
    Bgr24Image shot;
    if (!grabWindow(server.display(), window, dir.file("shot.xwd"), shot)) {
        ADD_FAILURE() << "xwd could not grab the window";
        return 0;
    }
    const double value = psnr(shot, reference);
    std::printf("PSNR against FFmpeg: %.2f dB\n", value);
    return value;
}

// The image stores blue, green, red, and the arguments follow that order. The tolerance applies to
// each channel by itself.
bool pixelIs(const Bgr24Image& image, int x, int y, int b, int g, int r, int tolerance = 2)
{
    const uint8_t* p = image.at(x, y);
    return std::abs(p[0] - b) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - r) <= tolerance;
}

} // namespace

TEST(ExApi, VersionText)
{
    QN_DDR_VERSION version;
    // The pattern makes untouched fields visible: nReserved must still read 0x5a5a5a5a after the
    // call.
    std::memset(&version, 0x5a, sizeof version);
    qn_ddrGetVersion(&version);
    // The length leaves out the terminating zero: 6 characters for "2.0.0.", 8 for the digits and
    // 4 for "_E_M" make 18.
    EXPECT_EQ(18, version.nLength);
    EXPECT_STREQ("2.0.0.20140315_E_M", version.szVersion);
    EXPECT_EQ(0x5a5a5a5a, version.nReserved);
    qn_ddrGetVersion(nullptr);
}

TEST(ExApi, InitRefusesUnusableSizesAndEmptiesTheHandle)
{
    EXPECT_EQ(2, qn_ddrInit_Ex(nullptr));
    const struct {
        // The pairs lie around 8x6, the smallest size accepted further down: too narrow, too low,
        // odd in height (8x7), negative and zero.
        int w, h;
    } sizes[] = {{4, 6}, {8, 4}, {6, 6}, {8, 7}, {-8, 6}, {8, -6}, {0, 0}};
    for (auto s : sizes) {
        QN_DDR_EX_PARAM p = exRecord(1234, s.w, s.h, 1);
        // Any non-null address will do here; it shows that a refused init clears the handle
        // instead of leaving the old value.
        p.hRender = &p;
        EXPECT_EQ(2, qn_ddrInit_Ex(&p)) << s.w << "x" << s.h;
        EXPECT_EQ(nullptr, p.hRender);
    }
}

TEST(ExApi, DrawAndUnInitWithoutRendererAreBadArguments)
{
    EXPECT_EQ(2, qn_ddrDrawImage_Ex(nullptr));
    EXPECT_EQ(2, qn_ddrUnInit_Ex(nullptr));
    YuvPicture picture(16, 16);
    // The record never went through init, so hRender is still null from the zeroed structure. The
    // picture is valid, which leaves the missing renderer as the reason for code 2.
    QN_DDR_EX_PARAM p = exRecord(1234, 16, 16, 1);
    p.pImage = &picture.record();
    EXPECT_EQ(2, qn_ddrDrawImage_Ex(&p));
    EXPECT_EQ(2, qn_ddrUnInit_Ex(&p));
}

// One server serves the whole suite because starting it for each test would be slow, while dir_ is
// new for each test. A failed ASSERT in SetUp makes gtest skip the test body.
class ExOnXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new XvfbServer("1280x1024x24"); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->running()) << server_->error(); }
    static XvfbServer* server_;
    TempDir dir_;
};
XvfbServer* ExOnXvfb::server_ = nullptr;

TEST_F(ExOnXvfb, Mode1ShowsSmpteBarsAsFfmpegConvertsThem)
{
    TestWindow window(0, 0, 640, 480);
    ASSERT_TRUE(window.ok());
    FfmpegPicture bars(dir_, "smptebars", 640, 480);
    QN_DDR_EX_PARAM p = exRecord(window.id(), 640, 480, 1);
    ASSERT_EQ(0, qn_ddrInit_Ex(&p));
    ASSERT_NE(nullptr, p.hRender);
    p.pImage = &bars.picture.record();
    EXPECT_EQ(0, qn_ddrDrawImage_Ex(&p));
    Bgr24Image reference, shot;
    ASSERT_TRUE(ffmpegToBgr24(bars.path, 640, 480, "", dir_.file("ref.bgr"), reference, 640, 480));
    ASSERT_TRUE(grabWindow(server_->display(), window.id(), dir_.file("shot.xwd"), shot));
    // Picture and window have the same size, so no scaler is involved and mode 1 can be held to
    // exact equality instead of a PSNR bound.
    EXPECT_TRUE(shot.width == reference.width && shot.height == reference.height && shot.bytes == reference.bytes)
        << "not byte for byte FFmpeg's conversion: " << psnr(shot, reference) << " dB";
    EXPECT_EQ(0, qn_ddrUnInit_Ex(&p));
    EXPECT_EQ(nullptr, p.hRender);
    // The first uninit emptied the handle, so a repeated one finds no renderer and is refused
    // rather than releasing twice.
    EXPECT_EQ(2, qn_ddrUnInit_Ex(&p));
}

TEST_F(ExOnXvfb, ScalesALargePictureToTheWindowAsFfmpegDoes)
{
    TestWindow window(10, 10, 640, 360);
    ASSERT_TRUE(window.ok());
    FfmpegPicture source(dir_, "testsrc2", 1280, 720);
    QN_DDR_EX_PARAM p = exRecord(window.id(), 1280, 720, 0);
    ASSERT_EQ(0, qn_ddrInit_Ex(&p));
    p.pImage = &source.picture.record();
    EXPECT_EQ(0, qn_ddrDrawImage_Ex(&p));
    Bgr24Image reference;
    ASSERT_TRUE(ffmpegToBgr24(source.path, 1280, 720, "-vf scale=640:360", dir_.file("ref.bgr"), reference, 640, 360));
    // Two scalers rarely agree on each byte, so halving 1280x720 to 640x360 is judged by PSNR.
    EXPECT_GE(screenPsnr(*server_, dir_, window.id(), reference), 28.0);
    qn_ddrUnInit_Ex(&p);
}

namespace {
struct CallbackLog {
    int calls = 0;
    int dstW = 0, dstH = 0, picW = 0, picH = 0;
    void* user = nullptr;
};
// Records what the library passed and paints a white block of 20 by 10 pixels. At 4 bytes a pixel,
// the offset of 16 bytes and the length of 80 cover columns 4 to 23; the rows are 4 to 13. Only
// the height is checked, so the canvas must be at least 24 pixels wide.
void paintWhiteBlock(void* user, QN_DDR_CANVAS* canvas, int dstW, int dstH, int picW, int picH)
{
    auto* log = static_cast<CallbackLog*>(user);
    *log = {log->calls + 1, dstW, dstH, picW, picH, user};
    for (int y = 4; y < 14 && y < canvas->height; ++y)
        std::memset(canvas->bits + size_t(y) * canvas->stride + 4 * 4, 0xff, 20 * 4);
}
} // namespace

TEST_F(ExOnXvfb, DrawCallbackPaintsOnTheScaledPictureBeforeItReachesTheWindow)
{
    for (int mode : {0, 7}) {
        TestWindow window(0, 0, 640, 360);
        ASSERT_TRUE(window.ok());
        YuvPicture grey(1280, 720);
        // Luma 126 with neutral chroma turns into (126 - 16) * 255 / 219, about 128, in all three
        // channels. The checks for mid grey below rest on this.
        grey.fill(126, 128, 128);
        CallbackLog log;
        QN_DDR_EX_PARAM p = exRecord(window.id(), 1280, 720, mode);
        p.pfnDraw = paintWhiteBlock;
        p.pUser = &log;
        ASSERT_EQ(0, qn_ddrInit_Ex(&p));
        p.pImage = &grey.record();
        ASSERT_EQ(0, qn_ddrDrawImage_Ex(&p));
        EXPECT_EQ(1, log.calls);
        EXPECT_EQ(&log, log.user);
        // The callback gets two sizes: first that of the window it paints for, then that of the
        // source picture before scaling.
        EXPECT_EQ(640, log.dstW);
        EXPECT_EQ(360, log.dstH);
        EXPECT_EQ(1280, log.picW);
        EXPECT_EQ(720, log.picH);
        Bgr24Image shot;
        ASSERT_TRUE(grabWindow(server_->display(), window.id(), dir_.file("shot.xwd"), shot));
        // Columns 4 and 23 with rows 4 and 13 are the block's corners; (24, 14) and (3, 3) lie
        // just outside. Had the block been painted before the scaling by one half, it would end
        // near column 11 and the pixel at (23, 13) would be grey.
        EXPECT_TRUE(pixelIs(shot, 4, 4, 255, 255, 255)) << "mode " << mode;
        EXPECT_TRUE(pixelIs(shot, 23, 13, 255, 255, 255)) << "mode " << mode;
        EXPECT_TRUE(pixelIs(shot, 24, 14, 128, 128, 128, 3)) << "mode " << mode;
        EXPECT_TRUE(pixelIs(shot, 3, 3, 128, 128, 128, 3)) << "mode " << mode;
        qn_ddrUnInit_Ex(&p);
    }
}

TEST_F(ExOnXvfb, RefusedPicturesLeaveTheWindowAsItWas)
{
    TestWindow window(0, 0, 64, 48);
    ASSERT_TRUE(window.ok());
    YuvPicture grey(64, 48), red(64, 48);
    grey.fill(126, 128, 128);
    red.fill(82, 90, 240);
    QN_DDR_EX_PARAM p = exRecord(window.id(), 64, 48, 1);
    ASSERT_EQ(0, qn_ddrInit_Ex(&p));
    p.pImage = &grey.record();
    // Grey goes on screen first, and each refused picture below is made from the red one, so a
    // refusal that still drew something would change the colour.
    ASSERT_EQ(0, qn_ddrDrawImage_Ex(&p));

    // Luma pointer two bytes past a multiple of 4.
    std::vector<uint8_t> shifted(red.y.size() + 4);
    std::memcpy(shifted.data() + 2, red.y.data(), red.y.size());
    _vm_screen misaligned = red.record();
    // The copy starts two bytes into the vector's storage, which is aligned to at least 4, so the
    // pointer is off by 2 while the pixel data stays correct.
    misaligned.planar.plane[0] = shifted.data() + 2;
    p.pImage = &misaligned;
    EXPECT_EQ(2, qn_ddrDrawImage_Ex(&p));

    _vm_screen packed{};
    packed.width = 64;
    packed.height = 48;
    packed.format = VM_FMT_BGRX32;
    // 64 pixels of 4 bytes make 256, so the stride fits and the format is what gets the picture
    // refused.
    packed.packed.stride = 256;
    packed.packed.pixels = red.y.data();
    p.pImage = &packed;
    EXPECT_EQ(2, qn_ddrDrawImage_Ex(&p)) << "a packed picture has no planes to read";

    _vm_screen fourTwoTwo = red.record();
    // Only the format field changes; planes and strides remain those of the accepted layout.
    fourTwoTwo.format = VM_FMT_YUV422;
    p.pImage = &fourTwoTwo;
    EXPECT_EQ(2, qn_ddrDrawImage_Ex(&p));

    _vm_screen noChroma = red.record();
    noChroma.planar.plane[2] = nullptr;
    p.pImage = &noChroma;
    EXPECT_EQ(2, qn_ddrDrawImage_Ex(&p));

    for (int plane = 0; plane < 3; ++plane) {
        _vm_screen narrow = red.record();
        // Full rows need 64 bytes of luma and 32 of chroma. 60 and 28 are 4 short but still
        // multiples of 4, so an alignment rule alone would not catch them.
        narrow.planar.stride[plane] = plane == 0 ? 60 : 28;
        p.pImage = &narrow;
        EXPECT_EQ(2, qn_ddrDrawImage_Ex(&p)) << "rows of plane " << plane << " narrower than the picture";
    }

    _vm_screen oddHeight = red.record();
    // In 4:2:0 one chroma row serves two luma rows, so an odd height leaves the last luma row
    // without a partner.
    oddHeight.height = 47;
    p.pImage = &oddHeight;
    EXPECT_EQ(2, qn_ddrDrawImage_Ex(&p));

    Bgr24Image shot;
    ASSERT_TRUE(grabWindow(server_->display(), window.id(), dir_.file("shot.xwd"), shot));
    EXPECT_TRUE(pixelIs(shot, 32, 24, 128, 128, 128, 3));
    qn_ddrUnInit_Ex(&p);
}

TEST_F(ExOnXvfb, SmallestSizeIsAcceptedAndAPictureLargerThanTheRecordIsDrawn)
{
    TestWindow window(0, 0, 320, 240);
    ASSERT_TRUE(window.ok());
    // 8x6 is the lower limit from the accepted side; the refused sizes are in the init test above.
    QN_DDR_EX_PARAM small = exRecord(window.id(), 8, 6, 1);
    ASSERT_EQ(0, qn_ddrInit_Ex(&small));
    YuvPicture tiny(8, 6);
    tiny.fill(126, 128, 128);
    small.pImage = &tiny.record();
    EXPECT_EQ(0, qn_ddrDrawImage_Ex(&small));
    qn_ddrUnInit_Ex(&small);

    // The record says 640x480 while the picture is 1280x720. The reference scales the whole
    // picture to the window, so a renderer that read only the record's 640x480 part would miss the
    // PSNR bound.
    QN_DDR_EX_PARAM p = exRecord(window.id(), 640, 480, 1);
    ASSERT_EQ(0, qn_ddrInit_Ex(&p));
    FfmpegPicture big(dir_, "testsrc2", 1280, 720);
    p.pImage = &big.picture.record();
    EXPECT_EQ(0, qn_ddrDrawImage_Ex(&p));
    Bgr24Image reference;
    ASSERT_TRUE(ffmpegToBgr24(big.path, 1280, 720, "-vf scale=320:240", dir_.file("ref.bgr"), reference, 320, 240));
    EXPECT_GE(screenPsnr(*server_, dir_, window.id(), reference), 25.0);
    qn_ddrUnInit_Ex(&p);
}

TEST_F(ExOnXvfb, AHiddenWindowSkipsTheFrame)
{
    for (int mode : {1, 7}) {
        TestWindow window(0, 0, 64, 48);
        ASSERT_TRUE(window.ok());
        YuvPicture grey(64, 48);
        grey.fill(126, 128, 128);
        CallbackLog log;
        QN_DDR_EX_PARAM p = exRecord(window.id(), 64, 48, mode);
        p.pfnDraw = paintWhiteBlock;
        p.pUser = &log;
        ASSERT_EQ(0, qn_ddrInit_Ex(&p));
        // The window is hidden after init, so the renderer exists and the draw itself has to
        // notice.
        window.show(false);
        p.pImage = &grey.record();
        // A skipped frame counts as success, which leaves the callback count as the only sign that
        // nothing was drawn.
        EXPECT_EQ(0, qn_ddrDrawImage_Ex(&p));
        EXPECT_EQ(0, log.calls) << "nothing is drawn into a hidden window, mode " << mode;
        window.show(true);
        // The same renderer must work again once the window is back, without another init.
        EXPECT_EQ(0, qn_ddrDrawImage_Ex(&p));
        EXPECT_EQ(1, log.calls);
        qn_ddrUnInit_Ex(&p);
    }
}

TEST_F(ExOnXvfb, AWindowThatIsNoneGetsNoRenderer)
{
    // 0 is None in X11. Resource ids keep the top three of their 32 bits clear, so the other two
    // values cannot belong to a window either.
    for (QN_DDR_WINDOW bad : {QN_DDR_WINDOW(0), ~QN_DDR_WINDOW(0), QN_DDR_WINDOW(0x7ffffff0)}) {
        for (int mode : {0, 1}) {
            QN_DDR_EX_PARAM p = exRecord(0, 64, 48, mode);
            // Assigned directly, so that the value does not pass through the uint32_t parameter of
            // exRecord.
            p.hWnd = bad;
            EXPECT_EQ(3, qn_ddrInit_Ex(&p));
            EXPECT_EQ(nullptr, p.hRender);
        }
    }
}

TEST_F(ExOnXvfb, Mode7DrawsThroughThePlainRenderer)
{
    TestWindow window(0, 0, 640, 480);
    ASSERT_TRUE(window.ok());
    FfmpegPicture bars(dir_, "smptebars", 640, 480);
    QN_DDR_EX_PARAM p = exRecord(window.id(), 640, 480, 7);
    ASSERT_EQ(0, qn_ddrInit_Ex(&p));
    p.pImage = &bars.picture.record();
    EXPECT_EQ(0, qn_ddrDrawImage_Ex(&p));
    Bgr24Image reference;
    ASSERT_TRUE(ffmpegToBgr24(bars.path, 640, 480, "", dir_.file("ref.bgr"), reference, 640, 480));
    // Mode 7 only has to come close to FFmpeg, where mode 1 has to match it byte for byte at the
    // same size.
    EXPECT_GE(screenPsnr(*server_, dir_, window.id(), reference), 30.0);
    qn_ddrUnInit_Ex(&p);
}

class ExWithoutSharedMemory : public ExOnXvfb {
protected:
    // Hides the base version, so this suite starts its server without the MIT-SHM extension. The
    // inherited TearDownTestSuite deletes it and resets the shared pointer; gtest runs the suites
    // one after the other, so they never hold it together.
    static void SetUpTestSuite() { server_ = new XvfbServer("1280x1024x24", {"-extension", "MIT-SHM"}); }
};

TEST_F(ExWithoutSharedMemory, Mode0IsRefusedAndMode1FallsBackToThePlainRenderer)
{
    TestWindow window(0, 0, 640, 480);
    ASSERT_TRUE(window.ok());
    QN_DDR_EX_PARAM refused = exRecord(window.id(), 640, 480, 0);
    // Mode 0 has no fallback: without shared memory it reports 3 and leaves no handle, whereas
    // mode 1 below succeeds on the same window.
    EXPECT_EQ(3, qn_ddrInit_Ex(&refused));
    EXPECT_EQ(nullptr, refused.hRender);

    FfmpegPicture bars(dir_, "smptebars", 640, 480);
    QN_DDR_EX_PARAM p = exRecord(window.id(), 640, 480, 1);
    ASSERT_EQ(0, qn_ddrInit_Ex(&p));
    ASSERT_NE(nullptr, p.hRender);
    p.pImage = &bars.picture.record();
    EXPECT_EQ(0, qn_ddrDrawImage_Ex(&p));
    Bgr24Image reference;
    ASSERT_TRUE(ffmpegToBgr24(bars.path, 640, 480, "", dir_.file("ref.bgr"), reference, 640, 480));
    EXPECT_GE(screenPsnr(*server_, dir_, window.id(), reference), 30.0);
    qn_ddrUnInit_Ex(&p);
}
