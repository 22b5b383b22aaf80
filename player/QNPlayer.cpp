#include "QNPlayer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <QGuiApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QThread>
#include <QWheelEvent>

#include "Depend/qn_log.h"
#include "canvas_text.h"
#include "imageprocess/yuv_rotate.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "player/resolution_code.h"
#include "qnVideoDecoderFFMPEG.h"
#include "qn_imageprocess.h"
#include "view_layout.h"
#include "x11_display.h"

namespace {

constexpr uint32_t kTimeTextColour = 0xC8C8C8;
constexpr int kTimeTextLeft = 10;
constexpr int kTimeTextTop = 10;
// A stream that stands still this long is noted in the log once.
constexpr int64_t kStillNoteMs = 1000;

const std::string& ProgramFolder()
{
    static const std::string folder = [] {
        const std::string exe = platform::ExecutablePath();
        const size_t slash = exe.rfind('/');
        return slash == std::string::npos ? std::string() : exe.substr(0, slash);
    }();
    return folder;
}

// Makes `picture` a picture of that size and format, keeping one that already is.
bool EnsurePicture(_vm_screen*& picture, int width, int height, int format)
{
    if (picture && picture->width == width && picture->height == height && picture->format == format) return true;
    if (picture) qnReleaseImage(&picture);
    picture = nullptr;
    if (qnCreateImage(&picture, width, height, format) != QN_IMG_OK) {
        picture = nullptr;
        return false;
    }
    return true;
}

void ReleasePicture(_vm_screen*& picture)
{
    if (picture) qnReleaseImage(&picture);
    picture = nullptr;
}

bool ValidWindow(QN_DDR_WINDOW window) { return window != 0 && window != ~QN_DDR_WINDOW(0); }

// Where each view lies in the window and where a PTZ view looks, for the
// log: what a person steering the views, or a test, can compare the picture with.
void LogViews(QN_PANO_CONTEXT* context, const char* when)
{
    QN_PRO_ENGINE* engine = qnPanoEngine(context, 0);
    for (int n = 0; n < qnPanoViewCount(context); ++n) {
        int32_t rect[4] = {};
        QN_PRO_DST_CONFIG config{};
        QN_PRO_DST_POSI posi{};
        if (!qnPanoViewRect(context, n, rect) || qn_pro_GetDstConfig(engine, &config, n) != 0 ||
            qn_pro_GetDstPosi(engine, &posi, n) != 0)
            continue;
        if (config.kind == QN_PRO_DST_DPTZ) {
            QNLogPrint("%s view:%d kind:%d rect:[%d,%d,%d,%d] pan:%.3f tilt:%.3f zoom:%.3f fov:%d\n", when, n,
                       config.kind, rect[0], rect[1], rect[2], rect[3], posi.dptz.pan, posi.dptz.tilt, posi.dptz.zoom,
                       posi.dptz.fov);
        } else {
            QNLogPrint("%s view:%d kind:%d rect:[%d,%d,%d,%d]\n", when, n, config.kind, rect[0], rect[1], rect[2],
                       rect[3]);
        }
    }
}

// A copy of the picture the views are asked for with, for their first rendering.
FramePicture CopyOf(const _vm_screen& picture)
{
    FramePicture copy = FramePicture::allocate(picture.width, picture.height);
    if (copy && qnChangeFormat(&picture, &copy.screen()) != QN_IMG_OK) copy.reset();
    return copy;
}

// The same camera and lens: a picture of it goes on through the views as they are.
bool SameLens(const QNPlayerPanoInfo& a, const QNPlayerPanoInfo& b)
{
    return a.circleX == b.circleX && a.circleY == b.circleY && a.radius == b.radius && a.mountTilt == b.mountTilt &&
           a.sourceWidth == b.sourceWidth && a.sourceHeight == b.sourceHeight;
}

} // namespace

QNPlayer::QNPlayer(QWidget* parent) : QWidget(parent), clock_(&platform::Clock::System())
{
    // The display library puts the pictures into the native window itself.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    initUnwrapParam();
    viewControl_.reset();
    // Finished views are taken on the GUI thread, and drawn at once.
    builder_ = std::make_unique<PanoBuilder>([this] { requestRedraw(); });
}

QNPlayer::~QNPlayer()
{
    if (created_) reset();
    // Waits for a build under way; nothing it made reaches the window any more.
    builder_.reset();
    std::lock_guard<std::recursive_mutex> lock(windowLock_);
    closeUnwrap();
    if (ddr_.hRender) qn_ddrUnInit_Ex(&ddr_);
    ddr_ = QN_DDR_EX_PARAM{};
    kept_.reset();
    ReleasePicture(rotated_);
}

