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
    // The cloud plays from the moment itself, not from the segment's start;
    // the camera plays from the moment clicked too, so that the picture, the
    // time line and the recording's end agree.
    const bool cloud = record.cloudFlag == 1;
    startRecordFile(camera, record, found, cloud ? moment : records::PlayStart(files_[found], moment),
                    [this, cloud, iHour, iMinute, iSecond](bool started) {
                        if (!started || !cloud) return;
                        setPlayClock(iHour, iMinute, iSecond);
                        playPositionSet_ = true;
                    });
}
