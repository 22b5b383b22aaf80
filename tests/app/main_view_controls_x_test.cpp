// The controller's camera controls and its frameless window against the demo
// service on a private Xvfb, with no sound server (so no microphone): the
// device list's PTZ arrows and the video window's moves reach the camera as
// the management server logs them; talk without a microphone is refused
// before the camera is asked, while talk off always asks it; the title bar
// drags, maximises and restores the window (checked on the X server too),
// opens the main menu at its right edge, and About shows the version.
#include "main_view_fixture.h"
#include "main_view_peer_logs.h"
#include "support/held_peer.h"

#include <QAudioDeviceInfo>
#include <QMenu>

#include <algorithm>
#include <string>
#include <vector>

#include "app/ProjectDef.h"
#include "app/QNSplitfunc.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "support/run_command.h"
#include "support/text_pattern.h"
#include "views/info_dialogs.h"
#include "views/status_bar.h"
#include "views/title_bar.h"

namespace {

using namespace main_view_test;

const char kMicFailed[] = "Mic open failed, Please check you compture and restart client.";

// A window's place as the X server has it ("-root", or "-id <window>").
QRect XGeometry(const std::string& which)
{
    const auto info =
        testing_support::RunCommand("xwininfo -display " + qt_test::XDisplay() + " " + which + " 2>&1");
    const auto m =
        testing_support::TextPattern(R"(Absolute upper-left X:\s+(-?\d+)[\s\S]*Absolute upper-left Y:\s+(-?\d+)[\s\S]*)"
                                     R"(Width:\s+(\d+)[\s\S]*Height:\s+(\d+))")
            .Search(info.output);
    if (m.empty()) return {};
    return QRect(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]));
}

// The part of a picture inside `rect`.
ddshow_test::Bgr24Image Crop(const ddshow_test::Bgr24Image& image, const QRect& rect)
{
    ddshow_test::Bgr24Image part;
    const QRect inside = rect.intersected(QRect(0, 0, image.width, image.height));
    part.width = inside.width();
    part.height = inside.height();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        part.bytes.insert(part.bytes.end(), image.at(inside.left(), y), image.at(inside.left(), y) + part.width * 3);
    }
    return part;
}

class MainViewControls : public MainViewOnService {
protected:
    static void SetUpTestSuite()
    {
        // No sound server of the user's may lend a microphone; the audio
        // engine starts before any thread is counted.
        noServer_ = new testing_support::ScopedEnv("PULSE_SERVER", "unix:/nonexistent/ostrels-no-sound");
        StartService("--peer-logs");
        QAudioDeviceInfo::defaultInputDevice();
    }
    static void TearDownTestSuite()
    {
        MainViewOnService::TearDownTestSuite();
        delete noServer_;
        noServer_ = nullptr;
    }
    // Start-up counts the monitors before the controller is made.
    void BeforeController() override
    {
        InitProjectDef();
        ASSERT_GT(EnumDisplayMonitors(), 0);
    }

    void PlayFirstCamera()
    {
        SignIn("demo360", false);
        ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
        view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
        ASSERT_EQ(view_->playingCamera(), kFirstCamera);
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > 5; }));
    }
    bool RequestsReach(int messageId, std::size_t count)
    {
        return qt_test::ProcessUntil([&] { return RequestBodies(*shared_->service, messageId).size() >= count; });
    }

    inline static testing_support::ScopedEnv* noServer_ = nullptr;
};

TEST_F(MainViewControls, PtzArrowsAndViewMovesReachTheSelectedCamera)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    const std::size_t before = RequestBodies(*shared_->service, kPtzPositionRequest).size();
    // Nothing chosen in the list yet: no camera to turn.
    view_->ptzCtrlClickSlot(3, 10);
    Q_EMIT view_->sendPtzCtrlSignal(0, 5.0f, 5.0f, 0.0f);
    QCoreApplication::processEvents();

    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_TRUE(PeersAnswered());
    ASSERT_EQ(view_->playingCamera(), kFirstCamera);
    // The list's arrows as the document relays them, then the video
    // window's move, which arrives queued like the camera's own.
    Q_EMIT view_->deviceList()->ptzCtrlClickSignal(3, 10);
    view_->ptzCtrlClickSlot(5, 10);
    view_->ptzCtrlClickSlot(1, 7);
    Q_EMIT view_->sendPtzCtrlSignal(0, 12.9f, -3.9f, 0.0f);
    ASSERT_TRUE(RequestsReach(kPtzPositionRequest, before + 4));

    const auto bodies = RequestBodies(*shared_->service, kPtzPositionRequest);
    ASSERT_EQ(bodies.size(), before + 4) << "a move reached the camera with none chosen";
    struct Expected {
        int pan, tilt;
    };
    const Expected expected[] = {{-10, 0}, {0, 0}, {0, 7}, {12, -3}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& body = bodies[before + i];
        SCOPED_TRACE("move " + std::to_string(i));
        EXPECT_EQ(BodyWord(body, 0), kFirstCamera);
        EXPECT_EQ(BodyWord(body, 12), 0) << "relative move";
        EXPECT_EQ(BodyWord(body, 16), expected[i].pan);
        EXPECT_EQ(BodyWord(body, 20), expected[i].tilt);
    }
}