void QNPlayer::initUnwrapParam()
{
    ReleasePicture(rotated_);
    kept_.reset();
    keptShown_ = nullptr;
    unwrapOut_ = nullptr;
    window_ = 0;
    ddr_ = QN_DDR_EX_PARAM{};
    unwrapOpen_ = false;
    pano_ = nullptr;
    lastFormat_ = lastWidth_ = lastHeight_ = 0;
    unwrapWidth_ = unwrapHeight_ = 0;
    projectionOut_ = _vm_screen{};
    templatePath_.clear();
    framesThisSecond_ = framesPerSecond_ = 0;
    ptzTarget_[0] = ptzTarget_[1] = 0;
    showTime_ = timeValid_ = false;
    timeStamp_ = 0;
    timeValue_ = 0;
    year_ = month_ = day_ = hour_ = minute_ = second_ = 0;
}

void QNPlayer::createWind(int x, int y, int width, int height, QWidget* parent)
{
    if (created_) return;
    created_ = true;
    setParent(parent);
    setGeometry(x, y, width, height);
    cachedWidth_ = width;
    cachedHeight_ = height;
    clientWidth_ = this->width();
    clientHeight_ = this->height();
    if (!decoder_) decoder_.reset(new qnVideoDecoderFFMPEG);
    window_ = QN_DDR_WINDOW(winId());
    fillExposedParts();
    connect(&timer_, &QTimer::timeout, this, &QNPlayer::drawVideoSlot);
    connect(this, &QNPlayer::updateWindSignal, this, &QNPlayer::updateWindSlot, Qt::QueuedConnection);
    viewControl_.setEventCallback(&QNPlayer::PtzEventCallBackFunc, this);
}

void QNPlayer::fillExposedParts()
{
    // The window paints nothing itself and Qt gives it no background: a
    // dialog closed over it while no picture plays would otherwise stay on
    // the screen. The server fills such parts with the video area's colour.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const std::unique_ptr<ostrels::x11::Display> display = ostrels::x11::Display::open();
    if (display) display->setBackground(static_cast<ostrels::x11::WindowId>(winId()), kBackgroundPixel);
}

bool QNPlayer::play()
{
    // Refused before anything is reset: the stream that plays keeps its lens,
    // its views and its unwrapping.
    if (playing_) {
        QNLogPrint("widget is played!\n");
        return false;
    }
    showTime_ = timeValid_ = false;
    ptzValid_ = false;
    projectionReady_ = false;
    projectionCounter_ = 0;
    {
        // Another stream: its own lens and mount, asked afresh.
        std::lock_guard<std::recursive_mutex> lock(windowLock_);
        panoInfo_ = QNPlayerPanoInfo{};
        dropViewsUnderWay("another stream plays");
        closeUnwrap();
        refusal_ = UnwrapRefusal::None;
        refusedOrder_ = ViewsOrder{};
        tablesPrepared_ = false;
        lastPictureMs_ = 0;
        stillLogged_ = false;
    }
    if (!decoder_) return false;
    if (!decoder_->start()) {
        QNLogPrint("decoder start error!\n");
        return false;
    }
    hold = true;
    ring_.forgetSize();
    playing_ = true;
    if (!timer_.isActive()) timer_.start(kDrawPeriodMs);
    return true;
}

bool QNPlayer::stop()
{
    viewControl_.close();
    projectionReady_ = false;
    ptzValid_ = false;
    if (!playing_) return false;
    {
        std::lock_guard<std::recursive_mutex> lock(windowLock_);
        dropViewsUnderWay("the play stopped");
    }
    if (decoder_) decoder_->stop();
    {
        // Pictures decoded and not yet drawn are the stopped play's: the
        // next play starts from the video colour, not from them.
        std::lock_guard<std::recursive_mutex> lock(windowLock_);
        ring_.clear();
    }
    playing_ = false;
    rotate_ = false;
    clearPicture();
    return true;
}

void QNPlayer::reset()
{
    timer_.stop();
    {
        std::lock_guard<std::recursive_mutex> lock(windowLock_);
        dropViewsUnderWay("the window is released");
    }
    if (decoder_) {
        decoder_->stop();
        decoder_.reset();
    }
    clearRingBuffer();
    {
        // On the GUI thread the renderer can go at once.
        std::lock_guard<std::recursive_mutex> lock(windowLock_);
        releaseMarkedRenderer();
    }
    cameraId_ = 0;
    bound_ = false;
    hold = true;
    playing_ = false;
    clearPicture();
}

