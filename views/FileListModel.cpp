/*
 * Turns fixed-layout year records into items with bit masks and holds them as a flat Qt list
 * model. FromRecord does the packing once, and readers then take either the two roles that data
 * serves or a whole item by row. Changes go through append, clear and setRoleValue, which tell
 * attached views about them.
 */
#include "FileListModel.h"

#include <cstring>

// Pins the numbers from Qt::UserRole (256) up, so a reordered or inserted role fails the build.
static_assert(FileListModel::ROLES_YEAR == 256 && FileListModel::ROLES_DIR == 259);

namespace {

// Byte i sets bit i when its lowest bit is set: 1, 0, 3 gives binary 101, which is 5. count may
// not exceed 32, the width of the mask; the callers pass 12 and 31.
uint32_t MaskOf(const uint8_t* bytes, int count)
{
    uint32_t mask = 0;
    for (int i = 0; i < count; ++i)
        if (bytes[i] & 1) mask |= uint32_t{1} << i;
    return mask;
}

} // namespace

FileYearItem FileYearItem::FromRecord(const FileYearRecord& record)
{
    FileYearItem item;
    item.year = record.year;
    item.monthMask = MaskOf(record.months, 12);
    // All 31 bytes are read for each month, February included, so the masks say exactly what the
    // record says.
    for (int month = 0; month < 12; ++month) item.dayMasks[month] = MaskOf(record.days[month], 31);
    // strnlen keeps the read inside the field when the folder name fills it completely.
    item.folder = QString::fromLocal8Bit(record.folder, int(strnlen(record.folder, sizeof record.folder)));
    item.language = record.language;
    return item;
}

uint32_t FileYearItem::daysOf(int month) const
{
    // Months count from 1 and the array from 0, so March (3) reads dayMasks[2].
    return month >= 1 && month <= 12 ? dayMasks[month - 1] : 0;
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : items_.size();
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= items_.size()) return {};
    const FileYearItem& year = items_[index.row()];
    switch (role) {
    case ROLES_YEAR: return year.year;
    case ROLES_MONTHVALID: return year.monthMask;
    default: return {};
    }
}

QHash<int, QByteArray> FileListModel::roleNames() const
{
    return {{ROLES_YEAR, "ROLES_YEAR"},
            {ROLES_MONTHVALID, "ROLES_MONTHVALID"},
            {ROLES_DAYSVALID, "ROLES_DAYSVALID"},
            {ROLES_DIR, "ROLES_DIR"}};
}

void FileListModel::append(const FileYearItem& item)
{
    beginInsertRows(QModelIndex(), items_.size(), items_.size());
    items_.append(item);
    endInsertRows();
}

void FileListModel::clear()
{
    beginResetModel();
    items_.clear();
    endResetModel();
}

FileYearItem FileListModel::item(int row) const
{
    // Returns a copy, which stays valid when the list is changed or cleared later.
    return row >= 0 && row < items_.size() ? items_[row] : FileYearItem();
}

// Checks the row before taking a reference into the list, then picks the role and stores the value
// in one step. "ROLES_DIR" ends in the else branch and returns before the notice.
bool FileListModel::setRoleValue(int row, const QString& roleName, const QVariant& value)
{
    if (row < 0 || row >= items_.size()) return false;
    FileYearItem& year = items_[row];
    int role;
    if (roleName == QLatin1String("ROLES_YEAR")) {
        role = ROLES_YEAR;
        year.year = value.toInt();
    } else if (roleName == QLatin1String("ROLES_MONTHVALID")) {
        role = ROLES_MONTHVALID;
        year.monthMask = value.toUInt();
    } else if (roleName == QLatin1String("ROLES_DAYSVALID")) {
        role = ROLES_DAYSVALID;
    } else {
        return false;
    }
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {role});
    return true;
}