// A camera that does not answer (its management server hangs), behind a
// call of its settings that waits on it on the controls' thread: each arrow
// click still reaches it, in turn, but of the positions the video window
// sends meanwhile only the newest not yet sent does, once it answers again;
// nothing stale is replayed. Moves are sent without an answer: the server's
// log is read once it holds the newest position, the last to come.
TEST_F(MainViewControls, ANewerPtzPositionReplacesOneNotYetSentWhileClicksEachGo)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_TRUE(PeersAnswered());
    const std::size_t before = RequestBodies(*shared_->service, kPtzPositionRequest).size();
    {
        testing_support::HeldPeer server("management server", shared_->service->Pid("mgr"));
        ASSERT_TRUE(server.held());
        view_->testSlot();
        view_->ptzCtrlClickSlot(3, 10);
        for (int pan = 10; pan <= 50; pan += 10) view_->sendPtzCtrlSlot(1, float(pan), 20.0f, 0.0f);
        view_->ptzCtrlClickSlot(5, 10);
        for (int pan = 110; pan <= 150; pan += 10) view_->sendPtzCtrlSlot(1, float(pan), 30.0f, 0.0f);
    }
    ASSERT_TRUE(PeersAnswered());
    struct Move {
        int mode, pan, tilt;
        bool operator==(const Move& other) const
        {
            return mode == other.mode && pan == other.pan && tilt == other.tilt;
        }
    };
    const auto moves = [&] {
        std::vector<Move> came;
        const auto bodies = RequestBodies(*shared_->service, kPtzPositionRequest);
        for (std::size_t i = before; i < bodies.size(); ++i)
            came.push_back({BodyWord(bodies[i], 12), BodyWord(bodies[i], 16), BodyWord(bodies[i], 20)});
        return came;
    };
    const Move newest{1, 150, 30};
    const bool newestCame = qt_test::ProcessUntil([&] {
        const std::vector<Move> came = moves();
        return std::find(came.begin(), came.end(), newest) != came.end();
    });
    std::string told;
    for (const Move& move : moves())
        told += " (mode " + std::to_string(move.mode) + ", pan " + std::to_string(move.pan) + ", tilt " +
                std::to_string(move.tilt) + ")";
    ASSERT_TRUE(newestCame) << "the newest position never reached the camera; it got:" << told;
    const std::vector<Move> expected = {{0, -10, 0}, {0, 0, 0}, newest};
    EXPECT_TRUE(moves() == expected) << "the camera got:" << told
                                     << "\nwhere the two clicks and then the newest position were expected";
}

TEST_F(MainViewControls, TalkWithoutAMicrophoneAsksNothingAndTalkOffAlwaysAsks)
{
    if (view_->statusBar()->getTalkEnable()) GTEST_SKIP() << "this machine lends a microphone after all";
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    // Before the server is reached, talk waits for it.
    EXPECT_FALSE(view_->talk(kFirstCamera, true));
    ASSERT_EQ(tips.count(), 1);
    EXPECT_EQ(tips.takeFirst().at(0).toString(), "Connecting to server, Please try again latter.");

    PlayFirstCamera();
    const std::size_t before = RequestBodies(*shared_->service, kTalkCtrlRequest).size();
    // The play-control bar's talk button.
    view_->talkSlot(true);
    ASSERT_EQ(tips.count(), 1);
    EXPECT_EQ(tips.takeFirst().at(0).toString(), kMicFailed);
    EXPECT_FALSE(view_->statusBar()->getTalk());
    EXPECT_FALSE(view_->statusBar()->getSoundPause());
    EXPECT_EQ(view_->talkingCamera(), -1);

    // Off asks the camera though talk never came on.
    view_->talkSlot(false);
    ASSERT_TRUE(RequestsReach(kTalkCtrlRequest, before + 1));
    const auto bodies = RequestBodies(*shared_->service, kTalkCtrlRequest);
    ASSERT_EQ(bodies.size(), before + 1) << "the camera was asked to talk";
    EXPECT_EQ(BodyWord(bodies.back(), 0), kFirstCamera);
    EXPECT_EQ(bodies.back()[12], 0) << "talk off";
    EXPECT_EQ(tips.count(), 0);
}

