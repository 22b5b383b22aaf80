// Live play from the device list and the play button, the stream type, the
// reactions to a lost video and the idle and daily play limits. The slots
// run on the GUI thread; what waits on the camera or the servers (a start, a
// stop, the stream type) runs on the peer calls' thread, and its result
// comes back to the slot's continuation here.
#include "MainView.h"
#include "MainView_notices.h"

#include <string>
#include <utility>

#include "Depend/qn_log.h"
#include "platform/clock.h"
#include "views/ListBarView.h"
#include "views/notice_dialogs.h"
#include "views/status_bar.h"

namespace {

constexpr int64_t kRetryPauseMs = 100;

// The model text of a record as the video window reads it.
std::string ModelText(const QnCameraRecord& record)
{
    std::size_t length = 0;
    while (length < sizeof record.entry.model && record.entry.model[length] != 0) ++length;
    return std::string(record.entry.model, length);
}

bool Panoramic(int32_t cameraType) { return cameraType != 2 && cameraType != 3; }

} // namespace

void MainView::pauseCalls(Course course, int64_t ms)
{
    peerCalls_.require(course, [ms](const PeerCalls::Ticket&) { platform::SleepMs(ms); });
}

void MainView::itemDBClickSlot(int iNewCameraID, int iChannelID)
{
    if (clickBusy_ && iNewCameraID == lastClickedCamera_) {
        QNLogPrint("%s(%d) DBClick Cancel!!!\n", "MainView::itemDBClickSlot", __LINE__);
        return;
    }
    if (!serverConnected_.load()) {
        // The play asked for cannot start, but what plays stops all the
        // same: a stop needs no server, and a person who double-clicked
        // means the picture there to end.
        StopPlay(0);
        Q_EMIT tipMsgBoxSignal(tr(notices::kNotConnected));
        return;
    }
    StopPlay(0);
    resetPasswordMarks();
    QNLogPrint("%s(%d) iNewCameraID:%d,iChannelID:%d,iMode:%d\n", "MainView::itemDBClickSlot", __LINE__, iNewCameraID,
               iChannelID, playMode_.load());
    const int previousMode = playMode_.exchange(kLiveMode);
    if (previousMode != kLiveMode) {
        // A search of the mode left behind is of no use now.
        peerCalls_.supersede(Course::Records);
        statusBar_->setWorkModel(kLiveMode);
        statusBar_->clearFiles();
        // Refreshed now: a refresh queued behind the live start would stop its drawing.
        if (leaveWorkMode(previousMode, kLiveMode)) player_->updateWindSlot();
    }

    QnCameraRecord record;
    const bool known = cameras_.Snapshot(iNewCameraID, &record);
    lastClickedCamera_ = iNewCameraID;
    if (!known) {
        // Without its record the window could not be told the camera's type.
        Q_EMIT tipMsgBoxSignal(tr(notices::kSelectDevice));
    } else if (record.online != 1) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kCameraOffline));
    } else {
        hMarkedPlaying_ = record.hMarked != 0;
        clickBusy_ = true;
        startLive(iNewCameraID, ModelText(record), LiveTries::Twice, notices::kRealPlayFailed,
                  [this](bool) { clickBusy_ = false; });
    }
    panoramicPlaying_ = known && Panoramic(record.entry.cameraType);
    statusBar_->setIsPano(panoramicPlaying_);
    switchUnwrapOff();
}

