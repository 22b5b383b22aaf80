// A card recording reaches the TF-card play module's owner at its own pace on
// both play routes (the LAN camera, and the video server that relays it),
// with and without sound, at 20 and 25 frames a second: its pictures take as
// long from the first to the last as the recording does, within 2 %, and
// every block of sound sent with them comes, whole and in order. The
// simulated camera sends the span asked for at twice its pace, as a camera
// asked for more frames does, so that the client's pacing alone sets the
// time, whether it runs slow or fast.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "support/hold_ups.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "support/sanitized_build.h"
#include "support/skipped_checks.h"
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
// A busy machine can hold the threads that hand the pictures over for
// longer than 2 % of the play, so a play that missed is played again, three
// plays at most, but only when a hold-up the test measured explains the
// miss: a pace that is wrong, now and then or every time, is not excused.
// The instrumented code of a sanitizer's build loses time the test cannot
// measure (a thread blocked on a page fault or on the disk waits for no
// processor): there, a miss it cannot explain is told as a pace not
// checked, and the normal build judges it.
constexpr int kPlays = 3;
// A thread's wait for a processor in one pass that counts as a hold-up: half
// a picture's time and more. The waits of a loaded machine's every pass are
// shorter, and the pacing makes them up.
constexpr double kHoldUpMs = 20;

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

using Moment = std::chrono::steady_clock::time_point;

