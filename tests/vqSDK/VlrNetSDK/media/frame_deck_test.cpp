/*
 * Feeds the frame deck blocks in and out of order and checks what it delivers, refuses and asks
 * for again. Blocks go in through Insert or Feed, requests for lost ones land in
 * RecordingRequester, and finished frames reach FrameSink through the data callback. Video is
 * delivered on the deck's own thread, so tests wait for it, while audio is handed on within the
 * inserting call and is read at once. The deck and its pool run on a manual clock, so repeat
 * intervals and gap waits pass when a test moves the clock and not with real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "block_builder.h"
#include "frame_sink.h"
#include "platform/clock.h"
#include "support/manual_clock.h"
#include "support/wait_until.h"
#include "vqSDK/VlrNetSDK/frame_pool.h"
#include "vqSDK/VlrNetSDK/media/frame_deck.h"

namespace {

using media_test::BlockSpec;
using media_test::FrameBlocks;
using media_test::FrameData;
using media_test::FrameSink;
using media_test::OwnedBlock;

// Counts how often a serial was requested instead of fetching anything. The lock lets the deck and
// the test use it from different threads.
class RecordingRequester : public qn_net::block_requester {
public:
    void request_block(uint32_t camera, uint32_t serial) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        cameras.push_back(camera);
        ++asked[serial];
    }
    std::map<uint32_t, int> Asked()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return asked;
    }
    // Clears the counts, so that the next check sees new requests alone. The list of cameras is
    // kept.
    void Forget()
    {
        std::lock_guard<std::mutex> lock(mutex);
        asked.clear();
    }
    std::mutex mutex;
    std::vector<uint32_t> cameras;
    std::map<uint32_t, int> asked;
};

class FrameDeck : public ::testing::Test {
protected:
    FrameDeck() : pool(clock), deck(pool, clock)
    {
        deck.set_requester(&requester);
        deck.set_camera(7);
        deck.set_data_callback(&FrameSink::OnData, sink.Value());
    }
    // Stops the delivery thread before any member is destroyed, so no callback can reach a sink
    // that is gone.
    ~FrameDeck() override { deck.stop(); }

    // Returns whether the deck took the block. The bytes live only until this returns, so the deck
    // must have copied what it needs by then.
    bool Insert(const BlockSpec& spec)
    {
        OwnedBlock owned(spec);
        EXPECT_TRUE(owned.ok);
        return spec.type == 3 ? deck.insert_audio_blk(owned.block) : deck.insert_frame_blk(owned.block);
    }
    // Feeds a whole frame; returns its blocks.
    std::vector<BlockSpec> Feed(uint32_t frame, uint16_t type, std::size_t size, uint32_t firstSerial)
    {
        auto blocks = FrameBlocks(frame, type, size, firstSerial);
        for (const auto& block : blocks) Insert(block);
        return blocks;
    }
    // Waits for at least count frames but returns all that arrived, so a surplus frame makes the
    // comparison fail as well. After a timeout it returns what there is.
    std::vector<uint32_t> DeliveredNumbers(std::size_t count)
    {
        sink.WaitVideo([&](const auto& video) { return video.size() >= count; }, testing_support::kEventBoundMs);
        std::vector<uint32_t> numbers;
        for (const auto& frame : sink.Video()) numbers.push_back(frame.number);
        return numbers;
    }

    // The order of these members matters: the deck uses the clock, the pool, the requester and the
    // sink, so it is declared last and destroyed first.
    testing_support::ManualClock clock;
    qn_net::frame_pool pool;
    RecordingRequester requester;
    FrameSink sink;
    qn_net::frame_deck deck;
};

TEST_F(FrameDeck, DropsEverythingBeforeTheFirstKeyFrameThenDeliversInOrder)
{
    EXPECT_FALSE(Insert(FrameBlocks(1, 1, 100, 0)[0]));
    // Three blocks take serials 1 to 3, which is why the next frame starts at 4; a gap here would
    // hold it back.
    auto key = Feed(2, 0, 976 * 3, 1);
    auto next = Feed(3, 1, 500, 4);
    EXPECT_EQ(DeliveredNumbers(2), (std::vector<uint32_t>{2, 3}));
    auto video = sink.Video();
    EXPECT_EQ(video[0].data, FrameData(key));
    EXPECT_EQ(video[1].data, FrameData(next));
    EXPECT_TRUE(video[0].prefixMatches && video[1].prefixMatches);
}

// On a clock that stands still unless the test steps it: a wait the clock counts but cannot step has no deadline.
TEST_F(FrameDeck, TheDeliveryThreadSleepsUntilAFrameIsQueuedOrAFrameHeldBehindAGapIsDue)
{
    ASSERT_TRUE(clock.Settle(1)) << "the delivery thread waits on the clock";
    EXPECT_FALSE(clock.Step(1)) << "with nothing queued it has no time to look again at";
    Feed(1, 0, 500, 0);
    EXPECT_EQ(DeliveredNumbers(1), (std::vector<uint32_t>{1})) << "the queued frame wakes it";
    // Frame 2 is lost: 3 waits behind the gap until the pool gives up on 2.
    Feed(3, 1, 500, 2);
    // The clock has not moved since frame 1 was delivered, so the current time is also the
    // delivery time.
    const int64_t lastDelivery = clock.MonotonicMs();
    ASSERT_TRUE(clock.Step(1));
    EXPECT_EQ(clock.MonotonicMs(), lastDelivery + qn_net::frame_pool::kGapWaitMs + 1);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return pool.queued() == 0; })) << "3 is taken (and dropped)";
    // Frame 4 is a key frame, so delivery can resume with it after the loss of frame 2.
    Feed(4, 0, 500, 3);
    EXPECT_EQ(DeliveredNumbers(2), (std::vector<uint32_t>{1, 4}));
}

TEST_F(FrameDeck, ARepeatedBlockIsStoredOnce)
{
    auto blocks = FrameBlocks(1, 0, 976 * 2 + 3, 0);
    EXPECT_TRUE(Insert(blocks[0]));
    EXPECT_FALSE(Insert(blocks[0]));
    EXPECT_TRUE(Insert(blocks[1]));
    EXPECT_TRUE(Insert(blocks[2]));
    // The frame is already complete at this point, so this copy must neither be stored nor start
    // the frame again.
    EXPECT_FALSE(Insert(blocks[2])) << "a late copy of a complete frame";
    EXPECT_EQ(DeliveredNumbers(1), (std::vector<uint32_t>{1}));
    EXPECT_EQ(sink.Video()[0].data, FrameData(blocks));
    EXPECT_TRUE(requester.Asked().empty());
}

TEST_F(FrameDeck, RefusesAnIndexBeyondTheCountBeforeWritingAnything)
{
    // A key frame goes first; otherwise the next block would be refused for lack of one and not
    // for its index.
    Feed(1, 0, 10, 0);
    BlockSpec beyond;
    beyond.frame = 2;
    beyond.type = 1;
    beyond.index = 600;
    beyond.count = 3;
    beyond.serial = 1;
    beyond.data = std::string(976, 'z');
    EXPECT_FALSE(Insert(beyond));
    // No frame was opened for the refused block, so nothing was set aside for it.
    EXPECT_EQ(deck.frames_in_progress(), 0);
}

TEST_F(FrameDeck, AsksForMissingBlocksAtMostThreeTimesAndNotMoreOftenThanEvery100Ms)
{
    auto blocks = FrameBlocks(1, 0, 976 * 10, 100);
    Insert(blocks[0]);
    Insert(blocks[4]);  // 101..103 missing
    EXPECT_EQ(requester.Asked(), (std::map<uint32_t, int>{{101, 1}, {102, 1}, {103, 1}}));
    Insert(blocks[5]);  // too soon to ask again
    EXPECT_EQ(requester.Asked(), (std::map<uint32_t, int>{{101, 1}, {102, 1}, {103, 1}}));
    // One millisecond past the interval, so the next inserted block may trigger another request.
    clock.Advance(101);
    Insert(blocks[6]);
    clock.Advance(101);
    Insert(blocks[7]);
    clock.Advance(101);
    Insert(blocks[8]);
    // The blocks at 0, 101 and 202 ms caused requests. The one at 303 ms was late enough too, but
    // the limit of three was already reached.
    EXPECT_EQ(requester.Asked(), (std::map<uint32_t, int>{{101, 3}, {102, 3}, {103, 3}}));
    EXPECT_EQ(requester.cameras.front(), 7u);
    // The answers complete the frame.
    Insert(blocks[1]);
    Insert(blocks[2]);
    Insert(blocks[3]);
    Insert(blocks[9]);
    EXPECT_EQ(DeliveredNumbers(1), (std::vector<uint32_t>{1}));
    EXPECT_EQ(sink.Video()[0].data, FrameData(blocks));
}

TEST_F(FrameDeck, AsksForAtMostFiveBlocksPerCheckAndNoneWhenTooManyAreMissing)
{
    auto blocks = FrameBlocks(1, 0, 976 * 60, 0);
    Insert(blocks[0]);
    Insert(blocks[9]);
    // Serials 1 to 8 are missing, and five of those eight are asked for.
    EXPECT_EQ(requester.Asked().size(), 5u);
    requester.Forget();
    // Enough time has passed for a new request, so the silence that follows is due to the number
    // of missing blocks and not to the interval.
    clock.Advance(200);
    Insert(blocks[59]);  // 58 missing below serial 59
    EXPECT_TRUE(requester.Asked().empty());
}

TEST_F(FrameDeck, RecoversAFrameLostAsAWhole)
{
    auto first = Feed(1, 0, 100, 0);
    auto lost = FrameBlocks(2, 1, 976 + 50, 1);  // serials 1 and 2
    // Frame 1 used serial 0 and the third frame starts at 3, so the gap in the serials is what
    // reveals the lost frame.
    auto third = Feed(3, 1, 100, 3);
    // The last block of the missing frame is asked for first.
    EXPECT_EQ(requester.Asked(), (std::map<uint32_t, int>{{2, 1}}));
    requester.Forget();
    Insert(lost[1]);
    // This last block states that the frame has two blocks, so the deck now knows that serial 1 is
    // missing too.
    EXPECT_EQ(requester.Asked(), (std::map<uint32_t, int>{{1, 1}}));
    Insert(lost[0]);
    // Frame 3 was complete before frame 2, yet it is delivered after it.
    EXPECT_EQ(DeliveredNumbers(3), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(sink.Video()[1].data, FrameData(lost));
}

TEST_F(FrameDeck, FinishesTheFrameBeforeWhenItsLastBlockWasLost)
{
    Feed(1, 0, 100, 0);
    auto second = FrameBlocks(2, 1, 976 * 3, 1);  // serials 1..3
    Insert(second[0]);
    Insert(second[1]);
    Feed(3, 1, 100, 4);
    // Frame 2 has no gap between the blocks it received; serial 4 of the next frame shows that 3
    // is missing.
    EXPECT_EQ(requester.Asked()[3], 1);
    Insert(second[2]);
    EXPECT_EQ(DeliveredNumbers(3), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(FrameDeck, ALateFrameIsDroppedButACameraRestartStartsAfresh)
{
    uint32_t serial = 0;
    // A frame of 100 bytes is one block, so the serial goes up by one with each frame. Only frame
    // 500 is a key frame.
    for (uint32_t frame = 500; frame < 504; ++frame, serial += 1) Feed(frame, frame == 500 ? 0 : 1, 100, serial);
    ASSERT_EQ(DeliveredNumbers(4).size(), 4u);
    // Frame 450 lies 53 behind the newest frame, 503, and counts as late. Frame 2 below lies 501
    // behind, which is taken as a restart.
    EXPECT_FALSE(Insert(FrameBlocks(450, 0, 100, serial)[0])) << "late, within the window";
    // Frame numbers started again: wait for a key frame, keep the callback.
    EXPECT_FALSE(Insert(FrameBlocks(2, 1, 100, 0)[0]));
    Feed(3, 0, 100, 1);
    Feed(4, 1, 100, 2);
    EXPECT_EQ(DeliveredNumbers(6), (std::vector<uint32_t>{500, 501, 502, 503, 3, 4}));
}

TEST_F(FrameDeck, AudioOfAFrameIsHandedOnInSerialOrderWhenTheNextAudioFrameBegins)
{
    auto audio = [](uint32_t frame, uint32_t serial, char fill) {
        BlockSpec spec;
        spec.type = 3;
        spec.frame = frame;
        spec.serial = serial;
        spec.data = std::string(320, fill);
        return spec;
    };
    Insert(audio(1, 10, 'b'));
    Insert(audio(1, 9, 'a'));   // earlier serial, arrived later
    Insert(audio(1, 40, 'x'));  // beyond the frame's 25 positions
    // Nothing is handed on yet, because an earlier serial of the same frame could still arrive.
    EXPECT_TRUE(sink.Audio().empty());
    Insert(audio(2, 11, 'c'));
    auto delivered = sink.Audio();
    // Serials 9 and 10 come out in order. Serial 40 was dropped, and the block of frame 2 is still
    // held until a later audio frame begins.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].data, std::string(320, 'a'));
    EXPECT_EQ(delivered[1].data, std::string(320, 'b'));
    EXPECT_EQ(delivered[0].number, 1u);
}

TEST_F(FrameDeck, ACallbackMayResetTheDeckItIsCalledFrom)
{
    // The sink records a frame before it calls onFrame, so the last call may
    // come after this body has returned: its state lives with the callback.
    const auto resetDone = std::make_shared<std::atomic<bool>>(false);
    sink.onFrame = [this, resetDone](const media_test::DeliveredFrame&) {
        // Frames after the first reset must not reset the deck again, or frame 3 would be lost.
        if (*resetDone) return;
        // Runs on the delivery thread, so reset must not wait for the callback under way, which is
        // this one. The flag is set afterwards, to tell the test that the reset has finished.
        deck.reset();
        *resetDone = true;
    };
    Feed(1, 0, 100, 0);
    // This frame may arrive before or after the reset. In the first case it is thrown away with
    // the rest, in the second it is refused because no key frame came before it.
    Feed(2, 1, 100, 1);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return resetDone->load(); }));
    // The reset forgot the callback. Given again, it gets the next key frame,
    // and frame 2 would have come before it had the reset kept it.
    deck.set_data_callback(&FrameSink::OnData, sink.Value());
    Feed(3, 0, 100, 2);
    EXPECT_EQ(DeliveredNumbers(2), (std::vector<uint32_t>{1, 3})) << "nothing of before the reset is delivered";
}

TEST_F(FrameDeck, ResetFromAnotherThreadWaitsForTheCallbackUnderWay)
{
    std::atomic<bool> inCallback{false};
    std::atomic<bool> callbackDone{false};
    sink.onFrame = [&](const media_test::DeliveredFrame&) {
        inCallback = true;
        // Keeps the callback open in real time, so that reset is called while it is still running.
        platform::SleepMs(100);
        callbackDone = true;
    };
    Feed(1, 0, 100, 0);
    testing_support::WaitUntil([&] { return inCallback.load(); }, testing_support::kEventBoundMs, 1);
    // Without a callback under way the check after reset would prove nothing.
    ASSERT_TRUE(inCallback);
    deck.reset();
    EXPECT_TRUE(callbackDone.load());
}

TEST_F(FrameDeck, BlockCounterReportsCountedAndRequestedBlocks)
{
    // The report is passed as a plain function without captures, so its results need static
    // storage. They are set back to -1 for the case that the test runs more than once in a
    // process.
    static std::atomic<int> requested{-1};
    static std::atomic<int> counted{-1};
    requested = counted = -1;
    auto report = [](void*, int32_t asked, int32_t blocks, int32_t, int32_t) {
        // Stored before counted, which is the value the test waits for, so both are in place when
        // the wait ends.
        requested = asked;
        counted = blocks;
    };
    EXPECT_FALSE(deck.arm_block_count(0, report));
    ASSERT_TRUE(deck.arm_block_count(1, report));
    EXPECT_FALSE(deck.arm_block_count(1, report)) << "already armed";
    const int64_t armedAt = clock.MonotonicMs();
    auto blocks = FrameBlocks(1, 0, 976 * 4, 0);
    Insert(blocks[0]);
    Insert(blocks[3]);  // asks for 1 and 2
    // No frame comes: the delivery thread's wait ends at the timer's deadline.
    ASSERT_TRUE(clock.Settle(1));
    EXPECT_EQ(counted.load(), -1);
    ASSERT_TRUE(clock.Step(1));
    // The argument 1 given when arming means a deadline 1000 ms later on the clock.
    EXPECT_EQ(clock.MonotonicMs(), armedAt + 1000);
    testing_support::WaitUntil([] { return counted.load() >= 0; }, testing_support::kEventBoundMs, 1);
    // Two blocks came in, serials 0 and 3, and the gap between them caused two requests.
    EXPECT_EQ(counted.load(), 2);
    EXPECT_EQ(requested.load(), 2);
}

} // namespace
