// The program's controller and the window the user sees: it places the
// panels, owns the video window, the dialogs, the talk object and the table
// of the account's cameras, registers the facade's callbacks and runs the
// worker threads (sign-in worker, online poller, capture worker, play-time
// clock).
//
// Threads: every slot runs on the GUI thread. Workers and SDK callbacks never
// touch a widget; they emit this class's signals, which reach the slots
// through queued connections. Flags that cross threads are atomics; the
// camera table keeps its own lock (see camera_table.h).
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Depend/qn_thread.h"
#include "app/QNNetTime.h"
#include "app/TipMessage.h"
#include "app/camera_table.h"
#include "app/controller_rules.h"
#include "app/peer_calls.h"
#include "app/qn_net_api.h"
#include "app/record_timeline.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "player/QNPlayer.h"
#include "streams/cloud_file.h"
#include "streams/tf_utilities.h"
#include "views/file_year_record.h"

class QMenu;
class QAction;
class QTimer;
class TalkManager;
class TitleBar;
class QmlDialog;
class ListBarView;
class StatusBar;
class UserInfoWidget;
class ReLoginWidget;
class VideoLimitWidget;
class VideoPwdWidget;
class WaittingWidget;
class SelectDateWidget;
class IPCInfoWidget;
class SettingWidget;
class AboutWidget;
class FilePlayWidget;
class MP4ConvertWidget;
class PictureDrawer;
class CaptureRequest;
struct VQ_FRAME_INFO;
struct VQ_EVENT_INFO;
struct QN_DDR_CANVAS;
struct _vm_screen;

// View state of the video window: 24 integers.
struct PanoParam {
    int32_t values[24];
};
Q_DECLARE_METATYPE(PanoParam)

class MainView : public QWidget {
    Q_OBJECT
public:
    // The play-control bar's work modes.
    static constexpr int kLiveMode = 0;
    static constexpr int kPlaybackMode = 1;
    static constexpr int kLocalFileMode = 2; // local MP4 files and the TF card's copies
    static constexpr int kWindowWidth = 1024;
    static constexpr int kWindowHeight = 672;
    static constexpr int kListWidth = 200;
    static constexpr int kVideoLeft = 199;
    static constexpr int kVideoTop = 59;
    static constexpr int kTitleHeight = 60;
    static constexpr int kPlayBarHeight = 92;
    static constexpr int64_t kShortestSignInMs = 1500;
    // How long the automatic sign-in of the start waits for the camera SDK
    // to come up (the login server's address looked up) before it gives up
    // as a sign-in without a server does.
    static constexpr int64_t kAutomaticSignInWaitMs = 15000;
    // The longest folder, in bytes of narrow text, the TF-card module opens
    // or writes its conversions to.
    static constexpr int kMaxCardFolderBytes = 259;

    // The clock paces the workers; tests give one that moves on its own.
    explicit MainView(QWidget* parent = nullptr, const platform::Clock& clock = platform::Clock::System());
    ~MainView() override;

    // Start-up steps: places the panels (`owner` is the main window that owns
    // this controller), lays out the split screens, initialises the settings,
    // callbacks and workers, shows the panels, opens the sign-in.
    void layout(QWidget* owner, int index);
    // Reads the split model from the settings, keeps it, tells the
    // play-control bar and lays the windows out.
    void initSplit();
    int splitModel() const { return splitModel_; }
    void init();
    void showPanels();
    // Opens the sign-in, and calls `drawn` once its dialog has drawn its
    // first frame (or could not): that frame holds the window's thread, a
    // cost the start-up pays rather than the person after it.
    void runAutoLogin(std::function<void()> drawn);
    // Stops the workers, play and talk, signs out and cleans the facade up.
    void cleanUP();
    // Stops play, talk and recording of a window.
    void StopPlay(int window);
    // Set again when the user declined to quit.
    void setCloseGuard(bool on) { closeGuard_ = on; }

    // What tests and the main window look at.
    bool isSignedIn() const { return signedIn_.load(); }
    bool isServerConnected() const { return serverConnected_.load(); }
    // Every call the controller made of the peers has answered and been
    // taken up here.
    bool peerCallsIdle() const { return peerCalls_.idle(); }
    int playingCamera() const { return playingCamera_.load(); }
    const CameraTable& cameraTable() const { return cameras_; }
    QNPlayer* player() const { return player_; }
    ListBarView* deviceList() const { return listBar_; }
    StatusBar* statusBar() const { return statusBar_; }
    TitleBar* titleBar() const { return titleBar_; }
    UserInfoWidget* userDialog() const { return userDialog_; }
    VideoLimitWidget* limitDialog() const { return limitDialog_; }
    ReLoginWidget* reLoginDialog() const { return reLoginDialog_; }
    WaittingWidget* waitingIndicator() const { return waiting_; }
    TipMessage& tipDialog() { return tip_; }
    QNNetTime& netTime() { return netTime_; }

