// Local recording from the play-control bar's record button: the file is
// named after the camera (or the TF card) and the start time, written by the
// recorder that matches where the picture comes from, and kept only when at
// least one frame made it in for half a second. Runs on the GUI thread.
// The stream headers before Qt's: its keywords would clash with their names.
#include "streams/qn_tf.h"
#include "streams/vq_cloud.h"

#include "MainView.h"
#include "MainView_notices.h"

#include <QFileInfo>

#include "Depend/qn_log.h"
#include "Depend/qn_time.h"
#include "app/recording_path.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "views/status_bar.h"

namespace {

constexpr int kTfDeviceIdCapacity = 64;

const char kNoRecordFolderAccess[] =
    QT_TRANSLATE_NOOP("MainView", "The application has no folder access,Please setting the record path.");
const char kFolderTooLong[] =
    QT_TRANSLATE_NOOP("MainView", "The record path is too long,Please setting the record path.");

std::string BoundedText(const char* text, std::size_t capacity)
{
    std::size_t length = 0;
    while (length < capacity && text[length] != 0) ++length;
    return std::string(text, length);
}

} // namespace

void MainView::rcdSlot(int iModel, bool bRcd)
{
    QNLogPrint("%s(%d) iModel:%d bRcd:%d\n", "MainView::rcdSlot", __LINE__, iModel, bRcd ? 1 : 0);
    if (bRcd) {
        startRecording();
    } else {
        stopRecording();
    }
}

void MainView::onRecordWritten(int, void* user, int)
{
    if (user != nullptr) Q_EMIT static_cast<MainView*>(user)->recordFrameWrittenSignal();
}

void MainView::startRecording()
{
    if (recorder_ != Recorder::None) return;
    const std::string folder = recordFolder().toStdString();
    platform::MakeDirectories(folder);
    const QFileInfo folderInfo(QString::fromStdString(folder));
    // The recorder will fail and say so; the tip tells why beforehand.
    if (!folderInfo.isDir() || !folderInfo.isWritable())
        Q_EMIT tipMsgBoxSignal(QString::fromStdString(folder) + "\n" + tr(kNoRecordFolderAccess));

    const bool tfCard = playMode_.load() == kLocalFileMode;
    QnCameraRecord record{};
    if (!tfCard && !cameras_.Snapshot(selectedCamera(), &record)) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kSelectDevice));
        return;
    }
    if (!statusBar_->getPlay() && !statusBar_->getPlayBack()) {
        Q_EMIT tipMsgBoxSignal(tr("Please open a play!"));
        return;
    }

    std::string deviceText;
    if (tfCard) {
        char id[kTfDeviceIdCapacity] = {};
        if (vqCamGetTFDeviceId(id, sizeof id) == 1) deviceText = BoundedText(id, sizeof id);
    } else {
        deviceText = BoundedText(record.entry.deviceText, sizeof record.entry.deviceText);
    }
    char stamp[32] = {};
    QNGetDateTimeText(stamp, sizeof stamp);
    const recording::RecordingPath made = recording::MakeRecordingPath(
        folder, deviceText, stamp, [](const std::string& path) { return platform::PathExists(path); });
    if (made.problem == recording::PathProblem::FolderTooLong) {
        Q_EMIT tipMsgBoxSignal(QString::fromStdString(folder) + "\n" + tr(kFolderTooLong));
        return;
    }
    QNLogPrint("%s(%d) %s\n", "MainView::rcdSlot", __LINE__, made.path.c_str());

    Recorder recorder = Recorder::Live;
    bool started = false;
    if (tfCard) {
        recorder = Recorder::TfCard;
        started = vqCamStartTFRecord(made.path.c_str()) == 1;
    } else if (record.cloudFlag == 1) {
        recorder = Recorder::Cloud;
        vqCloudSetRecordCallback(&MainView::onRecordWritten, this, 0);
        started = vqCloudRecord(made.path.c_str()) == 1;
    } else {
        started = vqStartRecordMP4(made.path.c_str()) == 1;
    }
    if (!started) {
        if (recorder == Recorder::Cloud) vqCloudSetRecordCallback(nullptr, nullptr, 0);
        Q_EMIT tipMsgBoxSignal(tr("Record failed!") + "\n");
        return;
    }
    recorder_ = recorder;
    recordPath_ = made.path;
    statusBar_->setRcd(true);
    statusBar_->setFileName(QString::fromStdString(made.path));
    QNLogPrint("%s(%d) bResult:%d %s\n", "MainView::rcdSlot", __LINE__, 1, made.path.c_str());
}

void MainView::stopRecording()
{
    QNLogPrint("%s(%d) end\n", "MainView::rcdSlot", __LINE__);
    // The recorder that was started is the one to stop, whatever the mode is now.
    int result = -1;
    switch (recorder_) {
    case Recorder::None: return;
    case Recorder::TfCard: result = vqCamStopTFRecord(); break;
    case Recorder::Cloud:
        result = vqCloudStopRecord();
        if (result == 0) vqCloudSetRecordCallback(nullptr, nullptr, 0);
        break;
    case Recorder::Live: result = vqStopRecordMP4(); break;
    }
    if (result == 0) {
        recorder_ = Recorder::None;
        statusBar_->setRcd(false);
        const int64_t elapsedMs = statusBar_->getElapsed();
        if (!recording::KeepsRecording(elapsedMs)) {
            platform::RemoveFile(recordPath_);
            Q_EMIT tipMsgBoxSignal(tr("Recording time is too short."));
        } else {
            Q_EMIT tipMsgBoxSignal(tr("Record file location:") + "\n" + QString::fromStdString(recordPath_));
        }
        recordPath_.clear();
    }
    QNLogPrint("%s(%d) Return:%d \n", "MainView::rcdSlot", __LINE__, result);
}
