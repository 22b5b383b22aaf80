// A peer that hangs, as a person meets it on a weak network or a half-dead
// server: the real OstrelS against the demo service on a private Xvfb, one
// peer at a time held (tests/support/held_peer.h) in both ways a peer hangs:
// silent (it takes the connection and never answers) and unreachable (a new
// connection never completes, as where every packet to its ports is
// dropped), while the person goes through every way to start a play and to
// stop one, then let go on. Through every action the window answers its
// pings (its thread never waits on the network), the waiting box shows
// while a play waits, the program tells exactly the Parts' words for what
// failed within seconds and nothing of a play superseded since, and once
// the peer is back the next play works. Each action prints a "hang | ..."
// line with what it measured. The media peers' hangs are in
// program_media_hang_x_test.cpp, the cloud store's in
// program_cloud_hang_x_test.cpp. Screenshots are kept with
// OSTRELS_KEEP_SHOTS.
#include <memory>
#include <string>

#include "program_peer_hangs.h"

namespace {

using namespace program_test;
using testing_support::Hang;
using testing_support::HeldPeer;

// A peer held both ways.
class ProgramPeerHangs : public ProgramHangs, public testing::WithParamInterface<Hang> {
protected:
    std::string Tag(const std::string& peer) const { return peer + "_" + testing_support::HangName(GetParam()); }
    std::unique_ptr<HeldPeer> Hold(const std::string& member) { return ProgramHangs::Hold(member, GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Held, ProgramPeerHangs, testing::Values(Hang::Silent, Hang::Unreachable),
                         [](const testing::TestParamInfo<Hang>& info) {
                             return std::string(testing_support::HangName(info.param));
                         });

// The management server: every play that waits on its answer (live, the
// card from the time line, from the bar's button, the next file) fails
// within seconds with the Parts' words, the waiting box up meanwhile; the
// bar's button pressed while a start waits stops it; the card search says
// it failed; a stop, the PTZ and the device information answer at once.
// Every way out of a live play that waits (another tab, another camera,
// the bar's button) leaves no box, tells nothing of the start left, and
// leaves the list's double click free. Once the program has marked the
// server gone, a stop still stops (a double click while the server is
// silent, the bar's button while it is unreachable). Back, each plays
// again; hung again, the program still ends at once, a live play waiting.
TEST_P(ProgramPeerHangs, AManagementServer)
{
    ASSERT_NO_FATAL_FAILURE(Start(Tag("mgr"), "--cameras 4 --card-index " + std::string(kCardMinutes),
                                  "management server (" + std::string(testing_support::HangName(GetParam())) + ")"));
    {
        const auto held = Hold("mgr");
        EXPECT_TRUE(hang_->whileHung(Stop()));
        EXPECT_TRUE(hang_->whileHung(LivePlay({kRealPlayFailed})));
        EXPECT_TRUE(hang_->whileHung(BarPlay("live", {kRealPlayFailed})));
        EXPECT_TRUE(hang_->whileHung(CardSearch(false, {kLocationSearchFailed, kCardSearchFailed})));
        EXPECT_TRUE(hang_->whileHung(Ptz()));
        EXPECT_TRUE(hang_->whileHung(DeviceInformation()));
    }
    EXPECT_TRUE(hang_->afterBack("card search", [&] { return SearchesCard(true); }));
    {
        const auto held = Hold("mgr");
        EXPECT_TRUE(hang_->whileHung(CardPlay({kPlaybackFailed})));
        EXPECT_TRUE(hang_->whileHung(BarWhileACardPlayWaits()));
        EXPECT_TRUE(hang_->whileHung(BarPlay("card", {kPlaybackFailed})));
    }
    EXPECT_TRUE(hang_->afterBack("card play", [&] { return PlaysBeforeTheChange(); }));
    {
        const auto held = Hold("mgr");
        EXPECT_TRUE(WaitsForTheChange()) << "the file played was not seen through";
        EXPECT_TRUE(hang_->whileHung(NextFile({kPlaybackFailed})));
    }
    EXPECT_TRUE(hang_->afterBack("live play", [&] { return playsFirstCameraLive("back"); }));
    for (const HungAction& wayOut :
         WaysOutOfAWaitingLivePlay({kLocationSearchFailed, kCardSearchFailed}, {kRealPlayFailed})) {
        {
            const auto held = Hold("mgr");
            EXPECT_TRUE(hang_->whileHung(wayOut));
        }
        EXPECT_TRUE(AfterLeaving(wayOut));
    }
    {
        // Once the program has marked the server gone, a stop still stops:
        // the bar's, or a double click on the camera that plays, whose new
        // start is refused.
        const auto held = Hold("mgr");
        ASSERT_TRUE(WaitUntil(LoggedMore("VQ_MSG_SERVER_OFFLINE"), kStartBoundMs))
            << "the server was never marked gone";
        if (GetParam() == Hang::Silent) {
            EXPECT_TRUE(hang_->whileHung(
                {"live play on a server marked gone (double click)",
                 [this] { click(main_, kListWidth / 2, kFirstCardY, "click --repeat 2 --delay 80 1"); },
                 {kNotConnected},
                 [this] { return NothingPlays(); }}));
        } else {
            EXPECT_TRUE(hang_->whileHung(Stop()));
        }
    }
    EXPECT_TRUE(
        hang_->afterBack("card play", [&] { return SearchesCard(false) && CardPlaysFromTheTimeLine("card_back"); }));
    const auto held = Hold("mgr");
    EXPECT_TRUE(hang_->whileHung(ExitWhileALivePlayWaits()));
    Finish();
}

// The web tables' server, which the program asks as it starts: nothing a
// person does afterwards waits on it.
TEST_F(ProgramHangs, AWebServerThatHangs)
{
    ASSERT_NO_FATAL_FAILURE(Start("web", "--cameras 1 --card-index " + std::string(kCardMinutes), "web server"));
    {
        const auto held = Hold("pid", Hang::Silent);
        EXPECT_TRUE(hang_->whileHung(Stop()));
        EXPECT_TRUE(hang_->whileHung(LivePlay({})));
        EXPECT_TRUE(hang_->whileHung(CardSearch(false, {})));
        EXPECT_TRUE(hang_->whileHung(CardPlay({})));
        EXPECT_TRUE(hang_->whileHung(SignOut()));
        EXPECT_TRUE(hang_->whileHung(SignIn({})));
    }
    EXPECT_TRUE(hang_->afterBack("live play", [&] { return playsFirstCameraLive("back"); }));
    const auto held = Hold("pid", Hang::Silent);
    EXPECT_TRUE(hang_->whileHung(Exit()));
    Finish();
}

// The time server, which the program asks for the play limit's day: plays,
// the sign-in and the exit do not wait on it.
TEST_F(ProgramHangs, ATimeServerThatHangs)
{
    ASSERT_NO_FATAL_FAILURE(Start("time", "--cameras 1", "time server"));
    {
        const auto held = Hold("time_server", Hang::Silent);
        EXPECT_TRUE(hang_->whileHung(Stop()));
        EXPECT_TRUE(hang_->whileHung(LivePlay({})));
        EXPECT_TRUE(hang_->whileHung(SignOut()));
        EXPECT_TRUE(hang_->whileHung(SignIn({})));
    }
    EXPECT_TRUE(hang_->afterBack("live play", [&] { return playsFirstCameraLive("back"); }));
    const auto held = Hold("time_server", Hang::Silent);
    EXPECT_TRUE(hang_->whileHung(Exit()));
    Finish();
}

// The login server: a play goes on (the management server serves it), a
// sign-in again says it could not connect within seconds, the exit does
// not wait for the sign-out's answer. Back, the sign-in works.
TEST_F(ProgramHangs, ALoginServerThatHangs)
{
    ASSERT_NO_FATAL_FAILURE(Start("login", "--cameras 1", "login server"));
    {
        const auto held = Hold("login", Hang::Silent);
        EXPECT_TRUE(hang_->whileHung(Stop()));
        EXPECT_TRUE(hang_->whileHung(LivePlay({})));
        EXPECT_TRUE(hang_->whileHung(SignOut()));
        EXPECT_TRUE(hang_->whileHung(SignIn({kConnectTimeout})));
    }
    EXPECT_TRUE(hang_->afterBack("sign-in again", [&] { return SignsInAgain(); }));
    const auto held = Hold("login", Hang::Silent);
    EXPECT_TRUE(hang_->whileHung(Exit()));
    Finish();
}

} // namespace
