// The file bar of the local-file mode: hosts the year row and the record
// calendar, fed with the years the controller found in a record folder. The
// document's choices (year, month, day, another folder, a local MP4 file)
// go straight to the controller given at initialisation.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "FileListModel.h"
#include "file_year_record.h"
#include "qml_host.h"

class FilePlayWidget : public QWidget {
    Q_OBJECT
public:
    explicit FilePlayWidget(QWidget* parent = nullptr);

    // `controller` receives choiceYearSlot(int), choiceMonthSlot(int, int),
    // choiceDaySlot(int, int, int), choiceDirSlot() and choiceFileSlot().
    void init(QWidget* parent, const QRect& rect, QObject* controller);

    // Appends 1 to 12 years (the caller empties the model first); any other
    // count, or no view yet, changes nothing.
    void setYearList(const FileYearRecord* records, int count);
    void resetModel();
    QSize getComponentSize() const;
    void setBarVisible(bool visible);

    Q_INVOKABLE QVariant getProperty(int index, const QString& roleName) const;
    Q_INVOKABLE QVariant getProperty(int yearIndex, int month, const QString& roleName) const;
    // Of the first year: "ROLES_DIR" the folder, "ROLES_LAN" the language code.
    Q_INVOKABLE QVariant getProperty(const QString& roleName) const;
    Q_INVOKABLE void SetProperty(int index, const QString& roleName, const QVariant& value);

    FileListModel& fileModel() { return fileModel_; }
    QQuickView* quickView() const { return host_.view(); }
    QWidget* container() const { return host_.container(); }

Q_SIGNALS:
    // To the document.
    void initSignal(int FAT);
    void setComponentSizeSignal(int width, int height);
    void initDaySignal(int iCount);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void publishModel();

    views::QmlHost host_;
    FileListModel fileModel_;
};