TEST_F(MainViewControls, TheTitleBarDragsMaximisesAndRestoresTheWindow)
{
    QN_MONITOR_RECT monitor{};
    ASSERT_TRUE(ProjectMonitorRect(0, &monitor));
    const QRect screen(monitor.left, monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top);
    const QRect root = XGeometry("-root");
    ASSERT_EQ(screen, root) << "the monitor table disagrees with the X server";
    const QRect centred((screen.width() - 1024) / 2, (screen.height() - 672) / 2, 1024, 672);
    const std::string window = "-id " + std::to_string(view_->winId());
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return XGeometry(window) == centred; }))
        << "the window starts at " << XGeometry(window).x() << "," << XGeometry(window).y();

    // The title bar's drags, as its document reports them.
    TitleBar& title = *view_->titleBar();
    Q_EMIT title.dragSignal(10, -5);
    Q_EMIT title.dragSignal(10, -5);
    const QRect dragged = centred.translated(20, -10);
    EXPECT_EQ(view_->geometry(), dragged);
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return XGeometry(window) == dragged; }));

    // Maximised over the whole monitor, the panels with it.
    Q_EMIT title.maxSizeSignal(true);
    EXPECT_EQ(view_->geometry(), screen);
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return XGeometry(window) == screen; }));
    EXPECT_EQ(title.geometry(), QRect(0, 0, screen.width(), MainView::kTitleHeight));
    EXPECT_EQ(view_->statusBar()->geometry(),
              QRect(MainView::kVideoLeft, screen.height() - MainView::kPlayBarHeight,
                    screen.width() - MainView::kVideoLeft, MainView::kPlayBarHeight));
    EXPECT_EQ(view_->deviceList()->geometry().height(), screen.height() - MainView::kVideoTop);
    EXPECT_EQ(view_->player()->parentWidget()->geometry(),
              QRect(MainView::kVideoLeft, MainView::kVideoTop, screen.width() - MainView::kVideoLeft,
                    screen.height() - MainView::kVideoTop - MainView::kPlayBarHeight));
    // The video window fills its area as the split model cuts it.
    const auto cells = QNSplitfunc::layoutRects(settings::SplitModel(), view_->player()->parentWidget()->size());
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(view_->player()->geometry(), cells[0]);
    // The panels' documents follow: the title bar's buttons at the screen's
    // right edge and the play-control bar along the bottom are drawn.
    const QRect titleButtons(screen.width() - 200, 0, 200, MainView::kTitleHeight);
    const QRect playBar(MainView::kVideoLeft, screen.height() - MainView::kPlayBarHeight,
                        screen.width() - MainView::kVideoLeft, MainView::kPlayBarHeight);
    // Compared once the picture stopped changing between two grabs.
    ddshow_test::Bgr24Image shot, previous;
    EXPECT_TRUE(qt_test::ProcessUntil([&] {
        previous = std::move(shot);
        return ddshow_test::grabWindow(qt_test::XDisplay(), static_cast<uint32_t>(view_->winId()),
                                       shots_.file("maximised.xwd"), shot) &&
               shot.width == screen.width() && shot.bytes == previous.bytes &&
               ddshow_test::distinctColours(Crop(shot, titleButtons)) >= 3 &&
               ddshow_test::distinctColours(Crop(shot, playBar)) >= 3;
    })) << "the maximised panels were not drawn";
    ddshow_test::writePpm(shots_.file("maximised.ppm"), shot);
    KeepShot(shots_.file("maximised.ppm"));

    // Restored: centred on the monitor again, not where it was dragged.
    Q_EMIT title.maxSizeSignal(false);
    EXPECT_EQ(view_->geometry(), centred);
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return XGeometry(window) == centred; }));
    EXPECT_EQ(title.geometry().width(), 1024);
    EXPECT_EQ(view_->statusBar()->geometry().bottom(), 671);

    // A drag after restoring starts from the restored place.
    Q_EMIT title.dragSignal(-3, 4);
    EXPECT_EQ(view_->geometry(), centred.translated(-3, 4));
}

