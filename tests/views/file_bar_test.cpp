// The file bar: the per-year records, the model, the host's accessors and the
// record calendar's choices (offscreen platform).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QQuickItem>
#include <QSignalSpy>
#include <QWidget>

#include "FilePlayWidget.h"
#include "quick_items.h"
#include "support/file_bytes.h"
#include "support/qt_test_env.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "year_records.h"

namespace {

using file_bar_test::YearBuilder;
using qt_test::StandInController;

// The panel as the controller sets it up, with its choices recorded.
struct FileBar {
    // Members are destroyed in reverse order, so the bar goes first, while the window and the
    // controller it was given in init() still exist. Keep this order.
    QWidget window;
    StandInController controller;
    FilePlayWidget bar;

    FileBar() { bar.init(&window, QRect(0, 0, 300, 320), &controller); }

    void show(std::vector<FileYearRecord> years)
    {
        bar.resetModel();
        // Cleared after the reset and before the new years, so the calls a test then counts come
        // from these years alone.
        controller.calls.clear();
        bar.setYearList(years.data(), int(years.size()));
    }

    // The document's cells of one kind, in their order on screen.
    std::vector<QQuickItem*> cells(const char* name) const
    {
        std::vector<QQuickItem*> found;
        views_test::FindItems(bar.quickView()->contentItem(), QString::fromLatin1(name), found);
        // Sorted by value because the search promises no order here; the results can then be
        // compared with ascending lists such as {2, 7}.
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->property("m_iValue").toInt() < b->property("m_iValue").toInt();
        });
        return found;
    }

    // The values come out ascending, as cells() sorts them. A panel with recordings on 29 February
    // and 4 July gives {2, 7} for "monthCell".
    std::vector<int> enabledValues(const char* name) const
    {
        std::vector<int> values;
        for (QQuickItem* cell : cells(name))
            if (cell->isEnabled()) values.push_back(cell->property("m_iValue").toInt());
        return values;
    }

    // A missing item yields a text that matches no expected value, so the comparison fails with a
    // readable message instead of reading through a null pointer.
    std::string text(const char* name) const
    {
        QQuickItem* item = views_test::FindVisibleItem(bar.quickView(), QString::fromLatin1(name));
        return item ? item->property("text").toString().toStdString() : "(not drawn)";
    }

    // Calls the cell's imgBtnClick by name, without any mouse event and without looking at whether
    // the cell is enabled. A value that has no cell fails the test.
    void click(const char* name, int value)
    {
        for (QQuickItem* cell : cells(name)) {
            if (cell->property("m_iValue").toInt() != value) continue;
            ASSERT_TRUE(QMetaObject::invokeMethod(cell, "imgBtnClick"));
            return;
        }
        FAIL() << name << " " << value << " not drawn";
    }
};

// Days in a month by the outside calendar.
int PythonMonthLength(int year, int month)
{
    // monthrange returns the weekday of the first day and the number of days; [1] takes the
    // latter, so (2000, 2) prints 29.
    const auto answer = testing_support::RunCommand("/usr/bin/python3 -c 'import calendar; print(calendar.monthrange(" +
                                                    std::to_string(year) + ", " + std::to_string(month) + ")[1])'");
    // No month has -1 days, so a failed run of Python shows up as a mismatch in the caller.
    return answer.exitCode == 0 ? std::stoi(answer.output) : -1;
}

