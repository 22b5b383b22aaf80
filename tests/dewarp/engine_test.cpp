// Engines, process-wide tables and pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>

#include "dewarp_test_support.h"
#include "engine.h"
#include "lens_model.h"
#include "picture.h"
#include "qn_dewarp.h"
#include "render_pool.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tables.h"

using namespace dewarp_test;
using namespace qn_dewarp;

namespace {

// Code 2 answers a missing pointer or impossible geometry, and code 3 a lens code that gives no
// usable lens. Apart from the two null-pointer calls, the refusals must also leave the engine
// pointer null.
TEST(Engine, CreateRefusals)
{
    QN_PRO_ENGINE* e = nullptr;
    QN_PRO_ENGINE_PARA p = engine_para(0x10000, 1280, 720, 640, 360, 360);
    EXPECT_EQ(qn_pro_CreateEngine(nullptr, &p), 2);
    EXPECT_EQ(qn_pro_CreateEngine(&e, nullptr), 2);
    struct Case {
        const char* what;
        QN_PRO_ENGINE_PARA para;
        int result;
    };
    const Case cases[] = {
        {"no circle", engine_para(0x10000, 1280, 720, 640, 360, 0), 2},
        {"zero width", engine_para(0x10000, 0, 720, 640, 360, 360), 2},
        {"lens 5", engine_para(0x10050, 1280, 720, 640, 360, 360), 3},
        {"lens 255", engine_para(0x10ff0, 1280, 720, 640, 360, 360), 3},
        {"no reference frame", engine_para(0xb0000, 1280, 720, 640, 360, 360), 3},
    };
    for (const Case& c : cases) {
        // The pointer is cleared before the call, so that a value left by an earlier case cannot
        // hide or fake a pointer written during a refusal.
        e = nullptr;
        EXPECT_EQ(qn_pro_CreateEngine(&e, &c.para), c.result) << c.what;
        EXPECT_EQ(e, nullptr) << c.what;
    }
    EXPECT_EQ(qn_pro_DestroyEngine(nullptr), 2);
}

TEST(Engine, CreateClampsAndDerives)
{
    struct Case {
        int mount, zoom, stored_mount, stored_zoom;
    };
    // A mount of 120 is held to 90 and one of -95 to -90, while -89 is inside the range and kept.
    // A zoom limit of 0 becomes 8, 25 is held to 20 and 12 is kept.
    for (const Case c : {Case{120, 0, 90, 8}, Case{-95, 25, -90, 20}, Case{-89, 12, -89, 12}}) {
        // The circle is given in a 640 x 360 picture, half the reference frame in both directions.
        // The factor is therefore 2: centre 320, 180 becomes 640, 360 and radius 180 becomes 360.
        QN_PRO_ENGINE_PARA p = engine_para(0x10000, 640, 360, 320, 180, 180, c.mount);
        p.zoom_limit = c.zoom;
        QN_PRO_ENGINE* e = nullptr;
        ASSERT_EQ(qn_pro_CreateEngine(&e, &p), 0);
        EXPECT_EQ(e->mount_angle, c.stored_mount);
        EXPECT_EQ(e->zoom_limit, c.stored_zoom);
        // The circle is carried into the 1280 x 720 reference frame.
        EXPECT_FLOAT_EQ(e->ref_x, 640);
        EXPECT_FLOAT_EQ(e->ref_y, 360);
        EXPECT_FLOAT_EQ(e->ref_r, 360);
        qn_pro_DestroyEngine(e);
    }
    // A reference circle alone is enough.
    QN_PRO_ENGINE_PARA p = engine_para(0x2200, 1280, 1024, 0, 0, 0);
    // The ordinary circle is all zero here, which CreateRefusals shows being refused by itself.
    // The reference circle makes up for it and is taken as it stands: radius 500 stays 500.
    p.ref_circle_x = 640;
    p.ref_circle_y = 512;
    p.ref_circle_r = 500;
    QN_PRO_ENGINE* e = nullptr;
    ASSERT_EQ(qn_pro_CreateEngine(&e, &p), 0);
    EXPECT_EQ(e->lens, 32);
    EXPECT_EQ(e->ref_width, 1280);
    EXPECT_EQ(e->ref_height, 1024);
    EXPECT_FLOAT_EQ(e->ref_r, 500);
    // Ceiling mount: the identity and its inverse.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(e->mount_inverse[i], (i % 4 == 0) ? 1.0f : 0.0f, 1e-6);
    qn_pro_DestroyEngine(e);
}

TEST(Engine, WarmUpAndSharedTables)
{
    EXPECT_EQ(qn_pro_SpeedInit(), 0);
    // The address is kept, not the contents. Comparing it again after three engines have come and
    // gone shows that destroying an engine neither frees nor rebuilds the table it used.
    const int32_t* before = projection_table(2);
    for (int32_t code : {0x10000, 0x10020, 0x2200}) {
        QN_PRO_ENGINE_PARA p = engine_para(code, 1280, 720, 640, 360, 360);
        QN_PRO_ENGINE* e = nullptr;
        ASSERT_EQ(qn_pro_CreateEngine(&e, &p), 0) << std::hex << code;
        // An engine borrows the process-wide table of its lens. Equal pointers prove that it did
        // not make a copy.
        EXPECT_EQ(e->projection, projection_table(lens_code_of_camera(code)));
        EXPECT_EQ(qn_pro_DestroyEngine(e), 0);
    }
    EXPECT_EQ(projection_table(2), before) << "one table per lens for the whole process";
}

// The engines of a process render on one set of threads, kept while any of
// them lives.
TEST(Engine, EnginesShareOneRenderPoolWhileAnyLives)
{
    QN_PRO_ENGINE_PARA p = engine_para(0x10000, 1280, 720, 640, 360, 360);
    QN_PRO_ENGINE *first = nullptr, *second = nullptr, *third = nullptr;
    ASSERT_EQ(qn_pro_CreateEngine(&first, &p), 0);
    ASSERT_EQ(qn_pro_CreateEngine(&second, &p), 0);
    ASSERT_NE(first->render_pool, nullptr);
    EXPECT_EQ(first->render_pool, second->render_pool);
    // A weak pointer watches the pool without owning it. A shared pointer here would keep the pool
    // alive and the expiry check at the end would fail.
    const std::weak_ptr<RenderPool> pool = first->render_pool;
    EXPECT_EQ(qn_pro_DestroyEngine(first), 0);
    // The third engine is created after the first is gone but while the second still holds the
    // pool, so it must join that pool instead of starting another.
    ASSERT_EQ(qn_pro_CreateEngine(&third, &p), 0);
    EXPECT_EQ(third->render_pool, pool.lock());
    EXPECT_EQ(qn_pro_DestroyEngine(second), 0);
    EXPECT_EQ(qn_pro_DestroyEngine(third), 0);
    EXPECT_TRUE(pool.expired()) << "the last engine ends the pool";
}

// Waking workers costs more than a small frame's share of work: such frames
// render on the caller's thread; large ones spread over the threads.
TEST(Engine, SmallFramesRenderOnTheCallersThread)
{
    // The variable is overridden for the length of the test, so that a thread count set in the
    // caller's environment does not decide the worker counts checked below.
    const testing_support::ScopedEnv library_choice(kRenderThreadsVariable, nullptr);
    QN_PRO_ENGINE_PARA p = engine_para(0x10000, 1280, 720, 640, 360, 360);
    QN_PRO_ENGINE* e = nullptr;
    ASSERT_EQ(qn_pro_CreateEngine(&e, &p), 0);
    Yuv source(1280, 720), small(96, 64), large(1280, 720);
    QN_PRO_DST_CONFIG c = zoom_config(96, 64, &small);
    ASSERT_EQ(qn_pro_AddDstImage(e, &c, nullptr), 0);
    QN_PRO_DST_INFO* table = nullptr;
    int records = 0;
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(qn_pro_ProcessVideo(e, &source.screen, &table, &records), 0);
    // A 96 x 64 view has 6144 samples, 150 times fewer than the 1280 x 720 view added next. Three
    // such frames must not have started a worker.
    EXPECT_EQ(e->render_pool->workers(), 0);
    c = zoom_config(1280, 720, &large, 2);
    ASSERT_EQ(qn_pro_AddDstImage(e, &c, nullptr), 0);
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(qn_pro_ProcessVideo(e, &source.screen, &table, &records), 0);
    // Both counts are copied out while the engine exists. GTEST_SKIP returns from the test, so the
    // engine has to be destroyed before it, and its fields cannot be read afterwards.
    const int threads = e->render_threads;
    const int workers = e->render_pool->workers();
    qn_pro_DestroyEngine(e);
    // With a single render thread the large view has nothing to spread over, and zero workers is
    // then the right count. The last expectation would fail without a fault.
    if (threads == 1) GTEST_SKIP() << "this process may use one processor only";
    EXPECT_GT(workers, 0);
}

// One parameter block goes through four codes in turn: a preset, a family without a curve, an
// unknown variant completed by the caller's values, and a refused version. Fields set for one step
// carry over to the next.
TEST(Engine, PackedCodeEngines)
{
    EXPECT_EQ(qn_pro_SpeedInitEx(), 0);
    QN_PRO_ENGINE_PARA_EX p{};
    p.width = 2048;
    p.height = 1536;
    p.code_low = 0x400641;
    p.code_high = 1u << 4; // family 1, variant 0
    p.mount_angle = 90;
    p.circle_x = 1024;
    p.circle_y = 768;
    p.circle_r = 760;
    QN_PRO_ENGINE* e = nullptr;
    ASSERT_EQ(qn_pro_CreateEngineEx(&e, &p), 0);
    EXPECT_EQ(e->ref_width, 2048);
    EXPECT_EQ(e->ref_height, 1536);
    // The shared table of the preset: radius of 45 degrees at (1, 1).
    EXPECT_NEAR(e->projection[1 * kProjectionSize + 1] / 8192.0, e->holder->RadiusOfElevation(45), 1.0 / 8192);
    qn_pro_DestroyEngine(e);

    // An incomplete code takes the caller's frame and polynomial.
    p.code_high = 2u << 4; // family 2: no preset
    // These sizes differ from the picture's 2048 x 1536, so the reference size read back further
    // down shows which of the two was used.
    p.frame_width = 1000;
    p.frame_height = 800;
    // The parameter block stores just a pointer to these coefficients, so the array has to outlive
    // the creation calls that read them.
    const float radius[2] = {9, -1}; // 10 r = 9 - e / 10
    p.radius_coef_count = 2;
    p.radius_coefs = radius;
    EXPECT_EQ(qn_pro_CreateEngineEx(&e, &p), 3) << "family 2 has no lens curve";
    // Frame and polynomial are the same as in the refused call above, so the code alone makes the
    // difference. Shifting 5 by 7 sets the variant and leaves the family bits, which start at bit
    // 4, at zero.
    p.code_high = 5u << 7; // family 0, variant 5: not a preset
    ASSERT_EQ(qn_pro_CreateEngineEx(&e, &p), 0);
    EXPECT_EQ(e->ref_width, 1000);
    EXPECT_EQ(e->ref_height, 800);
    EXPECT_NE(e->projection, nullptr);
    // 45 degrees: 10 r = 9 - 4.5.
    EXPECT_NEAR(e->projection[1 * kProjectionSize + 1] / 8192.0, 0.45, 1.0 / 8192);
    qn_pro_DestroyEngine(e);
    // The low word changes in its last digit alone, from 1 to 0, and the high word is the one just
    // accepted. The refusal can therefore come from the version and nothing else.
    p.code_low = 0x400640; // version 0
    EXPECT_EQ(qn_pro_CreateEngineEx(&e, &p), 3);
}

// Table entries against libm in long double, on random samples.
TEST(Tables, EntriesAgreeWithLibm)
{
    const CoreTables* t = core_tables();
    ASSERT_NE(t, nullptr);
    // The fixed seed repeats the same samples from run to run with a given standard library, so a
    // failing entry can be found again.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> small(0, kRootSize - 1), large(0, kArctanSize - 1),
        sine(0, kSineEntries - 1);
    // Length 0 has no reciprocal. Its entry holds 1048576, the value of length 1, and the loop
    // below leaves that length out of the comparison.
    EXPECT_EQ(t->reciprocal[0], 1 << 20);
    for (int k = 0; k < 100000; ++k) {
        // Tables are stored row by row, a being the row and i the column. For a = 3 and i = 4 the
        // length is 5, so the root entry is 5120 and the reciprocal about 209715, each within 1.
        const int a = small(random), i = small(random);
        const long double length = std::sqrt((long double)i * i + (long double)a * a);
        EXPECT_NEAR(t->root[a * kRootSize + i], length * 1024, 1);
        if (length > 0) {
            EXPECT_NEAR(t->reciprocal[a * kRootSize + i], 1048576 / length, 1);
        }
        // Setting the lowest bit makes the row odd, so it cannot be 0 and the division j / b is
        // defined. Even rows are not sampled.
        const int b = large(random) | 1, j = large(random);
        EXPECT_NEAR(t->arctangent[size_t(b) * kArctanSize + j], std::atan((long double)j / b) * 180 / M_PIl, 1e-4);
        const int s = sine(random);
        // The index counts 1024ths of a degree and the value is scaled by 32768. Index 30720 is 30
        // degrees, whose sine of 0.5 is stored as 16384.
        EXPECT_NEAR(t->sine[s], std::sin(s / 1024.0L * M_PIl / 180) * 32768, 1);
    }
    const int32_t* projection = projection_table(0);
    ASSERT_NE(projection, nullptr);
    // Rows start at 1 because i / a needs a divisor. Row 0 holds zeros by convention and is probed
    // separately after the loop.
    std::uniform_int_distribution<int> row(1, kProjectionSize - 1), column(0, kProjectionSize - 1);
    for (int k = 0; k < 100000; ++k) {
        const int a = row(random), i = column(random);
        // The entry at row a, column i belongs to the angle whose tangent is i / a, in radians, so
        // equal indices mean 45 degrees. A radius of 0.5 would be stored as 4096.
        const float r = lens_radius_of_angle(static_cast<float>(std::atan(double(i) / a)), 0);
        EXPECT_NEAR(projection[size_t(a) * kProjectionSize + i], r * 8192.0, 1);
    }
    EXPECT_EQ(projection[5], 0) << "row 0 is zero";
    EXPECT_EQ(projection_table(7), nullptr);
}

TEST(Pictures, AllocationForEveryFormat)
{
    struct Case {
        int format, w, h;
        int32_t strides[3];
        int32_t chroma_rows;
    };
    // Strides are row bytes rounded up to a multiple of 4: 641 x 3 = 1923 gives 1924, and 5 x 2 =
    // 10 gives 12. A width of 642 has 321 chroma samples, hence 324. Five rows leave 2 chroma rows
    // in 4:2:0, as the odd row is dropped, and 5 in 4:2:2.
    const Case cases[] = {
        {VM_FMT_GRAY8, 641, 3, {644, 0, 0}, 0},   {VM_FMT_BGR24, 641, 3, {1924, 0, 0}, 0},
        {VM_FMT_BGRX32, 641, 3, {2564, 0, 0}, 0}, {VM_FMT_BGR24_B, 5, 3, {16, 0, 0}, 0},
        {VM_FMT_RGB16_A, 5, 3, {12, 0, 0}, 0},    {VM_FMT_RGB16_B, 5, 3, {12, 0, 0}, 0},
        {VM_FMT_YUV420, 642, 5, {644, 324, 324}, 2}, {VM_FMT_YVU420, 642, 5, {644, 324, 324}, 2},
        {VM_FMT_YUV422, 642, 5, {644, 324, 324}, 5},
    };
    for (const Case& c : cases) {
        _vm_screen* s = nullptr;
        ASSERT_EQ(picture_allocate(&s, c.w, c.h, c.format), 0) << c.format;
        EXPECT_EQ(s->base, static_cast<void*>(s));
        if (vm_is_planar(c.format)) {
            for (int p = 0; p < 3; ++p) EXPECT_EQ(s->planar.stride[p], c.strides[p]) << c.format;
            // The planes follow one another without gaps. For 642 x 5 the second starts at 644 x 5
            // = 3220 bytes, and the third 324 x 2 = 648 bytes later in 4:2:0 or 324 x 5 = 1620 in
            // 4:2:2.
            EXPECT_EQ(s->planar.plane[1], s->planar.plane[0] + c.strides[0] * c.h);
            EXPECT_EQ(s->planar.plane[2], s->planar.plane[1] + c.strides[1] * c.chroma_rows);
            EXPECT_EQ(picture_chroma_rows(s), c.chroma_rows);
        } else {
            EXPECT_EQ(s->packed.stride, c.strides[0]) << c.format;
        }
        // The refused call gets a copy of the pointer, so s still refers to the picture that has
        // to be released whatever the call does.
        _vm_screen* again = s;
        EXPECT_EQ(picture_allocate(&again, c.w, c.h, c.format), 2) << "the pointer must be empty";
        picture_release(&s);
        EXPECT_EQ(s, nullptr);
    }
    _vm_screen* s = nullptr;
    EXPECT_EQ(picture_allocate(&s, 0, 4, VM_FMT_YUV420), 2);
    EXPECT_EQ(picture_allocate(&s, 4, 4, 99), 2);
}

// The planes of an allocated picture, dumped without padding, are what
// FFmpeg reads as yuv420p or yuv422p.
TEST(Pictures, PlaneLayoutAgreesWithFfmpeg)
{
    const testing_support::TempFolder scratch;
    const std::string dir = scratch.Path();
    for (int format : {VM_FMT_YUV420, VM_FMT_YUV422}) {
        const int w = 640, h = 480;
        _vm_screen* s = nullptr;
        ASSERT_EQ(picture_allocate(&s, w, h, format), 0);
        std::string dump;
        for (int p = 0; p < 3; ++p) {
            // Chroma planes are half as wide. The two products with a comparison pick one row
            // count: the chroma rows for planes 1 and 2, the full height for plane 0.
            const int pw = p ? w / 2 : w, rows = picture_chroma_rows(s) * (p != 0) + h * (p == 0);
            for (int y = 0; y < rows; ++y) {
                uint8_t* row = s->planar.plane[p] + y * s->planar.stride[p];
                // The factor 80 sets the planes apart, so a plane read from the wrong offset shows
                // up. Large sums wrap in the byte, as 160 + 79 + 59 = 298 becomes 42, which is
                // harmless because the same bytes are compared later.
                for (int x = 0; x < pw; ++x) row[x] = static_cast<uint8_t>(p * 80 + x / 4 + y / 8);
                dump.append(reinterpret_cast<char*>(row), pw);
            }
        }
        const std::string path = dir + "/plane_dump.yuv";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before ffmpeg opens it.
        std::ofstream(path, std::ios::binary) << dump;
        const char* pix_fmt = format == VM_FMT_YUV420 ? "yuv420p" : "yuv422p";
        // The last plane is the telling one: it is found at the right place when the sizes of both
        // planes before it agree with FFmpeg's.
        const std::string v_plane = run_capture("ffmpeg -v error -f rawvideo -pix_fmt " + std::string(pix_fmt) +
                                                " -s 640x480 -i " + path +
                                                " -vf extractplanes=v -f rawvideo -pix_fmt gray - 2>/dev/null");
        const int rows = picture_chroma_rows(s);
        // The size is asserted first because the loops below index the captured output, which
        // would be too short if ffmpeg failed.
        ASSERT_EQ(v_plane.size(), size_t(w / 2) * rows) << pix_fmt;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w / 2; ++x)
                ASSERT_EQ(static_cast<uint8_t>(v_plane[y * (w / 2) + x]), s->planar.plane[2][y * s->planar.stride[2] + x]);
        picture_release(&s);
    }
}

}  // namespace

