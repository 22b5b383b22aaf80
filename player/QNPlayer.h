// The video window of one camera: frames from a stream thread are decoded at
// once and handed by reference into a three-slot ring; a 40 ms timer on the
// GUI thread draws each new picture as it is, unwrapped into the views of a
// layout, or projected for the current view, through the display library,
// with the date and time written over it. A tick without a new picture draws
// nothing; an expose, a resize or a change of the views (mouse, wheel,
// layout) draws the last picture again at once. The views are made on a
// thread of their own while the picture plays as it is. Mouse and wheel
// steer the views or the projection; the owner hears of sizes, mouse
// actions, view parameters and PTZ requests through callbacks.
#ifndef OSTRELS_PLAYER_QNPLAYER_H
#define OSTRELS_PLAYER_QNPLAYER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "ViewControl.h"
#include "frame_picture.h"
#include "pano_builder.h"
#include "picture_ring.h"
#include "player_frame.h"
#include "qn_ddshow.h"
#include "qn_pano.h"
#include "vm_screen.h"

namespace platform {
class Clock;
}

class qnVideoDecoderFFMPEG;

// The panorama information of the playing stream: 24 words.
struct QNPlayerPanoInfo {
    char panoType[64]; // the panorama type code as text
    int32_t circleX, circleY, radius;
    int32_t sourceWidth, sourceHeight;
    int32_t mountTilt; // 90 ceiling, -90 floor, 0 wall
    int32_t rotate;
    int32_t fetched;
};
static_assert(sizeof(QNPlayerPanoInfo) == 96, "the panorama information is 24 words");

// The client facade's panorama queries, handed in by the owner; each gives
// true when it filled its output.
struct QNPlayerPanoQueries {
    std::function<bool(QNPlayerPanoInfo*)> localParam; // of the local file being played
    std::function<bool(char (&)[64])> panoTypeEx;      // of the live stream
    std::function<bool(QNPlayerPanoInfo*)> panoInfo;   // of the live stream
};

enum { QN_PLAYER_MOUSE_RELEASE = 0, QN_PLAYER_MOUSE_PRESS = 1, QN_PLAYER_MOUSE_MOVE = 2, QN_PLAYER_MOUSE_WHEEL = 3 };

// (0, width, height, user) when the drawn picture's size changes.
typedef void (*QNPlayerSizeCallback)(int kind, int width, int height, void* user);
// (1, action, point, user): the point is {x, y, widget width, height}; for the wheel {delta, 0, 0, 0}.
typedef void (*QNPlayerEventCallback)(int kind, int action, const QN_PANO_POINT* point, void* user);
// The 24 words of the panorama information, when first fetched for unwrapping.
typedef void (*QNPlayerViewParamCallback)(const int32_t* words, void* user);
// (1 go-to or 0 move, pan/tilt/third value, value, user).
typedef void (*QNPlayerPtzCallback)(int goTo, const float* point, int value, void* user);
typedef void (*QNPlayerMsgCallback)(int code, int64_t data, void* user);