void MainView::startLive(int cameraId, const std::string& model, LiveTries tries, const char* failure,
                         std::function<void(bool)> done)
{
    // A file's or a playback's drawing modes, left in the window by the play
    // before, would keep the picture from the views and the mouse from their
    // gestures, whichever way the live play starts.
    player_->setPlayMode(0);
    player_->setWorkMode(0);
    vqSetPlayStateCallback(&MainView::onSecurity, this);
    // The window stays black until the first key frame decrypts (see
    // sendSecurity): a protected stream shows nothing scrambled.
    const uint64_t binding = vqAttachPlayer(player_);
    playBinding_ = binding;
    lastPictureMs_ = -1;
    player_->setCameraType(model.c_str());
    // A stop from here on stops this play, whether or not it has started.
    playingCamera_ = cameraId;
    // Up while the play waits for its first picture, which closes it.
    showWaitingAtCentre();
    startWaiting_ = true;
    const platform::Clock& clock = clock_;
    peerCalls_.request(
        Course::Play,
        [cameraId, binding, tries, &clock](const PeerCalls::Ticket& ticket) {
            const int64_t began = clock.MonotonicMs();
            if (vqOpenRealPlay(cameraId, 0, binding) == 1) return true;
            const int64_t spent = clock.MonotonicMs() - began;
            const bool again = tries == LiveTries::Twice ||
                               (tries == LiveTries::AgainWhenQuick && controller::RetriesLiveStart(spent));
            if (!again || ticket.superseded()) return false;
            platform::SleepMs(kRetryPauseMs);
            if (tries == LiveTries::AgainWhenQuick)
                QNLogPrint("%s(%d) RealPlay try second iTime:%d!\n", "MainView::realplay", __LINE__,
                           static_cast<int>(spent));
            return !ticket.superseded() && vqOpenRealPlay(cameraId, 0, binding) == 1;
        },
        [this, cameraId, failure, done = std::move(done)](bool started) {
            startWaiting_ = false;
            if (started) {
                player_->setCamera(true, cameraId);
                statusBar_->setPlay(true);
                netTime_.SetStart();
            } else {
                vqDetachPlayer();
                playingCamera_ = -1;
                playBinding_ = 0;
                hideWaiting();
                if (failure != nullptr) Q_EMIT tipMsgBoxSignal(tr(failure));
            }
            done(started);
        });
}

void MainView::stopLive(int cameraId)
{
    vqSetPlayStateCallback(nullptr, nullptr);
    // The window leaves the play at once; the camera hears of it on the
    // calls' thread, after whatever of the play still waits there.
    vqDetachPlayer();
    peerCalls_.require(Course::Play, [cameraId](const PeerCalls::Ticket&) {
        const int stopped = vqCloseRealPlay(cameraId);
        QNLogPrint("%s(%d) vqStopRealPlay iCameraID:%d bResult:%d\n", "MainView::realplay", __LINE__, cameraId,
                   stopped);
    });
    playingCamera_ = -1;
    playBinding_ = 0;
    statusBar_->setPlay(false);
    netTime_.SetStop();
    streamAlive_ = false;
    player_->stop();
}

void MainView::playSlot(int iMode, bool bPlay)
{
    if (playBusy_) return;
    playBusy_ = true;
    // The button pressed while a start still waits stops that start and
    // starts nothing: the person saw no picture come and asked for none. A
    // stop needs no server.
    const bool start = bPlay && !startWaiting_;
    const int camera = selectedCamera();
    if (start && !serverConnected_.load()) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kNotConnected));
    } else if (!start || camera != -1) {
        StopPlay(0);
        resetPasswordMarks();
        QNLogPrint("%s(%d) iCameraID:%d Mode:%d\n", "MainView::playSlot", __LINE__, camera, iMode);
        if (start) play(camera, iMode, true);
    }
    playBusy_ = false;
}

bool MainView::play(int cameraId, int mode, bool on)
{
    QNLogPrint("%s(%d) iCameraID:%d iMode:%d bPlay:%d\n", "MainView::play", __LINE__, cameraId, mode, on ? 1 : 0);
    if (mode == kLiveMode) return realplay(cameraId, on);
    if (mode == kPlaybackMode) return playback(cameraId, on);
    if (mode == kLocalFileMode) return localfileplay(cameraId, on);
    return false;
}

bool MainView::realplay(int cameraId, bool on)
{
    if (!on) {
        stopLive(cameraId);
        return true;
    }
    QnCameraRecord record;
    if (cameraId == -1 || !cameras_.Snapshot(cameraId, &record)) {
        Q_EMIT msgBoxSignal(tr(notices::kSelectDevice));
        return false;
    }
    if (record.online != 1) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kCameraOffline));
        return false;
    }
    player_->stop();
    startLive(cameraId, ModelText(record), LiveTries::AgainWhenQuick, notices::kRealPlayFailed, [](bool) {});
    return true;
}

void MainView::streamTypeSlot(int iType)
{
    const int camera = selectedCamera();
    if (camera == -1) return;
    if (!serverConnected_.load()) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kNotConnected));
        return;
    }
    peerCalls_.request(
        Course::StreamType, [camera, iType](const PeerCalls::Ticket&) { return vqSetQuality(camera, iType) == 1; },
        [this, iType](bool set) {
            if (set) statusBar_->setType(iType);
        });
}