// Checks the memory layout of FileYearRecord against bytes made elsewhere: if a field of the
// struct moves or changes its size, the size check or the values read back through the panel fail.
TEST(FileYearRecords, PackedByPythonTakeOnlyBitZeroAndBoundTheFolder)
{
    testing_support::TempFolder folder;
    const std::string path = folder.Path() + "/years.bin";
    // Two records laid out by the hand-over's field list, independently of the C++ struct.
    const std::string script = R"(
import struct, sys
def record(year, months, days, folder, language):
    m = bytearray(12)
    d = bytearray(12 * 31)
    for month, value in months.items(): m[month - 1] = value
    for (month, day), value in days.items(): d[(month - 1) * 31 + day - 1] = value
    return struct.pack('<i12s372s260si', year, bytes(m), bytes(d), folder, language)
open(sys.argv[1], 'wb').write(
    record(2024, {2: 1, 5: 2, 7: 3}, {(2, 29): 1, (6, 31): 1, (7, 4): 3, (7, 5): 2}, 'Aufnahmen/é'.encode(), 1) +
    record(1999, {}, {}, b'x' * 260, 0))
)";
    ASSERT_TRUE(testing_support::WriteFileBytes(folder.Path() + "/pack.py", script.data(), script.size()));
    // Error output is joined to the normal output, so the assertion below can show what Python
    // complained about.
    const auto packed = testing_support::RunCommand("/usr/bin/python3 " + folder.Path() + "/pack.py " + path + " 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    const std::vector<uint8_t> bytes = testing_support::ReadFileBytes(path);
    // The "<" format has no padding: 4 + 12 + 372 + 260 + 4 gives 652 bytes a record, 1304 for
    // both. The struct must have the same size for the plain copy below to be right.
    ASSERT_EQ(bytes.size(), 2 * sizeof(FileYearRecord));
    FileYearRecord records[2];
    std::memcpy(records, bytes.data(), bytes.size());

    FileBar panel;
    panel.show({records[0], records[1]});
    FilePlayWidget& bar = panel.bar;
    ASSERT_EQ(bar.fileModel().rowCount(), 2);
    // Month 5's byte 2 does not count, month 7's byte 3 does: months 2 and 7.
    EXPECT_EQ(bar.getProperty(0, "ROLES_MONTHVALID").toUInt(), 0x42u);
    // Day n sits in bit n - 1, so the 29th gives 1u << 28. In July the 4th has byte 3 and counts,
    // while the 5th has byte 2 and does not. The 31st of June stays in the mask although June has
    // no such day; only the drawing leaves it out.
    const struct {
        int year, month;
        uint32_t mask;
    } days[] = {{0, 2, 1u << 28}, {0, 6, 1u << 30}, {0, 7, 1u << 3}, {0, 1, 0}, {1, 7, 0}};
    for (const auto& d : days)
        EXPECT_EQ(bar.getProperty(d.year, d.month, "ROLES_DAYSVALID").toUInt(), d.mask) << d.year << "/" << d.month;
    EXPECT_EQ(bar.getProperty(1, "ROLES_YEAR").toInt(), 1999);
    // Python fills the rest of the 260 bytes with zeros, and the text ends at the first of them.
    EXPECT_EQ(bar.getProperty("ROLES_DIR").toString(), QString::fromUtf8("Aufnahmen/é"));
    EXPECT_EQ(bar.getProperty("ROLES_LAN").toInt(), 1);
    // A folder field without a terminator ends at the field.
    EXPECT_EQ(bar.fileModel().item(1).folder, QString(260, 'x'));
    EXPECT_EQ(bar.fileModel().item(1).language, 0);
}

