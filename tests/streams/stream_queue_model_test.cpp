// StreamQueue against the Python reference model: a long seeded random run of
// puts, reads, releases and commands on each capacity set is traced, and the
// model replays the trace and must give every answer the queue gave.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "queue_bytes.h"
#include "streams/stream_queue.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

using namespace streams;
using queue_test::Crc32;

// Calls the queue and writes each call with its answers.
class TracedQueue {
public:
    // The "set" line comes before any call, so that the replay knows the capacity set from the
    // start.
    TracedQueue(QueueCapacity capacity, std::ostream& out) : queue_(capacity), out_(out)
    {
        out_ << "set " << (capacity == QueueCapacity::Large ? "large" : "small") << "\n";
    }

    // Calls made through this reference leave no line in the trace. Use it for questions such as
    // MaxFrameLength; a call that changes the queue has to go through the methods below, or the
    // model loses step.
    StreamQueue& Queue() { return queue_; }

    // Each trace line holds the call and its arguments, then a bar, then the queue's answer.
    void Open(int owner) { out_ << "open " << owner << " | " << queue_.Open(owner) << "\n"; }
    void Close(int owner) { out_ << "close " << owner << " | " << queue_.Close(owner) << "\n"; }
    void Clear(int owner) { out_ << "clear " << owner << " | " << queue_.Clear(owner) << "\n"; }

    void Put(int owner, int kind, uint32_t number, bool key, uint32_t length, uint32_t seed, uint32_t value,
             uint32_t rateByte, int32_t width, int32_t height)
    {
        std::vector<uint8_t>& data = buffer_;
        data.resize(length);
        // The bytes follow from seed and length alone, so the trace carries those two numbers
        // instead of the frame's data.
        queue_test::FillPattern(data.data(), length, seed);
        StreamQueueStats stats;
        int result;
        if (queue_.Capacity() == QueueCapacity::Large) {
            // The key flag is bit 4, the seed's low ten bits start at bit 5 and the rate byte at
            // bit 15. A key frame with seed 3 and rate byte 25 gives 0x10 + 0x60 + 0xC8000 =
            // 0xC8070.
            StreamFrameHead head{(key ? 0x10u : 0u) | ((seed & 0x3FFu) << 5) | (rateByte << 15), number, width, height};
            result = queue_.Put(owner, data.data(), length, head, kind, &stats);
        } else {
            // The record has no place for rate, width and height, just as the head above has none
            // for value. The trace line lists them all for both sets, so its columns stay the
            // same.
            StreamFrameRecord record{key ? 1u : 0u, number, data.data(), length, kind, value};
            result = queue_.Put(owner, record, &stats);
        }
        out_ << "put " << owner << " " << kind << " " << number << " " << key << " " << length << " " << seed << " "
             << value << " " << rateByte << " " << width << " " << height << " | " << result;
        // Stats follow only an accepted put; after any other answer the line ends with the result.
        if (result == 1) Write(stats);
        out_ << "\n";
    }

    void Read(int owner, int kind)
    {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        StreamQueueStats stats;
        int result = queue_.Read(owner, &data, &length, &stats, kind);
        out_ << "read " << owner << " " << kind << " | " << result;
        if (result == 1) {
            // A successful read may come without a data pointer. The checksum then covers no
            // bytes, while the length is still written as reported.
            out_ << " " << length << " " << Crc32(data, data == nullptr ? 0 : length);
            Write(stats);
        }
        out_ << "\n";
    }

    void Release(int owner, int kind)
    {
        out_ << "release " << owner << " " << kind << " | " << queue_.Release(owner, kind) << "\n";
    }

    void State(int owner)
    {
        StreamQueueStats stats;
        int result = queue_.State(owner, &stats);
        out_ << "state " << owner << " | " << result;
        if (result == 1) Write(stats);
        out_ << "\n";
    }

    void Command(int owner, const char* name, const char* value)
    {
        out_ << "command " << owner << " " << name << " " << value << " | " << queue_.Command(owner, name, value)
             << "\n";
    }

private:
    void Write(const StreamQueueStats& s)
    {
        char rate[32];
        // Six significant digits hide the noise of widening a float: 0.2f becomes 0.200000003 as a
        // double and is written as 0.2.
        std::snprintf(rate, sizeof rate, "%.6g", static_cast<double>(s.frameRate));
        out_ << " " << s.word << " " << s.writeKiB << " " << s.readKiB << " " << s.firstFrame << " " << s.lastFrame
             << " " << s.width << " " << s.height << " " << rate << " " << s.value;
    }

    StreamQueue queue_;
    std::ostream& out_;
    std::vector<uint8_t> buffer_;
};