    // The facade's message callback (public so that tests can raise messages
    // the service never sends).
    static void serverConnect(void* record, int32_t messageId, int32_t reserved, void* user);

Q_SIGNALS:
    void tipMsgBoxSignal(QString qsMsg);
    void msgBoxSignal(QString qsMsg);
    // The device list did not come (once per sign-in).
    void listUnansweredSignal();
    void exitAppSignal();
    void showLoginDlgSignal();
    void loginOverSignal(bool bValue, QString qsMsg);
    void showListSignal();
    void stateChangedSignal(int iCameraID, bool bValue);
    void updateDevSignal(int iCameraID);
    void videoLostSignal(int iCameraID);
    void sendPtzCtrlSignal(int iType, float fx, float fy, float fz);
    void sendPtzCurPosSignal(float fx, float fy, float fz);
    void showVideoPwdSignal(int eReturn);
    void videoPwdCheckSignal(int eReturn);
    void autoSendPwdSignal(int eReturn);
    void videoTipSignal(int eReturn);
    void playLimitSignal(int iCameraID);
    void serverChangeSignal(int iCameraID);
    void reLoginSignal(int iResult, QString qsMsg);
    void serverConnectSignal(int iResult);
    void versionSignal(int iResult, int iVersion);
    void panoInfoSignal(PanoParam stParam);
    void updatePageSignal(int iCameraID);
    void closeWaitingSignal();
    // The frame time of message 27, carried to the GUI thread.
    void osdTimeSignal(uint stamp);
    // The sign-in worker's replay, carried to the GUI thread that owns the
    // video window.
    void replayCameraSignal(int iCameraID);
    // The moment of the card picture shown, for the play-control bar's time line.
    void cardPositionSignal(int iHour, int iMinute, int iSecond);
    // The card play numbered `play` has shown the whole span it asked for.
    void cardPlayCoveredSignal(int play);
    // A recording wrote its first frame (starts the recording stopwatch).
    void recordFrameWrittenSignal();
    // Asks for unwrapping by itself; no receiver is connected.
    void autoUnwrapSignal();

public Q_SLOTS:
    void tipMsgBoxSlot(QString qsMsg);
    void msgBoxSlot(QString qsMsg);
    void listUnansweredSlot();
    void exitAppSlot();
    void userSlot();
    void showLoginDlgSlot();
    void loginSlot(QString qsUser, QString qsPwd, bool bAuto);
    void loginOverSlot(bool bValue, QString qsMsg);
    void logoutSlot();
    void userDlgCancelSlot();
    void serverSwitchSlot(int iCameraID);
    void reLoginSlot(int iResult, QString qsMsg);
    void cancelReLoginSlot();
    void serverConnectSlot(int iResult);
    void showListSlot();
    void stateChangedSlot(int iCameraID, bool bValue);
    void updateDevSlot(int iCameraID);
    void updatePageSlot(int iCameraID);
    void itemDBClickSlot(int iNewCameraID, int iChannelID);
    void serverChangeSlot(int iCameraID);
    void playSlot(int iMode, bool bPlay);
    void streamTypeSlot(int iType);
    void videoLostSlot(int iCameraID);
    void cardPlayCoveredSlot(int play);
    void playLimitSlot(int iCameraID);
    void videoTipSlot(int eReturn);
    void cancelVideoTipSlot();
    void versionSlot(int iResult, int iVersion);
    void closeWaitSlot();
    void showSettingSlot(bool bValue);
    void showInfoSlot(bool bValue);
    void ptzSpeedChanedSlot(int iSpeed);
    void osdTimeSlot(uint stamp);
    void rePlaySlot(int iCameraID) { rePlay(iCameraID); }

    // Notices, camera dialogs and snapshots.
public Q_SLOTS:
    void panoInfoSlot(PanoParam stParam);
    void itemRClickSlot(int iNewCameraID, int iX, int iY);
    void itemSettingSlot(int iCameraID);
    void captureSlot();

public:
    QMenu* cameraMenu() const { return cameraMenu_; }
    // The camera information while it runs, else null.
    IPCInfoWidget* infoDialog() const { return infoDialog_; }

private:
    // The device list's per-camera requests: the menu and the information.
    void initCameraRequests();
    QMenu* cameraMenu_ = nullptr;
    QAction* cameraPlayAction_ = nullptr;
    QAction* cameraInfoAction_ = nullptr;
    IPCInfoWidget* infoDialog_ = nullptr;
    // End of notices, camera dialogs and snapshots.

public:
    // Live play on or off; true on success.
    bool realplay(int cameraId, bool on);
    // Dispatch by play mode: 0 live; the other modes come with record and
    // file play.
    bool play(int cameraId, int mode, bool on);
    // Plays a camera again after a video loss.
    void rePlay(int cameraId);

private:
    // Playback's replay: the current record file again.
    void replayRecordFile(int cameraId);

public:
protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The sign-in worker's events.
    enum AsyncEvent {
        kConnect, kSignIn, kDeviceList, kQueryDevices, kOnlineCheck, kUnused, kReplay, kStopAsync, kAsyncEventCount
    };
    enum CaptureEvent { kCaptureThumbnail = 3, kStopCapture = 7, kCaptureEventCount = 8 };

