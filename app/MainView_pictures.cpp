// Cloud and TF-card pictures. Cloud playback and the play of a copied TF
// card hand raw frames to the controller instead of the video window's own
// decoder: it decodes them, turns them a quarter when the camera needs it
// and draws them into the video window itself; TF pictures carry their date
// and time and move the time line; with the unwrap switch on, panorama cloud
// pictures are unwrapped through the video window's own views. The players'
// event callbacks drive the video-password dialog.
//
// Threads: the callbacks and the drawing run on the players' output
// threads, which the renderers belong to; the time line, the window's size
// and the dialog are reached through queued signals.
// The stream headers go before Qt's, whose keywords would clash with their names.
#include "streams/qn_tf.h"
#include "streams/vq_cloud.h"
#include "MainView.h"

#include <cstring>

#include "Depend/qn_log.h"
#include "app/QNSplitfunc.h"
#include "app/capture_request.h"
#include "app/picture_drawer.h"
#include "player/canvas_text.h"
#include "views/status_bar.h"

namespace {

// Only every so many reports of a player reach the dialog.
constexpr int kSecurityReportEvery = 25;

constexpr int kCloudDecrypted = 0;
constexpr int kCloudKeyRefused = 14;
constexpr int kTfNeedsKey = 19;
constexpr int kTfDecrypted = 21;

constexpr uint32_t kOverlayColour = 0xC8C8C8;
constexpr int kOverlayLeft = 10;
constexpr int kOverlayTop = 10;
constexpr int kOverlayLimit = 50;

// Decryption results and the segments' progress that need no answer.
bool IsQuietCloudEvent(int code)
{
    return code == 5 || (code >= 9 && code <= 10) || code == streams::kCloudEventSegmentEnd ||
           code == streams::kCloudEventNoFrame || code == streams::kCloudEventAllDownloaded;
}

// Panorama cameras wait for their stream's record before anything is drawn.
bool WaitsForPanorama(int cameraType) { return cameraType == 0 || cameraType == 1; }

// A cloud stream's record as the video window keeps it.
QNPlayerPanoInfo WindowPanoInfo(const VQ_PANO_PARAM& param)
{
    QNPlayerPanoInfo info{};
    std::memcpy(info.panoType, param.type, sizeof info.panoType);
    info.panoType[sizeof info.panoType - 1] = '\0';
    info.circleX = param.centerX;
    info.circleY = param.centerY;
    info.radius = param.radius;
    info.sourceWidth = param.sourceWidth;
    info.sourceHeight = param.sourceHeight;
    info.mountTilt = param.tilt;
    info.rotate = param.rotate;
    return info;
}

bool IsVideoFrame(const VQ_FRAME_INFO* frame) { return frame != nullptr && (frame->key == 0 || frame->key == 1); }

// A video frame's H.264 units: a TF-card frame carries its private header
// before them.
const uint8_t* VideoUnits(const VQ_FRAME_INFO& frame) { return frame.nal != nullptr ? frame.nal : frame.data; }
int32_t VideoUnitsLength(const VQ_FRAME_INFO& frame) { return frame.nal != nullptr ? frame.nalLength : frame.length; }

void LogCloudMessage(void*, void*, int) { QNDebugPrint("%s(%d)\n", "MainView::cloudMsgCallback", __LINE__); }

void LogTfError(VQ_EVENT_INFO* event, void*, int)
{
    if (event != nullptr) QNDebugPrint("%s(%d) code:%d\n", "MainView::TfErrorCB", __LINE__, event->code);
}

} // namespace

// ---- Registration and the end of play.

void MainView::initCloudPictures()
{
    vqCloudSetMsgCallback(&LogCloudMessage, this, 0);
    vqCloudSetEventCallback(&MainView::EventCallback, this, 0);
    vqCloudSetVideoCallback(&MainView::cloudVideoCallback, this, 0);
    vqCloudSetAudioCallback(&MainView::cloudAudioCallback, this, 0);
    cloudCameraType_ = 0;
    cloudPictures_->open(QN_DDR_WINDOW(player_->winId()), nullptr, nullptr);
}

void MainView::initTfPictures()
{
    // The module keeps the first settings it is given for the life of the
    // process: its events find the controller that set the file bar up last.
    VQ_TF_SETTINGS settings{};
    settings.eventCallback = &MainView::TfEventCB;
    settings.errorCallback = &LogTfError;
    settings.initFlags = 1;
    vqCamTFInit(settings);
    tfEventOwner_ = this;
    vqCamSetTFVideoCallback(&MainView::tfVideoCallback, this, 0);
    vqCamSetTFAudioCallback(&MainView::tfAudioCallback, this, 0);
    tfPicture_ = TfPictureState{};
    tfPictures_->open(QN_DDR_WINDOW(player_->winId()), &MainView::tfOverlay, this);
}