TEST(FilePlayWidget, ReadsAndWritesByRoleName)
{
    FileBar panel;
    panel.show({YearBuilder(2024, 0, "/a").day(2, 29).day(7, 4), YearBuilder(2023, 1, "/b").day(11, 5)});
    FilePlayWidget& bar = panel.bar;
    // The form with an index and a role answers for the year and the month mask only. Other roles,
    // and names in the wrong case, give an invalid QVariant, while an index outside the list gives
    // a valid zero. November is month 11, hence bit 10.
    const struct {
        int index;
        const char* role;
        QVariant expected;
    } two[] = {{0, "ROLES_YEAR", 2024},
               {1, "ROLES_YEAR", 2023},
               {1, "ROLES_MONTHVALID", 1u << 10},
               {2, "ROLES_YEAR", 0}, // outside the list: an empty item
               {-1, "ROLES_MONTHVALID", 0u},
               {0, "ROLES_DIR", QVariant()},
               {0, "ROLES_DAYSVALID", QVariant()},
               {0, "roles_year", QVariant()}};
    for (const auto& c : two) EXPECT_EQ(bar.getProperty(c.index, c.role), c.expected) << c.index << " " << c.role;
    // With a month the only role answered is ROLES_DAYSVALID. Months count from 1, so 0 and 13
    // give an empty mask, as does a year outside the list; another role gives an invalid QVariant.
    const struct {
        int index, month;
        const char* role;
        QVariant expected;
    } three[] = {{0, 7, "ROLES_DAYSVALID", 1u << 3}, {0, 0, "ROLES_DAYSVALID", 0u}, {0, 13, "ROLES_DAYSVALID", 0u},
                 {5, 2, "ROLES_DAYSVALID", 0u},      {0, 2, "ROLES_YEAR", QVariant()}};
    for (const auto& c : three)
        EXPECT_EQ(bar.getProperty(c.index, c.month, c.role), c.expected) << c.index << " " << c.month << " " << c.role;
    // The one-name form reads the first year, and knows the language although the model names no such role.
    EXPECT_EQ(bar.getProperty("ROLES_DIR"), QVariant("/a"));
    EXPECT_EQ(bar.getProperty("ROLES_LAN"), QVariant(0));
    // The year is not available through the one-name form, although the indexed form knows it.
    EXPECT_EQ(bar.getProperty("ROLES_YEAR"), QVariant());
    EXPECT_FALSE(bar.fileModel().roleNames().values().contains("ROLES_LAN"));
    const QModelIndex first = bar.fileModel().index(0);
    EXPECT_EQ(bar.fileModel().data(first, FileListModel::ROLES_YEAR), QVariant(2024));
    // Months 2 and 7 are bits 1 and 6: 2 + 64 = 66, or 0x42.
    EXPECT_EQ(bar.fileModel().data(first, FileListModel::ROLES_MONTHVALID), QVariant(uint32_t(0x42)));
    // A day mask belongs to one month, and data() has no month to go by, so the model returns
    // nothing for this role.
    EXPECT_EQ(bar.fileModel().data(first, FileListModel::ROLES_DAYSVALID), QVariant());

    QSignalSpy changed(&bar.fileModel(), &QAbstractItemModel::dataChanged);
    const struct {
        int index;
        const char* role;
        QVariant value;
        bool announced;
    } writes[] = {{1, "ROLES_YEAR", 2025, true},     {1, "ROLES_MONTHVALID", 3u, true}, {1, "ROLES_DAYSVALID", 7u, true},
                  {2, "ROLES_YEAR", 1990, false},    {-1, "ROLES_YEAR", 1990, false},   {0, "ROLES_DIR", "/c", false},
                  {0, "ROLES_LAN", 1, false}};
    // Writes to a row in the list are announced for the year, the month mask and the day role. A
    // row outside the list, the folder and the language are passed over in silence.
    for (const auto& w : writes) {
        // Emptied before each write, so the count below is that of this write alone.
        changed.clear();
        bar.SetProperty(w.index, w.role, w.value);
        ASSERT_EQ(changed.count(), w.announced ? 1 : 0) << w.index << " " << w.role;
        if (w.announced) {
            EXPECT_EQ(changed[0][0].toModelIndex().row(), w.index);
        }
    }
    EXPECT_EQ(bar.getProperty(1, "ROLES_YEAR"), QVariant(2025));
    EXPECT_EQ(bar.getProperty(1, "ROLES_MONTHVALID"), QVariant(3u));
    // Still the 5th of November from the builder, bit 4, and not the 7 passed to SetProperty
    // above.
    EXPECT_EQ(bar.getProperty(1, 11, "ROLES_DAYSVALID"), QVariant(1u << 4)); // the day masks are not written
    EXPECT_EQ(bar.getProperty("ROLES_DIR"), QVariant("/a"));
}

TEST(FilePlayWidget, KeepsItsYearsOnARefusedCountAndEmptiesOnReset)
{
    // Thirteen real records, so the count of 13 tried below stays within the array and is refused
    // for its number alone.
    const std::vector<FileYearRecord> years(13, YearBuilder(2020).day(3, 3));
    FilePlayWidget early;
    QSignalSpy earlyDays(&early, &FilePlayWidget::initDaySignal);
    // Without a call to init() the list is not taken, and no signal is sent either.
    early.setYearList(years.data(), 1); // no view yet
    EXPECT_EQ(early.fileModel().rowCount(), 0);
    EXPECT_EQ(earlyDays.count(), 0);

    FileBar panel;
    panel.show({YearBuilder(2019).day(1, 2)});
    QSignalSpy days(&panel.bar, &FilePlayWidget::initDaySignal);
    // None of these calls may touch the list: it keeps its one year, 2019, and initDaySignal stays
    // silent.
    for (int count : {0, 13, -1}) panel.bar.setYearList(years.data(), count);
    panel.bar.setYearList(nullptr, 2);
    EXPECT_EQ(days.count(), 0);
    EXPECT_EQ(panel.bar.fileModel().rowCount(), 1);
    EXPECT_EQ(panel.bar.getProperty(0, "ROLES_YEAR"), QVariant(2019));

    // Twelve is the most it takes.
    panel.bar.setYearList(years.data(), 12);
    // The years are added to those already there: 1 + 12 = 13 rows. The limit of twelve is for one
    // call and not for the total, and a caller who wants to replace the list resets the model
    // first, as show() does.
    EXPECT_EQ(panel.bar.fileModel().rowCount(), 13);
    ASSERT_EQ(days.count(), 1);
    // The signal carries the number of years handed over, 12, and not the 13 rows now in the
    // model.
    EXPECT_EQ(days[0][0].toInt(), 12);

    // A reset is announced by the same signal, with 0 for an empty list.
    panel.bar.resetModel();
    EXPECT_EQ(panel.bar.fileModel().rowCount(), 0);
    ASSERT_EQ(days.count(), 2);
    EXPECT_EQ(days[1][0].toInt(), 0);
    // An empty list: nothing new reaches the controller, the date shown stays.
    panel.controller.calls.clear();
    // Gives anything still queued by the reset the chance to arrive before the calls are found
    // empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.controller.calls.empty());
    EXPECT_EQ(panel.text("dateText"), "2019/01/02");
}

