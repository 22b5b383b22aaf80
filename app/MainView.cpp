// The controller's construction, layout, start-up steps, notices and shutdown.
// The stream headers go before Qt's, whose keywords would clash with their names.
#include "streams/vq_cloud.h"

#include "app/capture_request.h"
#include "app/picture_drawer.h"
#include "MainView.h"
#include "MainView_notices.h"

#include <cstring>

#include <QAction>
#include <QCloseEvent>
#include <QDate>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include "Depend/qn_folders.h"
#include "Depend/qn_log.h"
#include "app/QNSplitfunc.h"
#include "app/settings_files.h"
#include "player/TalkManager.h"
#include "views/ListBarView.h"
#include "views/logged_box.h"
#include "views/notice_dialogs.h"
#include "views/select_date_widget.h"
#include "views/status_bar.h"
#include "views/title_bar.h"
#include "views/user_info_widget.h"
#include "views/video_pwd_widget.h"

namespace {

// The size every QML dialog of the controller is loaded at.
const QSize kDialogSize(465, 285);
// How long the exit's stops and sign-out may wait for the peers' answers.
// Past it the exit gives up on the peers, hung ones included: what those
// calls still send goes out, and nothing waits for an answer any more.
constexpr int64_t kExitCallsMs = 500;
// How often the play's pictures are looked after, and how long without one
// counts as pictures that stopped: longer than a card play's change of file
// holds them, shorter than a person waits before wondering.
constexpr int kPicturesWatchMs = 250;
constexpr int64_t kPicturesStoppedMs = 2000;

// A panorama record of the facade as the video window keeps it.
bool WindowPanoInfo(int (*query)(vqPanoInfo*), QNPlayerPanoInfo* out)
{
    vqPanoInfo info{};
    if (query(&info) != 1) return false;
    std::memcpy(out->panoType, info.panoType, sizeof out->panoType);
    out->panoType[sizeof out->panoType - 1] = '\0';
    out->circleX = info.circleX;
    out->circleY = info.circleY;
    out->radius = info.radius;
    out->sourceWidth = info.sourceWidth;
    out->sourceHeight = info.sourceHeight;
    out->mountTilt = info.mountTilt;
    out->rotate = info.rotate;
    out->fetched = 0;
    return true;
}

// What the video window asks the facade of the stream it plays.
QNPlayerPanoQueries FacadePanoQueries()
{
    QNPlayerPanoQueries queries;
    queries.panoInfo = [](QNPlayerPanoInfo* info) { return WindowPanoInfo(&vqGetPanoInfo, info); };
    queries.localParam = [](QNPlayerPanoInfo* info) { return WindowPanoInfo(&vqGetLocalParam, info); };
    queries.panoTypeEx = [](char(&text)[64]) { return vqGetPanoTypeEx(text) == 1; };
    return queries;
}

QRect AvailableDesktop()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
}

} // namespace

MainView::MainView(QWidget* parent, const platform::Clock& clock)
    : QWidget(parent), clock_(clock), tip_(this), netTime_(ReadTimeServers(), clock)
{
    setObjectName("MainFormUI");
    resize(1000, 700);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    // The window's own frame only: a sheet without a selector would reach
    // every widget inside it. Its panels cover it: it needs no background.
    setStyleSheet("#MainFormUI { border: 0px solid #A0A0A4; }");
    qRegisterMetaType<PanoParam>("PanoParam");
    for (auto& event : asyncEvents_) event.Create(false, false);
    for (auto& event : captureEvents_) event.Create(false, false);
    cloudPictures_ = std::make_unique<PictureDrawer>();
    tfPictures_ = std::make_unique<PictureDrawer>();
    capture_ = std::make_unique<CaptureRequest>();
}

MainView::~MainView()
{
    // A controller that start-up never finished may not have been cleaned
    // up: no worker, callback or play may outlive the object it reaches.
    cleanUP();
    delete userDialog_;
    delete reLoginDialog_;
    delete limitDialog_;
    delete pwdDialog_;
    delete waiting_;
    delete datePicker_;
    delete mainMenu_;
}

