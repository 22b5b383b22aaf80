// Several threads drawing into their own windows at once: the library's draw
// lock lets one draw (and its callback) run at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "qn_ddshow.h"
#include "support/test_window.h"
#include "support/wait_until.h"
#include "support/x_test_support.h"

using namespace ddshow_test;

namespace {

// Two tests let threads compete for the library. In the first, four threads draw through their own
// renderers, and the callbacks report through these three counters whether two of them were ever
// inside at once. In the second, one thread draws while another rebuilds, sets and finds aimers on
// the same renderer. Both join their threads before the renderers are released.
std::atomic<int> inCallback{0};
std::atomic<int> overlaps{0};
std::atomic<int> callbacks{0};

void countingCallback(void*, QN_DDR_CANVAS* canvas, int, int, int, int)
{
    // fetch_add returns the value before the addition, so anything but 0 means another thread is
    // still inside its callback.
    if (inCallback.fetch_add(1) != 0) overlaps.fetch_add(1);
    canvas->bits[0] = 0xff;
    // Long enough for the other threads' draws to reach the lock meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    callbacks.fetch_add(1);
    // This comes last, so that the sleep and the count both fall inside the guarded span.
    inCallback.fetch_sub(1);
}

} // namespace

TEST(DrawLock, ConcurrentExDrawsAreSerialisedCallbacksIncluded)
{
    XvfbServer server("1280x1024x24");
    ASSERT_TRUE(server.running()) << server.error();
    constexpr int kThreads = 4, kFrames = 25;
    std::vector<std::unique_ptr<TestWindow>> windows;
    std::vector<QN_DDR_EX_PARAM> records(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        windows.push_back(std::make_unique<TestWindow>(t * 160, 0, 160, 120));
        ASSERT_TRUE(windows.back()->ok());
        QN_DDR_EX_PARAM& p = records[t];
        p = {};
        p.hWnd = windows.back()->id();
        p.nWidth = 64;
        p.nHeight = 48;
        // Threads 0 and 2 use mode 1, threads 1 and 3 mode 7, so the two modes also compete with
        // each other.
        p.nMode = t % 2 ? 7 : 1;
        p.pfnDraw = countingCallback;
        ASSERT_EQ(0, qn_ddrInit_Ex(&p));
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing it; the rest may be
        // references because the threads are joined in this scope.
        threads.emplace_back([&, t] {
            YuvPicture picture(64, 48);
            picture.fill(uint8_t(60 + 30 * t), 128, 128);
            // Each thread sets pImage on its own copy of the record. The originals keep the
            // handles for the release below.
            QN_DDR_EX_PARAM p = records[t];
            p.pImage = &picture.record();
            // A frame the server cannot take yet is drawn again, as a
            // caller that goes on drawing would: every frame counts once.
            for (int i = 0; i < kFrames; ++i) {
                // Holds the code of the last attempt after the wait ends, whether the frame got
                // through or time ran out.
                int32_t result = QN_DDR_DROPPED;
                testing_support::WaitUntil([&] { return (result = qn_ddrDrawImage_Ex(&p)) != QN_DDR_DROPPED; },
                                           testing_support::kEventBoundMs, 1);
                if (result != 0) failures.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (auto& p : records) EXPECT_EQ(0, qn_ddrUnInit_Ex(&p));
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(0, overlaps.load());
    // 4 threads with 25 frames each make 100. A dropped attempt must not run the callback, or its
    // repeat would push the total higher.
    EXPECT_EQ(kThreads * kFrames, callbacks.load());
}

TEST(DrawLock, MultiPictureCallsFromSeveralThreadsShareTheFamilyLock)
{
    XvfbServer server("1280x1024x24");
    ASSERT_TRUE(server.running()) << server.error();
    TestWindow window(0, 0, 320, 240);
    ASSERT_TRUE(window.ok());
    QN_DDR_MUTI_PARAM p{};
    p.hWnd = window.id();
    p.nMode = 0;
    ASSERT_EQ(0, qn_ddrInit_Muti(&p));
    YuvPicture picture(64, 48);
    picture.fill(126, 128, 128);
    std::atomic<bool> drawing{true};
    std::atomic<int> failures{0};
    std::thread drawer([&] {
        QN_DDR_MUTI_ITEM item{};
        item.pImage = &picture.record();
        item.nRight = item.nRefWidth = 320;
        item.nBottom = item.nRefHeight = 240;
        item.nBorderWidth = 3;
        for (int i = 0; i < 30; ++i)
            if (qn_ddrDrawImage_Muti(&p, &item, 1) != 0) failures.fetch_add(1);
        drawing = false;
    });
    std::thread aimers([&] {
        const QN_DDR_FRAME_POINT point{160.0f, 120.0f, 320, 240};
        int rounds = 0;
        // The flag keeps the aimer calls going as long as frames are drawn; the second condition
        // guarantees three rounds even if the drawer finishes first.
        while (drawing.load() || rounds < 3) {
            if (rounds++ % 10 == 0) qn_ddrInitAimer_Muti(); // glyphs rebuilt while frames are drawn
            // rounds has already been raised here, so the slots run 1 to 7, then 0, and start
            // again.
            qn_ddrSetAimer_Muti(&p, rounds % 8, &point, 0, 0, 1);
            int found = 0;
            qn_ddrFindAimer_Muti(&p, &point, &found);
        }
    });
    drawer.join();
    aimers.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(0, qn_ddrUnInit_Muti(&p));
}
