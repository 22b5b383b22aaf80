// The play's media peers that hang: the LAN camera and the video server,
// each held both ways (silent, unreachable), on the only play route offered
// and beside the other; see program_hang_x_test.cpp.
#include <memory>
#include <string>
#include <tuple>

#include "program_peer_hangs.h"

namespace {

using namespace program_test;
using testing_support::Hang;
using testing_support::HeldPeer;

// The play's media peer, the LAN camera or the video server, on the only
// play route offered, held both ways: a live picture that stops shows the
// waiting box and is told as a lost video; a live and a card play, from
// the list, the time line or the bar's button, fail within seconds with
// their words; a card play whose pictures stop shows the waiting box and
// fails; every way out of a live play that waits (another tab, another
// camera, the bar's button) leaves no box, tells nothing of the start left,
// and leaves the list's double click free. Back, the card and the live
// picture play at once.
class ProgramMediaHangs : public ProgramHangs, public testing::WithParamInterface<std::tuple<const char*, Hang>> {
protected:
    std::string Route() const { return std::get<0>(GetParam()); }
    std::string Member() const { return Route() == "lan-camera" ? "lan_camera" : "video_server"; }
    std::unique_ptr<HeldPeer> Hold() { return ProgramHangs::Hold(Member(), std::get<1>(GetParam())); }
};

INSTANTIATE_TEST_SUITE_P(Route, ProgramMediaHangs,
                         testing::Combine(testing::Values("lan-camera", "video-server"),
                                          testing::Values(Hang::Silent, Hang::Unreachable)),
                         [](const testing::TestParamInfo<std::tuple<const char*, Hang>>& info) {
                             std::string route = std::get<0>(info.param);
                             route.erase(route.find('-'), 1);
                             return route + "_" + testing_support::HangName(std::get<1>(info.param));
                         });

TEST_P(ProgramMediaHangs, AMediaPeer)
{
    const std::string hang = testing_support::HangName(std::get<1>(GetParam()));
    ASSERT_NO_FATAL_FAILURE(Start(Member() + "_" + hang,
                                  "--cameras 2 --card-index " + std::string(kCardMinutes) + " --route " + Route(),
                                  (Route() == "lan-camera" ? "LAN camera (" : "video server (") + hang + ")"));
    {
        const auto held = Hold();
        EXPECT_TRUE(hang_->whileHung({"watching live", [] {}, {kVideoDisconnect}, {}, true}));
        EXPECT_TRUE(hang_->whileHung(LivePlay({kRealPlayFailed})));
        EXPECT_TRUE(hang_->whileHung(BarPlay("live", {kRealPlayFailed})));
        click(main_, ModeX(1), kModeY);
        EXPECT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, kCardHour); })) << "no card search";
        EXPECT_TRUE(hang_->whileHung(CardPlay({kPlaybackFailed})));
        EXPECT_TRUE(hang_->whileHung(BarPlay("card", {kPlaybackFailed})));
    }
    EXPECT_TRUE(hang_->afterBack("card play", [&] { return CardPlaysFromTheTimeLine("back"); }));
    {
        const auto held = Hold();
        EXPECT_TRUE(hang_->whileHung({"watching a card play", [] {}, {kPlaybackFailed}, {}, true}));
    }
    EXPECT_TRUE(hang_->afterBack("card play", [&] { return CardPlaysFromTheTimeLine("back_again"); }));
    EXPECT_TRUE(hang_->afterBack("live play", [&] { return playsFirstCameraLive("back_live"); }));
    for (const HungAction& wayOut : WaysOutOfAWaitingLivePlay({}, {kRealPlayFailed})) {
        {
            const auto held = Hold();
            EXPECT_TRUE(hang_->whileHung(wayOut));
        }
        EXPECT_TRUE(AfterLeaving(wayOut));
    }
    Finish();
}

// Both play routes offered and the LAN camera unreachable: a live play and
// a card play go by the video server, which relays the camera's recordings.
// Once the camera answers again, the card plays at once, without a live
// play first.
TEST_F(ProgramHangs, ALanCameraBesideTheVideoServer)
{
    ASSERT_NO_FATAL_FAILURE(
        Start("lan_beside", "--cameras 1 --card-index " + std::string(kCardMinutes), "LAN camera (unreachable)"));
    {
        const auto held = Hold("lan_camera", Hang::Unreachable);
        EXPECT_TRUE(hang_->whileHung(Stop()));
        EXPECT_TRUE(hang_->whileHung(LivePlay({})));
        EXPECT_TRUE(hang_->whileHung(Stop()));
        click(main_, ModeX(1), kModeY);
        EXPECT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, kCardHour); })) << "no card search";
        EXPECT_TRUE(hang_->whileHung(CardPlay({})));
        EXPECT_TRUE(hang_->whileHung(Stop()));
    }
    EXPECT_TRUE(hang_->afterBack("card play", [&] { return CardPlaysFromTheTimeLine("back"); }));
    Finish();
}

} // namespace
