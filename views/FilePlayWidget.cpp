/*
 * Puts the QML file bar inside a widget and stands between it and the recording years. init loads
 * the page, hands it this widget and the model, and wires the page's choice signals to a
 * controller. Year records then arrive through setYearList, go into the model and are announced
 * with initDaySignal, while the getProperty overloads read them back by role name. init has to
 * come first, since a year list that arrives without a view is dropped.
 */
#include "FilePlayWidget.h"

#include <QCloseEvent>
#include <QQmlContext>

#include "Depend/qn_log.h"
#include "ui_variant.h"

namespace {

// The largest year list accepted in one call; a longer one is refused whole, not cut.
constexpr int kMostYears = 12;

} // namespace

FilePlayWidget::FilePlayWidget(QWidget* parent) : QWidget(parent), host_(this, views::HostKind::Bar) {}

void FilePlayWidget::init(QWidget* parent, const QRect& rect, QObject* controller)
{
    setParent(parent);
    // The page knows the widget and the model by these two names, so they must match what the QML
    // uses. The signals and connections below depend on a loaded page and are skipped when loading
    // fails.
    if (host_.load(views::PanelUrl("FILEBAR.qml"),
                   {{QStringLiteral("pFilePlayBar"), this}, {QStringLiteral("fileModel"), &fileModel_}})) {
        Q_EMIT initSignal(views::kUiVariant);
        Q_EMIT setComponentSizeSignal(rect.width(), rect.height());
        if (controller) {
            // These connections are made from text at run time, so a renamed signal or slot still
            // compiles and simply fails to connect.
            host_.connectRoot(SIGNAL(choiceYearSignal(int)), controller, SLOT(choiceYearSlot(int)));
            host_.connectRoot(SIGNAL(choiceMonthSignal(int,int)), controller, SLOT(choiceMonthSlot(int,int)));
            host_.connectRoot(SIGNAL(choiceDaySignal(int,int,int)), controller, SLOT(choiceDaySlot(int,int,int)));
            host_.connectRoot(SIGNAL(choiceDirSignal()), controller, SLOT(choiceDirSlot()));
            host_.connectRoot(SIGNAL(choiceFileSignal()), controller, SLOT(choiceFileSlot()));
        }
    }
    host_.embed(QRect(0, 0, rect.width(), rect.height()));
    setStyleSheet(QStringLiteral("background-color: rgb(200, 0, 0); border:1px solid; border-color: #A0A0A4;"));
}

void FilePlayWidget::publishModel()
{
    // Needs a view; both callers check for one first.
    host_.view()->rootContext()->setContextProperty(QStringLiteral("fileModel"), &fileModel_);
}

void FilePlayWidget::setYearList(const FileYearRecord* records, int count)
{
    if (!host_.view()) return;
    if (!records || count < 1 || count > kMostYears) {
        // The years already shown stay.
        QNLogPrint("%s(%d) year list of %d refused\n", __FUNCTION__, __LINE__, count);
        return;
    }
    // Adds to the years already in the model: 3 records after an earlier 2 leave 5 rows, while the
    // signal below carries 3. Call resetModel first to replace the list.
    for (int i = 0; i < count; ++i) fileModel_.append(FileYearItem::FromRecord(records[i]));
    publishModel();
    Q_EMIT initDaySignal(count);
}

void FilePlayWidget::resetModel()
{
    // The model is emptied and the 0 announced even without a view; only publishing needs one.
    fileModel_.clear();
    if (host_.view()) publishModel();
    Q_EMIT initDaySignal(0);
}

QSize FilePlayWidget::getComponentSize() const
{
    return host_.componentSize();
}

void FilePlayWidget::setBarVisible(bool visible)
{
    setVisible(visible);
    // The container is switched separately so that it follows the widget's own visibility.
    host_.setContainerVisible(visible);
}

QVariant FilePlayWidget::getProperty(int index, const QString& roleName) const
{
    // An index outside the list yields an empty item, so the year and month mask then read as 0,
    // not as an invalid value. An unknown name does give an invalid value.
    const FileYearItem year = fileModel_.item(index);
    if (roleName == QLatin1String("ROLES_YEAR")) return year.year;
    if (roleName == QLatin1String("ROLES_MONTHVALID")) return year.monthMask;
    return {};
}

QVariant FilePlayWidget::getProperty(int yearIndex, int month, const QString& roleName) const
{
    if (roleName == QLatin1String("ROLES_DAYSVALID")) return fileModel_.item(yearIndex).daysOf(month);
    return {};
}

QVariant FilePlayWidget::getProperty(const QString& roleName) const
{
    // Folder and language are taken from the first year and stand for the whole list; with no
    // years they are an empty string and 0.
    const FileYearItem first = fileModel_.item(0);
    if (roleName == QLatin1String("ROLES_DIR")) return first.folder;
    if (roleName == QLatin1String("ROLES_LAN")) return first.language;
    return {};
}

void FilePlayWidget::SetProperty(int index, const QString& roleName, const QVariant& value)
{
    // The result is dropped, so a refused row or name goes unnoticed by the caller.
    fileModel_.setRoleValue(index, roleName, value);
}

void FilePlayWidget::closeEvent(QCloseEvent* event)
{
    // The host is closed before the base class handles the event.
    host_.close();
    QWidget::closeEvent(event);
}