// The choice falls on the first enabled month and the first enabled day among those drawn. Where
// there is none, 1 is taken, both for the month and for the day.
TEST(FileBarDocument, ChoosesTheFirstRecordedDateOfTheFirstYear)
{
    struct Case {
        const char* name;
        FileYearRecord year;
        std::vector<int> months; // enabled
        int month, day;          // chosen first
        std::vector<int> days;   // enabled days of the chosen month
    };
    // 2000 divides by 400 and has a 29 February; 2100 does not, so its mark on the 29th is never
    // drawn and the 3rd is chosen. June 2024 is enabled by its month, but its only mark is on the
    // 31st, so no day is enabled and the 1st is taken. In March 2022 byte 2 on the 5th has bit 0
    // clear, byte 3 on the 9th has it set.
    const Case cases[] = {
        {"leap day first", YearBuilder(2024).day(2, 29).day(7, 4), {2, 7}, 2, 29, {29}},
        {"2000 is a leap year", YearBuilder(2000).day(2, 29), {2}, 2, 29, {29}},
        {"2100 is not", YearBuilder(2100).day(2, 29).day(2, 3), {2}, 2, 3, {3}},
        {"1900 is not", YearBuilder(1900).day(2, 28), {2}, 2, 28, {28}},
        {"no recordings at all", YearBuilder(2023), {}, 1, 1, {}},
        {"day 31 of June is never drawn", YearBuilder(2024).day(6, 31), {6}, 6, 1, {}},
        {"only bit 0 of a byte counts",
         YearBuilder(2022).monthByte(3, 3).dayByte(3, 5, 2).dayByte(3, 9, 3).dayByte(3, 30, 1), {3}, 3, 9, {9, 30}},
    };
    FileBar panel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.show({c.year});
        const int year = c.year.year;
        // Handing over a list leads to a single call, the day choice; the year and month slots
        // stay quiet until someone picks one.
        ASSERT_EQ(panel.controller.calls.size(), 1u);
        EXPECT_EQ(panel.controller.last("choiceDaySlot"), (std::vector<int>{year, c.month, c.day}));
        EXPECT_EQ(panel.enabledValues("monthCell"), c.months);
        // All twelve months are drawn, those without recordings only disabled.
        EXPECT_EQ(panel.cells("monthCell").size(), 12u);
        EXPECT_EQ(int(panel.cells("dayCell").size()), PythonMonthLength(year, c.month));
        EXPECT_EQ(panel.enabledValues("dayCell"), c.days);
        // Selection and recording are independent: in the case without recordings the 1st is
        // selected yet disabled and grey. Going by the values checked here, m_iInvalid is 1 for a
        // day that can be chosen and 0 for one that cannot, whatever its name suggests.
        for (QQuickItem* cell : panel.cells("dayCell")) {
            const bool chosen = cell->property("m_iValue").toInt() == c.day;
            EXPECT_EQ(cell->property("bSelect").toBool(), chosen);
            EXPECT_EQ(cell->property("m_iInvalid").toInt(), cell->isEnabled() ? 1 : 0);
            EXPECT_EQ(cell->property("color").value<QColor>(), QColor(cell->isEnabled() ? "#90EE90" : "#D9D9D9"));
        }
        const std::string expected = QString::asprintf("%d/%02d/%02d", year, c.month, c.day).toStdString();
        EXPECT_EQ(panel.text("dateText"), expected);
        EXPECT_EQ(panel.text("folderText"), "/data/rcd");
    }
    // Hand-counted lengths agree with the outside calendar.
    EXPECT_EQ(PythonMonthLength(2000, 2), 29);
    EXPECT_EQ(PythonMonthLength(2100, 2), 28);
    EXPECT_EQ(PythonMonthLength(2024, 6), 30);
}

