// Whole-circle views: the inscribed disc, rotation by dragging, outlines of
// other views and picking them, against ImageMagick's rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dewarp_test_support.h"
#include "drawing.h"
#include "engine.h"
#include "remap.h"
#include "support/temp_folder.h"

using namespace dewarp_test;
using namespace qn_dewarp;

namespace {

// Each test starts with a fresh engine for a 1280 by 720 source whose lens circle has its centre
// at 640, 360 and radius 360. Tests add views through add(), which also creates the picture a view
// draws into, then process a source and inspect that picture or ask the engine about positions.
// Engine calls name a view by its number, counted from 0, while the ids given by add() start at 1
// and keep rising after a view is deleted. The pictures stay alive until the engine has been
// destroyed in TearDown.
struct Disc : testing::Test {
    QN_PRO_ENGINE* engine = nullptr;
    std::vector<std::unique_ptr<Yuv>> pictures;
    QN_PRO_DST_INFO* table = nullptr;
    int records = 0;

    void SetUp() override
    {
        QN_PRO_ENGINE_PARA p = engine_para(0x10000, 1280, 720, 640, 360, 360);
        ASSERT_EQ(qn_pro_CreateEngine(&engine, &p), 0);
    }
    void TearDown() override { qn_pro_DestroyEngine(engine); }
    Yuv& add(int kind, int w, int h, QN_PRO_DST_POSI posi, int remap = 0)
    {
        // Pictures are held by pointer so that the reference returned here stays valid when a
        // later add() makes the vector grow.
        pictures.push_back(std::make_unique<Yuv>(w, h));
        QN_PRO_DST_CONFIG c = view_config(kind, static_cast<int>(pictures.size()), *pictures.back(), posi);
        c.effect.remap_mode = static_cast<int8_t>(remap);
        EXPECT_EQ(qn_pro_AddDstImage(engine, &c, nullptr), 0);
        return *pictures.back();
    }
    int rotation(int n)
    {
        QN_PRO_DST_POSI p{};
        EXPECT_EQ(qn_pro_GetDstPosi(engine, &p, n), 0);
        return p.original.rotation;
    }
};

QN_PRO_DST_POSI rotated(int degrees)
{
    QN_PRO_DST_POSI p{};
    p.original.rotation = degrees;
    return p;
}

// A drag from the point at `from` degrees to the point at `to` degrees
// around the centre of a 720 x 720 view.
QN_PRO_DST_POSI drag(double from, double to)
{
    // The y axis points down, so growing degrees run clockwise on screen: drag(0, 90) goes from
    // (460, 360) to (360, 460), from right of the centre to below it.
    QN_PRO_DST_POSI p{};
    p.original.drag = 1;
    p.original.x = static_cast<float>(360 + 100 * std::cos(to * M_PI / 180));
    p.original.y = static_cast<float>(360 + 100 * std::sin(to * M_PI / 180));
    p.original.frame_width = p.original.frame_height = 720;
    p.original.prev_x = static_cast<float>(360 + 100 * std::cos(from * M_PI / 180));
    p.original.prev_y = static_cast<float>(360 + 100 * std::sin(from * M_PI / 180));
    p.original.prev_frame_width = p.original.prev_frame_height = 720;
    return p;
}

TEST_F(Disc, RotationByDragging)
{
    add(QN_PRO_DST_ORIGINAL, 720, 720, rotated(0));
    QN_PRO_DST_POSI p = drag(350, 10);
    ASSERT_EQ(qn_pro_SetDstPosiByNo(engine, &p, 0), 0);
    // The turn is the plain difference of angles taken from 0 to 360, 10 - 350 = -340, and not the
    // short way of 20 degrees, though both show the same picture.
    EXPECT_EQ(rotation(0), -340);
    EXPECT_FLOAT_EQ(p.original.prev_x, p.original.x) << "the previous point is written back";
    p = rotated(300);
    ASSERT_EQ(qn_pro_SetDstPosiByNo(engine, &p, 0), 0);
    p = drag(10, 110);
    ASSERT_EQ(qn_pro_SetDstPosiByNo(engine, &p, 0), 0);
    // 300 + 100 = 400 wraps to 40. The mirrored case below reaches -300 - 100 = -400 and wraps to
    // -40, so the sign survives the wrap.
    EXPECT_EQ(rotation(0), 40);
    p = rotated(-300);
    ASSERT_EQ(qn_pro_SetDstPosiByNo(engine, &p, 0), 0);
    p = drag(110, 10);
    ASSERT_EQ(qn_pro_SetDstPosiByNo(engine, &p, 0), 0);
    EXPECT_EQ(rotation(0), -40);
    p = drag(0, 90);
    p.original.rotation = 25;
    p.original.prev_frame_width = 0;
    ASSERT_EQ(qn_pro_SetDstPosiByNo(engine, &p, 0), 0);
    // Taken as a drag, this record would have added 90 to -40 and given 50.
    EXPECT_EQ(rotation(0), 25) << "without a previous frame the rotation is absolute";
    p.original.frame_height = -5;
    // The previous frame is made valid again, so the negative height alone has to stop the drag.
    p.original.prev_frame_width = 720;
    p.original.rotation = 7;
    ASSERT_EQ(qn_pro_SetDstPosiByNo(engine, &p, 0), 0);
    EXPECT_EQ(rotation(0), 7) << "a negative frame is no drag either";
}

TEST_F(Disc, InscribedSquare)
{
    Yuv source(1280, 720);
    std::fill(source.y.begin(), source.y.end(), 200);
    Yuv& wide = add(QN_PRO_DST_ORIGINAL, 1280, 720, rotated(0));
    Yuv& tall = add(QN_PRO_DST_ORIGINAL, 720, 1280, rotated(0));
    ASSERT_EQ(qn_pro_ProcessImage(engine, &source.screen, &table, &records), 0);
    // The disc's square is 720 wide and centred, covering columns 280 to 999. Columns 279 and 1000
    // are the nearest ones outside and keep the grey fill, while 290 shows the source's 200. The
    // tall view has the same limits in rows.
    EXPECT_EQ(wide.Y(279, 360), 128);
    EXPECT_EQ(wide.Y(290, 360), 200);
    EXPECT_EQ(wide.Y(1000, 360), 128);
    EXPECT_EQ(tall.Y(360, 279), 128);
    EXPECT_EQ(tall.Y(360, 290), 200);
    // The square is as wide as the lens circle, 720 pixels, so view and source share one scale and
    // 310 right of the centre stays 310.
    QN_PRO_POINT right{1000 - 50, 360, 1280, 720}, out{};
    ASSERT_EQ(qn_pro_GetDstAngle(engine, 0, &right, &out), 0);
    EXPECT_NEAR(out.x, 640 + 310, 1) << "rotation 0: right of the centre maps right";
    EXPECT_NEAR(out.y, 360, 1);
    QN_PRO_POINT corner{0, 0, 1280, 720};
    // The corner lies outside the disc, where no source point answers to it, so the call returns
    // 2.
    EXPECT_EQ(qn_pro_GetDstAngle(engine, 0, &corner, &out), 2);
}

// The disc renders from its turn, without a plan: the bytes of the direct
// bilinear remap of its map, in every shape, turned, blended, from a source
// of another size than the reference frame and of swapped planes.
TEST_F(Disc, RendersTheBytesOfItsMap)
{
    struct Shape {
        int width, height, rotation, blend;
    };
    // Turned by 0 or 180 degrees, a disc reads the same source columns on
    // every row (shrunk, mirrored, blended, of odd sizes, and too small for
    // the windows).
    const Shape shapes[] = {{720, 720, 0, 0},   {412, 260, 37, 0}, {261, 413, 200, 0}, {301, 199, 300, 90},
                            {1280, 720, 90, 0}, {33, 17, 45, 0},   {412, 410, 0, 0},   {203, 301, 180, 0},
                            {131, 130, 0, 60},  {97, 95, 180, 0},  {47, 45, 0, 0}};
    for (const int format : {VM_FMT_YUV420, VM_FMT_YVU420})
        for (const int source_width : {1280, 1000}) {
            // The narrower source is 1000 by 562, as 562.5 is cut, so map coordinates made for the
            // 1280 by 720 reference have to be scaled to it.
            Yuv source(source_width, 720 * source_width / 1280, format);
            for (size_t i = 0; i < source.y.size(); ++i) source.y[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8));
            for (size_t i = 0; i < source.u.size(); ++i) {
                source.u[i] = static_cast<uint8_t>(i * 3 + (i >> 7));
                source.v[i] = static_cast<uint8_t>(255 - i);
            }
            for (const Shape& shape : shapes) {
                Yuv& view = add(QN_PRO_DST_ORIGINAL, shape.width, shape.height, rotated(shape.rotation));
                QN_PRO_DST_EFFECT effect{};
                effect.blend = static_cast<uint8_t>(shape.blend);
                ASSERT_EQ(qn_pro_SetDstEffectNo(engine, &effect, 0), 0);
                // Three frames are run, so the picture compared is that of a repeated render and
                // must still equal a single remap.
                for (int frame = 0; frame < 3; ++frame)
                    ASSERT_EQ(qn_pro_ProcessVideo(engine, &source.screen, &table, &records), 0);
                // The map comes from the engine's own view, so this test compares two ways of
                // drawing one map and says nothing about the map's geometry. The reference points
                // into the view and must not be used after the view is deleted below.
                const CoordinateMap& map = engine->view(0)->maps.front();
                const ReferenceFrame reference{engine->ref_width, engine->ref_height};
                ASSERT_TRUE(turned_render_fits(map.turned, source.screen, reference, view.screen));
                Yuv expected(shape.width, shape.height, format);
                // A new Yuv has luma 0, so a blended view needs the same grey ground as the
                // engine's before its bytes can match.
                if (shape.blend != 0) fill_planar(expected.screen, 128); // what a video frame clears to
                remap_view(source.screen, reference, map.entries.data(), expected.screen, Interpolation::Bilinear,
                           effect.blend);
                EXPECT_TRUE(expected.y == view.y && expected.u == view.u && expected.v == view.v)
                    << shape.width << "x" << shape.height << ", " << shape.rotation << " degrees, source "
                    << source_width << ", format " << format;
                // Deleting the view makes the next one number 0 again, which the calls in this
                // loop rely on.
                qn_pro_DelDstImage(engine, 0);
            }
        }
}