    // Facade callbacks (SDK threads).
    static void onAudio(int32_t kind, const uint8_t* data, int32_t length, void* user);
    static void onSecurity(int32_t state, void* user);
    static void onError(int32_t zero, int32_t code, void* user);
    static void onStreamTick(int32_t value, void* user);
    static void onRefresh(int32_t value, void* user);
    static void onNetTimeNotice(int kind, void* user);
    // Video window callbacks (GUI thread).
    static void onViewParam(const int32_t* values, void* user);
    static void onPlayerPtz(int goTo, const float* point, int value, void* user);
    static void onPlayerEvent(int kind, int action, const QN_PANO_POINT* point, void* user);
    static void onPictureSize(int kind, int width, int height, void* user);

    void handleMessage(void* record, int32_t messageId);
    void onVideoLost(int cameraId);
    // A card play that has nothing more to show: the next record file plays,
    // or after the day's last one the user is told the playback is over.
    void playbackEnded(int cameraId);

    // Workers.
    static void asyncThreadMain(void* self);
    static void pollThreadMain(void* self);
    static void captureThreadMain(void* self);
    static void clockThreadMain(void* self);
    void runAsync();
    void runPoller();
    void runCapture();
    void runClock();
    void asyncConnect();
    void asyncSignIn();
    void asyncFillList();
    void listUnanswered();
    void asyncQueryDevices();
    void asyncOnlineCheck();
    void pollOnce();
    void captureThumbnail();
    void raiseAsync(AsyncEvent event) { asyncEvents_[event].Set(); }
    void startWorkers();
    // The exit asks the workers to stop first, and joins them once no call
    // of theirs can wait on a peer any more.
    void askWorkersToStop();
    void joinWorkers();
    // The exit's end of every wait on a peer (see vqGiveUpPeers).
    void giveUpOnPeers();
    // Sleeps on the worker clock; true when the stop event ended the wait.
    bool pause(platform::Event& stop, int64_t ms) const;

    void setOnline(int cameraId, bool on);
    void netType(int cameraId);
    void createDialogs();
    void connectOwnSignals();
    void showCentred(QmlDialog* dialog);
    void showWaitingAtCentre();
    void hideWaiting();
    // Stops the play of `camera` in `mode`, a start that still waits for its
    // peers included: that start is superseded and its result dropped, so
    // what it held (the waiting box, the double click's guard) is let go
    // here, whichever way the person left it. False when the stop failed.
    bool leavePlay(int camera, int mode);
    // How a live start tries again: the device list's double click tries
    // twice, the play button once more when the first try failed quickly, a
    // replay once.
    enum class LiveTries { Twice, AgainWhenQuick, Once };
    // Starts live play: the window's half now, the camera's on the calls'
    // thread; `done(started)` runs here unless a later request of the play
    // superseded the start.
    // The waiting box shows until the first picture; a start that fails hides
    // it and tells the user `failure` (none when null).
    void startLive(int cameraId, const std::string& model, LiveTries tries, const char* failure,
                   std::function<void(bool)> done);
    // Stops live play: the window at once, the camera on the calls' thread.
    void stopLive(int cameraId);
    void tellPlayerCamera(int cameraId);
    void saveUser(bool remember);
    // The server switch is over: the re-login box closes; without a sign-in
    // the sign-in dialog opens with `failure`.
    void finishServerSwitch(bool signedIn, const QString& failure);
    // The account name of the sign-in record.
    std::string signedInAccount();
    void openUserDialog();
    // The device list's selected camera, -1 when none.
    int selectedCamera() const;

    const platform::Clock& clock_;
    std::atomic<bool> closeGuard_{true};
    QWidget* owner_ = nullptr;
    int windowIndex_ = 0;
    int splitModel_ = 0;
    QRect windowRect_, videoRect_, videoAboveBarRect_, titleRect_, listRect_, statusRect_;

    QNPlayer* player_ = nullptr;
    QWidget* videoHost_ = nullptr;
    TipMessage tip_;
    TitleBar* titleBar_ = nullptr;
    ListBarView* listBar_ = nullptr;
    StatusBar* statusBar_ = nullptr;
    QNNetTime netTime_;
    QMenu* mainMenu_ = nullptr;
    QAction* settingAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    UserInfoWidget* userDialog_ = nullptr;
    ReLoginWidget* reLoginDialog_ = nullptr;
    VideoLimitWidget* limitDialog_ = nullptr;
    VideoPwdWidget* pwdDialog_ = nullptr;
    WaittingWidget* waiting_ = nullptr;
    SelectDateWidget* datePicker_ = nullptr;
    std::mutex talkLock_; // the audio callback's hold on talk_
    std::unique_ptr<TalkManager> talk_;

