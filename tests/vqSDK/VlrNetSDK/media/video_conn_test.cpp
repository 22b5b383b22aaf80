#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "formats/wire_bytes.h"
#include "frame_sink.h"
#include "media_peer.h"
#include "platform/net_socket.h"
#include "support/run_command.h"
#include "support/udp_drops.h"
#include "support/wait_until.h"
#include "vqSDK/VlrNetSDK/frame_pool.h"
#include "vqSDK/VlrNetSDK/loopback_pair.h"
#include "vqSDK/VlrNetSDK/media/camera_messages.h"
#include "vqSDK/VlrNetSDK/media/frame_deck.h"
#include "vqSDK/VlrNetSDK/media/video_conn.h"
#include "vqSDK/VlrNetSDK/pending_request.h"
#include "vqSDK/VlrNetSDK/process_recv.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_state.h"

namespace {

using media_test::FrameSink;
using media_test::MediaFixture;
using media_test::MediaPeer;
using qn_net::video_conn;

constexpr uint32_t kCamera = 7;
constexpr uint32_t kUser = 1234;


struct StopEvents {
    static void OnEvent(void*, int32_t code, int32_t first, int32_t second, void*)
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back({code, first, second});
    }
    static std::vector<std::vector<int32_t>> Seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    static inline std::mutex mutex;
    static inline std::vector<std::vector<int32_t>> seen;
};

class VideoConn : public ::testing::Test {
protected:
    VideoConn() : deck(pool) {}

    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok) << "ffmpeg could not make the test stream";
        ASSERT_EQ(receiver.start(), 1);
        qn_net::global_set().user_id.store(kUser);
        // Any free port: tests never take the service's own ports.
        qn_net::global_set().local_udp_port.store(0);
        {
            std::lock_guard<std::mutex> lock(StopEvents::mutex);
            StopEvents::seen.clear();
        }
        QN_NET_SetMsgCallBack(&StopEvents::OnEvent, nullptr, nullptr);
        deck.set_camera(kCamera);
        deck.set_data_callback(&FrameSink::OnData, sink.Value());
    }
    void TearDown() override
    {
        QN_NET_SetMsgCallBack(nullptr, nullptr, nullptr);
        deck.stop();
    }

    // Binds and runs the handshake the public live-play route runs.
    void Open(video_conn& conn, MediaPeer& peer)
    {
        ASSERT_NE(peer.Port(), 0) << "the simulated video server did not start";
        ASSERT_TRUE(conn.make_bind_udp());
        EXPECT_NE(conn.local_port(), 0);
        conn.set_camera(kCamera);
        conn.set_stream(1);
        conn.set_accepting(true);
        qn_net::pending_request open("openstream");
        ASSERT_TRUE(conn.open_stream(netsdk_test::LoopbackIPv4(), peer.Port(), kCamera, &open));
        EXPECT_EQ(open.event.Wait(testing_support::kEventBoundMs), 0);
        EXPECT_EQ(open.result, 1);
        conn.remove_pending(&open);
    }

    MediaFixture fixture;
    FrameSink sink;
    qn_net::process_recv receiver;
    qn_net::frame_pool pool;
    qn_net::frame_deck deck;
};

// Frames that lost a block and were saved by a resend.
std::size_t SavedByResends(const std::vector<media_test::ManifestFrame>& manifest,
                           const std::vector<media_test::DeliveredFrame>& video)
{
    std::set<uint32_t> delivered;
    for (const auto& frame : video) delivered.insert(frame.number);
    std::size_t saved = 0;
    for (const auto& frame : manifest) saved += !frame.intact && delivered.count(frame.number) != 0;
    return saved;
}

