// The facade's and the video window's callbacks. Facade callbacks run on SDK
// threads: they only set atomics, raise worker events and emit queued
// signals.
#include "MainView.h"

#include <cstring>

#include "Depend/qn_log.h"
#include "player/TalkManager.h"

namespace {

// Received audio kinds of the facade's audio callback.
constexpr int32_t kAudioAlaw = 2;

int32_t FirstWord(const void* record)
{
    int32_t word = -1;
    if (record != nullptr) std::memcpy(&word, record, sizeof word);
    return word;
}

void ThreeFloats(const void* record, float* values)
{
    values[0] = values[1] = values[2] = 0.0f;
    if (record != nullptr) std::memcpy(values, record, 3 * sizeof(float));
}

} // namespace

void MainView::serverConnect(void* record, int32_t messageId, int32_t, void* user)
{
    if (user != nullptr) static_cast<MainView*>(user)->handleMessage(record, messageId);
}

void MainView::handleMessage(void* record, int32_t messageId)
{
    float xyz[3];
    switch (messageId) {
    case VQ_MSG_CAMERA_OFFLINE_MSG: setOnline(FirstWord(record), false); break;
    case VQ_MSG_CAMERA_ONLINE_MSG: setOnline(FirstWord(record), true); break;
    case VQ_MSG_SERVER_OFFLINE:
    case VQ_MSG_SERVER_ONLINE:
        QNLogPrint("%s(%d) IReturn:%d\n", "MainView::serverConnect", __LINE__, messageId);
        Q_EMIT serverConnectSignal(messageId);
        break;
    case VQ_MSG_VIDEO_DISCONNECT: {
        const int camera = FirstWord(record);
        QNLogPrint("VQ_MSG_VIDEO_DISCONNECT CameraID:%d\n", camera);
        onVideoLost(camera);
        break;
    }
    case VQ_MSG_VIDEO_NET_TYPE: netType(FirstWord(record)); break;
    case VQ_MSG_PTZ_POSITION:
        ThreeFloats(record, xyz);
        Q_EMIT sendPtzCurPosSignal(xyz[0], xyz[1], xyz[2]);
        break;
    case VQ_MSG_PTZ_GOTO:
        ThreeFloats(record, xyz);
        Q_EMIT sendPtzCtrlSignal(1, xyz[0], xyz[1], xyz[2]);
        break;
    case VQ_MSG_FRAME_TIME:
        // The record carries the packed stamp itself, not an address.
        Q_EMIT osdTimeSignal(static_cast<uint>(reinterpret_cast<uintptr_t>(record)));
        break;
    case VQ_MSG_RECORD_FRAME_WRITTEN: Q_EMIT recordFrameWrittenSignal(); break;
    default: break;
    }
}

void MainView::onVideoLost(int reportedCamera)
{
    // The camera connection of the local route names no camera when its
    // stream stops (a card recording that came to its end, a camera gone
    // quiet): it is the one that plays.
    const int cameraId = reportedCamera == 0 ? playingCamera_.load() : reportedCamera;
    if (cameraId == -1) return; // the play has been stopped since
    // The stream the facade admitted last is the one whose loss this is: a
    // play stopped or replaced since (its stop still on the way to the
    // camera) has nothing more to end.
    const uint64_t play = playBinding_.load();
    if (play == 0 || vqAdmittedPlay() != play) {
        QNLogPrint("%s(%d) iCameraID:%d a stopped play's loss\n", "MainView::serverConnect", __LINE__, cameraId);
        return;
    }
    const int64_t played = netTime_.GetPlayTime();
    QNLogPrint("%s(%d) iCameraID:%d PlayTime:%d\n", "MainView::serverConnect", __LINE__, cameraId,
               static_cast<int>(played));
    if (controller::ReplaysAfterVideoLoss(played)) {
        replayCameraId_ = cameraId;
        raiseAsync(kReplay);
    } else {
        Q_EMIT videoLostSignal(cameraId);
    }
}

void MainView::setOnline(int cameraId, bool on)
{
    const OnlineChange change = cameras_.SetOnline(cameraId, on);
    if (!change.known) return;
    if (change.changed) {
        if (on) {
            QNLogPrint("VQ_MSG_CAMERA_ONLINE_MSG ONLINE CameraID:%d\n", cameraId);
        } else {
            QNLogPrint("VQ_MSG_CAMERA_OFFLINE_MSG OFFLINE CameraID:%d\n", cameraId);
        }
        Q_EMIT stateChangedSignal(cameraId, on);
    }
    if (change.wantsQuery) raiseAsync(kQueryDevices);
}

void MainView::netType(int cameraId)
{
    QNLogPrint("%s(%d) CameraID:%d local route\n", "MainView::netType", __LINE__, cameraId);
    netTime_.SetNetType(true);
}

void MainView::onAudio(int32_t kind, const uint8_t* data, int32_t length, void* user)
{
    // Only A-law is played: the player decodes A-law, and linear PCM through
    // it would be noise.
    auto* self = static_cast<MainView*>(user);
    if (self != nullptr && kind == kAudioAlaw) self->playAudioData(data, length);
}

void MainView::playAudioData(const uint8_t* data, int32_t length)
{
    if (data == nullptr || length <= 0) return;
    std::lock_guard<std::mutex> hold(talkLock_);
    if (talk_) talk_->pushPlayback(reinterpret_cast<const char*>(data), length);
}

void MainView::onError(int32_t, int32_t code, void*)
{
    QNDebugPrint("%s(%d) refused:%d\n", "MainView::onError", __LINE__, code);
}

void MainView::onStreamTick(int32_t, void* user)
{
    auto* self = static_cast<MainView*>(user);
    if (self == nullptr) return;
    self->notePicture();
    if (self->waitingShown_.exchange(false)) Q_EMIT self->closeWaitingSignal();
    self->streamAlive_ = true;
}

void MainView::onRefresh(int32_t, void* user)
{
    if (user != nullptr) static_cast<MainView*>(user)->netTime_.SetActive();
}

void MainView::onNetTimeNotice(int kind, void* user)
{
    // Off the GUI thread: only mark and ask; the slot stops the play.
    auto* self = static_cast<MainView*>(user);
    if (self == nullptr || (kind != kNoticeIdle && kind != kNoticePlayLimit)) return;
    if (self->limitMarked_.exchange(true)) return;
    Q_EMIT self->videoTipSignal(kind);
}

void MainView::onViewParam(const int32_t* words, void* user)
{
    if (user == nullptr || words == nullptr) return;
    PanoParam param;
    std::memcpy(param.values, words, sizeof param.values);
    Q_EMIT static_cast<MainView*>(user)->panoInfoSignal(param);
}

void MainView::onPlayerPtz(int goTo, const float* point, int, void* user)
{
    if (user == nullptr || point == nullptr || (goTo != 0 && goTo != 1)) return;
    Q_EMIT static_cast<MainView*>(user)->sendPtzCtrlSignal(goTo == 1, point[0], point[1], point[2]);
}

void MainView::onPlayerEvent(int, int, const QN_PANO_POINT*, void* user)
{
    if (user != nullptr) static_cast<MainView*>(user)->netTime_.SetActive();
}

// The panels are laid out again for the window's own rectangle, which a
// picture's size does not change: that layout is the same one and does
// nothing (see layOutPanels). Live pictures fill the video window.
void MainView::onPictureSize(int, int, int, void*) {}
