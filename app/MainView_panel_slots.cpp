// The play-control bar's sound and unwrap switches, the settings dialog and
// the panels' slots that have nothing to do beyond existing.
#include "MainView.h"

#include "Depend/qn_log.h"
#include "app/settings_files.h"
#include "player/TalkManager.h"
#include "views/setting_widget.h"
#include "views/status_bar.h"

namespace {
const QSize kSettingDialogSize(465, 285);
} // namespace

void MainView::soundSlot(bool bState)
{
    {
        std::lock_guard<std::mutex> hold(talkLock_);
        // Muting is talk's: received sound stays muted while the user talks.
        if (talk_) talk_->setListen(bState);
    }
    statusBar_->setSound(bState);
    QNDebugPrint("%s(%d) bState:%d\n", "MainView::soundSlot", __LINE__, bState ? 1 : 0);
}

bool MainView::listening()
{
    std::lock_guard<std::mutex> hold(talkLock_);
    return talk_ && talk_->isListening();
}

void MainView::unwrapSlot(bool bUnwrap, int iTilt, int iModel)
{
    unwrapModel_ = iModel;
    player_->setUnwrap(iModel);
    player_->setUnwrapEnable(bUnwrap);
    setCloudUnwrap(bUnwrap);
    statusBar_->setUnwrap(bUnwrap);
    unwrap_ = bUnwrap;
    QNLogPrint("Unwrap:%d Tilt:%d iModel:%d\n", bUnwrap ? 1 : 0, iTilt, iModel);
}

void MainView::switchUnwrapOff()
{
    player_->setUnwrapEnable(false);
    setCloudUnwrap(false);
    statusBar_->setUnwrap(false);
    unwrap_ = false;
}

void MainView::unwrapTypeSlot(int iTilt, int iModel)
{
    unwrapModel_ = iModel;
    player_->setUnwrap(iModel);
    QNLogPrint("Tilt:%d iModel:%d\n", iTilt, iModel);
}

void MainView::autoUnwrapSlot()
{
    // As the bar's switch would: the mount the bar shows, the layout chosen last.
    unwrapSlot(true, statusBar_->getTilt(), unwrapModel_);
}

void MainView::settingSlot(bool)
{
    if (settingDialog_ != nullptr) return; // already up
    // The dialog starts from the folders snapshots and recordings go to now;
    // without a setting those are its own defaults.
    SettingWidget dialog;
    dialog.setInfo(tr("Setting"), captureDir_.isEmpty() ? dialog.getCapture() : captureDir_,
                   recordDir_.isEmpty() ? dialog.getRecord() : recordDir_, true);
    dialog.initComponent(nullptr, kSettingDialogSize);
    dialog.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    settingDialog_ = &dialog;
    dialog.exec();
    settingDialog_ = nullptr;
    if (!dialog.isAccepted()) return;
    // The dialog has checked both folders; what the store keeps is what the
    // next snapshot and recording use.
    const bool captureStored = settings::SetCaptureFolder(dialog.getCapture().toStdWString()) == 1;
    const bool recordStored = settings::SetRecordFolder(dialog.getRecord().toStdWString()) == 1;
    if (captureStored) captureDir_ = dialog.getCapture();
    if (recordStored) recordDir_ = dialog.getRecord();
    QNLogPrint("%s(%d) Capture:%s(%d) Record:%s(%d)\n", "MainView::settingSlot", __LINE__,
               dialog.getCapture().toLocal8Bit().constData(), captureStored ? 1 : 0,
               dialog.getRecord().toLocal8Bit().constData(), recordStored ? 1 : 0);
}

void MainView::choiceDialogSlot(int iDialogID) { dialogChoice_ = iDialogID; }

void MainView::testSlot(bool) {}

void MainView::userdraySlot(int, int) {}