// A random run in phases that lean towards putting or towards taking, so that
// the rings and pools fill, wrap and drain again and again.
void RandomRun(TracedQueue& q, uint32_t seed, int calls)
{
    std::mt19937 random(seed);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    // The result runs from 1 to n, both included, so upTo(60) - 1 below gives 0 to 59.
    auto upTo = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(1, n)(random); };
    const int owner = 3;
    const uint32_t maxVideo = q.Queue().MaxFrameLength(QueueKind::Video);
    const uint32_t maxAudio = q.Queue().MaxFrameLength(QueueKind::Audio);
    uint32_t videoNumber = 100, audioNumber = 100, putCount = 0;
    q.Open(owner);
    for (int call = 0; call < calls; ++call) {
        // Calls 0 to 399 fill, 400 to 799 drain, and so on by turns.
        bool filling = (call / 400) % 2 == 0;
        double r = std::uniform_real_distribution<double>(0, 1)(random);
        // In both phases these four shares add up to 0.95; the last 0.05 goes to state questions,
        // commands and the rarer calls.
        double put = filling ? 0.75 : 0.3, read = filling ? 0.08 : 0.25, release = read, pair = filling ? 0.04 : 0.15;
        // Each test that fails takes its share off r, so the next one compares with its own share
        // alone. When filling, r = 0.80 is not below 0.75, becomes 0.05, and that is below 0.08: a
        // read.
        if (r < put) {
            bool video = chance(0.5);
            uint32_t length;
            if (video) {
                // About 5% of steps skip one to five numbers and about 2% repeat the last one. The
                // number moves on even if the put is then refused, which leaves a gap too.
                videoNumber += chance(0.05) ? upTo(5) + 1 : (chance(0.02) ? 0 : 1);
                // The last choice gives maxVideo - 19 to maxVideo + 20, so that half of these
                // lengths fit the limit and half exceed it.
                length = chance(0.85) ? upTo(8192) : chance(0.9) ? upTo(maxVideo / 6) : maxVideo - 20 + upTo(40);
            } else {
                // Audio repeats its number far more often, 40% of the time, so that pieces of one
                // frame are merged into a slot.
                audioNumber += chance(0.4) ? 0 : (chance(0.05) ? upTo(4) + 1 : 1);
                length = chance(0.7) ? upTo(1024) : chance(0.9) ? upTo(8192) : maxAudio - 20 + upTo(40);
            }
            // Kinds 1 and 3 are both video and share one number sequence; 2 is audio.
            int kind = video ? (chance(0.5) ? 1 : 3) : 2;
            int putter = chance(0.01) ? owner + 1 : owner;
            if (chance(0.005)) length = 0;
            q.Put(putter, kind, video ? videoNumber : audioNumber, chance(0.1), length, ++putCount,
                  static_cast<uint32_t>(random()), upTo(60) - 1, static_cast<int32_t>(upTo(70000)),
                  static_cast<int32_t>(upTo(70000)));
        } else if ((r -= put) < read) {
            q.Read(owner, chance(0.5) ? 1 : 2);
        } else if ((r -= read) < release) {
            // This release does not look at whether a read came before it, so refused releases are
            // compared with the model as well.
            q.Release(owner, chance(0.5) ? 3 : 2);
        } else if ((r -= release) < pair) {
            int kind = chance(0.5) ? 1 : 2;
            q.Read(owner, kind);
            q.Release(owner, kind);
        } else if (chance(0.85)) {
            // Owner 5 never opens the queue in this run.
            q.State(chance(0.9) ? owner : 5);
        } else if (chance(0.65)) {
            q.Command(owner, "need_cache", chance(0.5) ? "y" : (chance(0.8) ? "n" : "x"));
        } else if (chance(0.15)) {
            q.Command(owner, chance(0.7) ? "clear_all" : "clear_none", "-");
        } else if (chance(0.1)) {
            q.Clear(owner);
        } else {
            q.Read(owner, 4);
        }
    }
    // The last three calls hand the queue to another owner, whose read shows what is left of the
    // earlier owner's frames.
    q.Close(owner);
    q.Open(owner + 1);
    q.Read(owner + 1, 1);
}

void CheckWithModel(QueueCapacity capacity, uint32_t seed, int calls)
{
    ASSERT_TRUE(testing_support::Installed({"python3"}));
    testing_support::TempFolder folder;
    std::string trace = folder.Path() + "/trace.txt";
    {
        // The inner block closes the trace file, and so writes out its last lines, before the
        // model opens it.
        std::ofstream out(trace);
        TracedQueue queue(capacity, out);
        RandomRun(queue, seed, calls);
    }
    auto result = testing_support::RunCommand(
        "python3 " OSTRELS_SOURCE_DIR "/tests/streams/stream_queue_model.py --coverage " + trace + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The exit code alone would also accept a script that ended early without a complaint, so its
    // closing words are required too.
    EXPECT_NE(result.output.find("calls agree"), std::string::npos) << result.output;
}

// The seeds are fixed, so that a run that disagrees can be repeated.
TEST(StreamQueueModel, SmallSetAgreesWithTheModel) { CheckWithModel(QueueCapacity::Small, 2549, 25000); }

TEST(StreamQueueModel, LargeSetAgreesWithTheModel) { CheckWithModel(QueueCapacity::Large, 104, 15000); }

} // namespace
