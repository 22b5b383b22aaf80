// The device list panel kept in step with the camera table. The slots run on
// the GUI thread and read copies of the records.
#include "MainView.h"

#include "Depend/qn_log.h"
#include "views/ListBarView.h"
#include "views/logged_box.h"

namespace {

constexpr int32_t kPtzCameraType = 2;

} // namespace

void MainView::showListSlot()
{
    // The server answered after all.
    if (listFailureBox_) CloseLoggedBox(*listFailureBox_, "the device list came");
    const std::vector<QnCameraRecord> records = cameras_.SnapshotAll();
    if (records.empty()) {
        ShowLoggedBox(this, "MainView::showListSlot", __LINE__, QMessageBox::Critical, tr("Warning"),
                      tr("No device yet,please bind the device on app."));
        return;
    }
    listBar_->setDevList(records.data(), static_cast<int>(records.size()));
    QNLogPrint("%s(%d) the list shows %d cameras\n", "MainView::showListSlot", __LINE__,
               static_cast<int>(records.size()));
    Q_EMIT listBar_->setPtzVisibleSignal(cameras_.AnyOfType(kPtzCameraType));
    // Signed in again with the bar still in the playback mode.
    recordsAwaitSignIn_ = playMode_.load() == kPlaybackMode;
    raiseAsync(kOnlineCheck);
}

void MainView::stateChangedSlot(int iCameraID, bool)
{
    QnCameraRecord record;
    if (cameras_.Snapshot(iCameraID, &record)) listBar_->updateDevState(record, record.online);
}

void MainView::updateDevSlot(int iCameraID)
{
    QnCameraRecord record;
    if (cameras_.Snapshot(iCameraID, &record)) listBar_->updateDev(iCameraID, record, english_ ? 1 : 0);
    searchRecordsOnceCameraReady(iCameraID);
}

void MainView::updatePageSlot(int iCameraID)
{
    QnCameraRecord record;
    if (cameras_.Snapshot(iCameraID, &record)) listBar_->updateDevState(record, record.online);
}