// The settings' split model is kept, told to the play-control bar and laid
// out (the video window takes its first cell); a model outside 0-6 is one
// window.
TEST_F(MainViewControls, TheSplitModelOfTheSettingsIsKeptToldToTheBarAndLaidOut)
{
    const std::string config = *platform::GetEnv("APPDATA") + "/OstrelS/Config.ini";
    QSignalSpy told(view_->statusBar(), &StatusBar::setSplitModelSignal);
    const std::pair<const char*, int> cases[] = {{"4", 4}, {"9", 0}, {"1", 1}};
    for (const auto& [text, model] : cases) {
        ASSERT_TRUE(platform::WriteIniValue(config, "Setting", "Split", text));
        view_->initSplit();
        EXPECT_EQ(view_->splitModel(), model) << text;
        ASSERT_FALSE(told.isEmpty()) << text;
        EXPECT_EQ(told.takeLast().at(0).toInt(), model) << text;
        const auto cells = QNSplitfunc::layoutRects(model, view_->player()->parentWidget()->size());
        ASSERT_FALSE(cells.empty());
        EXPECT_EQ(view_->player()->geometry(), cells[0]) << text;
    }
    // The other tests of the service's data folder lay out one window.
    ASSERT_TRUE(platform::WriteIniValue(config, "Setting", "Split", "0"));
}

TEST_F(MainViewControls, RestoringCentresOnTheWindowsOwnMonitorWhereverItLies)
{
    // A monitor right of and below the desktop's origin, as a second one
    // would be.
    InitProjectDef();
    const QN_MONITOR_RECT second{1600, 200, 3520, 1280};
    MonitorEnumProc(&second, nullptr, &second, 0);
    Q_EMIT view_->titleBar()->maxSizeSignal(true);
    EXPECT_EQ(view_->geometry(), QRect(1600, 200, 1920, 1080));
    Q_EMIT view_->titleBar()->maxSizeSignal(false);
    EXPECT_EQ(view_->geometry(), QRect(1600 + (1920 - 1024) / 2, 200 + (1080 - 672) / 2, 1024, 672));
    // The next test finds the table as start-up left it.
    InitProjectDef();
    EnumDisplayMonitors();
}

TEST_F(MainViewControls, MainMenuOpensAtTheTitleBarsRightEdgeAndAboutShowsTheVersion)
{
    TitleBar& title = *view_->titleBar();
    QRect menuPlace;
    EXPECT_TRUE(WhileModal([&] { Q_EMIT title.openMenuSignal(); },
                           [&] {
                               QMenu* menu = view_->mainMenu();
                               if (!menu->isVisible()) return false;
                               menuPlace = menu->geometry();
                               menu->close();
                               return true;
                           }));
    const QPoint titleRight = view_->mapToGlobal(QPoint(title.geometry().right(), title.geometry().bottom()));
    EXPECT_EQ(menuPlace.right(), titleRight.x());
    EXPECT_EQ(menuPlace.top(), titleRight.y() + 1);
    ASSERT_EQ(view_->mainMenu()->actions().size(), 2);
    EXPECT_EQ(view_->mainMenu()->actions()[0]->text(), "Setting");
    EXPECT_EQ(view_->mainMenu()->actions()[1]->text(), "About");

    // About from the menu: modal, frameless, 465 x 285, with the version and
    // the build date, drawn; closed by its own cancel.
    QString version, build;
    QSize size;
    bool frameless = false;
    ddshow_test::Bgr24Image shot;
    EXPECT_TRUE(WhileModal([&] { view_->mainMenu()->actions()[1]->trigger(); },
                           [&] {
                               AboutWidget* about = view_->aboutDialog();
                               if (about == nullptr || !about->isVisible()) return false;
                               if (QApplication::activeModalWidget() != about) return false;
                               if (!ddshow_test::grabWindow(qt_test::XDisplay(),
                                                            static_cast<uint32_t>(about->winId()),
                                                            shots_.file("about.xwd"), shot) ||
                                   ddshow_test::distinctColours(shot) < 3) {
                                   return false;
                               }
                               version = about->version();
                               build = about->build();
                               size = about->size();
                               frameless = about->windowFlags().testFlag(Qt::FramelessWindowHint);
                               about->cancelSlot();
                               return true;
                           }));
    EXPECT_EQ(view_->aboutDialog(), nullptr);
    EXPECT_EQ(version, "Ostrel S V1.0.8");
    EXPECT_EQ(build, "Build:12/08/2020");
    EXPECT_EQ(size, QSize(465, 285));
    EXPECT_TRUE(frameless);
}

} // namespace
