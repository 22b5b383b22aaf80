/*
 * Puts numbered frames into a frame_pool out of order and checks what comes out, in which order
 * and when. A record goes from take_record through put to take_next, and release_record then gives
 * it back; handed_out must be zero once that round is complete. The rule tests share a fixture
 * whose clock moves only by hand, so the five-second gap rule is tested to the millisecond. The
 * last test runs a real H.264 stream through the pool with two threads and the real clock, then
 * compares the bytes and has the result decoded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "vqSDK/VlrNetSDK/frame_pool.h"

namespace {

using qn_net::frame_pool;
using qn_net::frame_record;

// Time stands still until a test adds to now, so waiting times are exact and cost no real time.
class FakeClock : public platform::Clock {
public:
    int64_t MonotonicMs() const override { return now.load(); }
    std::atomic<int64_t> now{1'000'000};
};

class NetSdkFramePool : public ::testing::Test {
protected:
    // Puts a frame with a small buffer; the put's result.
    int Put(uint32_t number, int32_t type)
    {
        // -2 is the fixture's own result for an exhausted pool, kept apart from the 0 and -1 the
        // tests expect from put.
        frame_record* record = pool.take_record();
        if (record == nullptr) return -2;
        record->frame_number = number;
        record->type = type;
        record->buffer = frame_pool::allocate_buffer(8);
        // The record belongs to the pool from here on, even when put refuses it. The caller must
        // not release it again.
        return pool.put(record);
    }
    // The numbers take_next hands out now, each record released.
    std::vector<uint32_t> Drain()
    {
        std::vector<uint32_t> numbers;
        // A null record means that nothing may leave now, not that the pool is empty: frames
        // behind a gap stay queued after this loop.
        while (frame_record* record = pool.take_next()) {
            numbers.push_back(record->frame_number);
            pool.release_record(record);
        }
        return numbers;
    }

    // Declared before the pool, which is built on it, so the clock is constructed first and
    // destroyed last.
    FakeClock clock;
    frame_pool pool{clock};
};

TEST_F(NetSdkFramePool, OrdersFramesOnceAKeyFrameHasCome)
{
    // Frames 7 and 6 wait although they arrived first. Key frame 5 then sets the start, and all
    // three leave in number order.
    EXPECT_EQ(Put(7, 1), 0);
    EXPECT_EQ(Put(6, 1), 0);
    EXPECT_TRUE(Drain().empty()) << "nothing leaves before a key frame";
    EXPECT_EQ(Put(5, 0), 0);
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{5, 6, 7}));
    // Frame 7 was the last one delivered, so 7 and anything below it is late; being a key frame
    // does not help number 3.
    EXPECT_EQ(Put(7, 1), -1) << "late";
    EXPECT_EQ(Put(3, 0), -1) << "late";
    // Frame 8 is missing, so 9 stays queued and the second 9 meets it there. That leaves one
    // queued frame, not two.
    EXPECT_EQ(Put(9, 1), 0);
    EXPECT_EQ(Put(9, 1), -1) << "duplicate";
    EXPECT_EQ(pool.queued(), 1);
    pool.reset();
    EXPECT_EQ(pool.queued(), 0);
    EXPECT_EQ(pool.handed_out(), 0) << "refused and reset records all went back";
}

TEST_F(NetSdkFramePool, AGapIsSkippedAfterFiveSecondsOrWhenAKeyFrameWaitsBehindIt)
{
    Put(10, 0);
    EXPECT_EQ(Drain(), std::vector<uint32_t>{10});
    Put(12, 1);
    // Frame 11 is missing. At 4999 ms frame 12 still waits; one more millisecond reaches the limit
    // of 5000 and the gap is given up.
    clock.now += 4999;
    EXPECT_TRUE(Drain().empty());
    clock.now += 1;
    EXPECT_EQ(Drain(), std::vector<uint32_t>{12});

    Put(14, 1);
    clock.now += 1;
    EXPECT_TRUE(Drain().empty()) << "13 is missing and nothing waits behind it";
    // A key frame behind the gaps: the frames before it would not decode
    // anyway, so both gaps are skipped at once.
    Put(20, 4);
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{14, 20}));
    // A type-4 key frame is counted out when it leaves, so the next gap
    // waits again instead of being skipped for ever after.
    Put(22, 1);
    EXPECT_TRUE(Drain().empty());
    clock.now += 5000;
    EXPECT_EQ(Drain(), std::vector<uint32_t>{22});
}

TEST_F(NetSdkFramePool, TheDelayIsTheTimeSinceTheDeliveryBefore)
{
    // The first delivery has none before it, so its delay is 0. The second comes 40 ms later on
    // the fake clock and carries 40. Both records may be held at once and released afterwards.
    Put(1, 0);
    Put(2, 1);
    frame_record* first = pool.take_next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->delay, 0);
    clock.now += 40;
    frame_record* second = pool.take_next();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->delay, 40);
    pool.release_record(first);
    pool.release_record(second);
}

TEST_F(NetSdkFramePool, RecordsWithoutBuffersReturnAndAFullPoolRecoversOnAKeyFrame)
{
    frame_record* bare = pool.take_record();
    ASSERT_NE(bare, nullptr);
    pool.release_record(bare);
    EXPECT_EQ(pool.handed_out(), 0);

    // Without a key frame only half the pool waits; the rest stays free for it.
    int refused = 0;
    // Numbers start at 2 so that key frame 1 can still come in front of them. Refused records go
    // back to the pool, so take_record keeps succeeding; a -2 from an exhausted pool would not be
    // counted and the total below would fall short.
    for (uint32_t n = 2; n < 2 + frame_pool::kRecords; ++n) refused += Put(n, 1) == -1 ? 1 : 0;
    EXPECT_EQ(refused, frame_pool::kRecords - frame_pool::kHoldWithoutKey);
    EXPECT_EQ(Put(1, 0), 0);
    std::vector<uint32_t> out = Drain();
    ASSERT_EQ(out.size(), static_cast<std::size_t>(frame_pool::kHoldWithoutKey + 1));
    EXPECT_EQ(out.front(), 1u);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    EXPECT_EQ(pool.handed_out(), 0);

    // Taking records until null proves that none was lost in the steps before: the pool must yield
    // its full number again.
    std::vector<frame_record*> all;
    while (frame_record* record = pool.take_record()) all.push_back(record);
    EXPECT_EQ(all.size(), static_cast<std::size_t>(frame_pool::kRecords));
    for (frame_record* record : all) pool.return_record(record);
}

TEST(NetSdkFramePoolBuffers, SizeClasses)
{
    // Up to 4096 a length that equals a class size keeps it, and 257 moves up to 512. Above that
    // the expected sizes follow (length / 4096 + 1) * 4096, so 8191 gives 8192 while 8192 already
    // gives 12288.
    const struct {
        std::size_t length, size;
    } cases[] = {{0, 256}, {256, 256}, {257, 512}, {1000, 1024}, {2048, 2048}, {4096, 4096}, {4097, 8192},
                 {8191, 8192}, {8192, 12288}};
    for (const auto& c : cases) EXPECT_EQ(frame_pool::buffer_class(c.length), c.size) << c.length;
}

// Access units of an Annex B stream: every slice NAL with the parameter sets
// and SEI in front of it; type 0 for IDR slices, 1 otherwise.
struct AccessUnit {
    std::vector<uint8_t> bytes;
    int32_t type = 1;
};

// Finds the start codes first, then walks the NAL units between them and collects bytes until a
// slice closes the unit. This takes one slice per picture for granted, which the caller checks by
// the number of units.
std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& stream)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            // A zero in front of 00 00 01 belongs to a four-byte start code, so the cut goes
            // before it. No byte may be lost, since the output is compared with the source.
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
            // Together with the loop's own step this moves past the three bytes just matched.
            i += 2;
        }
    }
    std::vector<AccessUnit> units;
    AccessUnit current;
    for (std::size_t n = 0; n < starts.size(); ++n) {
        std::size_t begin = starts[n];
        std::size_t end = n + 1 < starts.size() ? starts[n + 1] : stream.size();
        // With a three-byte start code the 1 stands at begin + 2, with a four-byte one at begin +
        // 3; the NAL header is the byte after it.
        std::size_t header = stream[begin + 2] == 1 ? begin + 3 : begin + 4;
        // The low five bits hold the NAL type: 0x65 gives 5, an IDR slice, and 0x67 gives 7, a
        // sequence parameter set.
        int nalType = stream[header] & 0x1F;
        current.bytes.insert(current.bytes.end(), stream.begin() + static_cast<long>(begin),
                             stream.begin() + static_cast<long>(end));
        if (nalType == 1 || nalType == 5) {
            current.type = nalType == 5 ? 0 : 1;
            units.push_back(std::move(current));
            current = AccessUnit();
        }
    }
    return units;
}

// An encoder's stream, cut into frames, shuffled within each group of
// pictures and put by one thread while another takes them out, comes back
// byte for byte and decodes.
TEST(NetSdkFramePoolStream, ShuffledH264FramesComeBackInOrderAndDecode)
{
    ASSERT_TRUE(testing_support::Installed({"ffmpeg", "ffprobe"}));
    testing_support::TempFolder folder;
    const std::string source = folder.Path() + "/s.h264";
    const std::string output = folder.Path() + "/out.h264";
    // Four seconds at 25 frames per second make the 100 units expected below. Without B frames the
    // coded order is also the display order.
    ASSERT_EQ(testing_support::RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=25 -t 4 "
                                          "-c:v libx264 -g 25 -bf 0 -f h264 " + source).exitCode,
              0);
    std::ifstream in(source, std::ios::binary);
    std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), {});
    std::vector<AccessUnit> units = SplitAccessUnits(stream);
    ASSERT_EQ(units.size(), 100u);

    platform::Clock clock;
    frame_pool pool(clock);
    std::thread producer([&] {
        std::mt19937 random(5);
        // Each group is put completely before the next one starts, so no later key frame can wait
        // behind a gap and cause frames of this group to be skipped.
        for (std::size_t gop = 0; gop < units.size(); gop += 25) {
            std::vector<std::size_t> order;
            for (std::size_t i = gop; i < std::min(units.size(), gop + 25); ++i) order.push_back(i);
            std::shuffle(order.begin(), order.end(), random);
            for (std::size_t index : order) {
                frame_record* record = nullptr;
                while ((record = pool.take_record()) == nullptr) std::this_thread::yield();
                record->frame_number = static_cast<uint32_t>(index + 1);
                record->type = units[index].type;
                record->total_length = static_cast<int32_t>(units[index].bytes.size());
                record->buffer = frame_pool::allocate_buffer(units[index].bytes.size());
                std::memcpy(record->buffer, units[index].bytes.data(), units[index].bytes.size());
                // A failed ASSERT leaves only this thread's function. The loop below then ends at
                // its deadline instead of waiting for ever.
                ASSERT_EQ(pool.put(record), 0);
            }
        }
    });
    std::vector<uint8_t> delivered;
    std::size_t count = 0;
    int64_t deadline = platform::MonotonicMs() + 20000;
    while (count < units.size() && platform::MonotonicMs() < deadline) {
        frame_record* record = pool.take_next();
        // Null only means that the next frame is not there yet; the count of delivered frames
        // decides when the loop is done.
        if (record == nullptr) {
            std::this_thread::yield();
            continue;
        }
        EXPECT_EQ(record->frame_number, count + 1);
        delivered.insert(delivered.end(), record->buffer, record->buffer + record->total_length);
        ++count;
        pool.release_record(record);
    }
    // Joined before the next ASSERT, because returning from the test with a joinable thread would
    // end the process.
    producer.join();
    ASSERT_EQ(count, units.size());
    EXPECT_EQ(pool.handed_out(), 0);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // cmp and ffprobe read it.
    std::ofstream(output, std::ios::binary).write(reinterpret_cast<const char*>(delivered.data()),
                                                  static_cast<std::streamsize>(delivered.size()));
    EXPECT_EQ(testing_support::RunCommand("cmp " + source + " " + output).exitCode, 0);
    // Standard error is merged into the output, so any decoder message also breaks the comparison
    // with "100".
    auto probe = testing_support::RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
        output + " 2>&1");
    EXPECT_EQ(testing_support::Chomp(probe.output), "100");
}

} // namespace
