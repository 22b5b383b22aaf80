/*
 * Feeds two small dialogs, one with the program's version and one with a camera's details. Values
 * are stored in members that the documents show, and a change signal follows only when
 * StoreChanged reports a difference, so that bindings are not re-read for nothing. The document's
 * buttons come back through slots connected in documentLoaded.
 */
#include "info_dialogs.h"

#include <QDesktopServices>
#include <QUrl>

#include "device_card.h"
#include "views/ui_variant.h"

AboutWidget::AboutWidget(QWidget* parent) : TitledDialog("About.qml", "pAboutView", parent)
{
    // Gives the document something to show until setInfo brings the real values.
    store(QStringLiteral("1.0.0"), QStringLiteral("11/02/2016"));
}

void AboutWidget::setInfo(const QString& version, const QString& build)
{
    setTitle(tr("About"));
    store(version, build);
}

void AboutWidget::store(const QString& version, const QString& build)
{
    if (views::StoreChanged(m_qsVer, version)) Q_EMIT sig_ver_changed();
    // The comparison is made with the translated prefix included, because the stored text holds it
    // too.
    if (views::StoreChanged(m_qsBuild, tr("Build:") + build)) Q_EMIT sig_build_changed();
}

void AboutWidget::documentLoaded()
{
    Q_EMIT initFATSignal(views::kUiVariant);
    connectDocument(SIGNAL(openLinkSignal()), SLOT(linkSlot()));
    connectDocument(SIGNAL(cancelSignal()), SLOT(cancelSlot()));
}

void AboutWidget::linkSlot()
{
    // Without a link the click does nothing.
    if (!link_.isEmpty()) QDesktopServices::openUrl(QUrl(link_));
}

void AboutWidget::cancelSlot() { close(); }

IPCInfoWidget::IPCInfoWidget(QWidget* parent) : TitledDialog("IPCInfo.qml", "pIPCInfoView", parent) {}

void IPCInfoWidget::setDevInfo(const QnCameraRecord& record, int language)
{
    setTitle(tr("Camera Information"));
    const QString model = device_card::FieldText(record.entry.model, sizeof record.entry.model);
    // Every row is rewritten, so that no row keeps the camera shown before.
    if (views::StoreChanged(m_qsType, model.size() > 5 ? model.mid(5) : QString())) Q_EMIT sig_type_changed();
    const QString device = device_card::FieldText(record.entry.deviceText, sizeof record.entry.deviceText);
    if (views::StoreChanged(m_qsMAC, device)) Q_EMIT sig_mac_changed();
    // The firmware and Wi-Fi texts come from the type-15 record, so both rows stay blank until it
    // has been read.
    const QString software = record.infoRead ? device_card::FirmwareText(record) : QString();
    if (views::StoreChanged(m_qsSoftware, software)) Q_EMIT sig_software_changed();
    const QString wifi = record.infoRead ? device_card::WifiText(record) : QString();
    if (views::StoreChanged(m_qsWifi, wifi)) Q_EMIT sig_wifi_changed();
    if (views::StoreChanged(m_qsSDCard, device_card::CardCapacityText(record, language))) Q_EMIT sig_sd_changed();
}

void IPCInfoWidget::documentLoaded() { connectDocument(SIGNAL(cancelSignal()), SLOT(cancelSlot())); }

void IPCInfoWidget::cancelSlot() { close(); }

namespace device_card {

// Gives free and total space over both partitions. With 4000 of 15000 MB free on the first and
// 14000 of 15000 on a counted second, the text is "18000/30000 (MB)".
QString CardCapacityText(const QnCameraRecord& record, int language)
{
    int total = 0;
    int free = 0;
    if (record.tfInfoValid) {
        const int32_t* tf = record.tfInfo;
        if (tf[kTfSizeValid] == 0) {
            total = tf[kTfSizeMb];
            free = tf[kTfFree];
        }
        // Tested apart from the first size, so the second partition can count even when the first
        // is not usable.
        if (!PassesMakerTest(record.entry.model, sizeof record.entry.model) && tf[kTfSecondPartition] == 0) {
            total += tf[kTfSecondSizeMb];
            free += tf[kTfSecondFree];
        }
    }
    if (language == 0 && record.tfInfoValid && record.tfInfo[kTfCardState] != 0 && total > 0)
        return QString::fromUtf8("系统分区运行正常");
    // Covers a record not yet read as well as a card without a size, as both leave the total at 0.
    // The free function borrows the dialog's tr for its translation context.
    if (total <= 0) return IPCInfoWidget::tr("NULL");
    return QString::asprintf("%d/%d (MB)", free, total);
}

} // namespace device_card