void MainView::layout(QWidget* owner, int index)
{
    owner_ = owner;
    windowIndex_ = index;
    const QRect desktop = AvailableDesktop();
    windowRect_ = QRect(desktop.x() + (desktop.width() - kWindowWidth) / 2,
                        desktop.y() + (desktop.height() - kWindowHeight) / 2, kWindowWidth, kWindowHeight);
    setGeometry(windowRect_);
    setPanelRects(windowRect_.size(), true);

    titleBar_ = new TitleBar(this);
    titleBar_->initComponent(this, titleRect_);
    titleBar_->setTitle("Ostrel S");
    connect(titleBar_, &TitleBar::quitSignal, this, &MainView::exitAppSlot);
    connect(titleBar_, &TitleBar::userSignal, this, &MainView::userSlot);
    connect(titleBar_, &TitleBar::minSizeSignal, this, &MainView::minSizeWinSlot);
    connect(titleBar_, &TitleBar::maxSizeSignal, this, &MainView::maxSizeWinSlot);
    connect(titleBar_, &TitleBar::openMenuSignal, this, &MainView::openMenuSlot);
    connect(titleBar_, &TitleBar::dragSignal, this, &MainView::dragSlot);

    mainMenu_ = new QMenu(this);
    settingAction_ = mainMenu_->addAction(tr("Setting"));
    aboutAction_ = mainMenu_->addAction(tr("About"));

    // Panels host their documents at their own origin; the controller
    // places the panels.
    listBar_ = new ListBarView(this);
    listBar_->init(this, listRect_, this);
    listBar_->setGeometry(listRect_);
    connect(listBar_, &ListBarView::playSignal, this, &MainView::itemDBClickSlot);
    connect(listBar_, &ListBarView::serverChangeSignal, this, &MainView::serverChangeSlot);
    connect(listBar_, &ListBarView::ptzSpeedChangedSignal, this, &MainView::ptzSpeedChanedSlot);
    connect(listBar_, &ListBarView::ptzCtrlClickSignal, this, &MainView::ptzCtrlClickSlot);
    initCameraRequests();
    listBar_->hide();

    statusBar_ = new StatusBar(this);
    statusBar_->init(this, QRect(QPoint(0, 0), statusRect_.size()), this);
    statusBar_->setGeometry(statusRect_);

    videoHost_ = new QWidget(this);
    videoHost_->setGeometry(videoAboveBarRect_);
    videoHost_->setStyleSheet("background-color: #100D15;border:1px solid; border-color: #A0A0A4;");
    videoHost_->hide();

    player_ = new QNPlayer(videoHost_);
    player_->createWind(0, 0, videoAboveBarRect_.width(), videoAboveBarRect_.height(), videoHost_);
    player_->setViewParamCallback(&MainView::onViewParam, this);
    player_->setPtzCallback(&MainView::onPlayerPtz, this);
    player_->setEventCallback(&MainView::onPlayerEvent, this);
    player_->setSizeCallback(&MainView::onPictureSize, this);
    player_->setPanoQueries(FacadePanoQueries());

    connect(this, &MainView::tipMsgBoxSignal, this, &MainView::tipMsgBoxSlot, Qt::QueuedConnection);
    connect(this, &MainView::msgBoxSignal, this, &MainView::msgBoxSlot, Qt::QueuedConnection);
    connect(this, &MainView::listUnansweredSignal, this, &MainView::listUnansweredSlot, Qt::QueuedConnection);
    createDialogs();

    netTime_.Start();
    netTime_.SetCallback(&MainView::onNetTimeNotice, this);
    initFileBar();
}

void MainView::createDialogs()
{
    userDialog_ = new UserInfoWidget();
    userDialog_->initComponent(this, kDialogSize);
    connect(userDialog_, &UserInfoWidget::loginSignal, this, &MainView::loginSlot, Qt::QueuedConnection);
    connect(userDialog_, &UserInfoWidget::logoutSignal, this, &MainView::logoutSlot);
    connect(userDialog_, &UserInfoWidget::cancelSignal, this, &MainView::userDlgCancelSlot);

    reLoginDialog_ = new ReLoginWidget();
    reLoginDialog_->initComponent(this, kDialogSize);
    connect(reLoginDialog_, &ReLoginWidget::cancelSignal, this, &MainView::cancelReLoginSlot);

    pwdDialog_ = new VideoPwdWidget();
    pwdDialog_->initComponent(this, kDialogSize);
    connect(pwdDialog_, &VideoPwdWidget::submitSignal, this, &MainView::submitPwdSlot, Qt::QueuedConnection);
    connect(pwdDialog_, &VideoPwdWidget::cancelSignal, this, &MainView::cancelPwdSlot);

    limitDialog_ = new VideoLimitWidget();
    limitDialog_->initComponent(this, kDialogSize);
    connect(limitDialog_, &VideoLimitWidget::cancelSignal, this, &MainView::cancelVideoTipSlot);
    // Closed without its own button (the window manager): answered all the same.
    connect(limitDialog_, &QDialog::finished, this, &MainView::cancelVideoTipSlot);

    waiting_ = new WaittingWidget(videoHost_);
    waiting_->initComponent(videoHost_, QSize(WaittingWidget::kWidth, WaittingWidget::kHeight));
    waiting_->setWait(tr("Loading."));
    waiting_->drawFirstFrameUnseen();
}