void MainView::cleanUpPictures()
{
    // The players' threads are joined by their stops; only then may the
    // callbacks go and the renderers close.
    vqStopPlayCloud();
    vqCloudSetEventCallback(nullptr, nullptr, 0);
    vqCloudSetVideoCallback(nullptr, nullptr, 0);
    vqCloudSetAudioCallback(nullptr, nullptr, 0);
    vqCloudSetMsgCallback(nullptr, nullptr, 0);
    vqCamStopTF();
    vqCamSetTFVideoCallback(nullptr, nullptr, 0);
    vqCamSetTFAudioCallback(nullptr, nullptr, 0);
    MainView* self = this;
    tfEventOwner_.compare_exchange_strong(self, nullptr);
    cloudPictures_->close();
    tfPictures_->close();
}

void MainView::resetCloudPictures(int cameraType)
{
    cloudPictures_->restart();
    cloudCameraType_ = cameraType;
    cloudShownSecond_ = -1;
}

void MainView::resetTfPictures()
{
    tfPictures_->restart();
    tfRefit_ = true;
}

// ---- Frames.

int MainView::cloudVideoCallback(VQ_FRAME_INFO* frame, void* owner, int)
{
    auto* self = static_cast<MainView*>(owner);
    if (self == nullptr || !IsVideoFrame(frame) || !self->cloudPlayShown()) return 0;
    const _vm_screen* picture =
        self->cloudPictures_->decode(frame->key == 0, frame->queueValue, VideoUnits(*frame), VideoUnitsLength(*frame));
    if (picture != nullptr && self->cloudDrawPicture(picture)) self->followCloudPicture(*frame);
    return 0;
}

int MainView::tfVideoCallback(VQ_FRAME_INFO* frame, void* owner, int)
{
    auto* self = static_cast<MainView*>(owner);
    if (self == nullptr || !IsVideoFrame(frame)) return 0;
    // Only frames behind the stream's private SEI carry their time; the
    // others go on showing the last one given.
    const QN_NET_TIME6 time = frame->year != 0
                                  ? QN_NET_TIME6{frame->year, frame->month, frame->day, frame->hour, frame->minute,
                                                 frame->second}
                                  : self->tfPicture_.frameTime;
    const _vm_screen* picture =
        self->tfPictures_->decode(frame->key == 0, frame->queueValue, VideoUnits(*frame), VideoUnitsLength(*frame));
    if (picture != nullptr) {
        self->tfPicture_.overlayReady = true;
        self->tfPicture_.overlayTime = time;
        self->tfDrawPicture(picture);
    }
    // The time line follows one frame behind the picture.
    self->tfPicture_.frameTime = time;
    return 0;
}

int MainView::cloudAudioCallback(VQ_FRAME_INFO* frame, void* owner, int)
{
    auto* self = static_cast<MainView*>(owner);
    if (self != nullptr && frame != nullptr && self->cloudPlayShown()) self->playAudioData(frame->data, frame->length);
    return 0;
}

int MainView::tfAudioCallback(VQ_FRAME_INFO* frame, void* owner, int)
{
    auto* self = static_cast<MainView*>(owner);
    if (self != nullptr && frame != nullptr) self->playAudioData(frame->data, frame->length);
    return 0;
}

// ---- Drawing.

// The players' stream tick closes the waiting box of live and card play; the
// pictures drawn here have no player, and the box is modal: left open, it
// would hold every click on the window.
void MainView::closeWaitingOnPicture()
{
    notePicture();
    if (waitingShown_.exchange(false)) Q_EMIT closeWaitingSignal();
}

bool MainView::cloudDrawPicture(const _vm_screen* picture)
{
    PictureDrawer& drawer = *cloudPictures_;
    const bool known = drawer.knowsPanorama(&vqCloudGetPanoParam);
    if (WaitsForPanorama(cloudCameraType_.load()) && !known) return false;
    const bool turn = hMarkedPlaying_.load();
    // With the unwrap switch on, a panorama stream's pictures go through the
    // video window's own views, which the mouse steers as in live play.
    const auto drawViews = [&](const _vm_screen& views) {
        if (const _vm_screen* drawn = drawer.draw(&views, false)) capture_->serve(*drawn);
    };
    const bool unwrapped = cloudUnwrap_.load() && known && drawer.panorama().panorama != 0 && !turn &&
                           player_->unwrapForOwner(*picture, WindowPanoInfo(drawer.panorama()), drawViews);
    if (!unwrapped) {
        const _vm_screen* drawn = drawer.draw(picture, turn);
        if (drawn != nullptr) capture_->serve(*drawn);
    }
    closeWaitingOnPicture();
    return true;
}

