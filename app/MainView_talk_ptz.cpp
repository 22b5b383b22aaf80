// Two-way talk with the selected camera and its PTZ: the talk button of the
// play-control bar, the device list's arrows, and the moves and positions
// that the video window and the camera report. The slots run on the GUI
// thread, where the talk object captures too; what waits on the camera runs
// on the peer calls' thread.
#include "MainView.h"
#include "MainView_notices.h"

#include "Depend/qn_log.h"
#include "app/ptz_buttons.h"
#include "platform/clock.h"
#include "player/TalkManager.h"
#include "views/status_bar.h"

namespace {

const char kMicFailed[] =
    QT_TRANSLATE_NOOP("MainView", "Mic open failed, Please check you compture and restart client.");
// Arrow clicks reach the camera no faster than it turns.
constexpr int64_t kPtzClickGapMs = 50;

} // namespace

void MainView::testSlot()
{
    // No button of the bar raises it: it gives the selected camera its own
    // talk volume again, which exercises the setting's whole course.
    const int camera = selectedCamera();
    if (camera == -1) return;
    peerCalls_.request(
        Course::Settings,
        [camera](const PeerCalls::Ticket&) {
            vqConfigRecord record{};
            const bool read = vqGetConfig(camera, VQ_CONFIG_VOICE_VOLUME_TALK, &record) == 1;
            const bool set = read && vqSetConfig(camera, VQ_CONFIG_VOICE_VOLUME_TALK, &record) == 1;
            QNLogPrint("%s(%d) CameraID:%d volume:%d bResult:%d\n", "MainView::testSlot", __LINE__, camera,
                       read ? record.bytes[kVqTalkVolumeByte] : -1, set ? 1 : 0);
        },
        [] {});
}

void MainView::talkSlot(bool bTalk)
{
    const int camera = selectedCamera();
    if (camera == -1) return;
    talk(camera, bTalk);
}

bool MainView::talk(int cameraId, bool on)
{
    if (!on) {
        // Nothing is captured or sent from here on, whatever the camera says.
        if (talk_) {
            talk_->setTalkCallback(nullptr, nullptr);
            talk_->setTalk(false);
            talk_->setMute(false);
        }
        statusBar_->setSoundPause(false);
        statusBar_->setTalk(false);
        talkCamera_ = -1;
        // After a talk on still awaited: its answer is dropped, and the
        // camera hears off after it.
        talkAsked_ = -1;
        peerCalls_.require(Course::Talk, [cameraId](const PeerCalls::Ticket&) {
            const bool result = vqCtrlTalk(cameraId, 0) == 1;
            QNLogPrint("%s(%d)[vqCtrlTalk] iCameraID:%d bTalk:%d bResult:%d \n", "MainView::talk", __LINE__, cameraId,
                       0, result ? 1 : 0);
        });
        return true;
    }

    if (!serverConnected_.load()) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kNotConnected));
        return false;
    }
    if (!talk_ || !talk_->isTalkOpen()) {
        Q_EMIT tipMsgBoxSignal(tr(kMicFailed));
        QNLogPrint("%s(%d) AudioCapture not init.\n", "MainView::talk", __LINE__);
        return false;
    }
    talkAsked_ = cameraId;
    peerCalls_.request(
        Course::Talk,
        [cameraId](const PeerCalls::Ticket&) {
            const bool result = vqCtrlTalk(cameraId, 1) == 1;
            QNLogPrint("%s(%d)[vqCtrlTalk] iCameraID:%d bTalk:%d bResult:%d \n", "MainView::talk", __LINE__, cameraId,
                       1, result ? 1 : 0);
            return result;
        },
        [this, cameraId](bool agreed) {
            talkAsked_ = -1;
            if (!agreed) return;
            talk_->setTalkCallback(&MainView::onTalkCaptured, this);
            if (!talk_->setTalk(true)) {
                // The microphone went away since it was opened: the camera is
                // not left waiting for talk that never comes.
                talk_->setTalkCallback(nullptr, nullptr);
                peerCalls_.require(Course::Talk, [cameraId](const PeerCalls::Ticket&) { vqCtrlTalk(cameraId, 0); });
                Q_EMIT tipMsgBoxSignal(tr(kMicFailed));
                QNLogPrint("%s(%d) AudioCapture not init.\n", "MainView::talk", __LINE__);
                return;
            }
            talkCamera_ = cameraId;
            statusBar_->setSoundPause(true);
            talk_->setMute(true);
            statusBar_->setTalk(true);
        });
    return true;
}

bool MainView::stopTalk()
{
    const int camera = talkCamera_ != -1 ? talkCamera_ : talkAsked_;
    if (camera == -1 && !statusBar_->getTalk()) return false;
    talk(camera != -1 ? camera : selectedCamera(), false);
    return true;
}

void MainView::onTalkCaptured(const char* data, int length, void* user)
{
    auto* self = static_cast<MainView*>(user);
    if (self == nullptr || data == nullptr || length <= 0) return;
    // Blocks still queued after talk went off are dropped.
    if (self->talkCamera_ == -1 || !self->statusBar_->getTalk()) return;
    vqSendTalkData(self->talkCamera_, data, length);
}

void MainView::ptzCtrlClickSlot(int iCmd, int iSpeed)
{
    const int camera = selectedCamera();
    if (camera == -1 || cameras_.Find(camera) < 0) return;
    const controller::PtzMove move = controller::PtzButtonMove(iCmd, iSpeed);
    // Every click reaches the camera, in turn, on the controls' own thread.
    peerCalls_.require(Course::Ptz, [camera, move](const PeerCalls::Ticket&) {
        const bool result = vqPtzSetPosition(camera, 0, move.pan, move.tilt) == 1;
        QNLogPrint("%s(%d) bResult:%d Pan:%d Tilt:%d\n", "MainView::ptzCtrlClickSlot", __LINE__, result ? 1 : 0,
                   move.pan, move.tilt);
        platform::SleepMs(kPtzClickGapMs);
    });
}

void MainView::sendPtzCtrlSlot(int iType, float fx, float fy, float)
{
    const int camera = selectedCamera();
    if (camera == -1) return;
    const int32_t pan = controller::TruncatedPosition(fx), tilt = controller::TruncatedPosition(fy);
    // A drag sends positions as fast as the pointer moves: a newer one
    // replaces one not yet sent, so that a camera slow to answer is not left
    // working through moves the person has long passed. Clicks are each sent.
    peerCalls_.request(
        Course::Ptz,
        [camera, iType, pan, tilt](const PeerCalls::Ticket&) { vqPtzSetPosition(camera, iType, pan, tilt); }, [] {});
}

void MainView::sendPtzCurPosSlot(float fx, float fy, float fz)
{
    if (player_ != nullptr) player_->setPtzPosition(fx, fy, controller::TruncatedPosition(fz));
}
