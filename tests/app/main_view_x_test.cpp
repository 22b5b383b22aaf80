// The controller end to end against the demo service on loopback, on a
// private Xvfb: sign-in through the facade with its paced attempts, the
// device list filled and completed by the per-device queries, the saved
// user, live play from a double click into the video window, the messages
// the service sends and those it never sends, a video loss, sign-out, and a
// clean-up that leaves no thread behind; the slots the panels reach and the
// controller's own signals queued to them.
#include "main_view_fixture.h"

#include <cstring>
#include <iterator>

#include <QMessageBox>
#include <QPushButton>

#include "support/held_peer.h"
#include "views/notice_dialogs.h"
#include "views/title_bar.h"

namespace {

using namespace main_view_test;

// The controller's own signals and the slots they are queued to once it is
// set up (exitAppSignal goes to the main window, which these tests have none
// of). Disconnecting tells whether a connection was there.
struct OwnSignal {
    const char* name;
    bool (*disconnect)(MainView* view);
};
#define QUEUED_TO(signal, slot)                                                                                       \
    OwnSignal                                                                                                         \
    {                                                                                                                 \
        #signal, [](MainView* view) { return QObject::disconnect(view, &MainView::signal, view, &MainView::slot); }   \
    }
#define NO_RECEIVER(signal)                                                                                           \
    OwnSignal                                                                                                         \
    {                                                                                                                 \
        #signal, [](MainView* view) { return !QObject::disconnect(view, &MainView::signal, nullptr, nullptr); }       \
    }
const OwnSignal kOwnSignals[] = {
    QUEUED_TO(tipMsgBoxSignal, tipMsgBoxSlot),
    QUEUED_TO(msgBoxSignal, msgBoxSlot),
    QUEUED_TO(showLoginDlgSignal, showLoginDlgSlot),
    QUEUED_TO(loginOverSignal, loginOverSlot),
    QUEUED_TO(showListSignal, showListSlot),
    QUEUED_TO(stateChangedSignal, stateChangedSlot),
    QUEUED_TO(updateDevSignal, updateDevSlot),
    QUEUED_TO(videoLostSignal, videoLostSlot),
    QUEUED_TO(sendPtzCtrlSignal, sendPtzCtrlSlot),
    QUEUED_TO(sendPtzCurPosSignal, sendPtzCurPosSlot),
    QUEUED_TO(showVideoPwdSignal, showVideoPwdSlot),
    QUEUED_TO(videoPwdCheckSignal, videoPwdCheckSlot),
    QUEUED_TO(autoSendPwdSignal, autoSendPwdSlot),
    QUEUED_TO(videoTipSignal, videoTipSlot),
    QUEUED_TO(playLimitSignal, playLimitSlot),
    QUEUED_TO(serverChangeSignal, serverSwitchSlot),
    QUEUED_TO(reLoginSignal, reLoginSlot),
    QUEUED_TO(serverConnectSignal, serverConnectSlot),
    QUEUED_TO(versionSignal, versionSlot),
    NO_RECEIVER(panoInfoSignal),
    QUEUED_TO(updatePageSignal, updatePageSlot),
    QUEUED_TO(closeWaitingSignal, closeWaitSlot),
    QUEUED_TO(findFileSignal, findFileSlot),
    QUEUED_TO(nextFileSignal, nextFileSlot),
    QUEUED_TO(findCloudFileSignal, findCloudFileSlot),
    NO_RECEIVER(autoUnwrapSignal),
    QUEUED_TO(mp4PlaySignal, mp4PlaySlot),
    QUEUED_TO(updateDirSignal, updateDirSlot),
    QUEUED_TO(playTFSignal, playTFSlot),
    QUEUED_TO(imageResizeSignal, imageResizeSlot),
    QUEUED_TO(updateProgressSignal, updateProgressSlot),
};
#undef QUEUED_TO
#undef NO_RECEIVER

// The slots the panels, dialogs and the controller's own signals reach.
const char* const kSlots[] = {
    "tipMsgBoxSlot(QString)", "msgBoxSlot(QString)", "choiceDialogSlot(int)", "fullScreenSlot(int,bool)",
    "exitAppSlot()", "maxSizeWinSlot(bool)", "minSizeWinSlot()", "userSlot()", "openMenuSlot()",
    "settingSlot(bool)", "aboutSlot(bool)", "dragSlot(int,int)", "testSlot(bool)", "showLoginDlgSlot()",
    "loginOverSlot(bool,QString)", "showListSlot()", "stateChangedSlot(int,bool)", "updateDevSlot(int)",
    "videoLostSlot(int)", "playLimitSlot(int)", "sendPtzCtrlSlot(int,float,float,float)",
    "sendPtzCurPosSlot(float,float,float)", "showVideoPwdSlot(int)", "videoPwdCheckSlot(int)",
    "autoSendPwdSlot(int)", "videoTipSlot(int)", "serverSwitchSlot(int)", "reLoginSlot(int,QString)",
    "serverConnectSlot(int)", "versionSlot(int,int)", "panoInfoSlot(PanoParam)", "updatePageSlot(int)",
    "showSettingSlot(bool)", "showInfoSlot(bool)", "closeWaitSlot()", "submitPwdSlot(QString)", "cancelPwdSlot()",
    "cancelVideoTipSlot()", "cancelReLoginSlot()", "linkBarSizeChangedSlot(int,int)", "itemRClickSlot(int,int,int)",
    "itemDBClickSlot(int,int)", "itemSettingSlot(int)", "serverChangeSlot(int)", "ptzCtrlClickSlot(int,int)",
    "ptzSpeedChanedSlot(int)", "workModelSlot(int)", "recordLocationSlot(int)", "playSlot(int,bool)",
    "captureSlot()", "rcdSlot(int,bool)", "streamTypeSlot(int)", "talkSlot(bool)", "soundSlot(bool)",
    "unwrapSlot(bool,int,int)", "unwrapTypeSlot(int,int)", "findFileSlot(int,int,VQ_FILE_SEARCH)", "testSlot()",
    "showDateSlot()", "playbackSlot(int,int,int)", "nextFileSlot()", "selectDateSlot()",
    "loginSlot(QString,QString,bool)", "logoutSlot()", "userDlgCancelSlot()", "userdraySlot(int,int)",
    "findCloudFileSlot(int,int,VQ_FILE_SEARCH)", "autoUnwrapSlot()", "localPlaySlot()", "mp4PlaySlot(QString)",
    "updateDirSlot(QString)", "imageResizeSlot(int,int)", "updateProgressSlot(int,int)", "choiceDirSlot()",
    "showTFViewSlot(int)", "choiceYearSlot(int)", "choiceMonthSlot(int,int)", "choiceDaySlot(int,int,int)",
    "playTFSlot(int,int,int)", "showMP4ConvertViewSlot()",
};

TEST_F(MainViewOnService, OffersEverySlotOfItsTableAndQueuesItsOwnSignalsToTheirSlots)
{
    const QMetaObject& meta = MainView::staticMetaObject;
    EXPECT_EQ(std::size(kSlots), 80u);
    for (const char* slot : kSlots) {
        const int index = meta.indexOfSlot(slot);
        EXPECT_GE(index, 0) << "no slot " << slot;
        if (index >= 0) {
            EXPECT_EQ(meta.method(index).access(), QMetaMethod::Public) << slot;
        }
    }
    EXPECT_GE(meta.indexOfSignal("exitAppSignal()"), 0);
    // The view is not used after its connections are taken apart.
    for (const OwnSignal& own : kOwnSignals) EXPECT_TRUE(own.disconnect(view_.get())) << own.name;
}

TEST_F(MainViewOnService, SignsInListsAndQueriesTheCamerasAndKeepsTheUser)
{
    // A wrong password: the attempt takes its paced time and the dialog
    // shows the account error text.
    const int64_t started = platform::MonotonicMs();
    SignIn("wrong-password", true);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return !view_->userDialog()->result().isEmpty(); }));
    EXPECT_GE(platform::MonotonicMs() - started, MainView::kShortestSignInMs);
    EXPECT_FALSE(view_->isSignedIn());
    EXPECT_EQ(view_->userDialog()->result(), GetLoginErrorText(static_cast<int>(vqGetLastError() & 0xFFFF)));

    SignIn("demo360", true);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    for (const QnCameraRecord& record : view_->cameraTable().SnapshotAll()) {
        SCOPED_TRACE(record.entry.cameraId);
        // The cameras' firmware "X_V4.5.71" turns every feature on.
        EXPECT_EQ(record.infoRead, 1);
        EXPECT_EQ(record.featureA + record.featureB + record.featureC, 3);
        EXPECT_EQ(record.tfInfoValid, 1);
        EXPECT_EQ(record.tfInfo[kTfSizeMb], 30436);
        EXPECT_EQ(record.storageLocation, 3);
        EXPECT_EQ(std::string(record.regionCode), "sh");
    }
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return view_->deviceList()->groupModel().rowCount() == kCameras; }));
    EXPECT_FALSE(view_->userDialog()->isShown());

    // The user is saved scrambled, the password too since it is remembered.
    EXPECT_EQ(settings::UserName(), scrambleText(std::string_view("demo")));
    EXPECT_EQ(settings::RememberFlag(), 1);
    wchar_t saved[129] = {};
    ASSERT_EQ(settings::SavedPassword(platform::Utf8ToWide(settings::UserName()), saved, 129), 1);
    EXPECT_EQ(platform::WideToUtf8(saved), scrambleText(std::string_view("demo360")));

    // Signing out with remember off keeps the name and forgets the password.
    view_->userDialog()->setAuto(false);
    view_->logoutSlot();
    EXPECT_FALSE(view_->isSignedIn());
    EXPECT_EQ(view_->cameraTable().Count(), 0);
    EXPECT_EQ(view_->deviceList()->groupModel().rowCount(), 0);
    EXPECT_EQ(settings::UserName(), scrambleText(std::string_view("demo")));
    EXPECT_EQ(settings::RememberFlag(), 0);
    std::fill(std::begin(saved), std::end(saved), L'\0');
    settings::SavedPassword(platform::Utf8ToWide(settings::UserName()), saved, 129);
    EXPECT_EQ(std::wstring(saved), L"");
}