#include "map_slots.h"

namespace {

// The three maps are passed between writing, reading and idle in one fixed sequence, so the
// expected slot at a step depends on the calls before it. Moving a line changes the later answers.
TEST(MapSlots, WritersTakeTheOldestReadersTheNewest)
{
    ViewRecord v;
    v.width = 4;
    v.height = 3;
    ASSERT_TRUE(maps_allocate(v, true));
    ASSERT_EQ(v.maps.size(), 3u);
    EXPECT_EQ(v.maps[0].entries.size(), 2u * 4 * 4) << "rows rounded up to 4";
    EXPECT_EQ(map_begin_read(v), nullptr) << "nothing written yet";
    CoordinateMap* first = map_begin_write(v);
    EXPECT_EQ(first, &v.maps[0]);
    map_end_write(v, first);
    CoordinateMap* second = map_begin_write(v);
    EXPECT_EQ(second, &v.maps[1]) << "never-written maps first";
    map_end_write(v, second);
    // Map 1 stays held by this reader until map_end_read below, so the writers in between must
    // pass over it although its contents grow old.
    CoordinateMap* reading = map_begin_read(v);
    EXPECT_EQ(reading, &v.maps[1]) << "the newest";
    CoordinateMap* third = map_begin_write(v);
    EXPECT_EQ(third, &v.maps[2]);
    map_end_write(v, third);
    CoordinateMap* fourth = map_begin_write(v);
    EXPECT_EQ(fourth, &v.maps[0]) << "the oldest not being read";
    CoordinateMap* fifth = map_begin_write(v);
    EXPECT_EQ(fifth, &v.maps[2]) << "map 1 is being read, map 0 written";
    EXPECT_EQ(map_begin_write(v), nullptr) << "all three busy";
    // Map 0 is finished before map 2, which makes map 2 the newest for the last read.
    map_end_write(v, fourth);
    map_end_write(v, fifth);
    map_end_read(reading);
    EXPECT_EQ(map_begin_read(v), &v.maps[2]);
}

// With the triple-buffer flag maps are built in the calling thread and a
// frame renders them at once, without a nearest-neighbour frame.
TEST(MapSlots, TripleBufferedEngineRendersAtOnce)
{
    QN_PRO_ENGINE_PARA p = engine_para(0x10000, 1280, 720, 640, 360, 360);
    p.triple_buffer = 1;
    QN_PRO_ENGINE* e = nullptr;
    ASSERT_EQ(qn_pro_CreateEngine(&e, &p), 0);
    Yuv source(1280, 720);
    // Grey rises by one every 5 columns, so 1280 columns use exactly the values 0 to 255 without
    // wrapping, and a sample tells its source column to within 5.
    for (size_t i = 0; i < source.y.size(); ++i) source.y[i] = static_cast<uint8_t>(i % 1280 / 5);
    _vm_screen* view = nullptr;
    QN_PRO_DST_CONFIG c = zoom_config(64, 64, nullptr);
    c.posi.zoom.whole = 1;
    ASSERT_EQ(qn_pro_AddDstImage(e, &c, &view), 0);
    EXPECT_FALSE(e->view(0)->dirty) << "built when added";
    QN_PRO_DST_INFO* table = nullptr;
    int records = 0;
    ASSERT_EQ(qn_pro_ProcessVideo(e, &source.screen, &table, &records), 0);
    // The whole-mode window starts at 640 - 360 = 280, so column 0 must show 280 / 5 = 56 after a
    // single frame. A border forced on a dirty view would have covered this sample.
    EXPECT_EQ(view->planar.plane[0][32 * view->planar.stride[0]], 280 / 5) << "source column 280, no forced border";
    qn_pro_DestroyEngine(e);
}

}  // namespace
