// The calendar with which the user picks the day whose recordings are searched.
#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;

class SelectDateWidget : public QDialog {
    Q_OBJECT
public:
    explicit SelectDateWidget(QWidget* parent = nullptr);

    // A click on a day goes to the receiver's selectDateSlot().
    void connectDate(QObject* receiver);
    QDate selectedDate() const;
    // Month and day names in the language of the settings' code: 0 Chinese,
    // 2 Korean, any other English.
    void setLanguage(int language);
    QCalendarWidget* calendar() const { return calendar_; }

Q_SIGNALS:
    void selectDateSignal();

private:
    QCalendarWidget* calendar_;
};
