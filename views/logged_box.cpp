#include "logged_box.h"

#include <QAbstractButton>
#include <QVariant>

#include "Depend/qn_log.h"

namespace {

// Why the program closed a box, kept on the box until its answer is logged.
constexpr char kClosedBecause[] = "loggedBoxClosedBecause";

// A button's text as the person reads it: without the mark of its shortcut
// key ("&No"), a doubled one standing for the sign itself.
QString ReadText(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

} // namespace

int ExecLoggedBox(QMessageBox& box, const char* teller, int line)
{
    QNLogPrint("%s(%d) box:%s\n", teller, line, box.text().simplified().toUtf8().constData());
    const int answer = box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    const QString closedBecause = box.property(kClosedBecause).toString();
    const QString chosen = clicked != nullptr         ? ReadText(clicked->text())
                           : !closedBecause.isEmpty() ? QStringLiteral("(closed: %1)").arg(closedBecause)
                                                      : QStringLiteral("(closed)");
    QNLogPrint("%s(%d) answer:%s\n", teller, line, chosen.simplified().toUtf8().constData());
    return answer;
}

QMessageBox::StandardButton ShowLoggedBox(QWidget* parent, const char* teller, int line, QMessageBox::Icon icon,
                                          const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(ExecLoggedBox(box, teller, line));
}

void CloseLoggedBox(QMessageBox& box, const char* why)
{
    box.setProperty(kClosedBecause, QString::fromUtf8(why));
    box.done(QMessageBox::Cancel);
}