// ImageMagick's scale-rotate-translate of the source is the disc view.
TEST_F(Disc, AgreesWithImageMagickRotation)
{
    Yuv source(1280, 720);
    ASSERT_TRUE(ffmpeg_frame("testsrc2=s=1280x720,gblur=sigma=1.5", "yuv420p", source));
    const testing_support::TempFolder scratch;
    const std::string input = scratch.Path() + "/disc_source.gray";
    ASSERT_TRUE(write_file(input, source.y));
    for (int degrees : {0, 30, -75}) {
        Yuv& ours = add(QN_PRO_DST_ORIGINAL, 720, 720, rotated(degrees), 1);
        ASSERT_EQ(qn_pro_ProcessImage(engine, &source.screen, &table, &records), 0);
        // The distortion moves the circle's centre from 640, 360 to 360, 360 at scale 1 while
        // turning about it, and the crop keeps the 720 square that the view shows.
        const std::string reference = imagemagick_gray(
            input, 1280, 720,
            "-virtual-pixel gray -distort SRT '640,360 1 " + std::to_string(degrees) + " 360,360' -crop 720x720+0+0");
        ASSERT_EQ(reference.size(), 720u * 720u) << "ImageMagick's convert is needed";
        std::vector<uint8_t> a, b;
        // Pixels within 340 of the centre are compared, which keeps the rim at radius 360, where
        // picture meets fill, out of the figure.
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 720; ++x)
                if (std::hypot(x - 360, y - 360) < 340) {
                    a.push_back(ours.Y(x, y));
                    b.push_back(static_cast<uint8_t>(reference[size_t(y) * 720 + x]));
                }
        // With a peak of 255, 30 dB allows a root mean square error of about 8 grey levels.
        EXPECT_GE(psnr(a, b), 30.0) << degrees;
        qn_pro_DelDstImage(engine, 0);
    }
}

