// Two-way talk through the controller with a real microphone: a private
// PulseAudio whose microphone hears its null sink. A tone played into that
// sink is captured, A-law encoded and sent to the camera of live play from
// the demo service, whose media peer keeps the talk audio; stopping the play
// switches talk off at the camera and on the play-control bar.
#include "main_view_fixture.h"
#include "main_view_peer_logs.h"

#include <QAudioDeviceInfo>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

#include "formats/QnMp4Helper/g711_alaw.h"
#include "player/pulse_server.h"
#include "support/held_peer.h"
#include "support/run_command.h"
#include "views/status_bar.h"

namespace {

using namespace main_view_test;

constexpr int kRate = 8000;
constexpr int kToneHz = 1000;

// Samples of the A-law audio louder than a quiet room, and how often the
// sound crosses zero per second from the first loud sample to the last.
struct Heard {
    int loud = 0;
    double crossingsPerSecond = 0;
};

Heard Listen(const std::string& alaw)
{
    std::vector<int> samples;
    for (char code : alaw) samples.push_back(qn_g711::kAlawToLinear[uint8_t(code)]);
    Heard heard;
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) <= 1000) continue;
        ++heard.loud;
        first = std::min(first, i);
        last = i;
    }
    if (heard.loud < 2) return heard;
    int crossings = 0;
    int previous = samples[first];
    for (std::size_t i = first + 1; i <= last; ++i) {
        if (samples[i] == 0) continue;
        if ((samples[i] > 0) != (previous > 0)) ++crossings;
        previous = samples[i];
    }
    heard.crossingsPerSecond = crossings * double(kRate) / double(last - first);
    return heard;
}

class MainViewTalk : public MainViewOnService {
protected:
    static void SetUpTestSuite()
    {
        pulse_ = new player_test::PulseServer;
        StartService("--peer-logs");
        // The audio engine starts before any thread is counted.
        if (pulse_->Running()) QAudioDeviceInfo::defaultInputDevice();
    }
    static void TearDownTestSuite()
    {
        MainViewOnService::TearDownTestSuite();
        delete pulse_;
        pulse_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(pulse_->Running()) << pulse_->Error();
        MainViewOnService::SetUp();
    }

    // Plays `seconds` of the tone into the sink the microphone hears, while
    // this thread serves the capture's events.
    void PlayTone(double seconds)
    {
        const std::string raw = pulse_->Folder() + "/tone.raw";
        {
            std::ofstream out(raw, std::ios::binary);
            const double pi = std::acos(-1.0);
            for (int i = 0; i < int(seconds * kRate); ++i) {
                const auto sample = int16_t(std::lround(12000 * std::sin(2 * pi * kToneHz * i / kRate)));
                out.write(reinterpret_cast<const char*>(&sample), sizeof sample);
            }
        }
        std::atomic<bool> played{false};
        std::thread player([&] {
            testing_support::RunCommand("pacat --playback -d vs --format=s16le --rate=8000 --channels=1 < '" + raw +
                                        "' 2>&1");
            played = true;
        });
        qt_test::ProcessUntil([&] { return played.load(); });
        player.join();
    }

    inline static player_test::PulseServer* pulse_ = nullptr;
};

