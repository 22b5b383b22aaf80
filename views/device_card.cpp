/*
 * Turns the raw fields of a camera record into the texts and flags a device card shows. FieldText
 * is the base for the name, firmware and Wi-Fi texts, and InfoText combines the address, the card
 * size and the sharer into the line under the name. The functions keep no state and only read the
 * record.
 */
#include "device_card.h"

#include <cstring>

#include <QCoreApplication>

namespace device_card {

namespace {

int TfField(const QnCameraRecord& record, TfInfoField field)
{
    return record.tfInfo[field];
}

} // namespace

QString FieldText(const char* field, int capacity)
{
    // strnlen stops at the capacity, so a field filled to its last byte is not read past its end.
    return QString::fromLocal8Bit(field, int(strnlen(field, size_t(capacity))));
}

bool PassesMakerTest(const char* version, int capacity)
{
    QString text = FieldText(version, capacity);
    if (text.size() <= 5) return false;
    // Either digit run, wherever it stands, drops the first five characters: "00000QN7" becomes
    // "QN7" and passes. Without a "QN" start the fourth character has to be '2', as in "ABC2xy".
    if (text.contains(QLatin1String("00000")) || text.contains(QLatin1String("01111"))) text = text.mid(5);
    if (text.startsWith(QLatin1String("QN"), Qt::CaseInsensitive)) return true;
    return text.size() >= 4 && text.at(3) == QLatin1Char('2');
}

QString SizeText(int megabytes)
{
    if (megabytes <= 1024) return QString::asprintf("%dMB", megabytes);
    // 1536 gives "1.5GB", while exactly 1024 still reads "1024MB".
    return QString::asprintf("%.1fGB", megabytes / 1024.0);
}

QString DisplayName(const QnCameraEntry& entry)
{
    const QString name = FieldText(entry.name, sizeof entry.name);
    if (!entry.shared) return name;
    const int at = name.indexOf(QLatin1Char('@'));
    return at < 0 ? name : name.left(at);
}

QString Sharer(const QnCameraEntry& entry)
{
    const QString name = FieldText(entry.name, sizeof entry.name);
    const int at = name.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : name.mid(at + 1);
}

QString FirmwareText(const QnCameraRecord& record)
{
    return FieldText(reinterpret_cast<const char*>(record.wifiInfo) + kWifiFirmwareAt, kWifiFirmwareSize);
}

QString WifiText(const QnCameraRecord& record)
{
    return FieldText(reinterpret_cast<const char*>(record.wifiInfo) + kWifiNameAt, kWifiNameSize);
}

QString AddressText(const QnCameraRecord& record)
{
    const int32_t word = WifiWord(record, kWifiAddressWord);
    uint8_t bytes[4];
    // The word is in network order in memory, so copying its bytes prints the first part first on
    // any host.
    std::memcpy(bytes, &word, sizeof bytes);
    return QString::asprintf("%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

int CloudState(const QnCameraRecord& record)
{
    return record.storageLocation == 1 || record.storageLocation == 3 ? 1 : 0;
}

QString InfoText(const QnCameraRecord& record, int language)
{
    if (!(record.queried && record.infoRead)) {
        // These are free functions, so the context "ListBarView" is named by hand; the
        // translations are looked up under it.
        if (record.entry.shared) return QCoreApplication::translate("ListBarView", "Share by:") + QLatin1Char('\n') + Sharer(record.entry);
        return QCoreApplication::translate("ListBarView", "Obtaining...");
    }
    const bool cardPresent = TfField(record, kTfCardState) != 0;
    int size = 0;
    QString card = QCoreApplication::translate("ListBarView", "Capacity:");
    if (!cardPresent) {
        card += QCoreApplication::translate("ListBarView", "NULL");
    } else {
        // A zero in kTfSizeValid means that the size can be used; any other value counts as 0 MB.
        size = TfField(record, kTfSizeValid) == 0 ? TfField(record, kTfSizeMb) : 0;
        // The second partition is added only for firmware that fails the maker test: 15000 and
        // 15000 MB give 30000, shown as "29.3GB".
        if (!PassesMakerTest(record.entry.model, sizeof record.entry.model) &&
            TfField(record, kTfSecondPartition) == 0 && TfField(record, kTfSecondSizeMb) != 0)
            size += TfField(record, kTfSecondSizeMb);
        card += SizeText(size);
    }
    // Chinese replaces the capacity with a status sentence in both cases, English only when no
    // usable card is found. Other languages keep the capacity text.
    if (language == 0)
        card = cardPresent && size >= 1 ? QString::fromUtf8("系统分区运行正常") : QString::fromUtf8("未检测到存储卡");
    else if (language == 1 && (!cardPresent || size < 1))
        card = QCoreApplication::translate("ListBarView", "No memory card detected");
    return QStringLiteral("IP:") + AddressText(record) + QLatin1Char('\n') + card;
}

} // namespace device_card