// A PTZ view's outline is drawn into the disc, and pressing inside it there
// links the PTZ view, which then turns to where the cursor points.
TEST_F(Disc, OutlinesAndPicking)
{
    Yuv source(1280, 720);
    std::fill(source.y.begin(), source.y.end(), 0);
    Yuv& disc = add(QN_PRO_DST_ORIGINAL, 720, 720, rotated(0));
    QN_PRO_DST_POSI ptz{};
    ptz.dptz.fov = 40;
    ptz.dptz.pan = 0;
    ptz.dptz.tilt = 40;
    ptz.dptz.zoom = 1;
    add(QN_PRO_DST_DPTZ, 320, 240, ptz);
    QN_PRO_DST_EFFECT fx{};
    fx.show_on_others = 1;
    // The switch is set on view 0, the disc in which the outline appears, and not on the PTZ view
    // being outlined.
    ASSERT_EQ(qn_pro_SetDstEffectNo(engine, &fx, 0), 0);
    ASSERT_EQ(qn_pro_ProcessImage(engine, &source.screen, &table, &records), 0);
    // The PTZ view (view 1, auto colour green) shows up as an outline.
    const int green = 150;
    // The source is black and the fill is 128, so pixels of exactly 150 belong to the outline, and
    // their mean position serves as its middle.
    int sum_x = 0, sum_y = 0, count = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 720; ++x)
            if (disc.Y(x, y) == green) {
                sum_x += x;
                sum_y += y;
                ++count;
            }
    // This also keeps the divisions below from running with a count of zero.
    ASSERT_GT(count, 100);
    const float cx = float(sum_x) / count, cy = float(sum_y) / count;
    // Its middle is where the PTZ view's centre lies in the source.
    QN_PRO_POINT centre{0.5f, 0.5f, 1, 1}, seen{};
    ASSERT_EQ(qn_pro_GetDstAngle(engine, 1, &centre, &seen), 0);
    // The circle's left edge is source column 280 and the scale is 1, so a source x becomes a disc
    // column by taking off 280. The wide tolerance is there because the mean of a warped outline
    // is not exactly the view's projected centre.
    EXPECT_NEAR(cx, seen.x - 280, 25);
    EXPECT_NEAR(cy, seen.y, 25);

    QN_PRO_POINT press{cx, cy, 720, 720};
    ASSERT_EQ(qn_pro_ControlByDst(engine, 0, &press, 0, 1, 0), 0);
    // 2 is the id that add() gave the PTZ view, whose number is 1.
    EXPECT_EQ(engine->selected_linked, 2);
    QN_PRO_POINT elsewhere{360 + 150, 360, 720, 720};
    ASSERT_EQ(qn_pro_ControlByDst(engine, 0, &elsewhere, 0, 0, 1), 0);
    // Straight right of the circle's centre is azimuth 0 in the lens, which
    // a ceiling camera reports as pan 270.
    QN_PRO_DST_POSI moved{};
    // The cursor call named view 0, yet the pan is read from view 1: the link made by the press
    // carries the movement over.
    ASSERT_EQ(qn_pro_GetDstPosi(engine, &moved, 1), 0);
    EXPECT_NEAR(moved.dptz.pan, 270, 0.5);
}

}  // namespace