TEST_F(MainViewOnService, SignsInByItselfWithTheSavedUserButNotWithoutItsPassword)
{
    // The service's data folder remembers the account (written by the demo's
    // own copy of the scramble): opening the dialog signs in. The start-up
    // is told once the dialog has drawn.
    bool drawn = false;
    view_->runAutoLogin([&] { drawn = true; });
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return drawn; })) << "the start-up was not told the sign-in drew";
    view_->logoutSlot();

    // Remember on, but no password kept: the dialog waits for the user.
    ASSERT_EQ(settings::SetSavedPassword(platform::Utf8ToWide(settings::UserName()), L""), 1);
    ASSERT_EQ(settings::SetUser(settings::UserName(), 1), 1);
    view_->runAutoLogin([] {});
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->userDialog()->isShown(); }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(view_->userDialog()->user(), "demo");
    EXPECT_EQ(view_->userDialog()->pwd(), "");
    EXPECT_FALSE(view_->userDialog()->loginState()) << "no sign-in with an empty password";
    EXPECT_FALSE(view_->isSignedIn());
}

TEST_F(MainViewOnService, PlaysACameraLiveFromADoubleClickAndStopsOnAVideoLoss)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();

    view_->itemDBClickSlot(kFirstCamera, 0);
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > 25; }))
        << "no picture reached the video window";
    ddshow_test::Bgr24Image shot;
    ASSERT_TRUE(ddshow_test::grabWindow(qt_test::XDisplay(), static_cast<uint32_t>(view_->player()->winId()),
                                        shots_.file("live.xwd"), shot));
    ddshow_test::writePpm(shots_.file("live.ppm"), shot);
    EXPECT_GT(ddshow_test::distinctColours(shot), 100u) << "the video area shows no picture";

    // A camera that is not in the table is refused, the play goes on.
    view_->itemDBClickSlot(4242, 0);
    EXPECT_EQ(view_->playingCamera(), -1) << "the double click stopped the play first";

    // A video loss early in a play stops it and tells the user.
    view_->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_EQ(view_->playingCamera(), kFirstCamera);
    ASSERT_TRUE(PeersAnswered());
    SignalCounter counter(view_.get());
    int32_t camera = kFirstCamera;
    MainView::serverConnect(&camera, VQ_MSG_VIDEO_DISCONNECT, 0, view_.get());
    EXPECT_EQ(counter.Count("videoLostSignal(int)"), 1);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->playingCamera() == -1; }));
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return view_->tipDialog().text() == "Video disconnect"; }));
}

