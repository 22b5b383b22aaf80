// The TF-card play module over the hub's TF-card model against the simulated
// LAN camera's card recording: every frame reaches the owner (the count
// catches P frames lost to the order check) with the source's pictures
// (ffmpeg framemd5); "i_only" delivers exactly the key frames ffprobe finds;
// rate requests while recording and repositions reach the management server;
// and starts and stops leave no thread behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "streams/stream_fixture.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "support/wait_until.h"
#include "vqSDK/VlrIPCRcd/card_play_fixture.h"
#include "vqSDK/VlrIPCRcd/vlr_ipc_rcd.h"
#include "vqSDK/VlrNetSDK/camsim_peer.h"
#include "vqSDK/VlrNetSDK/media/media_peer.h"
#include "vqSDK/VlrRealplay/live_fixture.h"

namespace {

using ipc_rcd_test::Received;

// Four seconds at 25 a second, a key frame every 25. The pacing queue holds
// the frames below its underrun mark back until more of the recording comes;
// after the card's last frame none does, and they must come out all the same.
constexpr int kFrames = 100;

// The wire commands of the playback messages the management server received,
// in order: 11 a frame-rate request, 4 a reposition.
constexpr uint32_t kWireRateRequest = 11;
constexpr uint32_t kWireReposition = 4;
std::vector<uint32_t> PlaybackCommands(const netsdk_test::CamsimServer& mgr)
{
    std::vector<uint32_t> commands;
    const std::string key = "{\"id\": 20241,";
    for (const std::string& line : mgr.Frames()) {
        if (line.rfind(key, 0) != 0) continue;
        const auto at = line.find("\"body\": \"");
        if (at == std::string::npos) continue;
        const std::string body = media_test::HexBytes(line.substr(at + 9, line.find('"', at + 9) - at - 9));
        if (body.size() < 20) continue;
        uint32_t command = 0;
        std::memcpy(&command, body.data() + 16, 4);
        commands.push_back(command);
    }
    return commands;
}

bool Contains(const std::vector<uint32_t>& list, uint32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The simulated LAN camera with its card, its stream the live fixture's.
class IpcRcdCard : public ipc_rcd_test::CardPlayFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing_support::Installed({"ffmpeg", "python3"}));
        ASSERT_TRUE(media.ok) << "ffmpeg could not make the test stream";
        ASSERT_TRUE(realplay_test::MakeLiveFixture(media, nullptr, &clear));
        StartService(ipc_rcd_test::PlayRoute::kLanCamera, "--card");
    }

    std::string clear;
};

TEST_F(IpcRcdCard, EveryFrameOfTheCardReachesTheOwnerWithTheSourcesPictures)
{
    Start();
    ASSERT_TRUE(received.WaitFor([](const Received& r) {
        return r.numbers.size() >= static_cast<std::size_t>(kFrames);
    })) << "frames received: "
        << received.Count() << ": " << received.Numbers();
    EXPECT_EQ(module->SendCtrl("stop", nullptr, nullptr), 1);
    // The unlock joins the controller: whatever it was still to release is out.
    EXPECT_EQ(module->UnlockCamera(), 1);
    std::lock_guard<std::mutex> lock(received.mutex);
    ASSERT_EQ(received.numbers.size(), static_cast<std::size_t>(kFrames))
        << "a P frame was lost, or the queue's tail stayed in it";
    for (std::size_t i = 0; i < received.numbers.size(); ++i) {
        EXPECT_EQ(received.numbers[i], i + 1) << "frame " << i;
    }
    EXPECT_EQ(received.keyFrames, kFrames / 25);
    EXPECT_EQ(received.decrypted, kFrames) << "a clear stream needs no decryption";
    EXPECT_EQ(received.withSyncId, kFrames) << "each frame carries its sync id";
    const std::string out = media.folder.Path() + "/received.264";
    media_test::WriteFile(out, received.video);
    EXPECT_EQ(streams_test::FrameMd5(out), streams_test::FrameMd5(clear));
}

