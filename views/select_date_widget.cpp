/*
 * Wraps a calendar in a window of its own and lets a receiver hear of clicks and then ask for the
 * chosen day. The calendar starts in Chinese; setLanguage changes its locale but not the window
 * title.
 */
#include "select_date_widget.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QLocale>

namespace {

QLocale Chinese() { return QLocale(QLocale::Chinese, QLocale::China); }

QLocale OfLanguage(int language)
{
    if (language == 0) return Chinese();
    if (language == 2) return QLocale(QLocale::Korean, QLocale::SouthKorea);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

} // namespace

SelectDateWidget::SelectDateWidget(QWidget* parent) : QDialog(parent)
{
    resize(568, 386);
    // Replaces the dialog flag, so the window manager treats this as an ordinary window, while a
    // parent still owns it.
    setWindowFlags(Qt::Window);
    setWindowTitle(tr("Select date"));
    setStyleSheet(QStringLiteral("background-color: rgb(220,220,220)"));
    calendar_ = new QCalendarWidget(this);
    calendar_->setFont(QFont(QString::fromUtf8("微软雅黑")));
    calendar_->setLocale(Chinese());
    calendar_->setGridVisible(true);
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setDateEditEnabled(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(calendar_, 0, 0);
}

void SelectDateWidget::connectDate(QObject* receiver)
{
    // The slot takes no argument, so the clicked date is dropped and the receiver reads it through
    // selectedDate().
    connect(calendar_, SIGNAL(clicked(QDate)), receiver, SLOT(selectDateSlot()));
}

QDate SelectDateWidget::selectedDate() const { return calendar_->selectedDate(); }

void SelectDateWidget::setLanguage(int language) { calendar_->setLocale(OfLanguage(language)); }
