// The file bar's model: one item per year of the record folder, with the
// months and days that hold recordings as bit masks.
#pragma once

#include <array>
#include <cstdint>

#include <QAbstractListModel>
#include <QString>
#include <QVariant>
#include <QVector>

#include "file_year_record.h"

struct FileYearItem {
    int year = 0;
    uint32_t monthMask = 0;              // bit m-1: month m holds recordings
    std::array<uint32_t, 12> dayMasks{}; // January first; bit d-1: day d holds recordings
    QString folder;
    int language = 0;

    // Only bit 0 of each byte counts; the folder stops at the field's end
    // when it carries no terminator.
    static FileYearItem FromRecord(const FileYearRecord& record);
    // The day mask of month 1 to 12; 0 for any other month.
    uint32_t daysOf(int month) const;
};

class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ROLES_YEAR = Qt::UserRole,
        ROLES_MONTHVALID,
        ROLES_DAYSVALID,
        ROLES_DIR,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The year and the month mask; the other roles are read by name through the host.
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void append(const FileYearItem& item);
    void clear();
    // An index outside the list reads as an empty item.
    FileYearItem item(int row) const;

    // The year or the month mask of one item, by role name, with a change
    // notice for the row; the day masks are not written but still announce a
    // change. False, with nothing changed, for other names or rows.
    bool setRoleValue(int row, const QString& roleName, const QVariant& value);

private:
    QVector<FileYearItem> items_;
};
