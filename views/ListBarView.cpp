/*
 * Fills the device list document with one card per camera record and keeps single cards current
 * afterwards. The controller calls init first, then setDevList for the whole list, then updateDev
 * and updateDevState, which find their card by camera id and do nothing when it is absent. All
 * card data sits in groupModel_, which the document reads as a context property. In the other
 * direction the document's signals arrive in slots here, which pass them on as signals of this
 * widget; the right click alone goes straight to the controller.
 */
#include "ListBarView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QQmlContext>
#include <QUrl>

#include "Depend/device_file_name.h"
#include "Depend/qn_folders.h"
#include "Depend/qn_log.h"
#include "device_card.h"
#include "ui_variant.h"

namespace {

constexpr int kItemHeight = 95;

QString ImagesFolder()
{
    wchar_t folder[4096] = {};
    QNGetImagesPath(folder, 4096);
    return QString::fromWCharArray(folder);
}

QString FileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

ListBarView::ListBarView(QWidget* parent) : QWidget(parent), host_(this, views::HostKind::Bar) {}

void ListBarView::init(QWidget* parent, const QRect& rect, QObject* controller)
{
    setParent(parent);
    rect_ = rect;
    // Both names have to be in the context while the document loads, since its bindings refer to
    // them.
    if (host_.load(views::PanelUrl("DEVICELIST.qml"),
                   {{QStringLiteral("pListBar"), this}, {QStringLiteral("groupModel"), &groupModel_}})) {
        // These follow the load because a signal sent before the document exists would reach no
        // handler in it.
        Q_EMIT initFATSignal(views::kUiVariant);
        Q_EMIT initComponentSizeSignal(rect.width(), rect.height());
        if (controller)
            host_.connectRoot(SIGNAL(itemRClickSignal(int,int,int)), controller, SLOT(itemRClickSlot(int,int,int)));
        // The document's signals exist only at run time, so they are joined by text: a name or
        // argument type changed on one side alone still compiles but no longer connects.
        host_.connectRoot(SIGNAL(itemDBClickSignal(int,int)), this, SLOT(itemDBClickSlot(int,int)));
        host_.connectRoot(SIGNAL(itemSettingSignal(int)), this, SLOT(itemSettingSlot(int)));
        host_.connectRoot(SIGNAL(serverChangeSignal(int)), this, SLOT(serverChangeSlot(int)));
        host_.connectRoot(SIGNAL(ptzClickSignal(int,int)), this, SLOT(ptzClickSlot(int,int)));
    }
    host_.embed(QRect(0, 0, rect.width(), rect.height()));
}

// Snapshots are found by a file name derived from the camera's device text. An empty name skips
// the lookup, which would otherwise ask for a file called just ".jpg".
QString ListBarView::pictureUrl(const QnCameraEntry& entry, const char* placeholder) const
{
    const QString images = ImagesFolder();
    const std::string name = DeviceFileName(device_card::FieldText(entry.deviceText, sizeof entry.deviceText)
                                                .toLocal8Bit()
                                                .toStdString());
    if (!name.empty()) {
        const QString snapshot = images + QString::fromLocal8Bit(name.c_str()) + QStringLiteral(".jpg");
        if (QFileInfo(snapshot).isReadable()) return FileUrl(snapshot);
    }
    return FileUrl(images + QLatin1String(placeholder));
}

void ListBarView::setDevList(const QnCameraRecord* records, int count)
{
    // A null pointer is accepted with a count of 0, which empties the list.
    if (!host_.view() || (!records && count > 0)) return;
    // The list handed over is the account's whole list: one that came
    // before (a fill that succeeded after failed ones) goes.
    groupModel_.clear();
    for (int i = 0; i < count; ++i) {
        const QnCameraRecord& record = records[i];
        DevItem card;
        card.CameraID = record.entry.cameraId;
        // The channel is the record's position in this list, so it can change when a new list
        // arrives in another order, while the camera id identifies the card.
        card.ChannelID = i;
        card.DevState = record.online;
        card.DevName = device_card::DisplayName(record.entry);
        card.ItemHeight = kItemHeight;
        card.DevType = QString(QChar(record.entry.cameraType));
        card.WifiDB = WifiWord(record, kWifiLevelWord);
        // At the fill a thumbnail is enough to mark the card ready; updateDev later replaces this
        // with whether the device queries completed.
        card.NORMAL_READY = record.hasThumbnail != 0;
        // Set when the region in the camera's entry differs from the region code stored in the
        // record, for example "EU" against "US".
        card.SERVER_CHANGE = device_card::FieldText(record.entry.region, sizeof record.entry.region) !=
                             device_card::FieldText(record.regionCode, sizeof record.regionCode);
        card.IPC_TYPE = record.entry.cameraType;
        card.CLOUD_STATE = device_card::CloudState(record);
        // Cards start with the off-line placeholder whatever the online state; refreshPicture
        // picks between the two later.
        card.ImagePage = pictureUrl(record.entry, "ADefault_0");
        groupModel_.append(card);
    }
    host_.view()->rootContext()->setContextProperty(QStringLiteral("groupModel"), &groupModel_);
    Q_EMIT updateSignal(true);
}

void ListBarView::refreshPicture(int row, const QnCameraRecord& record)
{
    // An empty source first, so that the document reads a rewritten file again.
    groupModel_.setRoleValue(row, QStringLiteral("ImagePage"), QString());
    groupModel_.setRoleValue(row, QStringLiteral("ImagePage"),
                             pictureUrl(record.entry, record.online == 1 ? "ADefault_1" : "ADefault_0"));
}

// Rewrites the fields that depend on the device queries. DevState is left alone, as updateDevState
// sets it.
void ListBarView::updateDev(int cameraId, const QnCameraRecord& record, int language)
{
    const int row = groupModel_.findCamera(cameraId);
    if (row < 0) return;
    const QString info = device_card::InfoText(record, language);
    // A named copy keeps the UTF-8 bytes alive until the log call has used them.
    const QByteArray logged = info.toUtf8();
    QNLogPrint(" %s(%d) IPC Info:%s\n", __FUNCTION__, __LINE__, logged.constData());
    groupModel_.setRoleValue(row, QStringLiteral("NORMAL_INFO"), info);
    groupModel_.setRoleValue(row, QStringLiteral("WifiDB"), WifiWord(record, kWifiLevelWord));
    groupModel_.setRoleValue(row, QStringLiteral("NORMAL_READY"), record.queried != 0);
    groupModel_.setRoleValue(row, QStringLiteral("IPC_TYPE"), record.entry.cameraType);
    groupModel_.setRoleValue(row, QStringLiteral("CLOUD_STATE"), device_card::CloudState(record));
    refreshPicture(row, record);
}

void ListBarView::updateDevState(const QnCameraRecord& record, int state)
{
    const int row = groupModel_.findCamera(record.entry.cameraId);
    if (row < 0) return;
    groupModel_.setRoleValue(row, QStringLiteral("DevState"), state);
    // Going off line wipes what the queries had found. Other states leave those fields as they are
    // until the next updateDev.
    if (state == 0) {
        groupModel_.setRoleValue(row, QStringLiteral("NORMAL_INFO"),
                                 QCoreApplication::translate("ListBarView", "OffLine"));
        groupModel_.setRoleValue(row, QStringLiteral("WifiDB"), 0);
        groupModel_.setRoleValue(row, QStringLiteral("NORMAL_READY"), false);
    }
    // The placeholder is chosen by record.online and not by `state`, so the record has to carry
    // the new state before this call.
    refreshPicture(row, record);
}

void ListBarView::resetModel()
{
    groupModel_.clear();
    // The model is emptied even without a view; only the context property needs one.
    if (host_.view()) host_.view()->rootContext()->setContextProperty(QStringLiteral("groupModel"), &groupModel_);
    Q_EMIT updateSignal(false);
}

void ListBarView::setComponentSize(const QRect& rect)
{
    // The container follows too, so that the list grows with the main window.
    host_.resize(rect.width(), rect.height());
    Q_EMIT setComponentSizeSignal(rect.width(), rect.height());
}

QSize ListBarView::getComponentSize() const
{
    return host_.componentSize();
}

void ListBarView::setBarVisible(bool visible)
{
    // The embedded document has a container of its own, so both are switched together.
    setVisible(visible);
    host_.setContainerVisible(visible);
}

void ListBarView::setProperty(int index, const QString& roleName, const QVariant& value)
{
    // The document may change only these fields. Others, such as CameraID or DevName, are ignored
    // without a message, which keeps the ids that the row lookups rely on.
    static const QStringList writable = {"ItemHeight", "GroupHide",     "DevState", "NORMAL_INFO", "ImagePage",
                                         "WifiDB",     "NORMAL_READY", "SERVER_CHANGE", "IPC_TYPE", "CLOUD_STATE"};
    if (writable.contains(roleName)) groupModel_.setRoleValue(index, roleName, value);
}

QVariant ListBarView::getProperty(int index, const QString& roleName, int source)
{
    return (source != 0 ? groupModel_ : localModel_).roleValue(index, roleName);
}

void ListBarView::itemDBClickSlot(int cameraId, int channel)
{
    // Stored before the signal goes out, so that a receiver calling selectedCameraId() already
    // gets the new camera.
    playCameraId_ = cameraId;
    playChannel_ = channel;
    QNLogPrint("%s(%d) CameraID:%d ChannelID:%d\n", __FUNCTION__, __LINE__, cameraId, channel);
    Q_EMIT playSignal(cameraId, channel);
}

void ListBarView::itemSettingSlot(int cameraId) { Q_EMIT settingSignal(cameraId); }

void ListBarView::serverChangeSlot(int cameraId) { Q_EMIT serverChangeSignal(cameraId); }

void ListBarView::ptzClickSlot(int command, int speed) { Q_EMIT ptzCtrlClickSignal(command, speed); }

void ListBarView::linkBarShowChangedSlot(bool shown)
{
    shown_ = shown;
}

void ListBarView::linkBarSizeChangedSlot(int width, int height)
{
    // Resizes the host only; unlike setComponentSize it does not signal the document.
    host_.resize(width, height);
}

void ListBarView::linkBarSizeChangingSlot(int, int) {}
