// The views builder on its own thread: what it hands over is what the
// panorama context makes of the picture itself, a newer order or a cancel
// drops the build under way so that only the last order is handed over, a
// refused build says why, and ending the builder in the middle of a build
// leaves nothing behind (under the sanitizers: no leak, no race).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "pano_builder.h"
#include "platform/paths.h"
#include "qn_imageprocess.h"
#include "support/wait_until.h"
#include "view_layout.h"

namespace {

constexpr int kSide = 640;

std::string CeilingLayout()
{
    const std::string folder = std::filesystem::path(platform::ExecutablePath()).parent_path().string();
    return QnLayoutPath(folder, 90, 0);
}

// A fisheye-sized picture of rings and spokes, so that every view shows something.
FramePicture Pattern()
{
    FramePicture picture = FramePicture::allocate(kSide, kSide);
    _vm_screen& s = picture.screen();
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            s.planar.plane[0][size_t(y) * s.planar.stride[0] + x] = uint8_t((x * x + y * y) / 97 + (x ^ y) % 31);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < kSide / 2; ++y)
            std::memset(s.planar.plane[p] + size_t(y) * s.planar.stride[p], 96 + 40 * p + y % 16, kSide / 2);
    return picture;
}

QN_PANO_CREATE_PARAM Param(int width, int height)
{
    QN_PANO_CREATE_PARAM p{};
    p.format = VM_FMT_YUV420;
    p.src_width = p.src_height = kSide;
    p.out_width = width;
    p.out_height = height;
    p.camera_code = 0x1020;
    p.mount_tilt = 90;
    p.circle_x = p.circle_y = p.circle_r = kSide / 2;
    p.window = 1;
    return p;
}

PanoBuilder::Order OrderOf(int width, int height, const std::string& layout = CeilingLayout())
{
    PanoBuilder::Order order;
    order.param = Param(width, height);
    order.layoutPath = layout;
    order.first = Pattern();
    return order;
}

// Counts the hand-overs the builder reports, on whichever thread it does.
struct Handovers {
    std::mutex lock;
    std::condition_variable told;
    int count = 0;
    std::thread::id thread;

    std::function<void()> callback()
    {
        return [this] {
            std::lock_guard<std::mutex> hold(lock);
            ++count;
            thread = std::this_thread::get_id();
            told.notify_all();
        };
    }
    // The first build of a process makes the engine's look-up tables too:
    // seconds, and many more under ThreadSanitizer on a loaded machine.
    bool waitFor(int n)
    {
        std::unique_lock<std::mutex> hold(lock);
        return told.wait_for(hold, std::chrono::minutes(4), [&] { return count >= n; });
    }
    // The next build that can be taken. On a loaded machine an order may be
    // finished and handed over before the next order or the cancel comes,
    // which then drops it: such a hand-over is passed by.
    std::optional<PanoBuilder::Built> takeNext(PanoBuilder& builder)
    {
        for (int seen = taken; waitFor(seen + 1);) {
            {
                std::lock_guard<std::mutex> hold(lock);
                seen = count;
            }
            taken = seen;
            if (std::optional<PanoBuilder::Built> built = builder.take()) return built;
        }
        return std::nullopt;
    }

private:
    int taken = 0; // hand-overs looked at by takeNext
};

std::vector<uint8_t> Luma(const _vm_screen& picture)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.planar.plane[0] + size_t(y) * picture.planar.stride[0];
        bytes.insert(bytes.end(), row, row + picture.width);
    }
    return bytes;
}

} // namespace