bool QNPlayer::inputData(const uint8_t* data, int length, const QNPlayerFrame* frame)
{
    if (!frame || !frame->kind) return false;
    const char* kind = frame->kind;
    if (std::strcmp(kind, "g711a") == 0 || std::strcmp(kind, "linear_PCM") == 0) return true;
    const bool key = std::strcmp(kind, "h264_I") == 0;
    if (!key && std::strcmp(kind, "h264_P") != 0) return false;
    if (!decoder_ || !data || length <= 0) return false;
    FramePicture picture;
    if (key) {
        // The parameter sets travel in the head; the decoder wants them in front of the picture.
        const int stored = frame->head.store ? int(realplay::HeadUsed(frame->head)) : 0;
        keyFrame_.resize(size_t(stored) + size_t(length));
        if (stored > 0) std::memcpy(keyFrame_.data(), frame->head.store, size_t(stored));
        std::memcpy(keyFrame_.data() + stored, data, size_t(length));
        picture = decoder_->decode(keyFrame_.data(), int(keyFrame_.size()));
    } else {
        picture = decoder_->decode(data, length);
    }
    if (picture) ring_.put(std::move(picture), [this] { clearRingBuffer(); });
    return true;
}

void QNPlayer::clearRingBuffer()
{
    std::lock_guard<std::recursive_mutex> lock(windowLock_);
    ring_.clear();
    // The renderer is the GUI thread's: a clear from the stream thread only
    // asks the next tick to release it.
    releaseRenderer_ = true;
}

void QNPlayer::releaseMarkedRenderer()
{
    if (!releaseRenderer_.exchange(false)) return;
    if (ddr_.hRender) qn_ddrUnInit_Ex(&ddr_);
    ddr_.hRender = nullptr;
    ddr_.pImage = nullptr;
}

void QNPlayer::setCamera(bool bound, int cameraId)
{
    bound_ = bound;
    cameraId_ = cameraId;
}

void QNPlayer::setBound(bool bound) { bound_ = bound; }

bool QNPlayer::getPictureSize(int* width, int* height) const
{
    if (!bound_) return false;
    if (width) *width = lastWidth_;
    if (height) *height = lastHeight_;
    return true;
}

void QNPlayer::setPictureSize(int width, int height)
{
    lastWidth_ = width;
    lastHeight_ = height;
}

void QNPlayer::setPlayMode(int mode)
{
    playMode_ = mode;
    if (mode == 2) showTime_ = true;
}

void QNPlayer::setWorkMode(int mode) { workMode_ = mode; }

void QNPlayer::setCameraType(const char* type)
{
    if (!type) return;
    const QStringList fields = QString::fromUtf8(type).split('-');
    if (fields.size() != 3) return;
    const QString& third = fields[2];
    if (third.size() <= 31 && third.contains('H') && third.contains('Y')) rotate_ = true;
}

void QNPlayer::setUnwrapEnable(bool on)
{
    {
        std::lock_guard<std::recursive_mutex> lock(windowLock_);
        if (!on) {
            dropViewsUnderWay("the unwrap switch went off");
            if (pano_) closeUnwrap();
        }
        if (on != unwrapEnable_) {
            refusal_ = UnwrapRefusal::None;
            refusedOrder_ = ViewsOrder{};
        }
        unwrapEnable_ = on;
        showTime_ = on;
    }
    // Off, the picture as it is at once; on, the views are asked for with it
    // now, so that a second switch after this one finds them under way.
    if (QThread::currentThread() == thread())
        redraw();
    else
        requestRedraw();
}

void QNPlayer::setUnwrap(int layoutModel)
{
    {
        std::lock_guard<std::recursive_mutex> lock(windowLock_);
        layoutModel_ = layoutModel;
        showTime_ = true;
    }
    // With views open, the next drawing asks for those of the new layout.
    requestRedraw();
}

void QNPlayer::setPtzPosition(float pan, float tilt, int value)
{
    ptzPan_ = pan;
    ptzTilt_ = tilt;
    ptzValue_ = value;
    ptzValid_ = true;
}

void QNPlayer::setOsdTime(uint32_t stamp, int value)
{
    timeStamp_ = stamp;
    timeValue_ = value;
    year_ = int(stamp >> 26) + 2000;
    month_ = int(stamp >> 22 & 0xf);
    day_ = int(stamp >> 17 & 0x1f);
    hour_ = int(stamp >> 12 & 0x1f);
    minute_ = int(stamp >> 6 & 0x3f);
    second_ = int(stamp & 0x3f);
    timeValid_ = true;
}

bool QNPlayer::capture(const char* path) { return decoder_ && decoder_->capture(path); }