void MainView::initSplit()
{
    // One video window: the split model places it over the whole video area.
    splitModel_ = settings::SplitModel();
    QNLogPrint("%s(%d) iSplitMode:%d\n", "MainView::initSplit", __LINE__, splitModel_);
    if (statusBar_ != nullptr) statusBar_->setSplitModel(splitModel_);
    QNSplitfunc::layout(splitModel_, videoAboveBarRect_.size(), {player_});
}

void MainView::init()
{
    cameras_.Clear();
    signResult_ = 0;
    {
        std::lock_guard<std::mutex> hold(accountLock_);
        account_ = vqAccount{};
    }
    captureDir_ = QString::fromStdWString(settings::CaptureFolder());
    recordDir_ = QString::fromStdWString(settings::RecordFolder());
    settings::RegionCode(region_, sizeof region_);

    auto talk = std::make_unique<TalkManager>();
    const bool talkOpen = talk->open();
    {
        std::lock_guard<std::mutex> hold(talkLock_);
        talk_ = std::move(talk);
    }
    statusBar_->setTalkEnable(talkOpen);
    if (!talkOpen) QNLogPrint("%s(%d) talk could not be opened\n", "MainView::init", __LINE__);

    vqSetAudioCallback(&MainView::onAudio, this);
    vqSetMessageCallback(&MainView::serverConnect, this);
    vqSetPlayStateCallback(&MainView::onSecurity, this);
    vqSetErrorCallback(&MainView::onError, this);
    vqSetStreamTickCallback(&MainView::onStreamTick, this);
    vqSetRefreshCallback(&MainView::onRefresh, this);

    startWorkers();

    picturesWatch_ = new QTimer(this);
    connect(picturesWatch_, &QTimer::timeout, this, &MainView::watchPictures);
    picturesWatch_->start(kPicturesWatchMs);

    english_ = settings::LanguageValue() != settings::kChinese;
    datePicker_ = new SelectDateWidget(this);
    datePicker_->setLanguage(settings::LanguageValue());
    connectOwnSignals();
    initCloudPictures();
}

void MainView::connectOwnSignals()
{
    const auto queued = Qt::QueuedConnection;
    connect(this, &MainView::showLoginDlgSignal, this, &MainView::showLoginDlgSlot, queued);
    connect(this, &MainView::loginOverSignal, this, &MainView::loginOverSlot, queued);
    connect(this, &MainView::showListSignal, this, &MainView::showListSlot, queued);
    connect(this, &MainView::stateChangedSignal, this, &MainView::stateChangedSlot, queued);
    connect(this, &MainView::updateDevSignal, this, &MainView::updateDevSlot, queued);
    connect(this, &MainView::videoLostSignal, this, &MainView::videoLostSlot, queued);
    connect(this, &MainView::showVideoPwdSignal, this, &MainView::showVideoPwdSlot, queued);
    connect(this, &MainView::videoPwdCheckSignal, this, &MainView::videoPwdCheckSlot, queued);
    connect(this, &MainView::autoSendPwdSignal, this, &MainView::autoSendPwdSlot, queued);
    connect(this, &MainView::playLimitSignal, this, &MainView::playLimitSlot, queued);
    connect(this, &MainView::videoTipSignal, this, &MainView::videoTipSlot, queued);
    connect(this, &MainView::serverChangeSignal, this, &MainView::serverSwitchSlot, queued);
    connect(this, &MainView::reLoginSignal, this, &MainView::reLoginSlot, queued);
    connect(this, &MainView::serverConnectSignal, this, &MainView::serverConnectSlot, queued);
    connect(this, &MainView::versionSignal, this, &MainView::versionSlot, queued);
    connect(this, &MainView::updatePageSignal, this, &MainView::updatePageSlot, queued);
    connect(this, &MainView::closeWaitingSignal, this, &MainView::closeWaitSlot, queued);
    connect(this, &MainView::osdTimeSignal, this, &MainView::osdTimeSlot, queued);
    connect(this, &MainView::replayCameraSignal, this, &MainView::rePlaySlot, queued);
    connect(this, &MainView::sendPtzCtrlSignal, this, &MainView::sendPtzCtrlSlot, queued);
    connect(this, &MainView::sendPtzCurPosSignal, this, &MainView::sendPtzCurPosSlot, queued);
    connect(this, &MainView::cardPositionSignal, statusBar_, &StatusBar::updatePos, queued);
    connect(this, &MainView::cardPlayCoveredSignal, this, &MainView::cardPlayCoveredSlot, queued);
    connect(this, &MainView::imageResizeSignal, this, &MainView::imageResizeSlot, queued);
    connect(this, &MainView::tfPositionSignal, statusBar_, &StatusBar::updatePos, queued);
    connect(this, &MainView::cloudPositionSignal, statusBar_, &StatusBar::updatePos, queued);
    connect(this, &MainView::cloudPlayEndSignal, this, &MainView::cloudPlayEndSlot, queued);
    connect(this, &MainView::cloudSegmentLostSignal, this, &MainView::cloudSegmentLostSlot, queued);
    connect(this, &MainView::cloudWaitingSignal, this, &MainView::cloudWaitingSlot, queued);
    connect(this, &MainView::recordFrameWrittenSignal, statusBar_, &StatusBar::startTick, queued);
    connect(settingAction_, &QAction::triggered, this, &MainView::settingSlot);
    connect(settingAction_, &QAction::triggered, this, &MainView::showSettingSlot);
    connect(aboutAction_, &QAction::triggered, this, &MainView::aboutSlot);
    connectRecordRequests();
}

