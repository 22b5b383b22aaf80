// A message box whose words go to the daily log as it comes up, and the
// person's answer once given: the log is where the program keeps what it
// told the person and what they chose.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Shows `box` modally. The log names the place that showed it:
// "<teller>(<line>) box:<text>", then, for a box of more than one button,
// "<teller>(<line>) answer:<button's text>".
int ExecLoggedBox(QMessageBox& box, const char* teller, int line);

// A box of `buttons` made and shown as above.
QMessageBox::StandardButton ShowLoggedBox(QWidget* parent, const char* teller, int line, QMessageBox::Icon icon,
                                          const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Ok);