double MsBetween(Moment from, Moment to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

// What held a play up that can move its span: before its first picture (a
// late first picture shortens the span; the pictures after it keep the
// schedule), and after it (the pacing makes up short waits, not long ones).
struct HoldUps {
    double beforeFirstMs = 0, afterFirstMs = 0;
    std::string said; // which, in words
};

// The waits for a processor of one thread that handed something over,
// given its cumulative wait at each hand-over: up to the first picture's
// moment `first`, in all (the longer of the threads' counts); after it, the
// passes that waited kHoldUpMs or more.
void AddWaits(const std::vector<Moment>& moments, const std::vector<double>& waits, Moment first, HoldUps& held,
              int& longWaits)
{
    for (std::size_t i = 0; i < moments.size() && i < waits.size(); ++i) {
        if (waits[i] < 0) return; // the kernel does not count them
        if (moments[i] <= first) {
            held.beforeFirstMs = std::max(held.beforeFirstMs, waits[i]);
        } else if (i > 0 && waits[i] - waits[i - 1] >= kHoldUpMs) {
            held.afterFirstMs += waits[i] - waits[i - 1];
            ++longWaits;
        }
    }
}

// How one play's pictures kept their time.
struct PlayTime {
    double spanMs = 0; // from the first picture to the last
    double ownMs = 0;  // the recording's time between the two
    HoldUps held;
    // By how much the span missed the recording's own time, beyond the 2 %
    // and the 1 ms each end can be off by, as the controller counts whole
    // milliseconds; 0 or less when it held.
    double MissMs() const { return std::fabs(spanMs - ownMs) - (ownMs * 0.02 + 2.0); }
    // A miss that a measured hold-up explains: where it makes the span
    // shorter or longer, at least as long as the miss.
    bool Explained() const { return (spanMs < ownMs ? held.beforeFirstMs : held.afterFirstMs) >= MissMs(); }
};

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
                testing_support::RunCommand("ffmpeg -v error -y -f lavfi -i anoisesrc=sample_rate=8000:seed=7 -t " +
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

    // The numbers of the pictures whose sound came, as a list.
    std::string SoundNumbers()
    {
        std::lock_guard<std::mutex> lock(received.mutex);
        std::string text;
        for (uint32_t n : received.audioNumbers) text += std::to_string(n) + " ";
        return text;
    }
    // Plays the span once and checks what reached the owner; `played` gets
    // the pictures' time and what held them up.
    void PlayOnce(PlayTime& played)
    {
        const PaceCase& c = GetParam();
        // Every frame, those the pacing queue holds back below its underrun
        // mark after the recording's last one too. A block of sound went
        // with each picture; the pacing queue hands a block of sound on once
        // the next comes (more pieces of its frame may follow), and the
        // public route's reassembly does so too: the last one or two stay.
        const std::size_t delivered = static_cast<std::size_t>(kSeconds * c.rate);
        const std::size_t keptAtTheEnd = c.route == PlayRoute::kVideoServer ? 2 : 1;
        const uint32_t lastSound = c.sound ? static_cast<uint32_t>(delivered - keptAtTheEnd) : 0;
        received.Clear();
        const testing_support::StallProbe machine;
        const Moment started = std::chrono::steady_clock::now();
        Start(ipc_rcd_test::MorningFile(kFromSecond));
        ASSERT_TRUE(received.WaitFor([&](const Received& r) {
            return r.numbers.size() >= delivered &&
                   (lastSound == 0 || (!r.audioNumbers.empty() && r.audioNumbers.back() >= lastSound));
        })) << "frames received: "
            << received.Count() << ", sound of the pictures: " << SoundNumbers()
            << "; pictures: " << received.Numbers();
        EXPECT_EQ(module->SendCtrl("stop", nullptr, nullptr), 1);
        // The unlock joins the controller: whatever it was still to release is out.
        EXPECT_EQ(module->UnlockCamera(), 1);
        ASSERT_EQ(module->LockCamera(ipc_rcd_test::kCamera), 1);

        std::lock_guard<std::mutex> lock(received.mutex);
        ASSERT_EQ(received.numbers.size(), delivered) << "frames were lost, or the queue's tail stayed in it";
        for (std::size_t i = 0; i < delivered; ++i) ASSERT_EQ(received.numbers[i], i + 1) << "frame " << i;
        EXPECT_EQ(received.frameRates.back(), static_cast<uint32_t>(c.rate)) << "the rate the stream states";
        // Each moment was read as the owner's callback began, on the thread
        // that released the picture; from the first picture to the last lie
        // all the recording's frame times but the last's.
        const Moment first = received.arrivals.front();
        played.spanMs = MsBetween(first, received.arrivals.back());
        played.ownMs = static_cast<double>(delivered - 1) * 1000.0 / c.rate;
        HoldUps& held = played.held;
        int longWaits = 0;
        AddWaits(received.arrivals, received.runQueueMs, first, held, longWaits);
        AddWaits(received.audioArrivals, received.audioRunQueueMs, first, held, longWaits);
        const double stoodBefore = machine.StoodMs(started, first);
        const double stoodAfter = machine.StoodMs(first, received.arrivals.back());
        char said[320];
        std::snprintf(said, sizeof said,
                      "before the first picture the threads handing it and its sound over waited %.0f ms for a "
                      "processor and the machine stood still %.0f ms; after it they waited %.0f ms in %d waits of "
                      "%.0f ms or more and the machine stood still %.0f ms",
                      held.beforeFirstMs, stoodBefore, held.afterFirstMs, longWaits, kHoldUpMs, stoodAfter);
        held.beforeFirstMs += stoodBefore;
        held.afterFirstMs += stoodAfter;
        held.said = said;

        if (!c.sound) {
            EXPECT_EQ(received.audioFrames, 0);
            return;
        }
        // The sound is withheld until a picture shows: the first picture's
        // block leaves before it, and those after it while the first picture
        // was held up. Every block after those came, whole and in order.
        const uint32_t firstSound = received.audioNumbers.front();
        const double frameMs = 1000.0 / c.rate;
        EXPECT_LE(firstSound, 2 + static_cast<uint32_t>(std::ceil(held.beforeFirstMs / frameMs)))
            << "sound lost after the first picture: " << SoundNumbers();
        std::vector<uint32_t> expected(lastSound - firstSound + 1);
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = firstSound + static_cast<uint32_t>(i);
        EXPECT_EQ(received.audioNumbers, expected) << "the blocks of sound that came";
        const std::size_t blockBytes = static_cast<std::size_t>(8000 / c.rate);
        const std::string sent =
            media_test::ReadFile(media.alaw).substr((firstSound - 1) * blockBytes, expected.size() * blockBytes);
        EXPECT_EQ(received.audio.size(), sent.size()) << "bytes of sound";
        EXPECT_TRUE(received.audio == sent) << "the sound came changed";
    }
};

// A pace that missed, as kPlays says.
void JudgePaceMissed(const std::string& missed)
{
    if (testing_support::kSanitizedBuild) {
        testing_support::SkippedChecks skipped;
        skipped.Skip("the pace", "in a sanitizer's build, " + missed);
    } else {
        ADD_FAILURE() << missed;
    }
}

TEST_P(IpcRcdPace, TheRecordingsPicturesTakeItsOwnTime)
{
    std::string plays;
    for (int play = 1; play <= kPlays; ++play) {
        PlayTime played;
        ASSERT_NO_FATAL_FAILURE(PlayOnce(played)) << "play " << play;
        char line[640];
        std::snprintf(line, sizeof line, "play %d: %.1f ms for %.1f ms of recording (%.4f times its pace); %s\n", play,
                      played.spanMs, played.ownMs, played.ownMs / played.spanMs, played.held.said.c_str());
        plays += line;
        std::printf("%s", line);
        if (played.MissMs() <= 0) return;
        if (!played.Explained()) {
            const std::string missed = "play " + std::to_string(play) + " missed its recording's own time by " +
                                       std::to_string(static_cast<int>(played.MissMs())) +
                                       " ms beyond the 2 %, which no hold-up the test measured explains:\n" + plays;
            JudgePaceMissed(missed);
            return;
        }
        std::printf("play %d missed by %.0f ms, which the hold-ups explain: played again\n", play, played.MissMs());
    }
    JudgePaceMissed("no play took its recording's own time within 2 %, each held up:\n" + plays);
}

INSTANTIATE_TEST_SUITE_P(RoutesRatesAndSound, IpcRcdPace, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

} // namespace