bool QNPlayer::addLensRecord(const uint8_t* record, int length, uint64_t panoType, int value)
{
    return ViewControl::addLensRecord(record, length, panoType, value) == 0;
}

void QNPlayer::setSizeCallback(QNPlayerSizeCallback function, void* user)
{
    sizeCallback_ = function;
    sizeUser_ = user;
}

void QNPlayer::setEventCallback(QNPlayerEventCallback function, void* user)
{
    eventCallback_ = function;
    eventUser_ = user;
}

void QNPlayer::setViewParamCallback(QNPlayerViewParamCallback function, void* user)
{
    viewParamCallback_ = function;
    viewParamUser_ = user;
}

void QNPlayer::setPtzCallback(QNPlayerPtzCallback function, void* user)
{
    ptzCallback_ = function;
    ptzUser_ = user;
}

void QNPlayer::setMsgCallback(QNPlayerMsgCallback function, void* user)
{
    msgCallback_ = function;
    msgUser_ = user;
}

void QNPlayer::setPanoQueries(QNPlayerPanoQueries queries) { queries_ = std::move(queries); }

void QNPlayer::setClock(const platform::Clock* clock) { clock_ = clock ? clock : &platform::Clock::System(); }

int64_t QNPlayer::nowMs() const { return clock_->MonotonicMs(); }

void QNPlayer::setVisibleCached(bool visible)
{
    if (visible == visibleCached_) return;
    visibleCached_ = visible;
    setVisible(visible);
}

void QNPlayer::resizeCached(int width, int height)
{
    if (width == cachedWidth_ && height == cachedHeight_) return;
    cachedWidth_ = width;
    cachedHeight_ = height;
    resize(width, height);
}

void QNPlayer::setGeometryCached(int x, int y, int width, int height)
{
    if (x == this->x() && y == this->y() && width == cachedWidth_ && height == cachedHeight_) return;
    cachedWidth_ = width;
    cachedHeight_ = height;
    setGeometry(x, y, width, height);
}

void QNPlayer::emitUpdateWind() { Q_EMIT updateWindSignal(); }

void QNPlayer::updateWindSlot()
{
    {
        std::lock_guard<std::recursive_mutex> lock(windowLock_);
        if (timer_.isActive()) {
            timer_.stop();
            platform::SleepMs(100);
        }
        // A size change makes the window system expose the window afresh.
        resize(width(), height() - 1);
        resize(width(), height() + 1);
    }
    clearRingBuffer();
    clearPicture();
}

void QNPlayer::clearPicture()
{
    std::lock_guard<std::recursive_mutex> lock(windowLock_);
    // Nothing redraws an old picture from here on.
    kept_.reset();
    keptShown_ = nullptr;
    ddr_.pImage = nullptr;
    fillExposedParts();
}

void QNPlayer::resizeEvent(QResizeEvent* event)
{
    clientWidth_ = width();
    clientHeight_ = height();
    QWidget::resizeEvent(event);
    requestRedraw();
}

void QNPlayer::paintEvent(QPaintEvent*) { requestRedraw(); }

void QNPlayer::drawVideoSlot()
{
    // A window that plays nothing draws nothing: its owner may be drawing
    // into it (cloud and card-copy pictures), or it shows the video colour.
    if (!visibleCached_ || hold || !playing_) return;
    // The lens record is also read and replaced by an owner's unwrap, from its thread.
    std::lock_guard<std::recursive_mutex> lock(windowLock_);
    if (workMode_ == 2 && !panoInfo_.fetched) {
        QNPlayerPanoInfo info{};
        if (queries_.localParam && queries_.localParam(&info)) {
            panoInfo_ = info;
            panoInfo_.fetched = 1;
            if (panoInfo_.radius > 0) playMode_ = 0;
        }
    }
    releaseMarkedRenderer();
    countFramesPerSecond();
    ++playingTicks_;
    const bool viewsCame = adoptBuiltViews();
    // Without a new picture nothing is drawn, unless the views just came or
    // the display dropped the last one: a picture that stands still would
    // otherwise stay behind on the screen.
    if (takeNewPicture())
        drawKept(false);
    else if (viewsCame || std::exchange(redrawOwed_, false))
        drawKept(true);
    else
        noteNoNewPicture();
}

void QNPlayer::countFramesPerSecond()
{
    const int64_t now = nowMs();
    if (now - secondStartMs_ < 1000) return;
    framesPerSecond_ = framesThisSecond_;
    framesThisSecond_ = 0;
    secondStartMs_ = now;
}

