#include "logged_box.h"

#include <QAbstractButton>

#include "Depend/qn_log.h"

int ExecLoggedBox(QMessageBox& box, const char* teller, int line)
{
    QNLogPrint("%s(%d) box:%s\n", teller, line, box.text().simplified().toUtf8().constData());
    const int answer = box.exec();
    if (box.buttons().size() > 1) {
        const QAbstractButton* clicked = box.clickedButton();
        const QString chosen = clicked != nullptr ? clicked->text() : QStringLiteral("(closed)");
        QNLogPrint("%s(%d) answer:%s\n", teller, line, chosen.simplified().toUtf8().constData());
    }
    return answer;
}

QMessageBox::StandardButton ShowLoggedBox(QWidget* parent, const char* teller, int line, QMessageBox::Icon icon,
                                          const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(ExecLoggedBox(box, teller, line));
}
