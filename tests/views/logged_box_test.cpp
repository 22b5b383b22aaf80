// The boxes the program shows: each one's words and the person's answer go
// to the daily log, whatever the box's buttons and however it was closed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTimer>

#include <functional>
#include <string>

#include "logged_box.h"
#include "support/daily_log.h"
#include "support/started_data_folder.h"

namespace {

struct BoxCase {
    const char* name;
    QMessageBox::StandardButtons buttons;
    // What happens to the box once it is up.
    std::function<void(QMessageBox&)> meet;
    QMessageBox::StandardButton result;
    const char* answerLine;
};

TEST(LoggedBox, EachBoxsWordsAndItsAnswerAreLogged)
{
    const std::string& data = testing_support::StartedDataFolder();
    ASSERT_FALSE(data.empty()) << "no data folder for the daily log";
    const auto click = [](QMessageBox::StandardButton which) {
        return [which](QMessageBox& box) { box.button(which)->click(); };
    };
    const BoxCase cases[] = {
        {"one button, clicked", QMessageBox::Ok, click(QMessageBox::Ok), QMessageBox::Ok, "answer:OK"},
        {"two buttons, the second", QMessageBox::Yes | QMessageBox::No, click(QMessageBox::No), QMessageBox::No,
         "answer:No"},
        {"closed by the program", QMessageBox::Ok, [](QMessageBox& box) { CloseLoggedBox(box, "the list came"); },
         QMessageBox::Cancel, "answer:(closed: the list came)"},
    };
    int line = 100;
    for (const BoxCase& row : cases) {
        QMessageBox box(QMessageBox::Warning, "Warning", QString("Box: %1").arg(row.name), row.buttons);
        // Met once the box's own loop runs.
        QTimer::singleShot(0, &box, [&] { row.meet(box); });
        EXPECT_EQ(ExecLoggedBox(box, "LoggedBoxTest", ++line), row.result) << row.name;
        const std::string log = testing_support::DailyLogText(data);
        const std::string teller = "LoggedBoxTest(" + std::to_string(line) + ") ";
        const std::size_t shown = log.find(teller + "box:Box: " + row.name);
        ASSERT_NE(shown, std::string::npos) << row.name << "\n" << log;
        EXPECT_NE(log.find(teller + row.answerLine, shown), std::string::npos) << row.name << "\n" << log;
    }
}

} // namespace