TEST_F(MainViewTalk, TheMicrophoneReachesTheCameraUntilStoppingThePlaySwitchesTalkOff)
{
    ASSERT_TRUE(view_->statusBar()->getTalkEnable()) << "the private microphone was not found";
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_TRUE(PeersAnswered());
    ASSERT_EQ(view_->playingCamera(), kFirstCamera);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > 5; }));
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);

    // The play-control bar's talk button: the camera is asked, the bar
    // shows talk on with the received sound paused.
    view_->talkSlot(true);
    ASSERT_TRUE(PeersAnswered());
    EXPECT_EQ(tips.count(), 0) << tips.value(0).value(0).toString().toStdString();
    EXPECT_TRUE(view_->statusBar()->getTalk());
    EXPECT_TRUE(view_->statusBar()->getSoundPause());
    EXPECT_EQ(view_->talkingCamera(), kFirstCamera);
    ASSERT_TRUE(qt_test::ProcessUntil(
        [&] { return !RequestBodies(*shared_->service, kTalkCtrlRequest).empty(); }));
    auto requests = RequestBodies(*shared_->service, kTalkCtrlRequest);
    EXPECT_EQ(BodyWord(requests[0], 0), kFirstCamera);
    EXPECT_EQ(requests[0][12], 1) << "talk on";

    // The talk volume the camera has is set again through its own record.
    view_->testSlot();
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return !RequestBodies(*shared_->service, kSetVolumeRequest).empty(); }));
    const auto volumes = RequestBodies(*shared_->service, kSetVolumeRequest);
    EXPECT_EQ(BodyWord(volumes[0], 0), kFirstCamera);
    EXPECT_EQ(BodyWord(volumes[0], 8), 0x20000);

    // What the microphone hears reaches the camera as A-law.
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return TalkReceived(*shared_->service).size() >= 800; }))
        << "no talk audio reached the camera";
    PlayTone(1.0);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return Listen(TalkReceived(*shared_->service)).loud >= kRate / 2; }))
        << "the tone did not reach the camera";
    const Heard heard = Listen(TalkReceived(*shared_->service));
    EXPECT_NEAR(heard.crossingsPerSecond, 2.0 * kToneHz, 0.1 * kToneHz);

    // Stopping the play switches talk off, at the camera too.
    view_->StopPlay(0);
    EXPECT_FALSE(view_->statusBar()->getTalk());
    EXPECT_FALSE(view_->statusBar()->getSoundPause());
    EXPECT_EQ(view_->talkingCamera(), -1);
    ASSERT_TRUE(qt_test::ProcessUntil(
        [&] { return RequestBodies(*shared_->service, kTalkCtrlRequest).size() >= 2; }));
    requests = RequestBodies(*shared_->service, kTalkCtrlRequest);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1][12], 0) << "talk off";

    // Another work mode switches talk off as well.
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_TRUE(PeersAnswered());
    ASSERT_EQ(view_->playingCamera(), kFirstCamera);
    view_->talkSlot(true);
    ASSERT_TRUE(PeersAnswered());
    ASSERT_TRUE(view_->statusBar()->getTalk());
    view_->workModelSlot(1);
    EXPECT_FALSE(view_->statusBar()->getTalk());
    ASSERT_TRUE(qt_test::ProcessUntil(
        [&] { return RequestBodies(*shared_->service, kTalkCtrlRequest).size() >= 4; }));
    requests = RequestBodies(*shared_->service, kTalkCtrlRequest);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2][12], 1) << "talk on";
    EXPECT_EQ(requests[3][12], 0) << "talk off";
    EXPECT_EQ(BodyWord(requests[3], 0), kFirstCamera);
    EXPECT_EQ(view_->talkingCamera(), -1);
}

// Runs after the test above, whose request counts it would change.
TEST_F(MainViewTalk, TheSoundSwitchPlaysTheCameraAndTalkLeavesItAsTheUserSetIt)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_EQ(view_->playingCamera(), kFirstCamera);
    EXPECT_FALSE(view_->listening());
    view_->soundSlot(true);
    EXPECT_TRUE(view_->listening());
    EXPECT_TRUE(view_->statusBar()->getSound());
    // Talk mutes the camera's audio while it lasts and no longer.
    ASSERT_TRUE(view_->talk(kFirstCamera, true));
    ASSERT_TRUE(PeersAnswered());
    ASSERT_TRUE(view_->talk(kFirstCamera, false));
    EXPECT_TRUE(view_->listening());
    view_->soundSlot(false);
    EXPECT_FALSE(view_->listening());
    ASSERT_TRUE(view_->talk(kFirstCamera, true));
    ASSERT_TRUE(PeersAnswered());
    ASSERT_TRUE(view_->talk(kFirstCamera, false));
    EXPECT_FALSE(view_->listening()) << "talk off turned the sound on";
}

// Talk asked of a camera whose answer comes only after the person moved on
// (a stop, a switch to another camera, a sign-out): the late answer opens no
// microphone and shows no talk for a camera no longer played. The calls'
// order holds the talk behind a stream-type change that waits on a
// management server that does not answer, until the person moved on.
TEST_F(MainViewTalk, TalkAskedBeforeThePersonMovedOnIsCalledOff)
{
    ASSERT_TRUE(view_->statusBar()->getTalkEnable()) << "the private microphone was not found";
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    struct MoveOn {
        const char* name;
        std::function<void()> act;
    };
    const MoveOn moves[] = {
        {"a stop", [&] { view_->StopPlay(0); }},
        {"a switch to another camera", [&] { view_->deviceList()->itemDBClickSlot(kFirstCamera + 1, 0); }},
        {"a sign-out", [&] { view_->logoutSlot(); }},
    };
    for (const MoveOn& move : moves) {
        SCOPED_TRACE(move.name);
        if (!view_->isSignedIn()) {
            SignIn("demo360", false);
            ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
        }
        view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
        ASSERT_TRUE(PeersAnswered());
        ASSERT_EQ(view_->playingCamera(), kFirstCamera);
        {
            testing_support::HeldPeer server("management server", shared_->service->Pid("mgr"));
            ASSERT_TRUE(server.held());
            view_->streamTypeSlot(1);
            view_->talkSlot(true);
            move.act();
        }
        ASSERT_TRUE(PeersAnswered()) << "the calls never came back";
        EXPECT_FALSE(view_->statusBar()->getTalk()) << "talk showed on after " << move.name;
        EXPECT_FALSE(view_->statusBar()->getSoundPause());
        EXPECT_EQ(view_->talkingCamera(), -1);
        view_->StopPlay(0);
        ASSERT_TRUE(PeersAnswered());
    }
}

} // namespace