// The management server takes the connection and never answers: the live
// start waits off the window's thread, a stop supersedes it, and nothing of
// the start lands once the server answers again; the next start plays.
TEST_F(MainViewOnService, AStopWhileALiveStartWaitsOnAServerThatHangsLeavesNothingOfTheStart)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    {
        testing_support::HeldPeer server("management server", shared_->service->Pid("mgr"));
        ASSERT_TRUE(server.held());
        view_->itemDBClickSlot(kFirstCamera, 0);
        // Back on the window's thread with the start still waiting.
        EXPECT_FALSE(view_->peerCallsIdle()) << "the start did not wait for the server";
        EXPECT_TRUE(view_->waitingIndicator()->isShown());
        view_->StopPlay(0);
        EXPECT_EQ(view_->playingCamera(), -1);
        EXPECT_FALSE(view_->waitingIndicator()->isShown()) << "the stop left the waiting box";
    }
    ASSERT_TRUE(PeersAnswered()) << "the start and the stop never came back";
    EXPECT_EQ(view_->playingCamera(), -1) << "the superseded start landed after the stop";
    EXPECT_FALSE(view_->statusBar()->getPlay());
    for (const QList<QVariant>& tip : tips)
        EXPECT_NE(tip.at(0).toString().toStdString(), "RealPlay failed, Please try again latter.");
    const int64_t framesAfterStop = view_->player()->framesShown();

    // Back without a restart.
    view_->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_TRUE(PeersAnswered());
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
    EXPECT_TRUE(view_->statusBar()->getPlay());
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > framesAfterStop + 25; }))
        << "the next start drew nothing";
}