namespace {

// A rotated zoom window is ImageMagick's scale-rotate-translate about the
// window's centre, turned by the window's bearing around the circle.
TEST_F(Disc, RotatedZoomAgreesWithImageMagick)
{
    Yuv source(1280, 720);
    ASSERT_TRUE(ffmpeg_frame("testsrc2=s=1280x720,gblur=sigma=1.5", "yuv420p", source));
    const testing_support::TempFolder scratch;
    const std::string input = scratch.Path() + "/rotzoom_source.gray";
    ASSERT_TRUE(write_file(input, source.y));
    struct Case {
        float x, y;
        int rotation;
    };
    // The rotation is the window's bearing from the circle's centre, clockwise from the right. For
    // 500, 250 the offset is -140, -110, which gives 180 + 38 = 218 degrees.
    for (const Case c : {Case{900, 360, 0}, Case{640, 560, 90}, Case{400, 360, 180}, Case{500, 250, 218}}) {
        QN_PRO_DST_POSI p{};
        p.rotate_zoom.exponent = 3; // zoom 2
        p.rotate_zoom.x = c.x;
        p.rotate_zoom.y = c.y;
        p.rotate_zoom.frame_width = 1280;
        p.rotate_zoom.frame_height = 720;
        Yuv& ours = add(QN_PRO_DST_ROTATE_ZOOM, 320, 240, p, 1);
        ASSERT_EQ(qn_pro_ProcessImage(engine, &source.screen, &table, &records), 0);
        QN_PRO_DST_POSI back{};
        ASSERT_EQ(qn_pro_GetDstPosi(engine, &back, 0), 0);
        EXPECT_FLOAT_EQ(back.rotate_zoom.exponent, 3);
        EXPECT_FLOAT_EQ(back.rotate_zoom.x, c.x);
        char srt[128];
        // The window's centre goes to 160, 120, the middle of the view, at scale 2. Turning by
        // minus the bearing and another 90 degrees makes outward point up: a window right of the
        // centre turns by -90, one below it by -180.
        std::snprintf(srt, sizeof srt, "-virtual-pixel gray -distort SRT '%g,%g 2 %d 160,120' -crop 320x240+0+0",
                      double(c.x), double(c.y), -(c.rotation + 90));
        const std::string reference = imagemagick_gray(input, 1280, 720, srt);
        ASSERT_EQ(reference.size(), 320u * 240u) << "ImageMagick's convert is needed";
        std::vector<uint8_t> a, b;
        for (int y = 4; y < 236; ++y)
            for (int x = 4; x < 316; ++x) {
                a.push_back(ours.Y(x, y));
                b.push_back(static_cast<uint8_t>(reference[size_t(y) * 320 + x]));
            }
        EXPECT_GE(psnr(a, b), 30.0) << "window at " << c.x << "," << c.y;
        // Both the position read back and the next window expect their view to be number 0.
        qn_pro_DelDstImage(engine, 0);
    }
}

}  // namespace
