// The TF-card folder view: a local copy of a camera's TF card browsed by
// year, month and day in the file bar; a day's recorded minutes go to the
// time line and play from a chosen moment through the TF-card module.

// The TF-card headers go before Qt's, whose "slots" keyword would clash with theirs.
#include "app/tf_day_files.h"
#include "streams/qn_tf.h"

#include "MainView.h"
#include "MainView_notices.h"

#include <QByteArray>
#include <QTimer>

#include <cstdio>

#include "Depend/qn_log.h"
#include "app/settings_files.h"
#include "platform/paths.h"
#include "views/FilePlayWidget.h"
#include "views/status_bar.h"

namespace {

constexpr int kTfModelDelayMs = 100;

} // namespace

void MainView::showTFViewSlot(int iShow)
{
    if (fileBar == nullptr) return;
    if (iShow != 1) {
        fileBar->setBarVisible(false);
        return;
    }
    fileBar->setBarVisible(true);
    fileBar->raise();
    // The bar shows once the mode was taken, whose change asked for the
    // scan already. In the mode the time line asks for the bar again
    // whenever a TF-card play starts; a second scan of the folder shown
    // would stop that play and replace the day.
    if (playMode_.load() == kLocalFileMode) scanCardFolder();
}

void MainView::scanCardFolder()
{
    if (!signedIn_.load() || tfFolder.isEmpty() || tfFolder == scannedFolder_) return;
    // Counted as scanned once asked: the scan comes later, queued.
    scannedFolder_ = tfFolder;
    Q_EMIT updateDirSignal(tfFolder);
}

void MainView::choiceYearSlot(int iYear)
{
    QNDebugPrint("%s(%d) Year:%d\n", "MainView::choiceYearSlot", __LINE__, iYear);
}

void MainView::choiceMonthSlot(int iYear, int iMonth)
{
    QNDebugPrint("%s(%d) Year:%d Month:%d\n", "MainView::choiceMonthSlot", __LINE__, iYear, iMonth);
}

void MainView::choiceDaySlot(int iYear, int iMonth, int iDay)
{
    const int64_t started = clock_.MonotonicMs();
    files_.clear();
    fileIndex_ = 0;
    tfDate = streams::PackTfSpan({iYear, iMonth, iDay, 0, 0, 0, 0, 0, 0});

    char day[32];
    std::snprintf(day, sizeof day, "%d_%02d_%02d", iYear, iMonth, iDay);
    streams::VQ_TF_DAY_MAP map{};
    // The module maps a day it has no folder for as an empty day; only an
    // existing folder can be a day without recordings.
    const std::string dayFolder = tfFolder.toStdString() + "/" + streams::TfDayFolderName(iYear, iMonth, iDay);
    if (vqCamSearchTFRecord(day, &map, sizeof map) != streams::kTfOk || !platform::IsDirectory(dayFolder)) {
        statusBar_->clearFiles();
        Q_EMIT tipMsgBoxSignal(tr(notices::kNoVideoFiles));
        return;
    }
    files_ = TfDayRecordFiles(map, iYear, iMonth, iDay);
    const int fileCount = static_cast<int>(files_.size());
    statusBar_->setFiles(files_.data(), fileCount);
    QNLogPrint("%s(%d) time:%d(ms) Files:%d\n", "MainView::choiceDaySlot", __LINE__,
               static_cast<int>(clock_.MonotonicMs() - started), fileCount);
}

void MainView::playTFSlot(int iHour, int iMinute, int iSecond)
{
    const int64_t started = clock_.MonotonicMs();
    if (tfPlaying != 0) {
        vqCamStopTF();
        tfPlaying = 0;
    }
    streams::TfSpan span = streams::UnpackTfSpan(tfDate);
    span.startHour = iHour;
    span.startMinute = iMinute;
    span.startSecond = iSecond;
    // From the chosen moment to the day's end.
    span.endHour = 23;
    span.endMinute = 59;
    span.endSecond = 59;
    tfDate = streams::PackTfSpan(span);
    resetTfPictures();
    const int result = vqCamStartTFLPlay("play", &tfDate);
    if (result != 0) {
        statusBar_->setPlayBack(false);
        Q_EMIT tipMsgBoxSignal(tr(notices::kPlaybackFailed));
    } else {
        tfPlaying = 1;
        statusBar_->setPlayBack(true);
        statusBar_->updatePos(iHour, iMinute, iSecond);
        player_->setCamera(true, 0);
        QTimer::singleShot(kTfModelDelayMs, this, [this] { statusBar_->setTFModel(1); });
        showWaitingAtCentre();
    }
    QNLogPrint("%s(%d) bResult:%d Time:%d(ms)\n", "MainView::playTFSlot", __LINE__, result,
               static_cast<int>(clock_.MonotonicMs() - started));
}

void MainView::updateDirSlot(QString qsDir)
{
    // The file bar chooses a first day while the scan hands it the years:
    // that day is looked up in this folder.
    tfFolder = qsDir;
    scannedFolder_ = qsDir;
    settings::SetLastRecordFolder(qsDir.toStdWString());
    if (CheckDir(qsDir) == 0) Q_EMIT tipMsgBoxSignal(qsDir + "\n" + tr(notices::kNoVideoFiles));
}