void MainView::showPanels()
{
    listBar_->show();
    statusBar_->show();
    videoHost_->show();
    player_->setVisibleCached(true);
}

void MainView::runAutoLogin(std::function<void()> drawn)
{
    signInDrawn_ = std::move(drawn);
    Q_EMIT showLoginDlgSignal();
}

void MainView::tipMsgBoxSlot(QString qsMsg)
{
    // The daily log keeps what the user was told, and when.
    QNLogPrint("%s(%d) tip:%s\n", "MainView::tipMsgBoxSlot", __LINE__, qsMsg.simplified().toUtf8().constData());
    // Where the person looks: the middle of the video, above the play bar.
    const QPoint centre = mapToGlobal(videoAboveBarRect_.center());
    tip_.centreOn(centre.x(), centre.y());
    tip_.showMsg(qsMsg);
}

namespace {

// A warning's words as its box shows them: a short one padded, so that the
// box is not narrower than its title.
QString WarningText(const QString& message)
{
    QString text = message;
    if (text.size() < 20) text += "\t\t";
    return text + "\n";
}

} // namespace

void MainView::msgBoxSlot(QString qsMsg)
{
    ShowLoggedBox(this, "MainView::msgBoxSlot", __LINE__, QMessageBox::Warning, tr("Warning"), WarningText(qsMsg));
}

void MainView::listUnansweredSlot()
{
    QMessageBox box(QMessageBox::Warning, tr("Warning"), WarningText(tr(notices::kNotConnected)), QMessageBox::Ok,
                    this);
    listFailureBox_ = &box;
    ExecLoggedBox(box, "MainView::listUnansweredSlot", __LINE__);
}

void MainView::exitAppSlot()
{
    closeGuard_ = false;
    Q_EMIT exitAppSignal();
}

void MainView::versionSlot(int iResult, int iVersion)
{
    const std::string notice = controller::VersionNotice(iResult, iVersion);
    if (!notice.empty()) Q_EMIT msgBoxSignal(tr(notice.c_str()));
}

void MainView::showCentred(QmlDialog* dialog)
{
    dialog->centerOn(AvailableDesktop());
    dialog->show();
}

void MainView::showWaitingAtCentre()
{
    waitingShown_ = true;
    // The box is a window of its own: it is placed on the screen.
    const QPoint centre = videoHost_->mapToGlobal(videoHost_->rect().center());
    waiting_->setVisible(true, centre.x(), centre.y());
}

void MainView::hideWaiting()
{
    waitingShown_ = false;
    waiting_->setVisible(false, 0, 0);
}

void MainView::closeWaitSlot() { hideWaiting(); }

bool MainView::leavePlay(int camera, int mode)
{
    clickBusy_ = false;
    startWaiting_ = false;
    lastPictureMs_ = -1;
    const bool stopped = play(camera, mode, false);
    hideWaiting();
    return stopped;
}

