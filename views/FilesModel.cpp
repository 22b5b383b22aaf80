/*
 * Turns the SDK's record-file entries into rows that hold both clock fields and absolute seconds,
 * and serves those rows to the play-control document. The list is replaced as a whole and no row
 * is edited in place. Single fields are looked up by role name through the same table that
 * roleNames gives to Qt, so the two cannot disagree on a name.
 */
#include "FilesModel.h"

#include <optional>

#include "Depend/qn_log.h"
#include "platform/clock.h"
#include "views/record_file.h"

// Qt::UserRole is 256, so the roles run from 257 to 268. A role added or removed between the two
// ends fails the build here instead of quietly shifting the numbers.
static_assert(FilesModel::FileName == 257 && FilesModel::SecondTime == 268);

namespace {

// Empty when the date does not convert, which keeps a failure apart from a genuine time of 0.
std::optional<int64_t> LocalSeconds(const QN_NET_TIME6& time)
{
    platform::CivilTime civil;
    civil.year = time.year;
    civil.month = time.month;
    civil.day = time.day;
    civil.hour = time.hour;
    civil.minute = time.minute;
    civil.second = time.second;
    civil.isDst = -1; // the zone's rule decides, as for any wall-clock time
    return platform::FromLocalTime(civil);
}

} // namespace

FileItem FileItemFromRecord(const QN_NET_REMOTE_FILE& record, int index)
{
    const QN_NET_TIME6 begin = RecordStart(record);
    const QN_NET_TIME6 end = RecordEnd(record);
    FileItem item;
    item.FileName = QString::fromLocal8Bit(RecordName(record).c_str());
    item.FileIndex = index;
    item.FileType = RecordValid(record);
    item.BeginHour = begin.hour;
    item.BeginMinute = begin.minute;
    item.BeginSecond = begin.second;
    item.EndHour = end.hour;
    item.EndMinute = end.minute;
    item.EndSecond = end.second;
    const std::optional<int64_t> from = LocalSeconds(begin);
    const std::optional<int64_t> to = LocalSeconds(end);
    // One failed end discards both, since a length needs the pair. From 10:00:00 to 10:15:30 on
    // one ordinary day SecondTime becomes 930.
    if (from && to) {
        item.BeginTimestamp = *from;
        item.EndTimestamp = *to;
        item.SecondTime = static_cast<int>(*to - *from);
    } else {
        QNLogPrint("%s(%d) file %d: date out of range, not drawn\n", __FUNCTION__, __LINE__, index);
        item.BeginTimestamp = 0;
        item.EndTimestamp = -1;
    }
    return item;
}

int FilesModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and the rows of a flat list have no children.
    return parent.isValid() ? 0 : items_.size();
}

QVariant FilesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= items_.size()) return {};
    const FileItem& item = items_[index.row()];
    return role == FileName ? QVariant(item.FileName) : QVariant(item.FileIndex);
}

QHash<int, QByteArray> FilesModel::roleNames() const
{
    return {{FileName, "FileName"},       {FileIndex, "FileIndex"},         {FileType, "FileType"},
            {BeginHour, "BeginHour"},     {BeginMinute, "BeginMinute"},     {BeginSecond, "BeginSecond"},
            {BeginTimestamp, "BeginTimestamp"}, {EndHour, "EndHour"},       {EndMinute, "EndMinute"},
            {EndSecond, "EndSecond"},     {EndTimestamp, "EndTimestamp"},   {SecondTime, "SecondTime"}};
}

void FilesModel::reset(const QVector<FileItem>& items)
{
    // Attached views drop their old rows and read the new ones only if the swap happens between
    // these two calls.
    beginResetModel();
    items_ = items;
    endResetModel();
}

QVariant FilesModel::roleValue(int row, const QString& roleName) const
{
    if (row < 0 || row >= items_.size()) return {};
    const FileItem& item = items_[row];
    const QHash<int, QByteArray> names = roleNames();
    // Looks the role up backwards, from name to number. An unknown name gives -1, which is no role
    // and ends in the default case.
    switch (names.key(roleName.toLatin1(), -1)) {
    case FileName: return item.FileName;
    case FileIndex: return item.FileIndex;
    case FileType: return item.FileType;
    case BeginHour: return item.BeginHour;
    case BeginMinute: return item.BeginMinute;
    case BeginSecond: return item.BeginSecond;
    // int64_t may be long, for which QVariant has no constructor of its own; qint64 is always long
    // long.
    case BeginTimestamp: return QVariant::fromValue<qint64>(item.BeginTimestamp);
    case EndHour: return item.EndHour;
    case EndMinute: return item.EndMinute;
    case EndSecond: return item.EndSecond;
    case EndTimestamp: return QVariant::fromValue<qint64>(item.EndTimestamp);
    case SecondTime: return item.SecondTime;
    default: return {};
    }
}
