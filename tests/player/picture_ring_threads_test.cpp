// The picture ring between a writer and a drawer on threads of their own:
// neither waits for the other, the drawer never goes back to an older frame
// nor takes the same slot twice in a row, and the writer never reuses the
// slot it wrote last. Decoded pictures go in by reference and the drawer
// keeps each one it drew, as the video window does: nothing the writer does
// later changes a kept picture. Pictures of another owner are copied in, as
// the OpenGL window's are, and a drawer that reads them in their slot never
// sees one half written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "picture_ring.h"
#include "qn_imageprocess.h"
#include "support/this_process.h"

namespace {

constexpr int kWidth = 64, kHeight = 32;

// The frame number, in the first and in the last row of the picture.
void StampPicture(_vm_screen& picture, uint32_t n)
{
    std::memcpy(picture.planar.plane[0], &n, sizeof n);
    std::memcpy(picture.planar.plane[0] + size_t(picture.planar.stride[0]) * (picture.height - 1), &n, sizeof n);
}

uint32_t Stamp(const _vm_screen& picture, bool lastRow = false)
{
    uint32_t value = 0;
    const size_t row = lastRow ? size_t(picture.planar.stride[0]) * (picture.height - 1) : 0;
    std::memcpy(&value, picture.planar.plane[0] + row, sizeof value);
    return value;
}

struct Counts {
    uint32_t accepted = 0, sameSlotTwice = 0;
    uint32_t drawn = 0, backwards = 0, repeatedSlot = 0, torn = 0, keptChanged = 0;
};

// A writer of kPuts frames and a drawer that draws until the writer is done
// and the ring empty. `byReference`: decoded pictures handed in and kept by
// the drawer; otherwise an owner's picture copied in and read in its slot.
Counts RunWriterAndDrawer(bool byReference)
{
    constexpr uint32_t kPuts = 3000;
    PictureRing ring;
    Counts c;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        _vm_screen* own = nullptr;
        if (!byReference && qnCreateImage(&own, kWidth, kHeight, VM_FMT_YUV420) != QN_IMG_OK) std::abort();
        int previous = -1;
        for (uint32_t n = 1; n <= kPuts; ++n) {
            bool put = false;
            if (byReference) {
                FramePicture picture = FramePicture::allocate(kWidth, kHeight);
                StampPicture(picture.screen(), n);
                put = ring.put(std::move(picture));
            } else {
                StampPicture(*own, n);
                put = ring.put(*own);
            }
            if (!put) continue;
            ++c.accepted;
            c.sameSlotTwice += ring.lastWritten() == previous;
            previous = ring.lastWritten();
            if (n % 16 == 0) std::this_thread::yield();
        }
        if (own) qnReleaseImage(&own);
        writing = false;
    });

    FramePicture kept;
    uint32_t newest = 0, keptStamp = 0;
    int previousSlot = -1;
    auto drawOnce = [&] {
        const int slot = ring.takeForDrawing();
        if (slot < 0) return false;
        const _vm_screen& picture = *ring.picture(slot);
        const uint32_t stamp = Stamp(picture);
        c.torn += Stamp(picture, true) != stamp;
        c.backwards += stamp < newest;
        newest = std::max(newest, stamp);
        c.repeatedSlot += slot == previousSlot;
        previousSlot = slot;
        ++c.drawn;
        if (byReference) {
            c.keptChanged += kept && Stamp(kept.screen()) != keptStamp;
            kept = ring.takeDrawn(slot);
            keptStamp = Stamp(kept.screen());
        }
        ring.releaseDrawn(slot);
        return true;
    };
    while (writing) {
        drawOnce();
        std::this_thread::yield();
    }
    writer.join();
    while (drawOnce()) {
    }
    return c;
}

TEST(PictureRingThreads, WriterAndDrawerOnlyTryAndNeverGoBack)
{
    const int baseline = testing_support::SettledThreadCount();
    for (const bool byReference : {true, false}) {
        SCOPED_TRACE(byReference ? "decoded pictures by reference" : "an owner's pictures copied");
        const Counts c = RunWriterAndDrawer(byReference);
        EXPECT_EQ(c.sameSlotTwice, 0u);
        EXPECT_EQ(c.backwards, 0u);
        EXPECT_EQ(c.repeatedSlot, 0u);
        EXPECT_EQ(c.torn, 0u) << "a picture was read while it was written";
        EXPECT_EQ(c.keptChanged, 0u) << "the writer wrote into a kept picture";
        EXPECT_GT(c.accepted, 0u);
        EXPECT_GT(c.drawn, 0u);
        EXPECT_LE(c.drawn, c.accepted);
    }
    EXPECT_EQ(testing_support::SettledThreadCount(), baseline);
}

// The decoder's picture itself goes through the ring to the drawer, its
// pixels never copied; a slot whose picture the drawer took is filled
// afresh, and a picture of another size clears the ring first; neither
// touches the taken picture.
TEST(PictureRing, PicturesPassWithoutACopyTakenSlotsAreRefilledAndAnotherSizeClears)
{
    PictureRing ring;
    const uint8_t* firstPixels = nullptr;
    const auto put = [&](uint32_t n) {
        FramePicture picture = FramePicture::allocate(kWidth, kHeight);
        StampPicture(picture.screen(), n);
        if (n == 1) firstPixels = picture.screen().planar.plane[0];
        return ring.put(std::move(picture));
    };
    ASSERT_TRUE(put(1));
    const int slot = ring.takeForDrawing();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(ring.picture(slot)->planar.plane[0], firstPixels) << "the slot holds the picture handed in";
    const FramePicture drawn = ring.takeDrawn(slot);
    ring.releaseDrawn(slot);
    EXPECT_EQ(drawn.screen().planar.plane[0], firstPixels) << "the drawer keeps the picture handed in";
    EXPECT_EQ(Stamp(drawn.screen()), 1u);
    EXPECT_EQ(ring.picture(slot), nullptr) << "the slot gave its picture away";
    EXPECT_EQ(ring.takeForDrawing(), -1) << "nothing newer to draw";
    for (uint32_t n = 2; n <= 4; ++n) ASSERT_TRUE(put(n));
    ASSERT_NE(ring.picture(slot), nullptr) << "filled afresh";
    EXPECT_GE(Stamp(*ring.picture(slot)), 2u);

    int cleared = 0;
    ASSERT_TRUE(ring.put(FramePicture::allocate(kWidth * 2, kHeight), [&] {
        ++cleared;
        ring.clear();
    }));
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(ring.width(), kWidth * 2);
    EXPECT_FALSE(ring.put(FramePicture{})) << "an empty picture";
    EXPECT_EQ(Stamp(drawn.screen()), 1u) << "kept through it all";
}

} // namespace