class QNPlayer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDrawPeriodMs = 40;
    static constexpr int kMoveGapMs = 40;
    // The video area's colour, #100D15.
    static constexpr uint32_t kBackgroundPixel = 0x100D15;

    explicit QNPlayer(QWidget* parent = nullptr);
    ~QNPlayer() override;

    void createWind(int x, int y, int width, int height, QWidget* parent);
    bool play();
    bool stop();
    void reset();
    // Stream thread. False for a frame kind the window does not take.
    bool inputData(const uint8_t* data, int length, const QNPlayerFrame* frame);

    void setCamera(bool bound, int cameraId);
    void setBound(bool bound);
    bool getPictureSize(int* width, int* height) const;
    void setPictureSize(int width, int height);
    void setPlayMode(int mode);
    void setWorkMode(int mode);
    void setCameraType(const char* type);
    void setUnwrapEnable(bool on);
    void setUnwrap(int layoutModel);
    void setPtzPosition(float pan, float tilt, int value);
    void setOsdTime(uint32_t stamp, int value);
    bool capture(const char* path);
    bool addLensRecord(const uint8_t* record, int length, uint64_t panoType, int value);

    void setSizeCallback(QNPlayerSizeCallback function, void* user);
    void setEventCallback(QNPlayerEventCallback function, void* user);
    void setViewParamCallback(QNPlayerViewParamCallback function, void* user);
    void setPtzCallback(QNPlayerPtzCallback function, void* user);
    void setMsgCallback(QNPlayerMsgCallback function, void* user);
    void setPanoQueries(QNPlayerPanoQueries queries);
    // The time source of the mouse-move filter and the frame count (the system clock unless set).
    void setClock(const platform::Clock* clock);

    void setVisibleCached(bool visible);
    bool isVisibleCached() const { return visibleCached_; }
    // Bound to a camera's play (setCamera).
    bool isBound() const { return bound_; }
    void resizeCached(int width, int height);
    void setGeometryCached(int x, int y, int width, int height);
    void emitUpdateWind();
    // Nothing plays in the window any more: it shows the video colour, and a
    // window closed over it leaves no picture fragments.
    void clearPicture();
    // Unwraps a picture that the owner decodes and draws itself (cloud
    // playback) into this window's views, through its panorama context with
    // the owner's stream's information, and hands the views' picture to
    // `draw` while the window holds it (any thread). False, with nothing
    // drawn, when unwrapping is off or the picture cannot be unwrapped: the
    // owner then draws the picture as it is.
    bool unwrapForOwner(const _vm_screen& picture, const QNPlayerPanoInfo& info,
                        const std::function<void(const _vm_screen&)>& draw);

    // For owners and tests: frames handed to the display since creation, and
    // how many of them drew a picture again (an expose, a resize, a change of
    // the views) rather than a new one; the drawing ticks that ran while the
    // window played; the panorama context while unwrapping (GUI thread only).
    int64_t framesShown() const { return framesShown_.load(); }
    int64_t framesRedrawn() const { return framesRedrawn_.load(); }
    int64_t playingTicks() const { return playingTicks_.load(); }
    int framesPerSecond() const { return framesPerSecond_; }
    QN_PANO_CONTEXT* panoContext() const { return pano_; }
    // Views are being made on the builder's thread, or wait to be taken.
    bool viewsUnderWay() const { return builder_->busy(); }
    const std::string& templatePath() const { return templatePath_; }

    // Set by play; the owners clear it to let drawing start.
    std::atomic<bool> hold{true};
    // Set by the controller's free-window search.
    bool taken = false;

Q_SIGNALS:
    void updateWindSignal();

public Q_SLOTS:
    void drawVideoSlot();
    void updateWindSlot();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The window was exposed: the picture is drawn again.
    void paintEvent(QPaintEvent* event) override;
    QPaintEngine* paintEngine() const override { return nullptr; }