    bool english_ = true;
    std::atomic<int> signResult_{0};
    std::atomic<bool> signedIn_{false};
    std::atomic<bool> stopAll_{false};
    std::atomic<bool> reloginPending_{false};
    // The sign-in stands but the server never gave its device list.
    std::atomic<bool> deviceListOwed_{false};
    // The sign-in whose device list is still to come (by the count of
    // sign-ins), 0 when none: a re-ask queued behind the fill that brought
    // it finds it given and asks nothing.
    std::atomic<uint64_t> listWanted_{0};
    uint64_t signIns_ = 0; // the window's thread's
    // The box telling that the list did not come, while it is up: the list's
    // coming closes it, its words being no longer true.
    QPointer<QMessageBox> listFailureBox_;
    // The sign-in the dialog is asked for is the automatic one of the start
    // (the window's thread's), and the sign-in worker's next one is.
    bool automaticSignIn_ = false;
    // Called once the sign-in dialog the start opens has drawn.
    std::function<void()> signInDrawn_;
    std::atomic<bool> signInWaitsForStartUp_{false};
    bool switchingServer_ = false; // the re-login box belongs to a switch under way
    std::atomic<bool> serverConnected_{false};
    std::atomic<bool> streamAlive_{false};
    std::atomic<bool> waitingShown_{false};
    std::atomic<bool> limitMarked_{false};
    std::atomic<int> replayCameraId_{-1};
    controller::VersionCheck versionCheck_; // the poller's own
    // The sign-in record: written by the GUI thread before the sign-in event,
    // read by the worker after it.
    std::mutex accountLock_;
    vqAccount account_{};
    char region_[20] = {};
    QString captureDir_, recordDir_;
    CameraTable cameras_;
    std::atomic<bool> stopWorkers_{false};

    // The calls that may wait on a peer: off this thread, their results
    // back on it (see peer_calls.h).
    PeerCalls peerCalls_;
    using Course = PeerCalls::Course;
    // A step that waits for the one before it on the calls' thread, such as
    // the pause that lets a recording finish before its stream stops.
    void pauseCalls(Course course, int64_t ms);

    // The play.
    int lastClickedCamera_ = -1;
    bool clickBusy_ = false; // the last clicked camera's start still waits
    bool playBusy_ = false;
    bool startWaiting_ = false; // a start's peers have not answered yet
    // The video window's binding of the live or card play that runs (0 when
    // none): a loss the facade reports of a play it admitted before is the
    // loss of a play that was stopped or replaced since.
    std::atomic<uint64_t> playBinding_{0};
    // When the play's last picture came, -1 before its first: pictures that
    // stop show the waiting box until they come again.
    std::atomic<int64_t> lastPictureMs_{-1};
    QTimer* picturesWatch_ = nullptr;
    void notePicture() { lastPictureMs_ = clock_.MonotonicMs(); }
    void watchPictures();
    std::atomic<int> securityCount_{0};
    std::atomic<bool> hMarkedPlaying_{false}; // read by the cloud pictures' thread
    bool panoramicPlaying_ = false;
    std::atomic<int> playingCamera_{-1};
    std::atomic<int> playMode_{0}; // 0 live, 1 record playback, 2 local file

    // The play-time clock, in seconds of the day: the worker advances it, the
    // GUI and picture threads set it. One word, so that no reader sees the
    // hour of one moment with the minutes of another.
    static constexpr int kSecondsADay = 24 * 3600;
    std::atomic<int> clockSeconds_{0};
    void setPlayClock(int hour, int minute, int second) { clockSeconds_ = (hour * 60 + minute) * 60 + second; }
    // Writes to the daily log the moment the time line shows as a play ends.
    void logPlayedTo(const char* function, int cameraId) const;
    // The span of the card play that runs, in seconds of the day: from the
    // moment it started to its file's end; a start of -1 while none runs.
    // The play-time clock follows its pictures through it.
    std::atomic<int> cardPlayStart_{-1};
    std::atomic<int> cardPlayEnd_{0};
    // The milliseconds of the recording the card play that runs asked for.
    int64_t cardPlaySpanMs() const
    {
        return int64_t{(cardPlayEnd_.load() - cardPlayStart_.load() + kSecondsADay) % kSecondsADay} * 1000;
    }
    // Counts the card plays started, so that a play's end is told apart from
    // the next one's.
    std::atomic<int> cardPlayNumber_{0};

    std::array<platform::Event, kAsyncEventCount> asyncEvents_;
    platform::Event pollStop_{true, false};
    std::array<platform::Event, kCaptureEventCount> captureEvents_;
    platform::Event clockStop_{true, false};
    QNThread asyncThread_, pollThread_, captureThread_, clockThread_;
    bool workersStarted_ = false;
    bool cleanedUp_ = false;