TEST_F(IpcRcdCard, KeyFramesOnlyDeliversExactlyTheKeyFramesFfprobeFinds)
{
    // The source's key frames by number (from 1), as ffprobe sees them.
    const auto probed = testing_support::RunCommand("ffprobe -v error -show_frames -show_entries frame=key_frame "
                                                    "-of csv=p=0 " + clear);
    ASSERT_EQ(probed.exitCode, 0);
    std::vector<uint32_t> keys;
    std::istringstream lines(probed.output);
    uint32_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        ++number;
        if (line[0] == '1') keys.push_back(number);
    }
    ASSERT_EQ(number, static_cast<uint32_t>(kFrames));
    ASSERT_FALSE(keys.empty());

    EXPECT_EQ(module->SendCtrl("out_speed", "i_only", nullptr), 1);
    Start();
    ASSERT_TRUE(received.WaitFor([&](const Received& r) { return r.numbers.size() >= keys.size(); }));
    EXPECT_EQ(module->SendCtrl("stop", nullptr, nullptr), 1);
    // The unlock joins the controller: whatever it was still to release is out.
    EXPECT_EQ(module->UnlockCamera(), 1);
    std::lock_guard<std::mutex> lock(received.mutex);
    EXPECT_EQ(received.numbers, keys);
    EXPECT_EQ(received.keyFrames, static_cast<int>(keys.size()));
}

TEST_F(IpcRcdCard, RateRequestsWhileRecordingAndRepositionsReachTheManagementServer)
{
    Start();
    ASSERT_TRUE(received.WaitFor([](const Received& r) { return !r.numbers.empty(); }));
    // A start clears the recording mark: the recording starts after it.
    const std::string mp4 = media.folder.Path() + "/card.mp4";
    ASSERT_EQ(module->SendCtrl("start_record", mp4.c_str(), nullptr), 1);
    EXPECT_EQ(module->ChannelState(), IPCRCD_PLAYING | IPCRCD_RECORDING);
    EXPECT_EQ(module->SendCtrl("repos", "50", nullptr), 1);
    // The controller asks for another rate at its first fill check that finds
    // the received rate far from what the queue's fill wants.
    const auto seen = [&](uint32_t command) {
        return testing_support::WaitUntil([&] { return Contains(PlaybackCommands(*mgr), command); },
                                          testing_support::kEventBoundMs, 50);
    };
    EXPECT_TRUE(seen(kWireRateRequest)) << "no rate request reached the server";
    EXPECT_TRUE(seen(kWireReposition)) << "the reposition did not reach the server";
    // The recording holds what came from a key frame on, as ffprobe reads it.
    ASSERT_TRUE(received.WaitFor([](const Received& r) { return r.keyFrames >= 3; }));
    int64_t written = -1;
    EXPECT_EQ(module->SendCtrl("stop_record", nullptr, &written), 1);
    EXPECT_GT(written, 0) << "the recorder got no frames";
    const auto probed = testing_support::RunCommand("ffprobe -v error -select_streams v -count_frames "
                                                    "-show_entries stream=nb_read_frames -of csv=p=0 " + mp4);
    EXPECT_EQ(probed.output, std::to_string(written) + "\n");
}

// Every start and stop starts and joins the pacing controller's threads; the
// lock and unlock around them too. OSTRELS_PLAY_CYCLES sets the count.
TEST_F(IpcRcdCard, StartAndStopCyclesLeaveNoThreadBehind)
{
    // The simulated peers live two minutes; under the thread sanitizer about
    // a hundred cycles fit on a loaded machine, so the soak stops at 50.
    const int asked = std::atoi(platform::GetEnv("OSTRELS_PLAY_CYCLES").value_or("").c_str());
    const int cycles = asked > 0 ? std::min(asked, 50) : 2;
    for (int i = 0; i < cycles; ++i) {
        const std::size_t before = received.Count();
        Start();
        ASSERT_TRUE(received.WaitFor([&](const Received& r) { return r.numbers.size() > before; })) << "cycle " << i;
        ASSERT_EQ(module->SendCtrl("stop", nullptr, nullptr), 1) << "cycle " << i;
        ASSERT_EQ(module->UnlockCamera(), 1) << "cycle " << i;
        ASSERT_EQ(module->LockCamera(ipc_rcd_test::kCamera), 1) << "cycle " << i;
    }
}

} // namespace
