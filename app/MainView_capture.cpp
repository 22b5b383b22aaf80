// Notices about the view, the device list's per-camera requests (context
// menu, camera information) and snapshots. Everything here runs on the GUI
// thread; the menu and the information dialog run their own event loops
// until they close.
// The stream headers go before Qt's, whose keywords would clash with their names.
#include "streams/qn_tf.h"
#include "MainView.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include <cstring>
#include <string>

#include "Depend/qn_folders.h"
#include "Depend/qn_log.h"
#include "Depend/qn_time.h"
#include "app/recording_path.h"
#include "platform/paths.h"
#include "views/ListBarView.h"
#include "views/device_card.h"
#include "views/info_dialogs.h"
#include "views/status_bar.h"

namespace {

// Indexes of the view-state words.
enum PanoWord { kCentreX = 16, kCentreY, kRadius, kSourceWidth, kSourceHeight, kMountTilt, kRotate };

const char kNoCaptureFolderAccess[] =
    QT_TRANSLATE_NOOP("MainView", "The application has no folder access,Please setting the capture path.");
const QSize kInfoDialogSize(465, 285);
// The menu opens below the item's top, as the device list places its rows.
constexpr int kMenuDrop = 90;

QString DefaultCaptureFolder()
{
    wchar_t folder[260] = {};
    if (QNGetCapturePath(folder, 260) != 1) return {};
    return QString::fromWCharArray(folder);
}

} // namespace

void MainView::initCameraRequests()
{
    connect(listBar_, &ListBarView::settingSignal, this, &MainView::itemSettingSlot);
    if (cameraMenu_ != nullptr) return;
    cameraMenu_ = new QMenu(this);
    cameraMenu_->setObjectName("cameraMenu");
    cameraPlayAction_ = cameraMenu_->addAction(tr("Play"));
    cameraInfoAction_ = cameraMenu_->addAction(tr("Camera Information"));
}

void MainView::panoInfoSlot(PanoParam stParam)
{
    const int32_t* v = stParam.values;
    QNLogPrint(
        "#############################\n#############################\n"
        "iCenterX:%d\niCenterY:%d\niRadius:%d\niTilt:%d\niRotate:%d\nORI[%d,%d]\n"
        "#############################\n#############################\n",
        v[kCentreX], v[kCentreY], v[kRadius], v[kMountTilt], v[kRotate], v[kSourceWidth], v[kSourceHeight]);
    if (statusBar_ == nullptr) return;
    statusBar_->setTilt(v[kMountTilt]);
    statusBar_->setGetInfo(true);
}

void MainView::itemRClickSlot(int iNewCameraID, int iX, int iY)
{
    QNLogPrint("%s(%d) CameraID:%d iY:%d\n", "MainView::itemRClickSlot", __LINE__, iNewCameraID, iY);
    if (cameraMenu_ == nullptr) return;
    // exec takes screen coordinates, whether or not this window has a parent.
    const QAction* chosen = cameraMenu_->exec(mapToGlobal(QPoint(iX, iY + kMenuDrop)));
    cameraMenu_->update();
    if (chosen == cameraPlayAction_) {
        itemDBClickSlot(iNewCameraID, 0);
    } else if (chosen == cameraInfoAction_) {
        itemSettingSlot(iNewCameraID);
    }
}

void MainView::itemSettingSlot(int iCameraID)
{
    QnCameraRecord record;
    if (!cameras_.Snapshot(iCameraID, &record)) return;
    const std::string refusal = controller::CameraInfoRefusal(record.entry.shared);
    if (!refusal.empty()) {
        Q_EMIT msgBoxSignal(tr(refusal.c_str()));
        return;
    }
    IPCInfoWidget dialog;
    dialog.setDevInfo(record, english_ ? 1 : 0);
    dialog.initComponent(nullptr, kInfoDialogSize);
    dialog.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    infoDialog_ = &dialog;
    dialog.exec();
    infoDialog_ = nullptr;
}

void MainView::captureSlot()
{
    QString folder = captureDir_.isEmpty() ? DefaultCaptureFolder() : captureDir_;
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir() || !folderInfo.isWritable()) {
        Q_EMIT tipMsgBoxSignal(folder + "\n" + tr(kNoCaptureFolderAccess));
        return;
    }
    // The card's copies on this computer are named after the card's device;
    // a camera's pictures after the camera.
    const bool cardCopy = playMode_.load() == kLocalFileMode;
    std::string device;
    QnCameraRecord record;
    if (cardCopy) {
        char deviceId[32] = {};
        if (vqCamGetTFDeviceId(deviceId, sizeof deviceId) == 1) device.assign(deviceId, strnlen(deviceId, sizeof deviceId));
    } else {
        if (!cameras_.Snapshot(selectedCamera(), &record)) return;
        device = device_card::FieldText(record.entry.deviceText, sizeof record.entry.deviceText).toLocal8Bit().toStdString();
    }

    char dateTime[32] = {};
    QNGetDateTimeText(dateTime, sizeof dateTime);
    const std::string path = recording::MakeRecordingPath(folder.toLocal8Bit().toStdString(), device, dateTime,
                                                          platform::PathExists, ".jpg")
                                 .path;

    // The controller decodes the pictures of the card's copies and of cloud
    // playback itself: its picture handlers write the snapshot. A local MP4
    // file and a cloud camera's live pictures are the video window's, as
    // any camera's.
    const bool cloudPlayback = playMode_.load() == kPlaybackMode && record.cloudFlag == 1;
    const bool drawnHere = (cardCopy && tfPlaying != 0) || cloudPlayback;
    // The picture comes from a stream that may be waiting on its peer: the
    // wait for it is not the window's.
    peerCalls_.request(
        Course::Snapshot,
        [this, path, drawnHere](const PeerCalls::Ticket&) {
            if (path.empty()) return false;
            return drawnHere ? requestCapture(path) : vqCapture(path.c_str()) == 1;
        },
        [this, path](bool captured) {
            QNLogPrint("%s(%d) [vqCapture] bResult:%d szPath:%s\n", "MainView::captureSlot", __LINE__, captured ? 1 : 0,
                       path.c_str());
            if (captured) {
                Q_EMIT tipMsgBoxSignal(tr("Capture file location:") + "\n" + QString::fromLocal8Bit(path.c_str()));
            } else {
                Q_EMIT tipMsgBoxSignal(tr("Capture failed!") + "\n");
            }
        });
}
