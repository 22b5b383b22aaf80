// Playback of a camera's records kept in cloud storage: the cloud player
// downloads the day's segments and plays them from a moment; its frames come
// back to the controller's own picture handler. The player tells the end of
// each segment; after the last one the play stops as a card playback does
// at its last file's end.
// The stream headers go before Qt's, whose keywords would clash with their names.
#include "streams/vq_cloud.h"
#include "MainView.h"

#include <string>

#include <QString>

#include "Depend/qn_log.h"
#include "MainView_notices.h"
#include "views/record_file.h"
#include "views/status_bar.h"

namespace {

// Whether the player's list of the play just set up holds a segment.
bool ListsASegment(int cameraId)
{
    VQ_CLOUD_FILE* page = nullptr;
    int count = 0;
    int code = 0;
    return vqCloudGetFileList(cameraId, 1, &page, &count, &code) == 0 && count > 0;
}

} // namespace

MainView::CloudStart MainView::cloudPlay(int cameraId, const QN_NET_REMOTE_FILE& entry, const QnCameraRecord& record)
{
    const std::string account = signedInAccount();
    vqCloudSetAccount(account.c_str(), account.c_str());
    vqCloudAddDevice(record.entry);
    // The pictures' state is the output thread's: it is reset only once the
    // last play's threads are gone.
    vqStopPlayCloud();
    ++cloudPlayNumber_;
    resetCloudPictures(record.entry.cameraType);
    hMarkedPlaying_ = record.hMarked != 0;
    switchUnwrapOff();

    const QN_NET_TIME6 start = RecordStart(entry);
    streams::CloudDay day;
    day.year = start.year;
    day.month = start.month;
    day.day = start.day;
    day.startHour = start.hour;
    day.startMinute = start.minute;
    const VQ_CLOUD_TIME time = streams::PackCloudTime(day);
    int downloaded = 0;
    int played = 0;
    const bool listed = vqCloudDownFile(cameraId, time, &downloaded) == 0 && downloaded == streams::kCloudOk;
    // The day's index lists nothing from that moment on: a play would wait
    // for a picture that never comes.
    const bool empty = listed && !ListsASegment(cameraId);
    if (empty) vqCloudStopDown();
    const bool started =
        listed && !empty && vqCloudStartPlay(cameraId, time, &played) == 0 && played == streams::kCloudOk;
    QNLogPrint("%s(%d) iCameraID:%d Down:%d Play:%d %02d:%02d%s\n", "MainView::cloudPlay", __LINE__, cameraId,
               downloaded, played, start.hour, start.minute, empty ? " no segment" : "");
    if (empty) {
        Q_EMIT msgBoxSignal(tr(notices::kNoFileAtMoment));
        return CloudStart::NoSegment;
    }
    return started ? CloudStart::Started : CloudStart::Failed;
}

bool MainView::stopCloudPlayback(int cameraId)
{
    vqCloudStopDown();
    const bool stopped = vqStopPlayCloud() == 0;
    // A play stopped before its first picture (a key never given) leaves no box behind.
    hideWaiting();
    // The pictures were the controller's own: the window shows none now.
    player_->clearPicture();
    if (stopped) {
        showPlaybackOff();
    } else {
        playingCamera_ = -1;
        streamAlive_ = false;
    }
    QNLogPrint("%s(%d) vqStopPlayCloud iCameraID:%d bResult:%d \n", "MainView::playback", __LINE__, cameraId,
               stopped ? 1 : 0);
    return stopped;
}

void MainView::cloudSegmentEnded(int segmentsLeft)
{
    if (segmentsLeft == 0) Q_EMIT cloudPlayEndSignal(cloudPlayNumber_.load());
}

void MainView::cloudPlayEndSlot(int play)
{
    // The end of a play that was stopped or replaced since is not the one's that runs.
    const int camera = playingCamera_.load();
    if (play != cloudPlayNumber_.load() || camera == -1 || playMode_.load() != kPlaybackMode) return;
    logPlayedTo("MainView::cloudPlayEndSlot", camera);
    StopPlay(0);
    playPositionSet_ = false;
    Q_EMIT tipMsgBoxSignal(tr(notices::kPlaybackOver));
}

void MainView::cloudSegmentLost(int second) { Q_EMIT cloudSegmentLostSignal(cloudPlayNumber_.load(), second); }

void MainView::cloudSegmentLostSlot(int play, int second)
{
    const int camera = playingCamera_.load();
    if (play != cloudPlayNumber_.load() || camera == -1 || playMode_.load() != kPlaybackMode) return;
    const QString moment = QStringLiteral("%1:%2:%3")
                               .arg(second / 3600, 2, 10, QLatin1Char('0'))
                               .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(second % 60, 2, 10, QLatin1Char('0'));
    QNLogPrint("%s(%d) iCameraID:%d segment at %s not fetched\n", "MainView::cloudSegmentLostSlot", __LINE__, camera,
               moment.toUtf8().constData());
    StopPlay(0);
    // With the moment the pictures stopped at, where a new play can start.
    Q_EMIT tipMsgBoxSignal(tr(notices::kPlaybackFailed) + QLatin1Char(' ') + moment);
}

void MainView::followCloudPicture(const VQ_FRAME_INFO& frame)
{
    // Frames before the stream's first dated key frame carry no time.
    if (frame.year == 0) return;
    const int second = (frame.hour * 60 + frame.minute) * 60 + frame.second;
    if (second == cloudShownSecond_) return;
    cloudShownSecond_ = second;
    setPlayClock(frame.hour, frame.minute, frame.second);
    Q_EMIT cloudPositionSignal(frame.hour, frame.minute, frame.second);
}
