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
// line with what it measured. The cloud store's hang is in
// program_cloud_hang_x_test.cpp, beside its store. Screenshots are kept with
// OSTRELS_KEEP_SHOTS.
#include <memory>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "program_hangs.h"
#include "support/demo_service.h"
#include "support/held_peer.h"

namespace {

using namespace program_test;
using testing_support::Hang;
using testing_support::HeldPeer;

// The cards hold the files 10:00 and 10:01 of every day: a play from
// 10:00:50 changes file ten seconds in.
constexpr char kCardMinutes[] = "600-601";
constexpr int kCardHour = 10;
constexpr int kSecondsBeforeTheChange = 10;

// The program's own words for what failed.
const std::string kRealPlayFailed = "RealPlay failed, Please try again latter.";
const std::string kVideoDisconnect = "Video disconnect";
const std::string kPlaybackFailed = "Playback failed, Please try again.";
const std::string kLocationSearchFailed = "Search failed.";
const std::string kCardSearchFailed = "Search failed, Please try again latter.";
const std::string kNotConnected = "Connecting to server, Please try again latter.";
const std::string kConnectTimeout = "Connect timeout!";

// The camera information dialog (as large as the sign-in dialog).
constexpr int kInfoWidth = 465, kInfoHeight = 285;
// The PTZ pad at the bottom of the list: its title row opens it, its left
// arrow turns the selected camera.
constexpr int kPtzTitleX = 100, kPtzTitleY = 59 + 613 - 1 - 35 + 15;
constexpr int kPtzLeftX = 1 + 54 + 17, kPtzLeftY = 59 + 613 - 1 - 170 + 30 + 10 + 35 + 17;
// The first card's channel row, which a right click opens the card's menu on,
// and the menu's one item below the pointer.
constexpr int kCardMenuX = kListWidth / 2, kCardMenuY = 59 + 30 + 30 + 31;
constexpr int kMenuItemDx = 40, kMenuItemDy = 20;

class ProgramHangs : public ProgramDay {
protected:
    // The demo service with `options`, the program signed in to it by
    // itself, its first camera playing live, and the window measured for
    // `peer`.
    void Start(const std::string& tag, const std::string& options, const std::string& peer)
    {
        ASSERT_NO_FATAL_FAILURE(
            startOnDemo(service_, program_, tag,
                        "--picture-size 512 --clip-seconds 2 " + options + " " + testing_support::kServiceLifetime));
        ASSERT_TRUE(playsFirstCameraLive("live")) << program_->output();
        hang_ = std::make_unique<PeerHang>(peer, xvfb_->display(), uint32_t(main_.id), data_, dir_.Path());
    }
    // Holds the demo's process named `member` in its facts ("mgr",
    // "lan_camera", "video_server", "pid" for the service itself, which
    // serves the web tables) as `hang` makes it.
    std::unique_ptr<HeldPeer> Hold(const std::string& member, Hang hang)
    {
        auto held = std::make_unique<HeldPeer>(member, service_->Pid(member), hang);
        EXPECT_TRUE(held->held()) << "the " << member << " could not be held: " << held->error();
        return held;
    }
    // Every notice the program told was one an action asked for.
    void ExpectNoStrays() { EXPECT_EQ(hang_->strays(), "") << dailyLog(); }

    // The video area as it is now meets `shows`.
    bool VideoNow(const std::function<bool(const ddshow_test::Bgr24Image&)>& shows) const
    {
        ddshow_test::Bgr24Image image;
        return ddshow_test::grabWindow(xvfb_->display(), uint32_t(video_.id), dir_.Path() + "/now.xwd", image) &&
               shows(image);
    }
    bool NothingPlays() const { return !waitingBoxUp() && VideoNow(ShowsTheVideoColourOnly); }
    // How often the daily log holds `text` now.
    std::function<bool()> LoggedMore(const std::string& text)
    {
        const std::size_t before = logged(text);
        return [this, text, before] { return logged(text) > before; };
    }
    void ClickBarButton() const
    {
        click(main_, BarButtonX(0), kBarButtonY);
        // Off the button, which shows the pointer over it.
        xdotool("mousemove 0 0");
    }
    // Chooses the record-playback mode, leaving it first where it is the
    // bar's already: the camera's day is searched.
    void SearchCard(bool inPlayback)
    {
        if (inPlayback) {
            const auto left = LoggedMore("WorkMode:0 m_iLastMode:");
            click(main_, ModeX(0), kModeY);
            WaitUntil(left);
        }
        click(main_, ModeX(1), kModeY);
    }
    bool SearchesCard(bool inPlayback)
    {
        return WaitUntil(
            [&] {
                SearchCard(inPlayback);
                inPlayback = true;
                return WaitUntil([&] { return timeLineShowsFile(main_, kCardHour); }, 5000);
            },
            kStartBoundMs, 0);
    }
    bool CardPlaysFromTheTimeLine(const std::string& name)
    {
        return playsFromTimeLine(name, kCardHour, ShowsTheRoom, true);
    }

