/*
 * Drives process_recv over real loopback sockets and compares what it hands to a handler with what
 * was sent. A test registers a socket with add_socket and then attaches a Recorder with
 * set_handler. The receive thread fills the Recorder while the test thread reads it, so the two
 * share a mutex, an atomic counter and an event. In the two stream tests an external generator
 * both sends the bytes and writes the list of frames to expect, and the two sides are compared as
 * text lines. The remaining tests cover the slot limit, removal while the thread is busy, and
 * starting and stopping.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camsim_peer.h"
#include "formats/wire_bytes.h"
#include "loopback_pair.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/net_socket.h"
#include "support/loopback_sockets.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/text_pattern.h"
#include "support/wait_until.h"
#include "vqSDK/VlrNetSDK/net_utils.h"
#include "vqSDK/VlrNetSDK/process_recv.h"

namespace {

using qn_net::process_recv;

// Gives two lowercase digits per digest byte, high half first, so 0xA7 becomes "a7".
// ExpectedFrames accepts only lowercase hex, so the two forms must stay alike.
std::string Sha1Hex(const char* data, int length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data, static_cast<std::size_t>(length), digest, &size, EVP_sha1(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

// What a handler saw: one "id length sha1" line per frame, and the closes.
struct Recorder {
    // Guards frames only; the counter and the event synchronise themselves.
    std::mutex mutex;
    std::vector<std::string> frames;
    std::atomic<int> disconnects{0};
    platform::Event closed{true, false};

    // Runs on the receive thread, with the Recorder passed back through user. The id is read at
    // byte 4, where the hand-made frames below also put it. A frame with id 42 and 64 bytes
    // becomes "42 64 " and its digest. A third argument other than 0 adds " nonzero", which
    // matches no expected line and so fails the comparison.
    static int OnFrame(const char* frame, int length, int zero, void* user)
    {
        auto* self = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->frames.push_back(std::to_string(qn_net::ReadU32(frame + 4)) + " " + std::to_string(length) + " " +
                               Sha1Hex(frame, length) + (zero == 0 ? "" : " nonzero"));
        return 0;
    }
    // Counts before it signals, so a test woken by the event already sees the disconnect in the
    // counter.
    static void OnClose(int, void* user)
    {
        auto* self = static_cast<Recorder*>(user);
        ++self->disconnects;
        self->closed.Set();
    }
    // The record carries a bare pointer to this object, so the Recorder has to stay alive for as
    // long as its socket is registered.
    qn_net::handler_record Handlers() { return {&OnFrame, &OnClose, this}; }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }
};

// Turns each JSON line of the generator's file into the "id length sha1" form that OnFrame writes.
// Lines that don't match are skipped and a missing file gives an empty list, so callers check for
// a minimum count before they compare.
std::vector<std::string> ExpectedFrames(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    const testing_support::TextPattern entry(R"re(\{"id": (\d+), "length": (\d+), "sha1": "([0-9a-f]+)"\})re");
    for (std::string line; std::getline(in, line);) {
        const auto match = entry.Match(line);
        if (!match.empty()) lines.push_back(match[1] + " " + match[2] + " " + match[3]);
    }
    return lines;
}

class NetSdkReceiveThread : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(receiver_.start(), 1); }
    void TearDown() override { receiver_.stop(); }
    process_recv& receiver() { return receiver_; }

private:
    process_recv receiver_;
};

// A seeded stream of garbage, frames and boundary totals, cut into random TCP
// chunks by an independent Python model, yields exactly the frames the model
// says a correct receiver delivers.
TEST_F(NetSdkReceiveThread, TcpStreamYieldsExactlyTheModelsFrames)
{
    testing_support::TempFolder folder;
    // Port 0 lets the system pick a free port, which is read back with LocalPort for the command
    // line.
    int listener = testing_support::ListenLoopback(platform::NetFamily::IPv4, 0, 1);
    ASSERT_GE(listener, 0);
    const std::string expect = folder.Path() + "/expect.jsonl";
    // The command returns only when the generator has ended, and the generator needs its
    // connection accepted here, so it runs on a thread of its own.
    std::thread sender([&] {
        testing_support::RunCommand(netsdk_test::CamsimCommand("stream --seed 7 --items 600 --port " +
                                                               std::to_string(platform::LocalPort(listener)) +
                                                               " --expect " + expect));
    });
    std::vector<platform::PollItem> items(1);
    items[0].socket = listener;
    // The bounded poll comes first so that accept is entered only when a connection is waiting.
    ASSERT_EQ(platform::PollReadable(items, testing_support::kEventBoundMs), 1);
    int socket = testing_support::AcceptConnection(listener);
    platform::CloseSocket(listener);
    ASSERT_GE(socket, 0);
    ASSERT_TRUE(platform::SetNonBlocking(socket));

    Recorder recorder;
    ASSERT_EQ(receiver().add_socket(socket, process_recv::kStream, 0), 0);
    ASSERT_EQ(receiver().set_handler(recorder.Handlers(), socket), 0);
    // After the join the generator has exited, so its expectation file is complete when it is read
    // below.
    sender.join();
    // The model's sender closes when done; the receive thread reports it once.
    ASSERT_EQ(recorder.closed.Wait(testing_support::kEventBoundMs), 0);
    std::vector<std::string> expected = ExpectedFrames(expect);
    // Without a minimum, an unread file and a receiver that delivered nothing would compare as
    // equal.
    ASSERT_GT(expected.size(), 100u);
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        EXPECT_EQ(recorder.frames, expected);
    }
    // A closed socket is not polled again: no second report, and it stays
    // registered until its owner removes it.
    platform::SleepMs(300);
    EXPECT_EQ(recorder.disconnects.load(), 1);
    EXPECT_EQ(receiver().registered(), 1);
    EXPECT_EQ(receiver().remove_socket(socket), 0);
    EXPECT_EQ(receiver().registered(), 0);
}

TEST_F(NetSdkReceiveThread, EveryDatagramIsScannedAloneAndOversizedOnesAreDropped)
{
    testing_support::TempFolder folder;
    int socket = qn_net::utils::instance().make_udp_socket("127.0.0.1", 0);
    ASSERT_GE(socket, 0);
    Recorder recorder;
    ASSERT_EQ(receiver().add_socket(socket, 0, 0), 0);
    ASSERT_EQ(receiver().set_handler(recorder.Handlers(), socket), 0);
    const std::string expect = folder.Path() + "/expect.jsonl";
    // There is no connection to accept here, so the command can run on the test's own thread while
    // the receive thread empties the socket.
    auto sent = testing_support::RunCommand(netsdk_test::CamsimCommand(
        "stream --udp --seed 11 --items 150 --port " + std::to_string(platform::LocalPort(socket)) + " --expect " +
        expect));
    ASSERT_EQ(sent.exitCode, 0);
    std::vector<std::string> expected = ExpectedFrames(expect);
    ASSERT_GT(expected.size(), 50u);
    // A datagram socket reports no close to wait for, so the frame count serves as the sign. A
    // timeout needs no check of its own, as the comparison below then fails.
    testing_support::WaitUntil([&] { return recorder.Count() >= expected.size(); });
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        EXPECT_EQ(recorder.frames, expected);
    }
    EXPECT_EQ(receiver().remove_socket(socket), 0);
}

TEST_F(NetSdkReceiveThread, TheFortyNinthRegistrationIsRefused)
{
    std::vector<int> sockets;
    for (int i = 0; i < process_recv::kSlots; ++i) {
        int socket = qn_net::utils::instance().make_udp_socket("127.0.0.1", 0);
        ASSERT_GE(socket, 0);
        ASSERT_EQ(receiver().add_socket(socket, 0, 0), 0) << i;
        sockets.push_back(socket);
    }
    int extra = qn_net::utils::instance().make_udp_socket("127.0.0.1", 0);
    // With all kSlots places taken the socket is refused, and set_handler refuses it as well
    // because it was never registered. Once one place is free, the same socket is accepted.
    EXPECT_EQ(receiver().add_socket(extra, 0, 0), -1);
    EXPECT_EQ(receiver().set_handler(qn_net::handler_record{}, extra), -1);
    EXPECT_EQ(receiver().remove_socket(sockets.back()), 0);
    sockets.pop_back();
    EXPECT_EQ(receiver().add_socket(extra, 0, 0), 0);
    sockets.push_back(extra);
    EXPECT_EQ(receiver().registered(), process_recv::kSlots);
    for (int socket : sockets) receiver().remove_socket(socket);
    EXPECT_EQ(receiver().registered(), 0);
}

TEST_F(NetSdkReceiveThread, RemovalWhileFramesArriveNeverReachesTheHandlerAgain)
{
    netsdk_test::LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    Recorder recorder;
    ASSERT_EQ(receiver().add_socket(pair.client, process_recv::kStream, 0), 0);
    ASSERT_EQ(receiver().set_handler(recorder.Handlers(), pair.client), 0);
    std::atomic<bool> sending{true};
    std::thread peer([&] {
        // A header-only frame: the marker at byte 0, the id at byte 4, and at byte 12 the total
        // length with the header included, here 64.
        uint8_t frame[64] = {};
        qn_net::WriteU32(frame, 0xFFEEDDCC);
        qn_net::WriteU32(frame + 4, 42);
        qn_net::WriteU32(frame + 12, sizeof frame);
        while (sending.load() && platform::SendBytes(pair.peer, frame, sizeof frame) > 0) platform::SleepMs(1);
    });
    // Waits for a first frame so that the removal falls into running traffic.
    testing_support::WaitUntil([&] { return recorder.Count() > 0; });
    ASSERT_GT(recorder.Count(), 0u);
    receiver().remove_socket(pair.client);
    pair.client = platform::kNoSocket;  // closed by the removal
    // Taken after the removal has returned. The peer goes on sending about once a millisecond, so
    // a handler that could still be called would raise the count within the 200 ms.
    std::size_t seen = recorder.Count();
    platform::SleepMs(200);
    EXPECT_EQ(recorder.Count(), seen);
    sending.store(false);
    peer.join();
}

// The thread is in its poll with the socket when it is removed: the port must
// be free for the next socket as soon as the removal returns.
TEST_F(NetSdkReceiveThread, ARemovedUdpSocketHasFreedItsPortWhenRemovalReturns)
{
    const int sender = platform::OpenSocket(platform::NetFamily::IPv4, platform::NetKind::Datagram);
    ASSERT_GE(sender, 0);
    uint32_t loopback = 0;
    ASSERT_TRUE(platform::TextToIPv4("127.0.0.1", &loopback));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int socket = qn_net::utils::instance().make_udp_socket("127.0.0.1", 0);
        ASSERT_GE(socket, 0);
        const uint16_t port = platform::LocalPort(socket);
        Recorder recorder;
        ASSERT_EQ(receiver().add_socket(socket, 0, 0), 0);
        ASSERT_EQ(receiver().set_handler(recorder.Handlers(), socket), 0);
        // A frame that arrived shows the socket in the thread's poll set; the
        // thread is back in its poll right after handing it over.
        uint8_t frame[20] = {};
        qn_net::WriteU32(frame, 0xFFEEDDCC);
        qn_net::WriteU32(frame + 4, 42);
        qn_net::WriteU32(frame + 12, sizeof frame);
        // Sends again every 10 ms, up to 500 times, until one frame is recorded, since a single
        // datagram may be lost.
        for (int i = 0; i < 500 && recorder.Count() == 0; ++i) {
            platform::SendDatagram(sender, platform::NetFamily::IPv4, loopback, port, frame, sizeof frame);
            platform::SleepMs(10);
        }
        ASSERT_GT(recorder.Count(), 0u);
        ASSERT_EQ(receiver().remove_socket(socket), 0);
        const int next = platform::OpenSocket(platform::NetFamily::IPv4, platform::NetKind::Datagram);
        ASSERT_GE(next, 0);
        // Binding fails while the old socket still holds the port, so success shows that the
        // removal waited for the close.
        EXPECT_EQ(platform::BindAny(next, platform::NetFamily::IPv4, port), 0);
        platform::CloseSocket(next);
    }
    platform::CloseSocket(sender);
}

// Uses a receiver of its own in place of the fixture's, which is already started. A second start
// also returns 1 and leaves the thread running. No socket is registered, so stop has to end the
// thread without any traffic to wake it, and a stopped receiver can be started again.
TEST(NetSdkReceiveThreadLife, StartsOnceAndStopsWithinAPollRound)
{
    process_recv receiver;
    ASSERT_EQ(receiver.start(), 1);
    EXPECT_EQ(receiver.start(), 1);
    EXPECT_TRUE(receiver.running());
    int64_t begin = platform::MonotonicMs();
    receiver.stop();
    EXPECT_FALSE(receiver.running());
    EXPECT_LT(platform::MonotonicMs() - begin, 1000);
    ASSERT_EQ(receiver.start(), 1);
    receiver.stop();
}

} // namespace