bool QNPlayer::takeNewPicture()
{
    const int slot = ring_.takeForDrawing();
    if (slot < 0) return false;
    // Out of the slot at once: the writer may fill it while this one is drawn.
    FramePicture picture = ring_.takeDrawn(slot);
    ring_.releaseDrawn(slot);
    if (!picture) return false;
    ++framesThisSecond_;
    const int64_t now = nowMs();
    if (stillLogged_) {
        QNLogPrint("%s(%d) pictures again after %lld ms: %lld frames shown, %lld of them redrawn\n",
                   "QNPlayer::takeNewPicture", __LINE__, static_cast<long long>(now - lastPictureMs_),
                   static_cast<long long>(framesShown_.load()), static_cast<long long>(framesRedrawn_.load()));
        stillLogged_ = false;
    }
    lastPictureMs_ = now;
    kept_ = std::move(picture);
    keptShown_ = &kept_.screen();
    if (rotate_ && EnsurePicture(rotated_, keptShown_->height, keptShown_->width, keptShown_->format) &&
        RotateYuvPicture(keptShown_, rotated_, QN_ROTATE_COUNTER_CLOCKWISE) == 1)
        keptShown_ = rotated_;
    if (keptShown_->width != lastWidth_ || keptShown_->height != lastHeight_) {
        lastWidth_ = keptShown_->width;
        lastHeight_ = keptShown_->height;
        if (sizeCallback_) sizeCallback_(0, lastWidth_, lastHeight_, sizeUser_);
    }
    lastFormat_ = keptShown_->format;
    if (!tablesPrepared_ && playMode_ != 2) {
        // The engine's look-up tables are made while the picture plays as
        // it is, so that the unwrap switch does not wait for them.
        tablesPrepared_ = true;
        QN_PANO_CREATE_PARAM param{};
        param.src_width = keptShown_->width;
        param.src_height = keptShown_->height;
        param.camera_code = GetUnwrapResolutionCode(keptShown_->width, keptShown_->height);
        param.circle_x = keptShown_->width / 2.0f;
        param.circle_y = keptShown_->height / 2.0f;
        param.circle_r = std::min(keptShown_->width, keptShown_->height) / 2.0f;
        builder_->prepare(param);
    }
    return true;
}

bool QNPlayer::drawKept(bool again)
{
    if (!keptShown_) return false;
    const _vm_screen* shown = nullptr;
    if (playMode_ == 2 && workMode_ == 0) {
        shown = project(keptShown_);
    } else if ((playMode_ == 0 || playMode_ == 1) && unwrapEnable_) {
        shown = resizeUnwrap(keptShown_);
    } else {
        shown = keptShown_;
    }
    if (!shown || !display(shown)) return false;
    if (again) ++framesRedrawn_;
    return true;
}

void QNPlayer::requestRedraw()
{
    if (redrawPosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this, [this] { redraw(); }, Qt::QueuedConnection);
}

void QNPlayer::redraw()
{
    redrawPosted_ = false;
    if (!visibleCached_ || hold || !playing_) return;
    std::lock_guard<std::recursive_mutex> lock(windowLock_);
    releaseMarkedRenderer();
    adoptBuiltViews();
    drawKept(true);
}

void QNPlayer::noteNoNewPicture()
{
    if (stillLogged_ || lastPictureMs_ == 0) return;
    const int64_t still = nowMs() - lastPictureMs_;
    if (still < kStillNoteMs) return;
    stillLogged_ = true;
    QNLogPrint("%s(%d) no new picture for %lld ms: %lld frames shown, %lld of them redrawn\n",
               "QNPlayer::drawVideoSlot", __LINE__, static_cast<long long>(still),
               static_cast<long long>(framesShown_.load()), static_cast<long long>(framesRedrawn_.load()));
}

_vm_screen* QNPlayer::project(const _vm_screen* picture)
{
    if (projectionReady_) {
        int32_t width = 0, height = 0;
        if (viewControl_.getSourceSize(&width, &height) && (width != picture->width || height != picture->height)) {
            viewControl_.close();
            projectionReady_ = false;
        }
    }
    if (!projectionReady_) {
        viewControl_.setSourceSize(picture->width, picture->height);
        if (!panoInfo_.fetched) {
            char text[64] = {};
            if (!queries_.panoTypeEx || !queries_.panoTypeEx(text)) {
                refuseUnwrap(UnwrapRefusal::NoType, "the stream gave no panorama type to project it with");
                return const_cast<_vm_screen*>(picture);
            }
            std::memcpy(panoInfo_.panoType, text, sizeof text);
            panoInfo_.panoType[sizeof panoInfo_.panoType - 1] = '\0';
            panoInfo_.fetched = 1;
        }
        viewControl_.setPanoType(std::strtoull(panoInfo_.panoType, nullptr, 0));
        projectionReady_ = viewControl_.open();
        if (!projectionReady_) return const_cast<_vm_screen*>(picture);
    }
    if (ptzValid_) viewControl_.setCurrentAngles(ptzPan_, ptzTilt_);
    viewControl_.inputFrame(picture, projectionCounter_++);
    ViewCrop crop;
    if (viewControl_.outputFrame(&projectionOut_, &crop) != 1) return nullptr;
    return &projectionOut_;
}