void MainView::watchPictures()
{
    // A local file's or a card copy's play has a bar of its own, and may pause.
    const int64_t last = lastPictureMs_.load();
    if (last < 0 || waitingShown_.load() || playingCamera_.load() == -1 || playMode_.load() == kLocalFileMode) return;
    if (clock_.MonotonicMs() - last < kPicturesStoppedMs) return;
    QNLogPrint("%s(%d) iCameraID:%d no picture for %dms\n", "MainView::watchPictures", __LINE__, playingCamera_.load(),
               static_cast<int>(clock_.MonotonicMs() - last));
    // The next picture closes it, as it closes a start's.
    showWaitingAtCentre();
}
void MainView::showSettingSlot(bool) {}
void MainView::showInfoSlot(bool) {}
void MainView::ptzSpeedChanedSlot(int iSpeed) { settings::SetPtzSpeed(iSpeed); }
void MainView::osdTimeSlot(uint stamp) { player_->setOsdTime(stamp, 0); }

void MainView::StopPlay(int window)
{
    if (player_ == nullptr || window != 0) return;
    const int64_t started = clock_.MonotonicMs();
    streamAlive_ = false;
    const int camera = playingCamera_.load();
    const int mode = playMode_.load();
    if (statusBar_ != nullptr && statusBar_->getRcd()) {
        // The recording ends before its stream does, so that its file is finished.
        rcdSlot(mode, false);
        pauseCalls(Course::Play, 100);
    }
    if (statusBar_ != nullptr && stopTalk()) pauseCalls(Course::Talk, 100);
    // A local file or a card copy plays bound to no camera: the bar's
    // playback switch says whether it runs. A start that still waits for
    // its peer plays already: it is stopped too.
    const bool playing = mode == kLocalFileMode ? statusBar_ != nullptr && statusBar_->getPlayBack() : camera != -1;
    const bool result = !playing || leavePlay(camera, mode);
    QNLogPrint("%s(%d) CameraID:%d bResult:%d Mode:%d Time:%dms\n", "MainView::StopPlay", __LINE__, camera,
               result ? 1 : 0, mode, static_cast<int>(clock_.MonotonicMs() - started));
}

void MainView::closeEvent(QCloseEvent* event)
{
    if (closeGuard_.exchange(false)) {
        event->ignore();
        Q_EMIT exitAppSignal();
        return;
    }
    netTime_.Stop();
    if (player_ != nullptr) player_->stop();
    tip_.hideNow();
    if (datePicker_ != nullptr) datePicker_->close();
    event->accept();
}

void MainView::giveUpOnPeers()
{
    QNLogPrint("%s(%d) the exit gives up on every peer\n", "MainView::giveUpOnPeers", __LINE__);
    vqGiveUpPeers();
    // The cloud's transfers under way too: a play's segments, a search.
    vqCloudAbortTransfers(true);
}

void MainView::cleanUP()
{
    if (cleanedUp_) return;
    cleanedUp_ = true;
    streamAlive_ = false;
    // None of them starts anything new; each is joined once nothing it
    // calls can wait on a peer.
    askWorkersToStop();
    if (signedIn_.load()) {
        StopPlay(0);
        peerCalls_.require(Course::Account, [](const PeerCalls::Ticket&) { vqSignOut(); });
        signedIn_ = false;
    }
    // The stops and the sign-out reach the servers that answer in time; then
    // whatever still waits on a peer (a call, a worker, the daemon) ends at
    // once. The calls' threads are gone before what they reach goes.
    peerCalls_.finish(kExitCallsMs, [this] { giveUpOnPeers(); });
    joinWorkers();
    vqSetMessageCallback(nullptr, nullptr);
    vqSetAudioCallback(nullptr, nullptr);
    vqSetPlayStateCallback(nullptr, nullptr);
    vqSetErrorCallback(nullptr, nullptr);
    vqSetStreamTickCallback(nullptr, nullptr);
    vqSetRefreshCallback(nullptr, nullptr);
    cleanUpFiles();
    cleanUpPictures();
    vqCleanUp();
    cameras_.Clear();
    {
        std::lock_guard<std::mutex> hold(talkLock_);
        if (talk_) {
            if (talk_->isTalking()) talk_->setTalk(false);
            talk_->close();
            talk_.reset();
        }
    }
    netTime_.SetCallback(nullptr, nullptr);
    netTime_.Stop();
}
