// A message box whose words go to the daily log as it comes up, and the
// person's answer once given: the log is where the program keeps what it
// told the person and what they chose.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Shows `box` modally. The log names the place that showed it:
// "<teller>(<line>) box:<text>", then "<teller>(<line>) answer:<button's
// text>", or "answer:(closed)" for a box closed without a button (by the
// window manager, or Escape on a box with no button for it), or
// "answer:(closed: <why>)" for one the program closed (CloseLoggedBox).
int ExecLoggedBox(QMessageBox& box, const char* teller, int line);

// A box of `buttons` made and shown as above.
QMessageBox::StandardButton ShowLoggedBox(QWidget* parent, const char* teller, int line, QMessageBox::Icon icon,
                                          const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Closes a box that ExecLoggedBox shows, without an answer of the person's,
// `why` going to its answer line.
void CloseLoggedBox(QMessageBox& box, const char* why);
