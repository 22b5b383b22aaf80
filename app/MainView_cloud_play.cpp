// Playback of a camera's records kept in cloud storage: the cloud player
// downloads the day's segments and plays them from a moment; its frames come
// back to the controller's own picture handler.
// The stream headers go before Qt's, whose keywords would clash with their names.
#include "streams/vq_cloud.h"
#include "MainView.h"

#include <string>

#include "Depend/qn_log.h"
#include "views/record_file.h"
#include "views/status_bar.h"

bool MainView::cloudPlay(int cameraId, const QN_NET_REMOTE_FILE& entry, const QnCameraRecord& record)
{
    const std::string account = signedInAccount();
    vqCloudSetAccount(account.c_str(), account.c_str());
    vqCloudAddDevice(record.entry);
    // The pictures' state is the output thread's: it is reset only once the
    // last play's threads are gone.
    vqStopPlayCloud();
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
    const bool started = vqCloudDownFile(cameraId, time, &downloaded) == 0 && downloaded == streams::kCloudOk &&
                         vqCloudStartPlay(cameraId, time, &played) == 0 && played == streams::kCloudOk;
    QNLogPrint("%s(%d) iCameraID:%d Down:%d Play:%d %02d:%02d\n", "MainView::cloudPlay", __LINE__, cameraId,
               downloaded, played, start.hour, start.minute);
    return started;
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
