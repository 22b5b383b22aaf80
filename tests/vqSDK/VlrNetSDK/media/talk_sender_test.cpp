/*
 * Checks how a talk sender cuts audio into numbered packets, keeps its unread bytes when the
 * buffer fills, and restarts. The fixture gives each sender a transport that records packets in a
 * log, and the log can block the sending thread so that a test fills the buffer at a known moment.
 * Tests feed audio, call stop and only then read the packets without the mutex, so they rely on
 * stop finishing the sends first.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "formats/wire_bytes.h"
#include "vqSDK/VlrNetSDK/media/camera_messages.h"
#include "vqSDK/VlrNetSDK/media/debug_line.h"
#include "vqSDK/VlrNetSDK/media/talk_sender.h"

namespace {

// Keeps every packet; can hold the sender thread inside a send.
struct PacketLog {
    void Send(uint32_t camera, const uint8_t* body, std::size_t length)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // A body holds 12 bytes before the audio, with the sequence number at offset 8; a length
        // below 12 would wrap the subtraction.
        packets.push_back({camera, qn_net::ReadU32(body + 8),
                           std::string(reinterpret_cast<const char*>(body) + 12, length - 12)});
        inside = true;
        changed.notify_all();
        // The wait gives up the mutex while held is true, so WaitInside and Release can still take
        // it.
        changed.wait(lock, [this] { return !held; });
    }
    void WaitInside()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return inside; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        held = false;
        changed.notify_all();
    }
    struct Packet {
        uint32_t camera;
        uint32_t sequence;
        std::string audio;
    };
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool inside = false;
    std::vector<Packet> packets;
};

class TalkSender : public ::testing::Test {
protected:
    qn_net::talk_sender::transport Transport()
    {
        return [this](uint32_t camera, const uint8_t* body, std::size_t length) { log.Send(camera, body, length); };
    }
    PacketLog log;
    qn_net::debug_line debug;
};

TEST_F(TalkSender, AShortTalkGoesOutAsOnePacketWhenTalkStops)
{
    qn_net::talk_sender sender(Transport(), debug, nullptr);
    EXPECT_FALSE(sender.data("x", 1)) << "no talk runs";
    sender.start(9);
    ASSERT_TRUE(sender.data(std::string(100, 'a').data(), 100));
    sender.stop();
    EXPECT_FALSE(sender.running());
    ASSERT_EQ(log.packets.size(), 1u);
    EXPECT_EQ(log.packets[0].audio, std::string(100, 'a'));
    EXPECT_EQ(log.packets[0].sequence, 0u);
    EXPECT_EQ(log.packets[0].camera, 9u);
}

TEST_F(TalkSender, AFullBufferMovesItsUnreadBytesUpOrDropsWhatCannotFit)
{
    log.held = true;  // the sender stays inside its first send
    qn_net::talk_sender sender(Transport(), debug, nullptr);
    sender.start(9);
    const std::size_t size = qn_net::talk_sender::kBufferSize;
    // With S for the buffer size, reading 320 of these S - 100 bytes leaves S - 420 unread. The
    // next 200 exceed the 100 free at the end but fit after a move, making S - 220; the last 300
    // exceed the 220 then left.
    std::string first(size - 100, '\0');
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(sender.data(first.data(), first.size()));
    log.WaitInside();  // 320 bytes read
    const std::string second(200, 's');
    ASSERT_TRUE(sender.data(second.data(), second.size()));  // fits once the read bytes are gone
    const std::string third(300, 't');
    ASSERT_TRUE(sender.data(third.data(), third.size()));    // does not fit: dropped without error
    log.Release();
    sender.stop();

    std::string sent;
    uint32_t sequence = 0;
    for (const auto& packet : log.packets) {
        EXPECT_EQ(packet.sequence, sequence++);
        EXPECT_LE(packet.audio.size(), qn_net::kTalkPacketData);
        sent += packet.audio;
    }
    EXPECT_TRUE(sent == first + second);
}

TEST_F(TalkSender, StartingAgainStopsTheTalkUnderWayAndCountsFromZero)
{
    std::vector<std::string> lines;
    // The callback captures nothing, so it reaches the local vector through a static pointer.
    static std::vector<std::string>* seen = nullptr;
    seen = &lines;
    debug.set_callback([](const char* text) { seen->push_back(text); });
    qn_net::talk_sender sender(Transport(), debug, "sender  exited");
    sender.start(1);
    sender.data(std::string(400, 'a').data(), 400);
    sender.start(2);
    sender.data(std::string(10, 'b').data(), 10);
    sender.stop();
    // The 400 bytes go out as 320 and 80 with sequences 0 and 1, then the 10 bytes as sequence 0
    // for camera 2.
    ASSERT_EQ(log.packets.size(), 3u);
    EXPECT_EQ(log.packets[1].sequence, 1u);
    EXPECT_EQ(log.packets[2].sequence, 0u);
    EXPECT_EQ(log.packets[2].camera, 2u);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("talking  stop talk first"), std::string::npos);
    EXPECT_NE(lines.back().find("sender  exited"), std::string::npos);
}

} // namespace