// A loss the facade reports of a play stopped since (its stop still waits
// its turn behind a call to a management server that does not answer) ends
// nothing of the play of the same camera that replaced it.
TEST_F(MainViewOnService, TheLossOfAStoppedPlayEndsNothingOfThePlayThatReplacedIt)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    view_->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_TRUE(PeersAnswered());
    ASSERT_EQ(view_->playingCamera(), kFirstCamera);
    SignalCounter counter(view_.get());
    {
        testing_support::HeldPeer server("management server", shared_->service->Pid("mgr"));
        ASSERT_TRUE(server.held());
        view_->streamTypeSlot(1);
        view_->itemDBClickSlot(kFirstCamera, 0);
        ASSERT_EQ(view_->playingCamera(), kFirstCamera);
        // The local route's loss names no camera: the one that plays.
        int32_t lostOnTheLocalRoute = 0;
        MainView::serverConnect(&lostOnTheLocalRoute, VQ_MSG_VIDEO_DISCONNECT, 0, view_.get());
        EXPECT_EQ(counter.Count("videoLostSignal(int)"), 0) << "the stopped play's loss was taken for the new play's";
    }
    ASSERT_TRUE(PeersAnswered());
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
    const int64_t frames = view_->player()->framesShown();
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > frames + 25; }))
        << "the new play drew nothing";
}

