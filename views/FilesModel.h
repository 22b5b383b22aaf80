// The play-control bar's model: the record files found for one day, in the
// order the controller gives them.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVector>

#include <cstdint>

#include "vqSDK/VlrNetSDK/qn_net_sdk.h"

struct FileItem {
    QString FileName;
    int FileIndex = 0;
    int FileType = 0;
    int BeginHour = 0;
    int BeginMinute = 0;
    int BeginSecond = 0;
    int64_t BeginTimestamp = 0; // local time, seconds since 1970
    int EndHour = 0;
    int EndMinute = 0;
    int EndSecond = 0;
    int64_t EndTimestamp = 0;
    int SecondTime = 0; // end minus begin
};

// One item from a 164-byte record-file entry at position `index`. A date that
// does not convert to a time gives an item whose end lies before its begin,
// which the time line leaves undrawn.
FileItem FileItemFromRecord(const QN_NET_REMOTE_FILE& record, int index);

class FilesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        FileName = Qt::UserRole + 1,
        FileIndex,
        FileType,
        BeginHour,
        BeginMinute,
        BeginSecond,
        BeginTimestamp,
        EndHour,
        EndMinute,
        EndSecond,
        EndTimestamp,
        SecondTime,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The name for FileName; every other role gives the index (the documents
    // read the fields by name).
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(const QVector<FileItem>& items);
    void clear() { reset({}); }
    // A field by its role name; invalid for an unknown name or a row out of range.
    QVariant roleValue(int row, const QString& roleName) const;

private:
    QVector<FileItem> items_;
};
