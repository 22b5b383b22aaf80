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

void MainView::cloudPlay(int cameraId, const QN_NET_REMOTE_FILE& entry, const QnCameraRecord& record,
                         std::function<void(CloudStart)> done)
{
    // The end or the loss of a play before this one is not this one's.
    const int play = ++cloudPlayNumber_;
    hMarkedPlaying_ = record.hMarked != 0;
    switchUnwrapOff();
    // A stop from here on stops this play, whether or not it has started.
    playingCamera_ = cameraId;
    const QN_NET_TIME6 start = RecordStart(entry);
    streams::CloudDay day;
    day.year = start.year;
    day.month = start.month;
    day.day = start.day;
    day.startHour = start.hour;
    day.startMinute = start.minute;
    const VQ_CLOUD_TIME time = streams::PackCloudTime(day);
    struct Outcome {
        int downloaded = -1;
        int played = -1;
        bool empty = false;
        bool started = false;
    };
    peerCalls_.request(
        Course::Play,
        [this, cameraId, time, play, account = signedInAccount(),
         camera = record.entry](const PeerCalls::Ticket& ticket) {
            vqCloudSetAccount(account.c_str(), account.c_str());
            vqCloudAddDevice(camera);
            // The pictures' state is the output thread's: it is reset only
            // once the last play's threads are gone.
            vqStopPlayCloud();
            resetCloudPictures(camera.cameraType);
            Outcome outcome;
            // A later play ends it at once, given before its transfer began as well.
            const bool listed = vqCloudDownFile(cameraId, time, &outcome.downloaded, ticket.giveUp()) == 0 &&
                                outcome.downloaded == streams::kCloudOk;
            // The day's index lists nothing from that moment on: a play would
            // wait for a picture that never comes.
            outcome.empty = listed && !ListsASegment(cameraId);
            if (outcome.empty) vqCloudStopDown();
            // What the threads tell from here on is this play's.
            cloudThreadsPlay_ = play;
            outcome.started = listed && !outcome.empty && !ticket.superseded() &&
                              vqCloudStartPlay(cameraId, time, &outcome.played, ticket.giveUp()) == 0 &&
                              outcome.played == streams::kCloudOk;
            return outcome;
        },
        [this, cameraId, start, done = std::move(done)](Outcome outcome) {
            QNLogPrint("%s(%d) iCameraID:%d Down:%d Play:%d %02d:%02d%s\n", "MainView::cloudPlay", __LINE__, cameraId,
                       outcome.downloaded, outcome.played, start.hour, start.minute,
                       outcome.empty ? " no segment" : "");
            if (!outcome.started) playingCamera_ = -1;
            if (outcome.empty) {
                Q_EMIT msgBoxSignal(tr(notices::kNoFileAtMoment));
                done(CloudStart::NoSegment);
                return;
            }
            done(outcome.started ? CloudStart::Started : CloudStart::Failed);
        });
}

bool MainView::stopCloudPlayback(int cameraId)
{
    // Pictures still on their way from the stopping play are not drawn.
    ++cloudPlayNumber_;
    peerCalls_.require(Course::Play, [cameraId](const PeerCalls::Ticket&) {
        vqCloudStopDown();
        const bool stopped = vqStopPlayCloud() == 0;
        QNLogPrint("%s(%d) vqStopPlayCloud iCameraID:%d bResult:%d \n", "MainView::playback", __LINE__, cameraId,
                   stopped ? 1 : 0);
    });
    // A play stopped before its first picture (a key never given) leaves no box behind.
    hideWaiting();
    // The pictures were the controller's own: the window shows none now.
    player_->clearPicture();
    showPlaybackOff();
    return true;
}

void MainView::cloudSegmentEnded(int segmentsLeft)
{
    if (segmentsLeft == 0) Q_EMIT cloudPlayEndSignal(cloudThreadsPlay_.load());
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

void MainView::cloudSegmentLost(int second) { Q_EMIT cloudSegmentLostSignal(cloudThreadsPlay_.load(), second); }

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

void MainView::cloudWaitingSlot(int play)
{
    if (play != cloudPlayNumber_.load() || playingCamera_.load() == -1 || playMode_.load() != kPlaybackMode) return;
    // The next picture drawn closes it.
    showWaitingAtCentre();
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