// Language 0 gives Chinese labels and 2 gives English ones.
TEST(FileBarDocument, LabelsMonthsInTheLanguageOfTheFirstYear)
{
    FileBar panel;
    panel.show({YearBuilder(2024, 0).day(5, 1)});
    std::vector<QString> chinese;
    for (QQuickItem* cell : panel.cells("monthCell")) chinese.push_back(cell->property("btnText").toString());
    EXPECT_EQ(chinese.front(), QString::fromUtf8("1月"));
    EXPECT_EQ(chinese.back(), QString::fromUtf8("12月"));

    // The second year has language 0, yet the labels must be English: only the first year's
    // language counts.
    panel.show({YearBuilder(2024, 2).day(5, 1), YearBuilder(2025, 0).day(5, 1)});
    QStringList english;
    for (QQuickItem* cell : panel.cells("monthCell")) english << cell->property("btnText").toString();
    // The numbers are padded with a space to two places, so " 1-Jan." lines up with "10-Oct."; May
    // has no full stop, as it is not shortened.
    EXPECT_EQ(english.join("|"), " 1-Jan.| 2-Feb.| 3-Mar.| 4-Apr.| 5-May| 6-Jun.| 7-Jul.| 8-Aug.| 9-Sept.|10-Oct.|11-Nov.|12-Dec.");
    std::vector<QString> days;
    // The cells are those of May, the chosen month, hence 31; day labels are bare numbers without
    // padding.
    for (QQuickItem* cell : panel.cells("dayCell")) days.push_back(cell->property("btnText").toString());
    ASSERT_EQ(days.size(), 31u);
    EXPECT_EQ(days.front(), "1");
    EXPECT_EQ(days.back(), "31");
}

TEST(FileBarDocument, MonthAndDayChoicesReachTheController)
{
    FileBar panel;
    // April and May are marked by their month byte alone, so they can be clicked but have no
    // recorded day.
    panel.show({YearBuilder(2024).day(1, 31).day(3, 10).day(3, 20).monthByte(4, 1).monthByte(5, 1).day(12, 24)});
    EXPECT_EQ(panel.controller.last("choiceDaySlot"), (std::vector<int>{2024, 1, 31}));

    // A month with recordings: its first recorded day.
    panel.click("monthCell", 3);
    EXPECT_EQ(panel.controller.last("choiceMonthSlot"), (std::vector<int>{2024, 3}));
    EXPECT_EQ(panel.controller.last("choiceDaySlot"), (std::vector<int>{2024, 3, 10}));
    panel.click("dayCell", 20);
    EXPECT_EQ(panel.controller.last("choiceDaySlot"), (std::vector<int>{2024, 3, 20}));
    EXPECT_EQ(panel.text("dateText"), "2024/03/20");
    // Picking the 20th moves the selection only; both recorded days stay enabled.
    EXPECT_EQ(panel.enabledValues("dayCell"), (std::vector<int>{10, 20}));

    // A month marked without any recorded day keeps the chosen day...
    panel.click("monthCell", 5);
    EXPECT_EQ(panel.controller.last("choiceDaySlot"), (std::vector<int>{2024, 5, 20}));
    // Back to January to make the 31st the chosen day again, which the April step below needs.
    panel.click("monthCell", 1);
    EXPECT_EQ(panel.controller.last("choiceDaySlot"), (std::vector<int>{2024, 1, 31}));
    // ...but never past its own end: April has no 31st.
    panel.click("monthCell", 4);
    // The kept day is limited to the month's length: the 31st becomes the 30th.
    EXPECT_EQ(panel.controller.last("choiceDaySlot"), (std::vector<int>{2024, 4, 30}));
    EXPECT_EQ(panel.text("dateText"), "2024/04/30");
    // Moving between months and days never reports a year.
    EXPECT_EQ(panel.controller.count("choiceYearSlot"), 0);
}

} // namespace