const _vm_screen* QNPlayer::resizeUnwrap(const _vm_screen* picture)
{
    // Views of a size that is a multiple of 8; the display scales them to the window.
    const int width = clientWidth_.load() & ~7, height = clientHeight_.load() & ~7;
    if (width <= 0 || height <= 0) return nullptr;
    if (!panoInfo_.fetched) {
        QNPlayerPanoInfo info{};
        // Asked again with every picture: the record may come with a later key frame.
        if (!queries_.panoInfo || !queries_.panoInfo(&info)) {
            refuseUnwrap(UnwrapRefusal::NoInformation,
                         "the stream gave no lens record that the stream platform took over");
            return picture;
        }
        adoptPanoInfo(info);
    }
    adoptBuiltViews();
    const std::string path = layoutPath();
    if (!pano_ || unwrapWidth_ != width || unwrapHeight_ != height || templatePath_ != path)
        orderViews(*picture, width, height, path);
    // Until the first views come the picture plays as it is; views of an
    // earlier size or layout play on until theirs come.
    if (!pano_) return picture;
    // Views the context could not render would stand frozen on the screen.
    if (const int result = qnPanoProcessVideo(pano_, const_cast<_vm_screen*>(picture)); result != 0) {
        refuseUnwrap(UnwrapRefusal::NotRendered,
                     ("the panorama context could not render a " + std::to_string(picture->width) + "x" +
                      std::to_string(picture->height) + " picture: " + std::to_string(result))
                         .c_str());
        return picture;
    }
    if (refusal_ == UnwrapRefusal::NotRendered) refusal_ = UnwrapRefusal::None;
    return unwrapOut_;
}

std::string QNPlayer::layoutPath() const { return QnLayoutPath(ProgramFolder(), panoInfo_.mountTilt, layoutModel_); }

void QNPlayer::orderViews(const _vm_screen& source, int width, int height, const std::string& path)
{
    const ViewsOrder order{width, height, path};
    if (order == ordered_ || order == refusedOrder_) return;
    if (!platform::PathExists(path)) {
        refuseUnwrap(UnwrapRefusal::NoLayout, ("no view layout " + path + " for the mount tilt " +
                                               std::to_string(panoInfo_.mountTilt) + " of the stream")
                                                  .c_str());
        return;
    }
    if (source.width <= 0 || source.height <= 0) return;
    PanoBuilder::Order build;
    QN_PANO_CREATE_PARAM& param = build.param;
    param.format = source.format;
    param.src_width = source.width;
    param.src_height = source.height;
    param.out_width = width;
    param.out_height = height;
    param.camera_code = GetUnwrapResolutionCode(source.width, source.height);
    param.mount_tilt = panoInfo_.mountTilt;
    // The circle as the stream reports it, moved into the decoded picture
    // when the report names another source size. The engine places it in
    // its camera type's reference frame itself: the same numbers in the
    // reference slots would be read in that frame's coordinates.
    double scaleX = 1, scaleY = 1;
    if (panoInfo_.sourceWidth > 0 && panoInfo_.sourceHeight > 0) {
        scaleX = double(source.width) / panoInfo_.sourceWidth;
        scaleY = double(source.height) / panoInfo_.sourceHeight;
    }
    param.circle_x = float(panoInfo_.circleX * scaleX);
    param.circle_y = float(panoInfo_.circleY * scaleY);
    param.circle_r = float(panoInfo_.radius * scaleY);
    param.window = window_;
    build.layoutPath = path;
    // A layout chosen while views are open takes their positions along.
    if (pano_ && path != templatePath_) build.presetPath = templatePath_;
    build.first = CopyOf(source);
    builder_->build(std::move(build));
    ordered_ = order;
    shownAtOrder_ = framesShown_.load();
}

