// A card recording reaches the TF-card play module's owner at its own pace on
// both play routes (the LAN camera, and the video server that relays it),
// with and without sound, at 20 and 25 frames a second: its pictures take as
// long from the first to the last as the recording does, within 2 %. The
// simulated camera sends the span asked for at twice its pace, as a camera
// asked for more frames does, so that the client's pacing alone sets the
// time, whether it runs slow or fast.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>

#include "support/installed_tools.h"
#include "support/run_command.h"
#include "vqSDK/VlrIPCRcd/card_play_fixture.h"
#include "vqSDK/VlrIPCRcd/vlr_ipc_rcd.h"
#include "vqSDK/VlrNetSDK/media/media_peer.h"
#include "vqSDK/VlrRealplay/live_fixture.h"

namespace {

using ipc_rcd_test::PlayRoute;
using ipc_rcd_test::Received;

// The last six seconds of the card's 08:00 recording.
constexpr int kFromSecond = 54;
constexpr int kSeconds = 60 - kFromSecond;
// A busy machine can hold the thread that hands the first or the last
// picture over up for longer than 2 % of the play (no picture after the last
// makes up for its lateness), so a play that missed is played again; a pace
// that is wrong misses every time.
constexpr int kPlays = 3;

struct PaceCase {
    const char* name;
    PlayRoute route;
    int rate; // frames a second, as the key frames' private SEI and the SPS state it
    bool sound;
};

// CTest names each case by this.
void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.name; }

const PaceCase kCases[] = {
    {"LanCamera25WithSound", PlayRoute::kLanCamera, 25, true},
    {"LanCamera25Silent", PlayRoute::kLanCamera, 25, false},
    {"LanCamera20WithSound", PlayRoute::kLanCamera, 20, true},
    {"LanCamera20Silent", PlayRoute::kLanCamera, 20, false},
    {"VideoServer25WithSound", PlayRoute::kVideoServer, 25, true},
    {"VideoServer25Silent", PlayRoute::kVideoServer, 25, false},
    {"VideoServer20WithSound", PlayRoute::kVideoServer, 20, true},
    {"VideoServer20Silent", PlayRoute::kVideoServer, 20, false},
};

// How long one play's pictures took from the first to the last.
struct PlayTime {
    double spanMs = 0;
    double ownMs = 0; // the recording's time between the two
};

// The recording's own time holds when the span misses it by at most 2 %,
// and by the 1 ms each end can be off by, as the controller counts whole
// milliseconds.
bool TookItsOwnTime(const PlayTime& play) { return std::fabs(play.spanMs - play.ownMs) <= play.ownMs * 0.02 + 2.0; }

class IpcRcdPace : public ipc_rcd_test::CardPlayFixture, public ::testing::WithParamInterface<PaceCase> {
protected:
    void SetUp() override
    {
        const PaceCase& c = GetParam();
        ASSERT_TRUE(testing_support::Installed({"ffmpeg", "python3"}));
        const std::string dir = media.folder.Path();
        const std::string rate = std::to_string(c.rate);
        const std::string seconds = std::to_string(kSeconds);
        // The recording and its sound, as long as the span played, so that
        // the sound neither ends early nor runs over.
        media.h264 = dir + "/clip.264";
        media.alaw = dir + "/clip.alaw";
        const auto video = testing_support::RunCommand(
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=" + rate + " -t " + seconds +
            " -c:v libx264 -g " + rate + " -bf 0 -f h264 " + media.h264 + " 2>&1");
        ASSERT_EQ(video.exitCode, 0) << video.output;
        if (c.sound) {
            const auto sound =
                testing_support::RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t " +
                                            seconds + " -c:a pcm_alaw -f alaw " + media.alaw + " 2>&1");
            ASSERT_EQ(sound.exitCode, 0) << sound.output;
        } else {
            media_test::WriteFile(media.alaw, "");
        }
        std::string clear;
        ASSERT_TRUE(realplay_test::MakeLiveFixture(media, nullptr, &clear, "rate1=" + rate + " rate2=" + rate));
        const std::string plays = " --card-plays " + dir + "/card_plays.jsonl";
        char gap[32];
        std::snprintf(gap, sizeof gap, "%.4f", 0.5 / c.rate);
        const std::string peer = std::string(c.route == PlayRoute::kLanCamera ? "--card" : "") + plays +
                                 " --card-rate " + rate + " --frame-gap " + gap;
        StartService(c.route, peer, plays);
    }

    // Plays the span once and checks what reached the owner; `played` gets
    // the pictures' time.
    void PlayOnce(PlayTime& played)
    {
        const PaceCase& c = GetParam();
        // Every frame, those the pacing queue holds back below its underrun
        // mark after the recording's last one too.
        const std::size_t delivered = static_cast<std::size_t>(kSeconds * c.rate);
        received.Clear();
        Start(ipc_rcd_test::MorningFile(kFromSecond));
        ASSERT_TRUE(received.WaitFor([&](const Received& r) { return r.numbers.size() >= delivered; }))
            << "frames received: " << received.Count() << ": " << received.Numbers();
        EXPECT_EQ(module->SendCtrl("stop", nullptr, nullptr), 1);
        // The unlock joins the controller: whatever it was still to release is out.
        EXPECT_EQ(module->UnlockCamera(), 1);
        ASSERT_EQ(module->LockCamera(ipc_rcd_test::kCamera), 1);

        std::lock_guard<std::mutex> lock(received.mutex);
        ASSERT_EQ(received.numbers.size(), delivered) << "frames were lost, or the queue's tail stayed in it";
        for (std::size_t i = 0; i < delivered; ++i) ASSERT_EQ(received.numbers[i], i + 1) << "frame " << i;
        EXPECT_EQ(received.frameRates.back(), static_cast<uint32_t>(c.rate)) << "the rate the stream states";
        if (c.sound)
            EXPECT_GT(received.audioFrames, 0) << "the sound did not reach the owner";
        else
            EXPECT_EQ(received.audioFrames, 0);
        // Each moment was read as the owner's callback began, on the thread
        // that released the picture; from the first picture to the last lie
        // all the recording's frame times but the last's.
        played.spanMs =
            std::chrono::duration<double, std::milli>(received.arrivals.back() - received.arrivals.front()).count();
        played.ownMs = static_cast<double>(delivered - 1) * 1000.0 / c.rate;
    }
};

TEST_P(IpcRcdPace, TheRecordingsPicturesTakeItsOwnTime)
{
    std::string plays;
    for (int play = 1; play <= kPlays; ++play) {
        PlayTime played;
        ASSERT_NO_FATAL_FAILURE(PlayOnce(played)) << "play " << play;
        char line[160];
        std::snprintf(line, sizeof line, "play %d: %.1f ms for %.1f ms of recording (%.4f times its pace)\n", play,
                      played.spanMs, played.ownMs, played.ownMs / played.spanMs);
        plays += line;
        std::printf("%s", line);
        if (TookItsOwnTime(played)) return;
    }
    ADD_FAILURE() << "no play took its recording's own time within 2 %:\n" << plays;
}

INSTANTIATE_TEST_SUITE_P(RoutesRatesAndSound, IpcRcdPace, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

} // namespace