TEST_F(MainViewOnService, AServerSwitchSignsInAgainAndClosesItsBox)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    QSignalSpy relogin(view_.get(), &MainView::reLoginSignal);
    // The user agrees to sign in again on the camera's server.
    ASSERT_TRUE(WhileModal([&] { view_->serverSwitchSlot(kFirstCamera); },
                           [&] {
                               auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                               if (box == nullptr) return false;
                               box->button(QMessageBox::Yes)->click();
                               return true;
                           }));
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    // The box that said so goes once the switch is over; it has no button.
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return !view_->reLoginDialog()->isShown(); }));
    EXPECT_FALSE(view_->userDialog()->isShown());
    ASSERT_GE(relogin.count(), 1);
    EXPECT_EQ(relogin.last().at(0).toInt(), 1) << "the switch did not end in a sign-in";
}

TEST_F(MainViewOnService, TheFreeWindowShowsAndPlaysNothingAndTheTitleBarFollowsTheFocus)
{
    QNPlayer* window = view_->player();
    EXPECT_EQ(MainView::takeFreeWindow({nullptr, window}), 1);
    EXPECT_EQ(MainView::takeFreeWindow({window}), -1) << "taken already";
    window->taken = false;
    window->setCamera(true, kFirstCamera);
    EXPECT_EQ(MainView::takeFreeWindow({window}), -1) << "it plays a camera";
    window->setCamera(false, 0);
    window->setVisibleCached(false);
    EXPECT_EQ(MainView::takeFreeWindow({window}), -1) << "it does not show";
    window->setVisibleCached(true);
    EXPECT_EQ(MainView::takeFreeWindow({window}), 0);
    window->taken = false;

    QSignalSpy focus(view_->titleBar(), &TitleBar::setAppFocusSignal);
    view_->setAppFocus(false);
    ASSERT_EQ(focus.count(), 1);
    EXPECT_FALSE(focus.at(0).at(0).toBool());
}

TEST_F(MainViewOnService, FollowsOnlineStatesAndIgnoresTheMessagesItHasNoUseFor)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    QCoreApplication::processEvents();

    SignalCounter counter(view_.get());
    const auto before = view_->cameraTable().SnapshotAll();
    int32_t camera = kFirstCamera;
    for (int32_t id : {4, 5, 6, 7, 12, 13, 28}) MainView::serverConnect(&camera, id, 0, view_.get());
    QCoreApplication::processEvents();
    EXPECT_TRUE(counter.Emitted().empty()) << counter.Emitted().front().toStdString();
    const auto after = view_->cameraTable().SnapshotAll();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(std::memcmp(&after[i], &before[i], sizeof after[i]), 0) << "record " << i << " changed";
    }

    // Off line clears the queries; back on line asks the camera again.
    MainView::serverConnect(&camera, VQ_MSG_CAMERA_OFFLINE_MSG, 0, view_.get());
    EXPECT_EQ(counter.Count("stateChangedSignal(int,bool)"), 1);
    QnCameraRecord record;
    ASSERT_TRUE(view_->cameraTable().Snapshot(kFirstCamera, &record));
    EXPECT_EQ(record.online, 0);
    EXPECT_EQ(record.queried, 0);
    MainView::serverConnect(&camera, VQ_MSG_CAMERA_OFFLINE_MSG, 0, view_.get());
    EXPECT_EQ(counter.Count("stateChangedSignal(int,bool)"), 1) << "no change, no signal";
    MainView::serverConnect(&camera, VQ_MSG_CAMERA_ONLINE_MSG, 0, view_.get());
    // The worker marks the camera queried just before it says so.
    EXPECT_TRUE(qt_test::ProcessUntil([&] {
        return view_->cameraTable().Snapshot(kFirstCamera, &record) && record.online == 1 && record.queried == 1 &&
               counter.Count("updateDevSignal(int)") >= 1;
    })) << "online " << record.online << ", queried " << record.queried;

    // A camera of another account changes nothing.
    int32_t stranger = 4242;
    MainView::serverConnect(&stranger, VQ_MSG_CAMERA_OFFLINE_MSG, 0, view_.get());
    EXPECT_EQ(counter.Count("stateChangedSignal(int,bool)"), 2);
}

} // namespace