bool QNPlayer::adoptBuiltViews()
{
    std::optional<PanoBuilder::Built> built = builder_->take();
    if (!built) return false;
    const ViewsOrder order{built->width, built->height, built->layoutPath};
    ordered_ = ViewsOrder{};
    if (!built->context) {
        refusedOrder_ = order;
        refuseUnwrap(UnwrapRefusal::NotOpened,
                     ("the panorama context refused " + built->layoutPath + " with " + std::to_string(built->result) +
                      " for a circle of radius " + std::to_string(panoInfo_.radius))
                         .c_str());
        return false;
    }
    closeUnwrap();
    pano_ = built->context;
    unwrapOut_ = built->work;
    unwrapWidth_ = built->width;
    unwrapHeight_ = built->height;
    unwrapOpen_ = true;
    templatePath_ = built->layoutPath;
    refusal_ = UnwrapRefusal::None;
    QNLogPrint("%s(%d) %s on %dx%d, mount tilt %d\n", "QNPlayer::initUnwrap", __LINE__, templatePath_.c_str(),
               unwrapWidth_, unwrapHeight_, panoInfo_.mountTilt);
    QNLogPrint("%s(%d) views made in %lld ms while %lld frames were shown\n", "QNPlayer::adoptBuiltViews", __LINE__,
               static_cast<long long>(built->buildMs), static_cast<long long>(framesShown_.load() - shownAtOrder_));
    LogViews(pano_, "QNPlayer::initUnwrap");
    return true;
}

void QNPlayer::dropViewsUnderWay(const char* why)
{
    ordered_ = ViewsOrder{};
    if (builder_->cancel())
        QNLogPrint("%s(%d) views under way dropped: %s\n", "QNPlayer::dropViewsUnderWay", __LINE__, why);
}

void QNPlayer::adoptPanoInfo(const QNPlayerPanoInfo& info)
{
    panoInfo_ = info;
    panoInfo_.fetched = 1;
    if (viewParamCallback_) viewParamCallback_(reinterpret_cast<const int32_t*>(&panoInfo_), viewParamUser_);
}

void QNPlayer::refuseUnwrap(UnwrapRefusal why, const char* detail)
{
    // A picture that cannot be unwrapped is shown as it is, never frozen.
    if (why == refusal_ && detail == refusalDetail_) return;
    refusal_ = why;
    refusalDetail_ = detail;
    QNLogPrint("%s(%d) not unwrapped, shown as it is: %s\n", "QNPlayer::refuseUnwrap", __LINE__, detail);
}

bool QNPlayer::unwrapForOwner(const _vm_screen& picture, const QNPlayerPanoInfo& info,
                              const std::function<void(const _vm_screen&)>& draw)
{
    std::lock_guard<std::recursive_mutex> lock(windowLock_);
    if (!unwrapEnable_) return false;
    if (!panoInfo_.fetched || !SameLens(panoInfo_, info)) {
        dropViewsUnderWay("another lens");
        closeUnwrap();
        adoptPanoInfo(info);
    }
    const _vm_screen* views = resizeUnwrap(&picture);
    if (views == nullptr || views == &picture) return false;
    draw(*views);
    return true;
}

void QNPlayer::closeUnwrap()
{
    if (pano_) qnPanoDestroy(pano_);
    pano_ = nullptr;
    unwrapOut_ = nullptr;
    unwrapOpen_ = false;
    unwrapWidth_ = unwrapHeight_ = 0;
}

bool QNPlayer::display(const _vm_screen* picture)
{
    if (ddr_.hRender && (picture->width != ddr_.nWidth || picture->height != ddr_.nHeight)) {
        // A renderer of another size is made afresh, and this picture drawn by the new one.
        QNLogPrint("%s(%d) Dst:[%d,%d]\n", "QNPlayer::display", __LINE__, picture->width, picture->height);
        qn_ddrUnInit_Ex(&ddr_);
        ddr_ = QN_DDR_EX_PARAM{};
    }
    if (!ddr_.hRender) {
        if (!ValidWindow(window_)) return false;
        ddr_ = QN_DDR_EX_PARAM{};
        ddr_.hWnd = window_;
        ddr_.nWidth = picture->width;
        ddr_.nHeight = picture->height;
        ddr_.nMode = 1;
        ddr_.pfnDraw = &QNPlayer::osdTimeCallback;
        ddr_.pUser = this;
        const int32_t result = qn_ddrInit_Ex(&ddr_);
        if (result != 0) {
            QNLogPrint("!!!%s(%d) ddrInit_Ex lReturn:%d\n", "QNPlayer::display", __LINE__, result);
            ddr_ = QN_DDR_EX_PARAM{};
            return false;
        }
    }
    // The picture itself, not a copy: the library is done with it when the draw returns.
    ddr_.pImage = const_cast<_vm_screen*>(picture);
    redrawOwed_ = qn_ddrDrawImage_Ex(&ddr_) == QN_DDR_DROPPED;
    ddr_.pImage = nullptr;
    ++framesShown_;
    return true;
}