TEST(PanoBuilder, HandsOverWhatTheContextItselfMakesOfThePicture)
{
    Handovers handovers;
    PanoBuilder builder(handovers.callback());
    builder.prepare(Param(320, 240));
    builder.build(OrderOf(824, 520));
    EXPECT_TRUE(builder.busy());
    ASSERT_TRUE(handovers.waitFor(1));
    EXPECT_NE(handovers.thread, std::this_thread::get_id()) << "built on a thread of its own";
    std::optional<PanoBuilder::Built> built = builder.take();
    ASSERT_TRUE(built);
    EXPECT_FALSE(builder.take()) << "handed over once";
    EXPECT_FALSE(builder.busy());
    ASSERT_NE(built->context, nullptr);
    EXPECT_EQ(built->result, 0);
    EXPECT_EQ(built->width, 824);
    EXPECT_EQ(built->layoutPath, CeilingLayout());
    EXPECT_EQ(qnPanoViewCount(built->context), 5);

    // The same context made here, its first two frames rendered as the builder's were.
    QN_PANO_CREATE_PARAM param = Param(824, 520);
    QN_PANO_CONTEXT* own = nullptr;
    _vm_screen* work = nullptr;
    ASSERT_EQ(qnPanoCreate(&own, &param, &work), 0);
    ASSERT_EQ(qnPanoLoadLayout(own, CeilingLayout().c_str(), nullptr), 0);
    FramePicture source = Pattern();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(qnPanoProcessVideo(own, &source.screen()), 0);
    EXPECT_EQ(Luma(*built->work), Luma(*work)) << "the builder's first rendering";
    // And the frames after it alike.
    ASSERT_EQ(qnPanoProcessVideo(built->context, &source.screen()), 0);
    ASSERT_EQ(qnPanoProcessVideo(own, &source.screen()), 0);
    EXPECT_EQ(Luma(*built->work), Luma(*work));
    qnPanoDestroy(own);
    qnPanoDestroy(built->context);
}

// Orders given in a row, or an order cancelled: what can be taken is always
// the last order's build, and nothing of the earlier ones is left to come.
TEST(PanoBuilder, OnlyTheLastOrderIsHandedOver)
{
    Handovers handovers;
    PanoBuilder builder(handovers.callback());
    builder.build(OrderOf(320, 240));
    builder.build(OrderOf(400, 304));
    builder.build(OrderOf(480, 360));
    std::optional<PanoBuilder::Built> built = handovers.takeNext(builder);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->width, 480);
    qnPanoDestroy(built->context);
    EXPECT_FALSE(builder.busy()) << "an earlier order still to come";

    builder.build(OrderOf(320, 240));
    EXPECT_TRUE(builder.cancel());
    EXPECT_FALSE(builder.cancel()) << "nothing left to drop";
    builder.build(OrderOf(560, 424));
    built = handovers.takeNext(builder);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->width, 560) << "the cancelled order came to nothing";
    qnPanoDestroy(built->context);
    EXPECT_FALSE(builder.busy()) << "the cancelled order still to come";
}

// A cancel drops the build it finds, still waiting or under way: once the
// builder is at rest there is nothing to take. (A build finished before the
// cancel came was dropped by it too.)
TEST(PanoBuilder, ACancelledBuildIsNeverHandedOver)
{
    Handovers handovers;
    PanoBuilder builder(handovers.callback());
    for (int round = 0; round < 3; ++round) {
        builder.build(OrderOf(320 + 80 * round, 240));
        EXPECT_TRUE(builder.cancel());
        // The first build of a process makes the engine's tables: seconds, many more under sanitizers.
        ASSERT_TRUE(testing_support::WaitUntil([&] { return builder.idle(); }, 4 * 60 * 1000)) << round;
        std::optional<PanoBuilder::Built> built = builder.take();
        EXPECT_FALSE(built) << "round " << round << ": the cancelled build was handed over";
        if (built) qnPanoDestroy(built->context);
        EXPECT_FALSE(builder.busy());
    }
}

TEST(PanoBuilder, ARefusedBuildSaysWhy)
{
    Handovers handovers;
    PanoBuilder builder(handovers.callback());
    builder.build(OrderOf(320, 240, CeilingLayout() + ".missing"));
    ASSERT_TRUE(handovers.waitFor(1));
    const std::optional<PanoBuilder::Built> built = builder.take();
    ASSERT_TRUE(built);
    EXPECT_EQ(built->context, nullptr);
    EXPECT_EQ(built->work, nullptr);
    EXPECT_EQ(built->result, 2) << "a missing layout";
}

// Ended while it builds, or with a build nobody took: everything it made
// goes with it.
TEST(PanoBuilder, EndingInTheMiddleOfABuildLeavesNothingBehind)
{
    for (int taken = 0; taken < 2; ++taken) {
        Handovers handovers;
        auto builder = std::make_unique<PanoBuilder>(handovers.callback());
        builder->build(OrderOf(824, 520));
        if (taken) {
            ASSERT_TRUE(handovers.waitFor(1));
        }
        builder.reset();
    }
}