void MainView::videoLostSlot(int iCameraID)
{
    // A loss queued before the user moved on to another play is not its.
    if (iCameraID != playingCamera_.load()) return;
    if (playMode_.load() == kPlaybackMode) {
        logPlayedTo("MainView::videoLostSlot", iCameraID);
        // A file none of whose pictures came, or whose pictures stopped
        // well before its end, did not play: its peer stopped sending. The
        // next file is no answer to that, nor is the playback over.
        if (!controller::PlayedThrough(vqGetPlayBackCoveredMs(), cardPlaySpanMs())) {
            StopPlay(0);
            Q_EMIT tipMsgBoxSignal(tr(notices::kPlaybackFailed));
            return;
        }
        playbackEnded(iCameraID);
        return;
    }
    StopPlay(0);
    if (playMode_.load() == kLiveMode) {
        resetPasswordMarks();
        hideWaiting();
        Q_EMIT tipMsgBoxSignal(tr(notices::kVideoDisconnect));
    }
}

void MainView::cardPlayCoveredSlot(int play)
{
    // A play stopped or replaced since has nothing to end.
    const int camera = playingCamera_.load();
    if (play != cardPlayNumber_.load() || camera == -1 || playMode_.load() != kPlaybackMode) return;
    logPlayedTo("MainView::cardPlayCoveredSlot", camera);
    playbackEnded(camera);
}

void MainView::playbackEnded(int cameraId)
{
    StopPlay(0);
    if (fileIndex_ < static_cast<int>(files_.size()) - 1) {
        Q_EMIT nextFileSignal();
        return;
    }
    playPositionSet_ = false;
    hideWaiting();
    Q_EMIT tipMsgBoxSignal(tr(notices::kPlaybackOver));
    QNLogPrint("%s(%d) iCameraID:%d the day's last file is over\n", "MainView::playbackEnded", __LINE__, cameraId);
}

void MainView::rePlay(int cameraId)
{
    // The user may have stopped the play, or started another, since the
    // loss was reported: only the play that was lost is played again.
    if (cameraId == -1 || cameraId != playingCamera_.load()) return;
    if (playMode_.load() == kPlaybackMode) {
        replayRecordFile(cameraId);
        return;
    }
    if (playMode_.load() != kLiveMode) return;
    QnCameraRecord record;
    cameras_.Snapshot(cameraId, &record);
    vqDetachPlayer();
    peerCalls_.require(Course::Play, [cameraId](const PeerCalls::Ticket&) { vqCloseRealPlay(cameraId); });
    streamAlive_ = false;
    startLive(cameraId, ModelText(record), LiveTries::Once, notices::kVideoDisconnect, [this](bool started) {
        if (!started) {
            // Nothing plays any more: stop counting play time.
            statusBar_->setPlay(false);
            netTime_.SetStop();
            player_->stop();
        }
        QNLogPrint("%s(%d) bResult:%d \n", "MainView::rePlay", __LINE__, started ? 1 : 0);
    });
}

void MainView::replayRecordFile(int cameraId)
{
    if (files_.empty()) {
        Q_EMIT msgBoxSignal(tr(notices::kNoRecordFile));
        return;
    }
    // The current file again, from where the time line was left.
    playback(cameraId, false);
    const auto logged = [cameraId](bool result) {
        QNLogPrint("%s(%d) iCameraID:%d bResult:%d \n", "MainView::rePlay", __LINE__, cameraId, result ? 1 : 0);
    };
    // A start that fails is told by the start itself; one refused at once
    // said why.
    if (!startPlayback(cameraId, logged)) logged(false);
}

void MainView::videoTipSlot(int eReturn)
{
    StopPlay(0);
    hideWaiting();
    if (eReturn == kNoticeIdle) {
        limitDialog_->setMsg(tr("You have long time without operation, \nyou can click play button to start play."));
    } else {
        limitDialog_->setMsg(tr("One-day play has reached the limit."));
    }
    showCentred(limitDialog_);
    // The next notice comes once this one is answered; a dialog closed by
    // the window manager counts as answered too (see cancelVideoTipSlot).
    QNLogPrint("%s(%d) eReturn:%d\n", "MainView::videoTipSlot", __LINE__, eReturn);
}

void MainView::playLimitSlot(int) { StopPlay(0); }

void MainView::cancelVideoTipSlot()
{
    limitDialog_->hide();
    limitMarked_ = false;
}

int MainView::selectedCamera() const { return listBar_ != nullptr ? listBar_->selectedCameraId() : -1; }
