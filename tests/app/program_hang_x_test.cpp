// A peer that hangs, as a person meets it on a weak network or a half-dead
// server: the real OstrelS against the demo service on a private Xvfb, one
// peer at a time stopped by its pid (it takes the connection and never
// answers) while the person goes through the actions that need it, then let
// go on. Through every action the window answers its pings (its thread never
// waits on the network), every failure is told within seconds in the words
// the program has for it, and once the peer is back the next action works.
// Each action prints a "hang | ..." line with what it measured. The cloud
// store's hang is in program_cloud_x_test.cpp, beside its store. Screenshots
// are kept with OSTRELS_KEEP_SHOTS.
#include <memory>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "program_hangs.h"
#include "support/demo_service.h"
#include "support/held_peer.h"

namespace {

using namespace program_test;
using testing_support::HeldPeer;

// The cards hold one file, 10:00, of every day: a play that loses its
// pictures has no next file to go on with.
constexpr char kCardMinutes[] = "600";
constexpr int kCardHour = 10;

// The program's own words for what failed.
const std::string kRealPlayFailed = "RealPlay failed, Please try again latter.";
const std::string kVideoDisconnect = "Video disconnect";
const std::string kPlaybackFailed = "Playback failed, Please try again.";
const std::string kPlaybackOver = "Playback over!";
const std::string kLocationSearchFailed = "Search failed.";
const std::string kCardSearchFailed = "Search failed, Please try again latter.";
const std::string kConnectFailed = "Connect failed!";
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
    // Stops the demo's process named `member` in its facts ("mgr",
    // "lan_camera", "pid" for the service itself, which serves the web
    // tables).
    std::unique_ptr<HeldPeer> Hold(const std::string& member)
    {
        auto held = std::make_unique<HeldPeer>(member, service_->Pid(member));
        EXPECT_TRUE(held->held()) << "the " << member << " could not be stopped";
        return held;
    }

    // The video area as it is now meets `shows`.
    bool VideoNow(const std::function<bool(const ddshow_test::Bgr24Image&)>& shows) const
    {
        ddshow_test::Bgr24Image image;
        return ddshow_test::grabWindow(xvfb_->display(), uint32_t(video_.id), dir_.Path() + "/now.xwd", image) &&
               shows(image);
    }
    // How often the daily log holds `text` now.
    std::function<bool()> LoggedMore(const std::string& text)
    {
        const std::size_t before = logged(text);
        return [this, text, before] { return logged(text) > before; };
    }

    // The person's actions.
    HungAction LivePlay(std::vector<std::string> told)
    {
        HungAction play{"live play",
                        [this] { click(main_, kListWidth / 2, kFirstCardY, "click --repeat 2 --delay 80 1"); },
                        std::move(told)};
        if (play.told.empty()) play.done = [this] { return VideoNow(ShowsTheRoom); };
        play.waits = true;
        return play;
    }
    HungAction Stop()
    {
        return {"stop",
                [this] { click(main_, BarButtonX(0), kBarButtonY); },
                {},
                [this] { return VideoNow(ShowsTheVideoColourOnly); }};
    }
    // The record-playback mode chosen anew: the camera's day is searched.
    HungAction CardSearch(std::vector<std::string> told)
    {
        HungAction search{"card search",
                          [this] {
                              const auto left = LoggedMore("WorkMode:0 m_iLastMode:");
                              click(main_, ModeX(0), kModeY);
                              WaitUntil(left);
                              click(main_, ModeX(1), kModeY);
                          },
                          std::move(told)};
        if (search.told.empty()) search.done = [this] { return timeLineShowsFile(main_, kCardHour); };
        return search;
    }
    HungAction CardPlay(std::vector<std::string> told)
    {
        HungAction play{"card play", [this] { click(main_, HourBandX(kCardHour), kHourBandY); }, std::move(told)};
        if (play.told.empty()) play.done = [this] { return !waitingBoxUp() && VideoNow(ShowsTheRoom); };
        play.waits = true;
        return play;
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

// The management server: every call that waits on its answer (a play's
// start, the card search and play) fails within seconds and says so, while
// the window answers; a stop, the PTZ and the device information, which the
// program holds, answer at once. Back, each plays again; hung again, the
// program still ends at once.
TEST_F(ProgramHangs, AManagementServerThatHangs)
{
    ASSERT_NO_FATAL_FAILURE(Start("mgr", "--cameras 4 --card-index " + std::string(kCardMinutes), "management server"));
    click(main_, ModeX(1), kModeY);
    ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, kCardHour); })) << program_->output();
    ASSERT_TRUE(playsFromTimeLine("card", kCardHour, ShowsTheRoom, true)) << program_->output();
    // Each action within the first seconds of a hang, before the program
    // can know the server gone (its heartbeat tells in a score of seconds):
    // a hang for each, the server back in between.
    {
        const auto held = Hold("mgr");
        EXPECT_TRUE(hang_->whileHung(Stop()));
        EXPECT_TRUE(hang_->whileHung(CardSearch({kLocationSearchFailed, kCardSearchFailed})));
    }
    EXPECT_TRUE(hang_->afterBack("card search", [&] {
        return WaitUntil(
            [&] {
                CardSearch({}).act();
                return WaitUntil([&] { return timeLineShowsFile(main_, kCardHour); }, 5000);
            },
            kStartBoundMs, 0);
    }));
    {
        const auto held = Hold("mgr");
        EXPECT_TRUE(hang_->whileHung(CardPlay({kPlaybackFailed, kPlaybackOver})));
    }
    EXPECT_TRUE(
        hang_->afterBack("card play", [&] { return playsFromTimeLine("card_back", kCardHour, ShowsTheRoom, true); }));
    {
        const auto held = Hold("mgr");
        EXPECT_TRUE(hang_->whileHung(LivePlay({kRealPlayFailed})));
        EXPECT_TRUE(hang_->whileHung(Ptz()));
        EXPECT_TRUE(hang_->whileHung(DeviceInformation()));
    }
    EXPECT_TRUE(hang_->afterBack("live play", [&] { return playsFirstCameraLive("back"); }));
    const auto held = Hold("mgr");
    EXPECT_TRUE(hang_->whileHung(Exit()));
}