void QNPlayer::osdTimeCallback(void* user, QN_DDR_CANVAS* canvas, int32_t, int32_t, int32_t, int32_t)
{
    auto* self = static_cast<QNPlayer*>(user);
    if (!self || !canvas || !canvas->bits || !self->showTime_ || !self->timeValid_) return;
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", self->year_, self->month_, self->day_, self->hour_,
                  self->minute_, self->second_);
    DrawCanvasText(canvas, kTimeTextLeft, kTimeTextTop, kTimeTextColour, text);
}

void QNPlayer::PtzEventCallBackFunc(const float* data, const char* name, void* user)
{
    auto* self = static_cast<QNPlayer*>(user);
    if (!self || !data || !name) return;
    const bool goTo = std::strcmp(name, "ptz_goto") == 0;
    if (!goTo && std::strcmp(name, "ptz_move") != 0) return;
    self->ptzTarget_[0] = data[0];
    self->ptzTarget_[1] = data[1];
    if (self->ptzCallback_) self->ptzCallback_(goTo ? 1 : 0, data, self->ptzValue_, self->ptzUser_);
}

QN_PANO_POINT QNPlayer::pointOf(const QMouseEvent& event) const
{
    return QN_PANO_POINT{float(event.localPos().x()), float(event.localPos().y()), width(), height()};
}

void QNPlayer::tellEvent(int action, const QN_PANO_POINT& point)
{
    if (eventCallback_) eventCallback_(1, action, &point, eventUser_);
}

void QNPlayer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const QN_PANO_POINT point = pointOf(*event);
    if (playMode_ == 2) {
        viewControl_.onGesture(ViewPoint{}, ViewControl::kPressOrMove, nowMs());
    } else {
        // The context may belong to the owner's thread's pictures (cloud playback).
        std::lock_guard<std::recursive_mutex> lock(windowLock_);
        if (pano_) qnPanoMousePress(pano_, &point);
    }
    requestRedraw();
    tellEvent(QN_PLAYER_MOUSE_PRESS, point);
    mouseDown_ = true;
}

void QNPlayer::mouseMoveEvent(QMouseEvent* event)
{
    if (!mouseDown_) return;
    const QN_PANO_POINT point = pointOf(*event);
    if (playMode_ == 2) {
        setCursor(Qt::ClosedHandCursor);
        const int64_t now = nowMs();
        if (now - lastMoveMs_ > kMoveGapMs) {
            lastMoveMs_ = now;
            ViewPoint at;
            at.x = int32_t(point.x);
            at.y = int32_t(point.y);
            at.width = point.ref_width;
            at.height = point.ref_height;
            viewControl_.onGesture(at, ViewControl::kPressOrMove, now);
            requestRedraw();
        }
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(windowLock_);
        if (pano_) qnPanoMouseMove(pano_, &point);
    }
    requestRedraw();
    tellEvent(QN_PLAYER_MOUSE_MOVE, point);
}

void QNPlayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const QN_PANO_POINT point = pointOf(*event);
    if (playMode_ == 2) {
        setCursor(Qt::ArrowCursor);
        viewControl_.onGesture(ViewPoint{}, ViewControl::kRelease, nowMs());
    } else {
        std::lock_guard<std::recursive_mutex> lock(windowLock_);
        if (pano_) {
            qnPanoMouseRelease(pano_, &point);
            LogViews(pano_, "QNPlayer::mouseReleaseEvent");
        }
    }
    requestRedraw();
    tellEvent(QN_PLAYER_MOUSE_RELEASE, point);
    mouseDown_ = false;
}

void QNPlayer::mouseDoubleClickEvent(QMouseEvent*) {}

void QNPlayer::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (playMode_ == 2) {
        const bool zoomIn = delta >= 1;
        if (zoomIn)
            viewControl_.zoomIn(1);
        else
            viewControl_.zoomOut(1);
        QNLogPrint("%s(%d) bZoomIn:%s\n", "QNPlayer::wheelEvent", __LINE__, zoomIn ? "ZoomIn" : "ZoomOut");
        requestRedraw();
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(windowLock_);
        if (pano_) {
            // The wheel zooms the view under the pointer: without a button
            // held, the pointer's place selects it first, as a hover would.
            if (!mouseDown_) {
                const QN_PANO_POINT at{float(event->position().x()), float(event->position().y()), width(), height()};
                qnPanoMouseMove(pano_, &at);
            }
            qnPanoWheel(pano_, delta);
            LogViews(pano_, "QNPlayer::wheelEvent");
        }
    }
    requestRedraw();
    tellEvent(QN_PLAYER_MOUSE_WHEEL, QN_PANO_POINT{float(delta), 0, 0, 0});
}