private:
    void fillExposedParts();
    void initUnwrapParam();
    void clearRingBuffer();
    void releaseMarkedRenderer();
    void countFramesPerSecond();
    // Takes the newest picture out of the ring and keeps it; false when none came.
    bool takeNewPicture();
    // Draws the kept picture through the window's mode; `again` when it was drawn before.
    bool drawKept(bool again);
    // Draws the kept picture again soon, once however often asked (any thread).
    void requestRedraw();
    void redraw();
    void noteNoNewPicture();
    bool display(const _vm_screen* picture);
    _vm_screen* project(const _vm_screen* picture);
    const _vm_screen* resizeUnwrap(const _vm_screen* picture);
    void adoptPanoInfo(const QNPlayerPanoInfo& info);
    // Why the stream's pictures are shown as they are, in the log once for each reason.
    enum class UnwrapRefusal { None, NoInformation, NoLayout, NotOpened, NotRendered, NoType };
    void refuseUnwrap(UnwrapRefusal why, const char* detail);
    // The layout file of the stream's mount and the chosen model.
    std::string layoutPath() const;
    // Asks the builder for views of that size for the picture, unless they
    // are asked for already or were refused.
    void orderViews(const _vm_screen& source, int width, int height, const std::string& path);
    // Takes views the builder finished; true when the window took new ones.
    bool adoptBuiltViews();
    // Drops the views asked for and not taken yet; the log says so when there were some.
    void dropViewsUnderWay(const char* why);
    void closeUnwrap();
    void tellEvent(int action, const QN_PANO_POINT& point);
    QN_PANO_POINT pointOf(const QMouseEvent& event) const;
    int64_t nowMs() const;
    static void osdTimeCallback(void* user, QN_DDR_CANVAS* canvas, int32_t dstWidth, int32_t dstHeight,
                                int32_t picWidth, int32_t picHeight);
    static void PtzEventCallBackFunc(const float* data, const char* name, void* user);

    // Recursive: the callbacks told during a draw may call back into the window.
    std::recursive_mutex windowLock_;
    PictureRing ring_;

    // The draw record: the renderer, the unwrap context and the pictures.
    QN_DDR_WINDOW window_ = 0;
    QN_DDR_EX_PARAM ddr_{};
    std::atomic<bool> releaseRenderer_{false}; // set by a ring clear on the stream thread
    bool unwrapOpen_ = false;
    QN_PANO_CONTEXT* pano_ = nullptr;
    int lastFormat_ = 0, lastWidth_ = 0, lastHeight_ = 0;
    // The newest picture taken from the ring, and it as drawn (turned when
    // the camera asks): what a redraw draws.
    FramePicture kept_;
    const _vm_screen* keptShown_ = nullptr;
    int unwrapWidth_ = 0, unwrapHeight_ = 0;
    _vm_screen* unwrapOut_ = nullptr; // the context's work picture
    _vm_screen projectionOut_{};
    _vm_screen* rotated_ = nullptr;
    std::string templatePath_;
    int framesThisSecond_ = 0, framesPerSecond_ = 0;
    int64_t secondStartMs_ = 0;
    std::atomic<int64_t> framesShown_{0};
    std::atomic<int64_t> framesRedrawn_{0};
    std::atomic<int64_t> playingTicks_{0};
    std::atomic<bool> redrawPosted_{false};
    // The last picture handed to the display was dropped, the X server being
    // busy with the ones before: the next tick without a new one draws it.
    bool redrawOwed_ = false;
    // Since when no new picture came, and whether the log said so.
    int64_t lastPictureMs_ = 0;
    bool stillLogged_ = false;

    // The views under way on the builder's thread: their size and layout
    // (0 x 0 when none is asked for), the frames shown when they were asked
    // for, and the last order the context refused, not asked for again.
    std::unique_ptr<PanoBuilder> builder_;
    struct ViewsOrder {
        int width = 0, height = 0;
        std::string layoutPath;
        bool operator==(const ViewsOrder&) const = default;
    };
    ViewsOrder ordered_, refusedOrder_;
    int64_t shownAtOrder_ = 0;
    bool tablesPrepared_ = false; // the builder was asked for the engine's tables this play
    float ptzTarget_[2] = {};
    bool showTime_ = false, timeValid_ = false;
    uint32_t timeStamp_ = 0;
    int timeValue_ = 0;
    int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, minute_ = 0, second_ = 0;

    QNPlayerPtzCallback ptzCallback_ = nullptr;
    void* ptzUser_ = nullptr;
    QNPlayerEventCallback eventCallback_ = nullptr;
    void* eventUser_ = nullptr;
    QNPlayerSizeCallback sizeCallback_ = nullptr;
    void* sizeUser_ = nullptr;
    bool created_ = false;
    bool visibleCached_ = false;
    int cachedWidth_ = 0, cachedHeight_ = 0;
    // The client size, for unwrapping on the owner's thread too.
    std::atomic<int> clientWidth_{0}, clientHeight_{0};
    UnwrapRefusal refusal_ = UnwrapRefusal::None;
    std::string refusalDetail_; // what the log said of it

    int cameraId_ = 0;
    bool bound_ = false;
    uint32_t projectionCounter_ = 0;
    QNPlayerPanoInfo panoInfo_{};
    int playMode_ = 0;
    bool unwrapEnable_ = false;
    int layoutModel_ = 0;
    bool projectionReady_ = false;
    float ptzPan_ = 0, ptzTilt_ = 0;
    int ptzValue_ = 0;
    bool ptzValid_ = false;
    bool rotate_ = false;
    QTimer timer_;
    QNPlayerMsgCallback msgCallback_ = nullptr;
    void* msgUser_ = nullptr;
    QNPlayerViewParamCallback viewParamCallback_ = nullptr;
    void* viewParamUser_ = nullptr;
    std::unique_ptr<qnVideoDecoderFFMPEG> decoder_;
    bool playing_ = false;
    bool mouseDown_ = false;
    int64_t lastMoveMs_ = 0;
    std::vector<uint8_t> keyFrame_; // parameter sets and key frame, grown as needed
    ViewControl viewControl_;
    int workMode_ = 0;
    QNPlayerPanoQueries queries_;
    const platform::Clock* clock_;
};

#endif