TEST_F(VideoConn, RecoversTheStreamFromLossReorderingAndRepeats)
{
    MediaPeer peer("video_server", fixture, "--loss 0.05 --reorder 4 --dup 0.02 --seed 11 --stray --server-close 5");
    video_conn conn(receiver, deck);
    Open(conn, peer);
    qn_net::pending_request connect("connectvideo");
    ASSERT_TRUE(conn.connect_video(kCamera, &connect));
    EXPECT_EQ(connect.event.Wait(testing_support::kEventBoundMs), 0);
    EXPECT_EQ(connect.result, 1);
    conn.remove_pending(&connect);
    EXPECT_TRUE(conn.keep_alive());

    const auto manifest = peer.Frames();
    ASSERT_EQ(manifest.size(), 100u);
    const uint32_t last = manifest.back().number;
    // The kernel may drop the datagrams of a receiver starved on a loaded
    // machine, and a lost end has nothing after it that would reveal it: the
    // server's word that it sent everything then ends the waits, and only
    // what arrived is checked.
    const uint16_t port = conn.local_port();
    const auto endLost = [&] { return peer.StreamSent() && testing_support::UdpReceiveDrops(port) != 0; };
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] {
            const auto video = sink.Video();
            return (!video.empty() && video.back().number == last) || endLost();
        },
        30000, 20));
    // Whatever arrives must be whole and decodable. Resends race the clock:
    // a sanitizer or a busy machine can slow the receiver so much that a
    // resent block comes after the next key frame came whole, and the deck
    // then gives up the frame that lost it with the rest of its group. Each
    // other loss takes a datagram that the kernel dropped.
    const auto video = sink.Video();
    EXPECT_GE(media_test::CheckDeliveredVideo(video, fixture, manifest, peer.Folder() + "/out.264"), 1u);
    const std::vector<uint32_t> lost = media_test::LossesTheSenderDidNotCause(manifest, video);
    EXPECT_GT(SavedByResends(manifest, video), 0u) << "no frame that lost a block was saved by a resend";

    // Audio has no second chance: what arrives must be the source's. Each
    // datagram the kernel dropped may take one frame's.
    const std::string alaw = media_test::ReadFile(fixture.alaw);
    auto audio = sink.Audio();
    for (const auto& frame : audio) {
        ASSERT_GE(frame.number, 1u);
        EXPECT_TRUE(frame.data == alaw.substr((frame.number - 1) * 320, 320)) << "audio of frame " << frame.number;
    }

    // The server's stop notice, and not the one from a stranger's address;
    // a notice that never came is a datagram lost.
    testing_support::WaitUntil([&] { return !StopEvents::Seen().empty() || endLost(); });
    const auto stops = StopEvents::Seen();
    EXPECT_TRUE(stops.empty() || stops == (std::vector<std::vector<int32_t>>{{QN_NET_EVENT_STREAM_STOPPED, 7, 5}}))
        << stops.size() << " stop notice(s)";
    const uint64_t dropped = testing_support::UdpReceiveDrops(port);
    const uint64_t audioShort = audio.size() < 60 ? 60 - audio.size() : 0;
    EXPECT_LE(lost.size() + audioShort + (stops.empty() ? 1 : 0), dropped)
        << "the kernel dropped " << dropped << " datagram(s) of the stream, yet it lost frames "
        << media_test::FrameList(lost) << " that the sender sent whole, " << audioShort
        << " frame(s) of audio below 60, and " << (stops.empty() ? "the stop notice" : "no stop notice");

    EXPECT_TRUE(conn.close_channel(kCamera));
    ASSERT_TRUE(peer.WaitFor(qn_net::kMsgCloseChannel, 1, testing_support::kEventBoundMs));
    conn.close();
    peer.Stop();

    auto resends = peer.MessagesWithId(qn_net::kMsgResend);
    EXPECT_FALSE(resends.empty());
    for (const auto& request : resends) {
        ASSERT_EQ(request.total, 32u);
        EXPECT_EQ(qn_net::ReadU32(request.body.data()), kCamera);
        EXPECT_EQ(qn_net::ReadU32(request.body.data() + 8), kUser);
    }
    EXPECT_EQ(peer.MessagesWithId(qn_net::kMsgStunRequest).size(), 3u);
    auto echo = peer.MessagesWithId(qn_net::kMsgStunAnswer);
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(qn_net::ReadU32(echo[0].body.data() + 4), 0x3333u);
    auto keepAlive = peer.MessagesWithId(qn_net::kMsgKeepAlive);
    ASSERT_EQ(keepAlive.size(), 1u);
    EXPECT_EQ(keepAlive[0].body.size(), 8u);
    EXPECT_EQ(qn_net::ReadU32(keepAlive[0].body.data()), kUser);
    EXPECT_EQ(qn_net::ReadU32(keepAlive[0].body.data() + 4), kCamera);
    auto close = peer.MessagesWithId(qn_net::kMsgCloseChannel);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0].total, 44u);
}