// The play's media peer, the LAN camera or the video server, on the only
// play route offered: a live picture that stops is told as a lost video; a
// new live play and a card play fail within seconds with their words, the
// card search (the management server's) still works. Back, the card plays.
class ProgramMediaHangs : public ProgramHangs, public testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Route, ProgramMediaHangs, testing::Values("lan-camera", "video-server"));

TEST_P(ProgramMediaHangs, AMediaPeerThatHangs)
{
    const std::string route = GetParam();
    const std::string member = route == "lan-camera" ? "lan_camera" : "video_server";
    ASSERT_NO_FATAL_FAILURE(Start(route, "--cameras 1 --card-index " + std::string(kCardMinutes) + " --route " + route,
                                  route == "lan-camera" ? "LAN camera" : "video server"));
    {
        const auto held = Hold(member);
        EXPECT_TRUE(hang_->whileHung({"watching live", [] {}, {kVideoDisconnect}}));
        EXPECT_TRUE(hang_->whileHung(LivePlay({kRealPlayFailed, kVideoDisconnect})));
        click(main_, ModeX(1), kModeY);
        EXPECT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, kCardHour); })) << "no card search";
        EXPECT_TRUE(hang_->whileHung(CardPlay({kPlaybackOver, kPlaybackFailed})));
    }
    EXPECT_TRUE(
        hang_->afterBack("card play", [&] { return playsFromTimeLine("back", kCardHour, ShowsTheRoom, true); }));
}

// The web tables' server, which the program asks as it starts: nothing a
// person does afterwards waits on it.
TEST_F(ProgramHangs, AWebServerThatHangs)
{
    ASSERT_NO_FATAL_FAILURE(Start("web", "--cameras 1 --card-index " + std::string(kCardMinutes), "web server"));
    {
        const auto held = Hold("pid");
        EXPECT_TRUE(hang_->whileHung(Stop()));
        EXPECT_TRUE(hang_->whileHung(LivePlay({})));
        EXPECT_TRUE(hang_->whileHung(CardSearch({})));
        EXPECT_TRUE(hang_->whileHung(CardPlay({})));
        EXPECT_TRUE(hang_->whileHung(SignOut()));
        EXPECT_TRUE(hang_->whileHung(SignIn({})));
    }
    EXPECT_TRUE(hang_->afterBack("live play", [&] { return playsFirstCameraLive("back"); }));
    const auto held = Hold("pid");
    EXPECT_TRUE(hang_->whileHung(Exit()));
}

// The time server, which the program asks for the play limit's day: plays,
// the sign-in and the exit do not wait on it.
TEST_F(ProgramHangs, ATimeServerThatHangs)
{
    ASSERT_NO_FATAL_FAILURE(Start("time", "--cameras 1", "time server"));
    {
        const auto held = Hold("time_server");
        EXPECT_TRUE(hang_->whileHung(Stop()));
        EXPECT_TRUE(hang_->whileHung(LivePlay({})));
        EXPECT_TRUE(hang_->whileHung(SignOut()));
        EXPECT_TRUE(hang_->whileHung(SignIn({})));
    }
    EXPECT_TRUE(hang_->afterBack("live play", [&] { return playsFirstCameraLive("back"); }));
    const auto held = Hold("time_server");
    EXPECT_TRUE(hang_->whileHung(Exit()));
}

// The login server: a play goes on (the management server serves it), a
// sign-in again says it could not connect within seconds, the exit does
// not wait for the sign-out's answer. Back, the sign-in works.
TEST_F(ProgramHangs, ALoginServerThatHangs)
{
    ASSERT_NO_FATAL_FAILURE(Start("login", "--cameras 1", "login server"));
    {
        const auto held = Hold("login");
        EXPECT_TRUE(hang_->whileHung(Stop()));
        EXPECT_TRUE(hang_->whileHung(LivePlay({})));
        EXPECT_TRUE(hang_->whileHung(SignOut()));
        EXPECT_TRUE(hang_->whileHung(SignIn({kConnectFailed, kConnectTimeout})));
    }
    EXPECT_TRUE(hang_->afterBack("sign-in again", [&] { return SignsInAgain(); }));
    const auto held = Hold("login");
    EXPECT_TRUE(hang_->whileHung(Exit()));
}

} // namespace