    // Local recording.
public Q_SLOTS:
    void rcdSlot(int iModel, bool bRcd);

public:
    // The recorders' frame notice (cloud play, TF-card play): starts the
    // recording stopwatch.
    static void onRecordWritten(int code, void* user, int value);

private:
    enum class Recorder { None, TfCard, Cloud, Live };
    void startRecording();
    void stopRecording();
    Recorder recorder_ = Recorder::None; // the one that was started
    std::string recordPath_;

    // The play-control bar's sound and unwrap switches, the settings dialog
    // and the panels' slots that only need to exist.
public Q_SLOTS:
    void soundSlot(bool bState);
    void unwrapSlot(bool bUnwrap, int iTilt, int iModel);
    void unwrapTypeSlot(int iTilt, int iModel);
    // Unwrapping switched on without the bar's switch (nothing raises it yet).
    void autoUnwrapSlot();
    void settingSlot(bool bFlag);
    void choiceDialogSlot(int iDialogID);
    void testSlot(bool bFlag);
    void userdraySlot(int xoffset, int yoffset);

public:
    bool unwrapOn() const { return unwrap_; }
    int lastDialogChoice() const { return dialogChoice_; }
    // The settings dialog while it runs, else null.
    SettingWidget* settingDialog() const { return settingDialog_; }

private:
    // The switch off in the bar, the window and the cloud pictures: a new
    // play starts with the picture as the camera sends it.
    void switchUnwrapOff();
    // Cloud pictures follow the bar's unwrap switch.
    void setCloudUnwrap(bool on) { cloudUnwrap_ = on; }
    bool unwrap_ = false;
    int unwrapModel_ = 0; // the unwrap layout chosen last
    std::atomic<bool> cloudUnwrap_{false}; // read by the cloud pictures' thread
    int dialogChoice_ = -1;
    SettingWidget* settingDialog_ = nullptr;
    // End of the bar's switches and the settings dialog.

    // Video passwords: the keys a protected camera's video asks for, tried
    // from the camera record first and then asked of the user.
public Q_SLOTS:
    void autoSendPwdSlot(int eReturn);
    void showVideoPwdSlot(int eReturn);
    void videoPwdCheckSlot(int eReturn);
    void submitPwdSlot(QString qsPwd);
    void cancelPwdSlot();

public:
    VideoPwdWidget* pwdDialog() const { return pwdDialog_; }
    // The facade's security callback (SDK thread; public so that tests can
    // report states the stream did not).
    void sendSecurity(int32_t state);
    // Security reports of the current play so far.
    int securityReports() const { return securityCount_.load(); }

private:
    // The automatic attempt of a play: not yet made, running on the GUI
    // thread, or just made (the next report may still come from a frame
    // decrypted before its key was in place, and is passed over).
    enum class AutoKeyAttempt { NotMade, Running, JustMade, Done };
    // A new play asks afresh: the dialog closes and forgets, the marks reset.
    void resetPasswordMarks();
    // The camera's default keys of `type`, old form first; true when every key sent was taken.
    bool sendDefaultKeys(int32_t camera, int32_t type);
    // Steps of the security callback that involve the dialog.
    void securityToDialog(int32_t state);
    // The dialog's part of them: shown, or checked, by the state reported.
    void passwordDialogSteps(int32_t state);
    void logSecurity(int32_t state);

    // The dialog's own state: shown (isShown), busy (its check state) and the
    // entered text (getPwd).
    std::mutex passwordLock_; // showing and cancelling the dialog
    std::atomic<bool> pwdClosedByUser_{false};
    std::atomic<bool> pwdAccepted_{false};
    std::atomic<int> pwdLastState_{0}; // -1 while a key is being tried
    std::atomic<int> pwdKind_{0};      // 1 or 2 binding account, 3 custom key
    std::atomic<AutoKeyAttempt> autoKeyAttempt_{AutoKeyAttempt::NotMade};
    // End of video passwords.