// The bytes of the media blocks the connection read, taken or not.
struct ReadBytes {
    static void OnBytes(int32_t bytes, void*) { total.fetch_add(bytes); }
    static inline std::atomic<int64_t> total{0};
};

TEST_F(VideoConn, BlocksBeforeAcceptingAreDropped)
{
    // The server's stop notice follows its whole stream; the connection
    // reads both on one thread, in order.
    MediaPeer peer("video_server", fixture, "--server-close 5");
    ReadBytes::total.store(0);
    QN_NET_SetMsgCallBack(&StopEvents::OnEvent, &ReadBytes::OnBytes, nullptr);
    video_conn conn(receiver, deck);
    Open(conn, peer);
    conn.set_accepting(false);
    qn_net::pending_request connect("connectvideo");
    ASSERT_TRUE(conn.connect_video(kCamera, &connect));
    EXPECT_EQ(connect.event.Wait(testing_support::kEventBoundMs), 0);
    conn.remove_pending(&connect);

    // Once the notice is read, so is every block before it; a notice the
    // kernel dropped on a loaded machine is told by the socket's drops.
    const uint16_t port = conn.local_port();
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        return !StopEvents::Seen().empty() || (peer.StreamSent() && testing_support::UdpReceiveDrops(port) != 0);
    })) << "the stream never ended";
    int64_t frameBytes = 0;
    for (const auto& frame : peer.Frames()) frameBytes += static_cast<int64_t>(frame.length);
    ASSERT_GT(frameBytes, 0);
    // The peer's blocks reached the connection: each one whole, with its
    // frame's bytes, unless the kernel dropped some.
    if (testing_support::UdpReceiveDrops(port) == 0)
        EXPECT_GE(ReadBytes::total.load(), frameBytes) << "not every block the server sent was read";
    else
        EXPECT_GT(ReadBytes::total.load(), 0) << "no block the server sent was read";
    EXPECT_TRUE(sink.Video().empty());
    EXPECT_TRUE(sink.Audio().empty());
    EXPECT_EQ(deck.frames_in_progress(), 0);
    conn.close();
}

TEST_F(VideoConn, AnIPv6LoginAddressGivesADualStackSocketThatReachesAnIPv4Server)
{
    MediaPeer peer("video_server", fixture, "");
    qn_net::set_login_server("::1");
    video_conn conn(receiver, deck);
    Open(conn, peer);
    qn_net::pending_request connect("connectvideo");
    ASSERT_TRUE(conn.connect_video(kCamera, &connect));
    EXPECT_EQ(connect.event.Wait(testing_support::kEventBoundMs), 0);
    conn.remove_pending(&connect);
    EXPECT_TRUE(sink.WaitVideo([](const auto& video) { return video.size() >= 10; }, testing_support::kEventBoundMs));
    conn.close();
    qn_net::set_login_server("");
}

TEST_F(VideoConn, TalkGoesOutAsDatagramsOnlyForACamera)
{
    MediaPeer peer("video_server", fixture, "");
    video_conn conn(receiver, deck);
    Open(conn, peer);
    const std::string talk = media_test::ReadFile(fixture.alaw).substr(0, 1000);

    // A talk without a camera is consumed and never sent.
    ASSERT_TRUE(conn.start_talk(0));
    conn.talk_data(talk.data(), 500);
    conn.stop_talk();

    ASSERT_TRUE(conn.start_talk(kCamera));
    conn.talk_data(talk.data(), talk.size());
    conn.stop_talk();
    ASSERT_TRUE(peer.WaitFor(qn_net::kMsgTalk, 4, testing_support::kEventBoundMs));
    conn.close();
    peer.Stop();

    auto packets = peer.MessagesWithId(qn_net::kMsgTalk);
    ASSERT_EQ(packets.size(), 4u);
    const uint32_t totals[] = {352, 352, 352, 72};
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].total, totals[i]);
        EXPECT_EQ(packets[i].sequence, static_cast<int64_t>(i));
        EXPECT_EQ(qn_net::ReadU32(packets[i].body.data() + 4), kCamera);
    }
    const std::string sent = peer.Folder() + "/talk.sent";
    media_test::WriteFile(sent, talk);
    EXPECT_EQ(testing_support::RunCommand("cmp " + sent + " " + peer.TalkFile()).exitCode, 0);
}

} // namespace