void MainView::tfDrawPicture(const _vm_screen* picture)
{
    PictureDrawer& drawer = *tfPictures_;
    // A stream without the private SEI is drawn too, as it comes: only the
    // record says whether to turn it or to write the time over it.
    const bool known = drawer.knowsPanorama(&vqCamGetTFPanoParam);
    const VQ_PANO_PARAM& pano = drawer.panorama();
    tfPicture_.overlayPano = known && pano.panorama != 0;
    const bool turn = known && pano.ptzAngle90 != 0;
    // The size is known before the drawing, so that the window may follow it.
    const int width = turn ? picture->height : picture->width;
    const int height = turn ? picture->width : picture->height;
    // A new play, or a window laid out again, fits the window afresh.
    if (tfRefit_.exchange(false) || width != tfPicture_.width || height != tfPicture_.height) {
        tfPicture_.width = width;
        tfPicture_.height = height;
        Q_EMIT imageResizeSignal(width, height);
    }
    const _vm_screen* drawn = drawer.draw(picture, turn);
    if (drawn != nullptr) capture_->serve(*drawn);
    closeWaitingOnPicture();

    const QN_NET_TIME6& time = tfPicture_.frameTime;
    setPlayClock(time.hour, time.minute, time.second);
    Q_EMIT tfPositionSignal(time.hour, time.minute, time.second);
}

void MainView::tfOverlay(void* owner, QN_DDR_CANVAS* canvas, int32_t, int32_t, int32_t, int32_t)
{
    auto* self = static_cast<MainView*>(owner);
    if (self == nullptr || canvas == nullptr || !self->tfPicture_.overlayPano || !self->tfPicture_.overlayReady) return;
    const QN_NET_TIME6& t = self->tfPicture_.overlayTime;
    char text[kOverlayLimit + 1] = {};
    controller::TimeText({t.year, t.month, t.day, t.hour, t.minute, t.second}, text, sizeof text);
    DrawCanvasText(canvas, kOverlayLeft, kOverlayTop, kOverlayColour, text);
}

void MainView::imageResizeSlot(int iWidth, int iHeight)
{
    QNLogPrint("%s(%d) Image[%d,%d]\n", "MainView::imageResizeSlot", __LINE__, iWidth, iHeight);
    player_->setPictureSize(iWidth, iHeight);
    ImageResize(iWidth, iHeight);
}

void MainView::ImageResize(int width, int height)
{
    if (videoHost_ == nullptr) return;
    player_->setGeometry(QNSplitfunc::fitRect(videoHost_->size(), width, height));
}

bool MainView::requestCapture(const std::string& path) { return capture_->ask(path, clock_); }

// ---- Video passwords of the players.

void MainView::EventCallback(VQ_EVENT_INFO* event, void* owner, int)
{
    auto* self = static_cast<MainView*>(owner);
    if (self == nullptr || event == nullptr) return;
    const int code = event->code;
    if (code == kCloudDecrypted || code == kCloudKeyRefused) {
        self->CloudSecurityCheck(code);
    } else if (code == streams::kCloudEventSegmentEnd) {
        self->cloudSegmentEnded(event->value);
    } else if (code == streams::kCloudEventSegmentLost) {
        self->cloudSegmentLost(event->value);
    } else if (code == streams::kCloudEventWaitingForPictures) {
        Q_EMIT self->cloudWaitingSignal(self->cloudThreadsPlay_.load());
    } else if (!IsQuietCloudEvent(code)) {
        QNLogPrint("%s(%d) Other lEventID:%d\n", "MainView::EventCallback", __LINE__, code);
    }
}

std::atomic<MainView*> MainView::tfEventOwner_{nullptr};

void MainView::TfEventCB(VQ_EVENT_INFO* event, void*, int)
{
    MainView* self = tfEventOwner_.load();
    if (self == nullptr || event == nullptr) return;
    if (event->code == kTfNeedsKey || event->code == kTfDecrypted) {
        self->TfSecurityCheck(event->code);
    } else {
        QNLogPrint("%s(%d) lEventID:%d\n", "MainView::TfEventCB", __LINE__, event->code);
    }
}

int MainView::countSecurityReport(int value, int converted)
{
    // One step, as the live play's security callback counts on another thread.
    int count = securityCount_.load();
    int next = 0;
    do {
        next = count % kSecurityReportEvery == 0 ? 1 : count + 1;
    } while (!securityCount_.compare_exchange_weak(count, next));
    return count % kSecurityReportEvery == 0 ? converted : value;
}

void MainView::CloudSecurityCheck(int value)
{
    value = countSecurityReport(value, value == kCloudKeyRefused ? VQ_PLAY_STATE_NEED_CUSTOM : value);
    if (value == kCloudDecrypted) netTime_.SetStart();
    if (pwdDialog_ == nullptr) return;
    securityToDialog(value);
}

void MainView::TfSecurityCheck(int value)
{
    if (pwdDialog_ == nullptr) return;
    const int converted = value == kTfNeedsKey ? VQ_PLAY_STATE_NEED_CUSTOM
                          : value == kTfDecrypted ? VQ_PLAY_STATE_NONE
                                                  : value;
    value = countSecurityReport(value, converted);
    // Reports between the counted ones keep their player codes, which the
    // dialog does not know.
    if (value == kTfNeedsKey || value == kTfDecrypted) return;
    passwordDialogSteps(value);
}
