// Playback of the record file under a moment clicked on the time line.
// Runs on the GUI thread; the start waits on the peer calls' thread, and its
// outcome comes back here.
#include "MainView.h"
#include "MainView_notices.h"

#include "Depend/qn_log.h"
#include "views/record_file.h"
#include "views/status_bar.h"

void MainView::playbackSlot(int iHour, int iMinute, int iSecond)
{
    if (!serverConnected_.load()) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kNotConnected));
        QNLogPrint("%s(%d) Connect failed.\n", "MainView::playbackSlot", __LINE__);
        return;
    }
    // A new play tries the camera record's keys afresh and may ask again.
    resetPasswordMarks();
    StopPlay(0);
    if (playMode_.load() == kLocalFileMode) {
        // The card's copies on this computer play from their own module.
        Q_EMIT playTFSignal(iHour, iMinute, iSecond);
        return;
    }
    const int camera = selectedCamera();
    QnCameraRecord record;
    if (camera == -1 || !cameras_.Snapshot(camera, &record)) {
        Q_EMIT msgBoxSignal(tr(notices::kSelectDevice));
        return;
    }
    if (record.entry.shared == 1) {
        QNLogPrint("#%s(%d) You are not authorised. iCameraID:%d\n", "MainView::playbackSlot", __LINE__, camera);
        Q_EMIT msgBoxSignal(tr(notices::kNotAuthorised));
        return;
    }
    const QN_NET_TIME6& day = searchSpan_.start;
    const QN_NET_TIME6 moment{day.year, day.month, day.day, iHour, iMinute, iSecond};
    const int found = records::FileAt(files_.data(), static_cast<int>(files_.size()), moment);
    if (found == -1) {
        Q_EMIT msgBoxSignal(tr(notices::kNoFileAtMoment));
        return;
    }
    fileIndex_ = found;
    QNLogPrint(" %s(%d) FileIndex:%d %02d:%02d:%02d\n", "MainView::playbackSlot", __LINE__, found, iHour, iMinute,
               iSecond);
    playPositionSet_ = false;
    setPlayClock(clockSeconds_.load() / 3600, 0, 0);
    streamAlive_ = false;
    vqSetPlayStateCallback(&MainView::onSecurity, this);

    QN_NET_REMOTE_FILE entry = files_[found];
    // The cloud plays from the moment itself, not from the segment's start;
    // the camera plays from the moment clicked too, so that the picture, the
    // time line and the recording's end agree.
    SetRecordStart(&entry, record.cloudFlag == 1 ? moment : records::PlayStart(entry, moment));
    // Up while the play waits for its first picture, which closes it.
    showWaitingAtCentre();
    const auto finish = [this, camera, record, entry, found, iHour, iMinute, iSecond](bool started, bool told) {
        if (started) {
            if (record.cloudFlag == 1) {
                setPlayClock(iHour, iMinute, iSecond);
                playPositionSet_ = true;
            }
            const QN_NET_TIME6 from = RecordStart(entry);
            statusBar_->updatePos(from.hour, from.minute, from.second);
            showPlaybackOn(camera, record);
        } else {
            hideWaiting();
            statusBar_->setPlayBack(false);
            netTime_.SetStop();
            if (!told) Q_EMIT tipMsgBoxSignal(tr(notices::kPlaybackFailed));
        }
        QNLogPrint("%s(%d) bResult:%d FileName:%s FileIndex:%d\n", "MainView::playbackSlot", __LINE__, started ? 1 : 0,
                   RecordName(entry).c_str(), found);
    };
    if (record.cloudFlag == 1) {
        cloudPlay(camera, entry, record,
                  [finish](CloudStart cloud) { finish(cloud == CloudStart::Started, cloud == CloudStart::NoSegment); });
    } else {
        startCardPlayback(camera, entry, [finish](bool started) { finish(started, false); });
    }
}