    // The person's actions. A play's `told` empty: it plays.
    HungAction LivePlay(std::vector<std::string> told)
    {
        HungAction play{"live play (double click)",
                        [this] { click(main_, kListWidth / 2, kFirstCardY, "click --repeat 2 --delay 80 1"); },
                        std::move(told)};
        if (play.told.empty()) play.done = [this] { return VideoNow(ShowsTheRoom); };
        play.waits = true;
        return play;
    }
    // The play-control bar's play button, with nothing playing: the
    // selected camera plays in the bar's mode.
    HungAction BarPlay(const std::string& mode, std::vector<std::string> told)
    {
        HungAction play{mode + " play (the bar's button)", [this] { ClickBarButton(); }, std::move(told)};
        play.waits = true;
        return play;
    }
    HungAction Stop()
    {
        return {"stop (the bar's button)", [this] { ClickBarButton(); }, {}, [this] { return NothingPlays(); }};
    }
    HungAction CardSearch(bool inPlayback, std::vector<std::string> told)
    {
        HungAction search{"card search", [this, inPlayback] { SearchCard(inPlayback); }, std::move(told)};
        if (search.told.empty()) search.done = [this] { return timeLineShowsFile(main_, kCardHour); };
        return search;
    }
    HungAction CardPlay(std::vector<std::string> told)
    {
        HungAction play{"card play (time line)", [this] { click(main_, HourBandX(kCardHour), kHourBandY); },
                        std::move(told)};
        if (play.told.empty()) play.done = [this] { return !waitingBoxUp() && VideoNow(ShowsTheRoom); };
        play.waits = true;
        return play;
    }
    // A card play asked from the time line, and the bar's button pressed
    // while it waits: the start stops, nothing else starts, nothing is told
    // of it (a stale result would come before the next start's, which runs
    // after it).
    HungAction BarWhileACardPlayWaits()
    {
        return {"the bar's button while a card play waits",
                [this] {
                    click(main_, HourBandX(kCardHour), kHourBandY);
                    WaitUntil([&] { return waitingBoxUp(); });
                    ClickBarButton();
                },
                {},
                [this] { return NothingPlays(); },
                true};
    }
    // The file playing from ten seconds before its end has gone on with the
    // next file once its pictures were out (WaitsForTheChange).
    HungAction NextFile(std::vector<std::string> told)
    {
        HungAction next{"next file", [] {}, std::move(told)};
        next.waits = true;
        return next;
    }
    bool WaitsForTheChange() { return WaitUntil(LoggedMore("MainView::cardPlayCoveredSlot"), kStartBoundMs); }
    // Plays the card from ten seconds before its first file ends.
    bool PlaysBeforeTheChange()
    {
        if (!CardPlaysFromTheTimeLine("card_first") || !WaitUntil([&] { return minuteBandShowsFile(main_, 30); }))
            return false;
        const auto asked = LoggedMore("FileIndex:0 10:00:50");
        click(main_, MinuteBandX(60 - kSecondsBeforeTheChange), kMinuteBandY);
        return WaitUntil(asked) && WaitUntil([&] { return !waitingBoxUp() && VideoNow(ShowsTheRoom); });
    }
    // The first card's menu, "Camera Information": the dialog comes up,
    // and Escape closes it again.
    HungAction DeviceInformation()
    {
        return {"device information",
                [this] {
                    click(main_, kCardMenuX, kCardMenuY, "click 3");
                    click(main_, kCardMenuX + kMenuItemDx, kCardMenuY + kMenuItemDy);
                },
                {},
                [this] {
                    WindowBox dialog;
                    if (!waitForWindow(mine_, dialog, kInfoWidth, kInfoHeight, 500)) return false;
                    key(dialog, "Escape");
                    return true;
                }};
    }
    // The PTZ pad's left arrow, the pad opened first where it is closed.
    HungAction Ptz()
    {
        return {"PTZ",
                [this] {
                    if (!ptzOpen_) click(main_, kPtzTitleX, kPtzTitleY);
                    ptzOpen_ = true;
                    click(main_, kPtzLeftX, kPtzLeftY);
                },
                {},
                LoggedMore("MainView::ptzCtrlClickSlot")};
    }
    // The title bar's account text opens the account dialog, where the
    // person signs out, and in again.
    bool OpenAccountDialog() { return dialogUp(account_) || openAccountDialog(account_); }
    HungAction SignOut()
    {
        return {"sign-out", [this] {
                    if (OpenAccountDialog()) click(account_, kLoginButtonX, kLoginButtonY);
                }};
    }
    HungAction SignIn(std::vector<std::string> told)
    {
        HungAction signIn{"sign-in again",
                          [this] {
                              if (OpenAccountDialog())
                                  typeSignIn(account_, service_->Member("account"), service_->Member("password"),
                                             false);
                          },
                          std::move(told)};
        if (signIn.told.empty()) signIn.done = [this] { return !dialogUp(account_); };
        return signIn;
    }
    bool SignsInAgain()
    {
        return OpenAccountDialog() &&
               signInByHand(account_, service_->Member("account"), service_->Member("password"), false);
    }
    // The close button, and yes to the question: the program ends.
    HungAction Exit()
    {
        return {"exit",
                [this] {
                    WindowBox question;
                    if (askToClose(mine_, main_, "^Exiting...$", question)) key(question, "Return");
                },
                {},
                [this] { return program_->ended(); },
                false,
                true};
    }