    // Work modes, record search on the TF card and playback from the time line.
Q_SIGNALS:
    void findFileSignal(int iCameraID, int iCamIndex, VQ_FILE_SEARCH stSearch);
    // A lost playback goes on with the record file after the one that played.
    void nextFileSignal();
    // A time-line click while the card's copies on this computer are shown.
    void playTFSignal(int iHour, int iMinute, int iSecond);

public Q_SLOTS:
    void workModelSlot(int iMode);
    void showDateSlot();
    void selectDateSlot();
    void findFileSlot(int iCameraID, int iCamIndex, VQ_FILE_SEARCH stSearch);
    void playbackSlot(int iHour, int iMinute, int iSecond);
    void nextFileSlot();
    // The user's record location (0 card, 1 cloud) of the selected camera.
    void recordLocationSlot(int iLocation);

public:
    // Starts (on) or stops the playback of the current record file.
    bool playback(int cameraId, bool on);
    // The TF-card search of the picker's day for the camera at table index `index`.
    void sdSearch(int cameraId, int index);
    // The work mode last accepted: 0 live, 1 record playback, 2 local files.
    int workMode() const { return playMode_.load(); }
    const std::vector<QN_NET_REMOTE_FILE>& recordFiles() const { return files_; }
    int fileIndex() const { return fileIndex_; }
    const VQ_FILE_SEARCH& searchSpan() const { return searchSpan_; }
    bool playPositionSet() const { return playPositionSet_; }
    SelectDateWidget* datePicker() const { return datePicker_; }

private:
    void connectRecordRequests();
    // What leaving work mode `previous` for `next` does to the video window
    // and to what played in it; true when the window should then be
    // refreshed (which stops its drawing until the next play).
    bool leaveWorkMode(int previous, int next);
    // The day of the date picker as a whole-day search.
    VQ_FILE_SEARCH pickedDaySearch() const;
    // Searches the selected camera's records where it keeps them (its card
    // or the cloud); false when no camera of the table is selected.
    bool searchSelectedCameraRecords();
    // After a sign-in in the playback mode, the time line shows the selected
    // camera's day again as soon as the camera's information is read.
    void searchRecordsOnceCameraReady(int cameraId);
    bool recordsAwaitSignIn_ = false;
    void forgetRecordFiles();
    // The card search's answer on the time line, and what the user is told of it.
    void tellCardSearch(bool searched, std::vector<QN_NET_REMOTE_FILE> found, bool indexed);
    // Starts the current record file's play (its card or the cloud); false
    // when refused at once (the user was told), else `outcome(started)`
    // follows here once the peers answered, unless a later request of the
    // play superseded the start.
    bool startPlayback(int cameraId, std::function<void(bool)> outcome);
    // Starts the play of record file `index` from `from` (its card or the
    // cloud): the waiting box shows until its first picture, and a start
    // that fails hides it and tells the user. `then(started)` follows here,
    // unless a later request of the play superseded the start.
    void startRecordFile(int cameraId, const QnCameraRecord& record, int index, const QN_NET_TIME6& from,
                         std::function<void(bool)> then);
    void startCardPlayback(int cameraId, const QN_NET_REMOTE_FILE& entry, std::function<void(bool)> done);
    bool stopCardPlayback(int cameraId);
    void showPlaybackOn(int cameraId, const QnCameraRecord& record);
    // Nothing plays: the bar and the play time say so.
    void showPlaybackOff();
    // The day and the clock's time of day: where playback stands.
    QN_NET_TIME6 playPosition() const;

    std::vector<QN_NET_REMOTE_FILE> files_; // the last search's files, as played
    int fileIndex_ = 0;
    VQ_FILE_SEARCH searchSpan_{};
    bool playPositionSet_ = false; // the position was chosen on the time line
    // End of work modes, record search and playback.

    // Two-way talk and PTZ of the selected camera.
public Q_SLOTS:
    void talkSlot(bool bTalk);
    // The talk volume of the selected camera, set again.
    void testSlot();
    void ptzCtrlClickSlot(int iCmd, int iSpeed);
    void sendPtzCtrlSlot(int iType, float fx, float fy, float fz);
    void sendPtzCurPosSlot(float fx, float fy, float fz);

public:
    // Talk on or off with a camera; true when the camera agreed. Off always
    // asks the camera, whatever this side believes.
    bool talk(int cameraId, bool on);
    // The camera talk was switched on for, -1 when none.
    int talkingCamera() const { return talkCamera_; }
    // Received audio is played (the bar's sound switch).
    bool listening();

private:
    // The talk object's capture callback (GUI thread): one encoded block.
    static void onTalkCaptured(const char* data, int length, void* user);
    int talkCamera_ = -1;
    int talkAsked_ = -1; // the camera whose answer to talk on is awaited
    // Talk ends with the play it went with, and talk still asked of a camera
    // is called off: its late answer would open the microphone for a camera
    // no longer played. False when there was none.
    bool stopTalk();
    // End of two-way talk and PTZ.

    // The frameless window: moved, maximised and restored by the title bar.
public Q_SLOTS:
    void dragSlot(int xoffset, int yoffset);
    void maxSizeWinSlot(bool bMax);
    void minSizeWinSlot();
    void openMenuSlot();
    void aboutSlot(bool bFlag);
    void fullScreenSlot(int iDialogID, bool bFull);
    void linkBarSizeChangedSlot(int iWid, int iHei);

public:
    QMenu* mainMenu() const { return mainMenu_; }
    // The application's focus, shown by the title bar.
    void setAppFocus(bool focus);
    // Takes the first window of `windows` that shows, plays no camera and is
    // not taken yet; its index, -1 when none is free.
    static int takeFreeWindow(const std::vector<QNPlayer*>& windows);
    // The primary display has colours enough for the video (8 bits a pixel or more).
    static bool screenColoursEnough();
    // Writes the application's font and every installed family with a style to the debug output.
    static void logFontFamilies();
    // The About dialog while it runs, else null.
    AboutWidget* aboutDialog() const { return aboutDialog_; }

private:
    // The panels' rectangles for a window of `size`, with or without the
    // device list beside the video area.
    void setPanelRects(const QSize& size, bool listShown);
    // Places the window at `window` and the panels in it; nothing when the
    // window is there already.
    void layOutPanels(const QRect& window);
    // The rectangle of the monitor the window belongs to.
    QRect monitorRect() const;
    AboutWidget* aboutDialog_ = nullptr;
    // End of the frameless window.

