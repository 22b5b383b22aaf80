// A render thread and a user-interface thread on one engine, as the video
// window drives it; ThreadSanitizer runs this test.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dewarp_test_support.h"
#include "support/scoped_env.h"

using namespace dewarp_test;

namespace {

// Drives engines from several threads and checks that rendering neither fails nor changes its
// output. One test renders video frames while a second thread adds, moves, steers and deletes
// views of the same engine; besides the engine the two share only an atomic flag. The byte tests
// call one helper that creates an engine, renders five frames of six views into one picture and
// returns the bytes, so that runs under different thread settings can be compared. The setting
// must be in place before the helper runs. The last test repeats creation and destruction under
// varying options.
TEST(EngineThreads, RenderWhileViewsChange)
{
    QN_PRO_ENGINE* engine = nullptr;
    QN_PRO_ENGINE_PARA p = engine_para(0x10000, 640, 360, 320, 180, 180);
    ASSERT_EQ(qn_pro_CreateEngine(&engine, &p), 0);
    for (int i = 0; i < 3; ++i) {
        QN_PRO_DST_CONFIG c = zoom_config(240, 136, nullptr, i);
        ASSERT_EQ(qn_pro_AddDstImage(engine, &c, nullptr), 0);
    }
    Yuv source(640, 360);
    for (size_t i = 0; i < source.y.size(); ++i) source.y[i] = static_cast<uint8_t>(i * 7);

    // The render loop stops once this is set and its index has passed 20, so it renders at least
    // frames 0 to 20, however fast the other thread is. The final check for more than 20 frames
    // rests on that.
    std::atomic<bool> ui_done{false};
    std::atomic<int> frames{0};
    std::thread render([&] {
        // Bounded: the UI thread's work plus a few frames after it.
        for (int i = 0; i < 2000 && !(ui_done && i > 20); ++i) {
            QN_PRO_DST_INFO* table = nullptr;
            int records = 0;
            const int r = qn_pro_ProcessVideo(engine, &source.screen, &table, &records);
            EXPECT_TRUE(r == 0 || r == 2);
            // A view takes two records, its own and its companion's, so an odd count would mean
            // that the frame saw a view half added or half deleted.
            EXPECT_EQ(records % 2, 0);
            ++frames;
        }
    });
    std::thread ui([&] {
        for (int step = 0; step < 150; ++step) {
            // Every kind in turn, with the positions each takes.
            QN_PRO_DST_CONFIG c = zoom_config(200 + step % 7, 120 + step % 5, nullptr, step);
            c.kind = 1 + step % 6;
            c.posi.zoom.exponent = static_cast<float>(step % 4);
            if (c.kind == QN_PRO_DST_PANORAMA) c.posi.panorama = {0, 360, 0, 60, float(step)};
            if (c.kind == QN_PRO_DST_DPTZ) c.posi.dptz = {90, 0, 0, float(step * 7), 30, 1, 0, 0, 0, 0, 0, 0, 0};
            qn_pro_AddDstImage(engine, &c, nullptr);
            QN_PRO_DST_POSI posi{};
            posi.zoom.exponent = 2;
            posi.zoom.x = static_cast<float>(100 + step);
            posi.zoom.y = 180;
            posi.zoom.frame_width = 1280;
            posi.zoom.frame_height = 720;
            // Deletions shift the table, so view 0 may be of any kind by now and this position may
            // not suit it. The result is therefore not checked.
            qn_pro_SetDstPosiByNo(engine, &posi, 0);
            // A reference size of 1 x 1 makes the point a fraction of the view, so it fits
            // whatever size the view has.
            QN_PRO_POINT cursor{0.4f, 0.6f, 1, 1};
            qn_pro_ControlByDst(engine, step % 3, &cursor, step % 2, step % 5 == 0, 1);
            QN_PRO_POINT aim{0.5f, 0.5f, 1, 1};
            qn_pro_SetDstAimerByNo(engine, &aim, 1, 1, step % 3 - 1);
            QN_PRO_DST_EFFECT fx{};
            fx.remap_mode = static_cast<int8_t>(step % 4);
            fx.border = step & 1;
            qn_pro_SetDstEffectNo(engine, &fx, 0);
            QN_PRO_DST_INFO* table = nullptr;
            int views = 0;
            qn_pro_GetDstList(engine, &table, &views);
            // Each step adds at most one view and drops one when there are more than four, so the
            // table keeps shifting under the render thread. The condition also keeps the modulo
            // away from a count of 0.
            if (views > 4) qn_pro_DelDstImage(engine, step % views);
        }
        ui_done = true;
    });
    ui.join();
    render.join();
    EXPECT_GT(frames.load(), 20);
    // Deleting view 0 until none is left always ends.
    QN_PRO_DST_INFO* table = nullptr;
    int views = 0;
    // The list is asked for again before each deletion, so views reads 0 after the last one. The
    // guard turns a deletion without effect into a failed check instead of an endless loop.
    for (int guard = 0; guard < 200 && qn_pro_GetDstList(engine, &table, &views) == 0 && views > 0; ++guard)
        qn_pro_DelDstImage(engine, 0);
    EXPECT_EQ(views, 0);
    EXPECT_EQ(qn_pro_DestroyEngine(engine), 0);
}

// Every kind, blended, sharpened and with a companion, in one work picture:
// the work picture's bytes after each of a few video frames (maps settling,
// then settled) and a still frame.
std::vector<std::vector<uint8_t>> render_every_kind(const Yuv& fisheye)
{
    std::vector<std::vector<uint8_t>> frames;
    Yuv work(1280, 720);
    QN_PRO_ENGINE* engine = nullptr;
    QN_PRO_ENGINE_PARA p = engine_para(0x2200, fisheye.width, fisheye.height, fisheye.width / 2.0f,
                                       fisheye.height / 2.0f, fisheye.height / 2.0f, 90);
    // The empty result reports the failure: the tests assert five frames, so two failed runs
    // cannot pass as equal.
    if (qn_pro_CreateEngine(&engine, &p) != 0) return frames;
    struct Layout {
        int kind, x, y, w, h, remap_mode, blend;
    };
    // The rectangles do not overlap, so no byte depends on which view is drawn last. One view has
    // 359 rows and another 427 columns, which brings odd sizes into the comparison, and the remap
    // modes cover 0 to 3.
    const Layout layout[] = {{QN_PRO_DST_ORIGINAL, 0, 0, 426, 360, 0, 0},    {QN_PRO_DST_ZOOM, 426, 0, 426, 360, 1, 0},
                             {QN_PRO_DST_ROTATE_ZOOM, 852, 0, 428, 359, 3, 0}, {QN_PRO_DST_PANORAMA, 0, 360, 852, 180, 0, 90},
                             {QN_PRO_DST_DPTZ, 852, 360, 427, 360, 0, 0},     {QN_PRO_DST_STRETCH, 0, 540, 852, 180, 2, 0}};
    for (const Layout& l : layout) {
        QN_PRO_DST_CONFIG c{};
        c.id = l.kind;
        c.kind = l.kind;
        c.screen = sub_picture(work, l.x, l.y, l.w, l.h);
        c.effect.border = 1;
        c.effect.show_on_others = 1;
        c.effect.remap_mode = static_cast<int8_t>(l.remap_mode);
        c.effect.blend = static_cast<uint8_t>(l.blend);
        if (l.kind == QN_PRO_DST_PANORAMA) c.posi.panorama = {0, 360, 0, 60, 0};
        if (l.kind == QN_PRO_DST_DPTZ) c.posi.dptz = {60, 0, 0, 120, 40, 1.5f, 0, 0, 0, 0, 0, 0, 0};
        if (qn_pro_AddDstImage(engine, &c, nullptr) != 0) ADD_FAILURE() << "kind " << l.kind;
    }
    // Views are numbered in the order of the layout, so 1 is the zoom view. The aimer brings its
    // companion into the compared bytes.
    QN_PRO_POINT aim{200, 180, 426, 360};
    EXPECT_EQ(qn_pro_SetDstAimerByNo(engine, &aim, 1, 1, 0), 0);
    QN_PRO_DST_INFO* table = nullptr;
    int records = 0;
    for (int frame = 0; frame < 5; ++frame) {
        // The fisheye is const and may be read by two renders at once, so each call gets a
        // descriptor of its own.
        _vm_screen source = fisheye.screen;
        const int r = frame < 4 ? qn_pro_ProcessVideo(engine, &source, &table, &records)
                                : qn_pro_ProcessImage(engine, &source, &table, &records);
        EXPECT_EQ(r, 0) << "frame " << frame;
        // The whole work picture is kept, not just the views, so a write outside a view's
        // rectangle shows up as well.
        std::vector<uint8_t> bytes(work.y);
        bytes.insert(bytes.end(), work.u.begin(), work.u.end());
        bytes.insert(bytes.end(), work.v.begin(), work.v.end());
        frames.push_back(std::move(bytes));
    }
    EXPECT_EQ(qn_pro_DestroyEngine(engine), 0);
    return frames;
}

// The render threads share a frame's views and rows out among themselves:
// the bytes must be those of the render on the caller's thread alone.
TEST(EngineThreads, SeveralThreadsRenderTheBytesOfOne)
{
    Yuv fisheye(1024, 768);
    // A row is 1024 bytes, a multiple of 256, so i * 13 alone would give identical rows. The XOR
    // with the row number i >> 10 tells them apart: column 1 holds 13 in row 0 and 13 ^ 3 = 14 in
    // row 3.
    for (size_t i = 0; i < fisheye.y.size(); ++i) fisheye.y[i] = static_cast<uint8_t>((i * 13) ^ (i >> 10));
    for (size_t i = 0; i < fisheye.u.size(); ++i) {
        fisheye.u[i] = static_cast<uint8_t>(i * 5 + (i >> 9));
        fisheye.v[i] = static_cast<uint8_t>(255 - i * 3);
    }
    std::vector<std::vector<uint8_t>> alone, shared;
    {
        // The block limits the setting to this render, which creates its engine after the variable
        // is set.
        testing_support::ScopedEnv one_thread("QN_DEWARP_THREADS", "1");
        alone = render_every_kind(fisheye);
    }
    {
        testing_support::ScopedEnv library_choice("QN_DEWARP_THREADS", nullptr);
        shared = render_every_kind(fisheye);
    }
    ASSERT_EQ(alone.size(), 5u);
    ASSERT_EQ(shared.size(), alone.size());
    // Compared as a bool, so that a failure names the frame and does not print picture bytes.
    for (size_t frame = 0; frame < alone.size(); ++frame) EXPECT_TRUE(alone[frame] == shared[frame]) << "frame " << frame;
}

// Two engines rendering at once on two threads share the process's render
// threads: one has them, the other renders alone meanwhile; neither waits
// for the other, and both give the bytes of one thread.
TEST(EngineThreads, TwoEnginesAtOnceShareTheRenderThreads)
{
    Yuv fisheye(1024, 768);
    for (size_t i = 0; i < fisheye.y.size(); ++i) fisheye.y[i] = static_cast<uint8_t>((i * 29) ^ (i >> 9));
    std::vector<std::vector<uint8_t>> alone, first, second;
    {
        testing_support::ScopedEnv one_thread("QN_DEWARP_THREADS", "1");
        alone = render_every_kind(fisheye);
    }
    // Set before the second thread starts and kept until after the join, since changing the
    // environment while another thread may read it is a race.
    testing_support::ScopedEnv library_choice("QN_DEWARP_THREADS", nullptr);
    std::thread other([&] { second = render_every_kind(fisheye); });
    first = render_every_kind(fisheye);
    // The other thread writes second, so it may be read only after this join.
    other.join();
    ASSERT_EQ(alone.size(), 5u);
    EXPECT_TRUE(first == alone);
    EXPECT_TRUE(second == alone);
}

// Many engines, created and destroyed: LeakSanitizer checks the ASan run.
TEST(EngineLifetime, ThousandCreateDestroyCycles)
{
    for (int i = 0; i < 1000; ++i) {
        QN_PRO_ENGINE* engine = nullptr;
        // The options repeat every 2, 3 and 5 cycles, so any 30 cycles in a row take in all eight
        // combinations.
        QN_PRO_ENGINE_PARA p = engine_para(i % 2 ? 0x10020 : 0x10000, 640, 360, 320, 180, 180);
        p.keep_source = i % 3 == 0;
        p.triple_buffer = i % 5 == 0;
        ASSERT_EQ(qn_pro_CreateEngine(&engine, &p), 0);
        QN_PRO_DST_CONFIG c = zoom_config(220, 100, nullptr);
        ASSERT_EQ(qn_pro_AddDstImage(engine, &c, nullptr), 0);
        if (p.keep_source) {
            // The source goes out of scope before the engine is destroyed, so destruction runs
            // with that picture already gone.
            Yuv source(64, 36);
            ASSERT_EQ(qn_pro_InputSrcImage(engine, &source.screen), 0);
        }
        ASSERT_EQ(qn_pro_DestroyEngine(engine), 0);
    }
}

}  // namespace