    std::unique_ptr<testing_support::DemoService> service_;
    std::unique_ptr<ProgramCopy> program_;
    std::unique_ptr<PeerHang> hang_;
    WindowBox account_;
    bool ptzOpen_ = false;
};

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
// Once the program has marked the server gone, a stop still stops. Back,
// each plays again; hung again, the program still ends at once.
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
    {
        // Once the program has marked the server gone, a double click on the
        // camera that plays stops it, and the new start is refused.
        const auto held = Hold("mgr");
        ASSERT_TRUE(WaitUntil(LoggedMore("VQ_MSG_SERVER_OFFLINE"), kStartBoundMs))
            << "the server was never marked gone";
        EXPECT_TRUE(
            hang_->whileHung({"live play on a server marked gone (double click)",
                              [this] { click(main_, kListWidth / 2, kFirstCardY, "click --repeat 2 --delay 80 1"); },
                              {kNotConnected},
                              [this] { return NothingPlays(); }}));
    }
    EXPECT_TRUE(hang_->afterBack("live play", [&] { return playsFirstCameraLive("back_again"); }));
    {
        const auto held = Hold("mgr");
        ASSERT_TRUE(WaitUntil(LoggedMore("VQ_MSG_SERVER_OFFLINE"), kStartBoundMs))
            << "the server was never marked gone";
        EXPECT_TRUE(hang_->whileHung(Stop()));
    }
    EXPECT_TRUE(
        hang_->afterBack("card play", [&] { return SearchesCard(false) && CardPlaysFromTheTimeLine("card_back"); }));
    const auto held = Hold("mgr");
    EXPECT_TRUE(hang_->whileHung(Exit()));
    ExpectNoStrays();
}

// The play's media peer, the LAN camera or the video server, on the only
// play route offered, held both ways: a live picture that stops shows the
// waiting box and is told as a lost video; a live and a card play, from
// the list, the time line or the bar's button, fail within seconds with
// their words; a card play whose pictures stop shows the waiting box and
// fails. Back, the card and the live picture play at once.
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
                                  "--cameras 1 --card-index " + std::string(kCardMinutes) + " --route " + Route(),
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
    ExpectNoStrays();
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
    ExpectNoStrays();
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
    ExpectNoStrays();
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
    ExpectNoStrays();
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
    ExpectNoStrays();
}

} // namespace
