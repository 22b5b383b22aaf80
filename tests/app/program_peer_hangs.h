// The program tests of a peer that hangs: the real OstrelS against the demo
// service on a private Xvfb, signed in and playing its first camera live,
// the window measured (program_hangs.h) while one peer is held
// (tests/support/held_peer.h), and the person's actions that meet it: every
// way to start a play and to stop one, the searches, the camera's controls,
// the account and the exit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "program_hangs.h"
#include "support/demo_service.h"
#include "support/held_peer.h"
#include "support/skipped_checks.h"

namespace program_test {

// The cards hold the files 10:00 and 10:01 of every day: a play from
// 10:00:50 changes file ten seconds in.
inline constexpr char kCardMinutes[] = "600-601";
constexpr int kCardHour = 10;
constexpr int kSecondsBeforeTheChange = 10;

// The program's own words for what failed.
inline const std::string kRealPlayFailed = "RealPlay failed, Please try again latter.";
inline const std::string kVideoDisconnect = "Video disconnect";
inline const std::string kPlaybackFailed = "Playback failed, Please try again.";
inline const std::string kLocationSearchFailed = "Search failed.";
inline const std::string kCardSearchFailed = "Search failed, Please try again latter.";
inline const std::string kNotConnected = "Connecting to server, Please try again latter.";
inline const std::string kConnectTimeout = "Connect timeout!";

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
        hang_ = std::make_unique<PeerHang>(peer, xvfb_->display(), uint32_t(main_.id), std::stoi(program_->pid()),
                                           data_, dir_.Path());
    }
    // Holds the demo's process named `member` in its facts ("mgr",
    // "lan_camera", "video_server", "pid" for the service itself, which
    // serves the web tables) as `hang` makes it.
    std::unique_ptr<testing_support::HeldPeer> Hold(const std::string& member, testing_support::Hang hang)
    {
        auto held = std::make_unique<testing_support::HeldPeer>(member, service_->Pid(member), hang);
        EXPECT_TRUE(held->held()) << "the " << member << " could not be held: " << held->error();
        return held;
    }
    // The test's end: every notice the program told was one an action asked
    // for; what the measures could not check ends the test as skipped, with
    // why.
    void Finish()
    {
        EXPECT_EQ(hang_->strays(), "") << dailyLog();
        testing_support::SkippedChecks skipped;
        for (const auto& [check, reason] : hang_->notChecked()) skipped.Skip(check, reason);
    }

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
    // A play started by `start` and left by `leave` while it waits (its
    // waiting box up): the start stops, its waiting box goes, nothing plays,
    // and nothing is told of it (a stale result would come before the next
    // start's, which runs after it); `told` is what the way out tells of its
    // own, counted from the way out.
    HungAction LeaveAWaitingPlay(const std::string& name, std::function<void()> start, std::function<void()> leave,
                                 std::vector<std::string> told = {})
    {
        HungAction left{name, std::move(leave), std::move(told), [this] { return NothingPlays(); }};
        left.prepare = [this, start = std::move(start)] {
            start();
            return WaitUntil([&] { return waitingBoxUp(); });
        };
        return left;
    }
    HungAction BarWhileACardPlayWaits()
    {
        return LeaveAWaitingPlay(
            "the bar's button while a card play waits", [this] { click(main_, HourBandX(kCardHour), kHourBandY); },
            [this] { ClickBarButton(); });
    }
    // The ways out of a live play from the list that waits: the Playback
    // tab (`searchTold`: what its record search tells), the second camera
    // of the list (`secondTold`: what its own start tells) and the bar's
    // button. Each is followed, once the peer is back, by a play of the
    // first camera from the list (AfterLeaving).
    std::vector<HungAction> WaysOutOfAWaitingLivePlay(std::vector<std::string> searchTold,
                                                      std::vector<std::string> secondTold)
    {
        const auto start = [this] { DoubleClickCard(0); };
        return {
            LeaveAWaitingPlay(
                "the Playback tab while a live play waits", start, [this] { click(main_, ModeX(1), kModeY); },
                std::move(searchTold)),
            LeaveAWaitingPlay(
                "another camera while a live play waits", start, [this] { DoubleClickCard(1); }, std::move(secondTold)),
            LeaveAWaitingPlay("the bar's button while a live play waits", start, [this] { ClickBarButton(); })};
    }
    // The exit while a live play from the list waits.
    HungAction ExitWhileALivePlayWaits()
    {
        HungAction exit = Exit();
        exit.name = "exit while a live play waits";
        exit.prepare = [this] {
            DoubleClickCard(0);
            return WaitUntil([&] { return waitingBoxUp(); });
        };
        return exit;
    }
    // Once back after a way out of a waiting start: the first camera plays
    // from the list, whose double click the start left no longer holds.
    ::testing::AssertionResult AfterLeaving(const HungAction& wayOut)
    {
        return hang_->afterBack("live play after " + wayOut.name,
                                [&] { return playsFirstCameraLive("after_leaving"); });
    }
    void DoubleClickCard(int card) const
    {
        click(main_, kListWidth / 2, kFirstCardY + card * kCardPitch, "click --repeat 2 --delay 80 1");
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
    // and Escape closes it again. The dialog is built anew for each look, its
    // first frame on the window's thread, which on a loaded machine takes
    // close to half a second whatever the peers do.
    HungAction DeviceInformation()
    {
        HungAction information{"device information",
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
        information.mostStallMs = 2 * kMostStallMs;
        return information;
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

} // namespace program_test