    // ---- Local files: MP4 file play (mode 2), the TF-card folder view, the
    // record folder scan and MP4 conversion.
Q_SIGNALS:
    void mp4PlaySignal(QString qsFile);
    void updateDirSignal(QString qsDir);
    void updateProgressSignal(int iProgress, int iTotal);
    // A file-play state from the facade, carried to the GUI thread.
    void fileStateSignal(int iState);

public Q_SLOTS:
    void mp4PlaySlot(QString qsFile);
    void fileStateSlot(int iState);
    void showTFViewSlot(int iShow);
    void choiceYearSlot(int iYear);
    void choiceMonthSlot(int iYear, int iMonth);
    void choiceDaySlot(int iYear, int iMonth, int iDay);
    void playTFSlot(int iHour, int iMinute, int iSecond);
    void updateDirSlot(QString qsDir);
    void choiceDirSlot();
    // The file bar's MP4 button: a local MP4 file chosen in the record folder plays.
    void choiceFileSlot();
    void localPlaySlot();
    void showMP4ConvertViewSlot();
    void updateProgressSlot(int iProgress, int iTotal);

public:
    // Local-file play on or off (play mode 2).
    bool localfileplay(int cameraId, bool on);
    // Scans a copied TF card into per-year records for the file bar; the
    // number of years found, 0 when the folder is no readable card copy.
    int CheckDir(const QString& folder);
    FilePlayWidget* filePlayBar() const { return fileBar; }
    MP4ConvertWidget* mp4ConvertDialog() const { return convertDialog; }
    const QString& localFilePath() const { return localFile; }
    const QString& tfFolderPath() const { return tfFolder; }
    bool isTfPlaying() const { return tfPlaying != 0; }
    const std::vector<FileYearRecord>& scannedYears() const { return yearRecords; }
    // The free megabytes of a folder's disk, false when they cannot be read;
    // tests put their own in.
    using FreeSpaceReader = bool (*)(const QString& folder, uint32_t* freeMB);
    void setFreeSpaceReader(FreeSpaceReader reader) { freeSpace_ = reader; }

private:
    void initFileBar();
    void cleanUpFiles();
    // Ends file play, TF-card play and a conversion.
    void stopLocalPlay();
    // Stops TF-card play; after it nothing plays.
    void stopTfPlay();
    // Ends a running conversion; its last progress tells the dialog how it went.
    void stopConversion();
    // Asks for a scan of the chosen card folder unless the file bar and the
    // time line show its scan already. None while signed out: the card is
    // opened for the account signed in, and the sign-in's end asks again.
    void scanCardFolder();
    // The time line lost the card's day (a mode change, a sign-out): the
    // next scanCardFolder scans again.
    void forgetCardScan() { scannedFolder_.clear(); }
    static void onFileState(int32_t state, void* user);
    static void onConvertProgress(int done, int total, void* user, int value);
    // The record folder, else the default one: converted files go there, and
    // the choice of a local file starts there.
    QString recordFolder() const;

    FilePlayWidget* fileBar = nullptr;
    MP4ConvertWidget* convertDialog = nullptr;
    std::vector<FileYearRecord> yearRecords;
    QString localFile;
    QString tfFolder;
    QString scannedFolder_; // the folder whose years the file bar and whose day the time line show
    streams::VQ_TF_TIME tfDate{};
    uint8_t tfPlaying = 0;
    bool filePlaying_ = false; // a file play runs whose end was not yet reported
    FreeSpaceReader freeSpace_ = nullptr;
    // ---- End of local files.

    // ---- Cloud record search: the day's cloud segments as the record-file list.
Q_SIGNALS:
    void findCloudFileSignal(int iCameraID, int iCamIndex, VQ_FILE_SEARCH stSearch);

public Q_SLOTS:
    void findCloudFileSlot(int iCameraID, int iCamIndex, VQ_FILE_SEARCH stSearch);

public:
    // The cloud search of the picker's day for the camera at table index `index`.
    void cloudSearch(int cameraId, int index);
    // The segments of the last cloud search, in the cloud player's order.
    const std::vector<VQ_CLOUD_FILE>& cloudFiles() const { return cloudFiles_; }

private:
    void connectCloudSearch();
    // The cloud search's answer on the time line, and what the user is told of it.
    void tellCloudSearch(int cameraId, int error, std::vector<VQ_CLOUD_FILE> segments);

    std::vector<VQ_CLOUD_FILE> cloudFiles_;
    // ---- End of cloud record search.

    // ---- Cloud and TF-card pictures, decoded and drawn by the controller
    // itself on the players' threads.
Q_SIGNALS:
    void imageResizeSignal(int iWidth, int iHeight);
    // Where a TF-card play stands, for the time line.
    void tfPositionSignal(int iHour, int iMinute, int iSecond);

public Q_SLOTS:
    void imageResizeSlot(int iWidth, int iHeight);

public:
    // Fits the video window to a picture's aspect ratio.
    void ImageResize(int width, int height);
    // Asks the picture handlers for a snapshot of their next picture; true
    // when one was written to `path` in time.
    bool requestCapture(const std::string& path);
    // The players' callbacks (their threads; public so that tests can
    // report what a stream did not).
    static int cloudVideoCallback(VQ_FRAME_INFO* frame, void* owner, int value);
    static int tfVideoCallback(VQ_FRAME_INFO* frame, void* owner, int value);
    static int cloudAudioCallback(VQ_FRAME_INFO* frame, void* owner, int value);
    static int tfAudioCallback(VQ_FRAME_INFO* frame, void* owner, int value);
    static void EventCallback(VQ_EVENT_INFO* event, void* owner, int value);
    static void TfEventCB(VQ_EVENT_INFO* event, void* owner, int value);
    void CloudSecurityCheck(int value);
    void TfSecurityCheck(int value);

private:
    // What the TF-card pictures carry besides their pixels.
    struct TfPictureState {
        QN_NET_TIME6 frameTime{};   // of the last video frame
        QN_NET_TIME6 overlayTime{}; // written over the picture
        bool overlayReady = false;  // a picture was decoded
        bool overlayPano = false;   // the stream's record is a panorama record
        int width = 0, height = 0;  // the last size reported
    };
    void initCloudPictures();
    void initTfPictures();
    void cleanUpPictures();
    // A new play's record is asked afresh.
    void resetCloudPictures(int cameraType);
    void resetTfPictures();
    // False while the picture waits for its stream's record.
    bool cloudDrawPicture(const _vm_screen* picture);
    void tfDrawPicture(const _vm_screen* picture);
    void closeWaitingOnPicture();
    static void tfOverlay(void* owner, QN_DDR_CANVAS* canvas, int32_t dstWidth, int32_t dstHeight, int32_t picWidth,
                          int32_t picHeight);
    // Counts a player's report; every so many it becomes `converted`.
    int countSecurityReport(int value, int converted);
    void playAudioData(const uint8_t* data, int32_t length);

    std::unique_ptr<PictureDrawer> cloudPictures_, tfPictures_;
    std::unique_ptr<CaptureRequest> capture_;
    std::atomic<int> cloudCameraType_{0};
    static std::atomic<MainView*> tfEventOwner_; // the TF-card module's events go to it
    TfPictureState tfPicture_; // the TF-card play's thread only
    std::atomic<bool> tfRefit_{false}; // the window wants the picture's fit again
    // ---- End of cloud and TF-card pictures.

    // ---- Cloud playback of a camera's records.
Q_SIGNALS:
    // The cloud play numbered `play` has played its last segment.
    void cloudPlayEndSignal(int play);
    // The cloud play numbered `play` could not fetch its segment that starts
    // at `second` of the day: it plays no further.
    void cloudSegmentLostSignal(int play, int second);
    // The time of the cloud picture drawn, for the time line.
    void cloudPositionSignal(int iHour, int iMinute, int iSecond);
    // The cloud play numbered `play` has let out every picture it read and
    // waits for its next segment: the waiting box shows until a picture comes.
    void cloudWaitingSignal(int play);

public Q_SLOTS:
    void cloudPlayEndSlot(int play);
    void cloudSegmentLostSlot(int play, int second);
    void cloudWaitingSlot(int play);

private:
    enum class CloudStart { Started, NoSegment, Failed };
    // Starts the play on the calls' thread; `done` gets the outcome here. A
    // moment after the day's last segment has nothing to play, which the
    // user is told.
    void cloudPlay(int cameraId, const QN_NET_REMOTE_FILE& entry, const QnCameraRecord& record,
                   std::function<void(CloudStart)> done);
    bool stopCloudPlayback(int cameraId);
    // The cloud player's threads: a segment's end, one that could not be
    // fetched, a picture drawn.
    void cloudSegmentEnded(int segmentsLeft);
    void cloudSegmentLost(int second);
    void followCloudPicture(const VQ_FRAME_INFO& frame);
    // Counts the plays started, so that the end of one that was replaced is
    // told apart from the end of the one that runs.
    std::atomic<int> cloudPlayNumber_{0};
    // The play the cloud player's threads run now: a stopped or replaced
    // play's pictures and events are passed over.
    std::atomic<int> cloudThreadsPlay_{0};
    bool cloudPlayShown() const { return cloudThreadsPlay_.load() == cloudPlayNumber_.load(); }
    int cloudShownSecond_ = -1; // of the day; the cloud output thread's while a play runs
    // ---- End of cloud playback.
};
Q_DECLARE_METATYPE(VQ_FILE_SEARCH)
