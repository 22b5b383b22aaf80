// The play-control bar offscreen: its model, the time line's arithmetic, the
// document's work-mode rule and what its buttons and bands send.
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "status_bar.h"
#include "support/installed_tools.h"
#include "support/qt_test_env.h"
#include "support/run_command.h"
#include "support/scoped_env.h"
#include "views/record_file.h"
#include "x_panel_fixture.h"

namespace {

using qt_test::StandInController;
using views_x_test::FindVisibleItem;

// Builds recorded-file structs from plain clock times and drives the bar at three depths: bare
// objects without a window, the time line's script called through a small probe component, and the
// loaded bar clicked with synthetic mouse events. For the loaded bar, a click reaches a QML item,
// the document sends its request, and StandInController logs the slot's name and arguments, which
// the assertions then read. The bar has to be initialised before it accepts files or has items to
// find. Within one test the work mode, files and marker carry over from step to step, so the order
// of the steps matters.
QN_NET_REMOTE_FILE Record(const std::string& name, QN_NET_TIME6 begin, QN_NET_TIME6 end, int valid = 1)
{
    // The number called valid moves to the end here so that it can default to 1. The model gives
    // it back as FileType: the 7 passed in RolesAndFields is read there again.
    return MakeRecordFile(4096, name, valid, begin, end);
}

// The fields follow the order year, month, day, hour, minute, second. Year and month are fixed, so
// two calls without a day always lie on the same date.
QN_NET_TIME6 At(int hour, int minute, int second, int day = 15)
{
    return {2024, 5, day, hour, minute, second};
}

// GNU date's reading of a local time in a zone: the outside oracle for the timestamps.
int64_t GnuDateSeconds(const char* zone, const char* when)
{
    // TZ is set for the one command alone, so asking for a zone leaves the test process's own zone
    // as it was.
    const auto result =
        testing_support::RunCommand(std::string("TZ=") + zone + " date -d '" + when + "' +%s 2>/dev/null");
    // A failed command gives -1, one second before the epoch. No case below expects that value, so
    // a failure shows up as a mismatch and cannot pass. stoll reads the leading digits and ignores
    // a newline after them.
    return result.exitCode == 0 ? std::stoll(result.output) : -1;
}

TEST(FilesModel, RolesAndFields)
{
    FilesModel model;
    const QHash<int, QByteArray> names = model.roleNames();
    EXPECT_EQ(names.size(), 12);
    // Qt::UserRole is 256, so twelve consecutive roles run from 257 to 268. A role inserted in the
    // middle would shift the numbers checked here.
    EXPECT_EQ(names.value(257), "FileName");
    EXPECT_EQ(names.value(263), "BeginTimestamp");
    EXPECT_EQ(names.value(268), "SecondTime");

    // The second argument becomes the item's FileIndex. The second record ends an hour before it
    // begins: the model keeps such an item, and it is the time line that leaves it out.
    model.reset({FileItemFromRecord(Record("rec/0950.h264", At(9, 50, 0), At(11, 10, 0), 7), 0),
                 FileItemFromRecord(Record("b", At(14, 0, 0), At(13, 0, 0)), 1)});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0), 257).toString(), "rec/0950.h264");
    EXPECT_EQ(model.data(model.index(1), 260).toInt(), 1); // every other role gives the position
    EXPECT_EQ(model.roleValue(0, "FileType").toInt(), 7);
    EXPECT_EQ(model.roleValue(0, "BeginMinute").toInt(), 50);
    EXPECT_EQ(model.roleValue(0, "EndHour").toInt(), 11);
    // The length is end minus begin with its sign kept: 09:50 to 11:10 is 80 minutes or 4800
    // seconds, and 14:00 to 13:00 is -3600.
    EXPECT_EQ(model.roleValue(0, "SecondTime").toInt(), 4800);
    EXPECT_EQ(model.roleValue(1, "SecondTime").toInt(), -3600);
    EXPECT_LT(model.roleValue(1, "EndTimestamp").toLongLong(), model.roleValue(1, "BeginTimestamp").toLongLong());
    EXPECT_FALSE(model.roleValue(0, "NoSuchRole").isValid());
    // With two rows, row 2 is the first one past the end. An unknown role name and a row out of
    // range both give an invalid QVariant, where a zero could be mistaken for a real field.
    EXPECT_FALSE(model.roleValue(2, "FileName").isValid());
    EXPECT_FALSE(model.roleValue(-1, "FileName").isValid());
    EXPECT_FALSE(model.data(model.index(5), 257).isValid());

    // The name field holds 107 characters and a terminator.
    const FileItem longest = FileItemFromRecord(Record(std::string(200, 'n'), At(1, 0, 0), At(1, 0, 1)), 3);
    EXPECT_EQ(longest.FileName, QString(107, 'n'));
    EXPECT_EQ(longest.FileIndex, 3);
}

TEST(FilesModel, TimestampsAreLocalTimesAsGnuDateReadsThem)
{
    // Without the tool each comparison would run against -1, so the test stops here with the real
    // cause.
    ASSERT_TRUE(testing_support::Installed({"date"}));
    struct Case {
        const char* zone;
        // The same moment as the time field, written for date. The two must be changed together.
        const char* when;
        QN_NET_TIME6 time;
    } cases[] = {
        {"Europe/Berlin", "2024-03-31 03:30:00", {2024, 3, 31, 3, 30, 0}},   // just after the spring jump
        {"Europe/Berlin", "2024-03-31 01:30:00", {2024, 3, 31, 1, 30, 0}},   // just before it
        {"America/New_York", "2024-11-03 01:30:00", {2024, 11, 3, 1, 30, 0}}, // the repeated hour
        {"America/New_York", "2024-11-03 03:00:00", {2024, 11, 3, 3, 0, 0}},
        {"Asia/Shanghai", "2024-02-29 23:59:59", {2024, 2, 29, 23, 59, 59}},
        {"UTC", "1970-01-01 00:00:00", {1970, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The zone must be in place before the conversion below, which reads the process's local
        // zone. date gets its zone separately, on its own command line.
        testing_support::ScopedEnv tz("TZ", c.zone);
        const FileItem item = FileItemFromRecord(Record("x", c.time, c.time), 0);
        // In New York 01:30 happens twice on 3 November 2024, an hour apart. The struct can't say
        // which one is meant, so the item has to make the same choice as date.
        EXPECT_EQ(item.BeginTimestamp, GnuDateSeconds(c.zone, c.when)) << c.zone << " " << c.when;
        EXPECT_EQ(item.EndTimestamp, item.BeginTimestamp);
    }
    // A file across the spring jump lasts one hour of real time, not two.
    testing_support::ScopedEnv tz("TZ", "Europe/Berlin");
    // 01:30 is still winter time, 00:30 UTC, and 03:30 is already summer time, 01:30 UTC. The
    // length therefore has to come from the timestamps; subtracting the clock fields would give
    // 7200.
    const FileItem jump = FileItemFromRecord(Record("j", {2024, 3, 31, 1, 30, 0}, {2024, 3, 31, 3, 30, 0}), 0);
    EXPECT_EQ(jump.SecondTime, 3600);
}

// The time line's script, called as the documents call it.
class TimeLineScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        QQmlComponent component(&engine_);
        // The probe's single function reaches any script function by name, with the argument list
        // spread by apply. The URL given with the text sets the folder against which the relative
        // import of TimeLine.js is resolved.
        component.setData("import QtQuick 2.12\nimport \"TimeLine.js\" as TimeLine\n"
                          "QtObject { function call(name, args) { return TimeLine[name].apply(null, args); } }",
                          QUrl("qrc:/qmlResFix/qmlRes/Bar/probe.qml"));
        // create returns null when the text or its import does not compile, and the message then
        // comes from the component. The caller owns the created object, hence the unique_ptr.
        probe_.reset(component.create());
        ASSERT_TRUE(probe_) << component.errorString().toStdString();
    }

    QVariant call(const char* name, const QVariantList& args)
    {
        QVariant result;
        EXPECT_TRUE(QMetaObject::invokeMethod(probe_.get(), "call", Q_RETURN_ARG(QVariant, result),
                                              Q_ARG(QVariant, QString::fromLatin1(name)), Q_ARG(QVariant, args)));
        // Arrays and objects come back wrapped in a QJSValue and have to be unwrapped into lists
        // and maps. For a plain number or string the cast yields an undefined QJSValue, and the
        // variant is returned as it is.
        return result.value<QJSValue>().isUndefined() ? result : result.value<QJSValue>().toVariant();
    }

    // A null or invalid variant converts to an empty list, so an ignored click comes out as an
    // empty vector.
    static std::vector<int> ints(const QVariant& value)
    {
        std::vector<int> out;
        for (const QVariant& v : value.toList()) out.push_back(v.toInt());
        return out;
    }

    // A file whose clock runs on with its length: its end is begin + seconds.
    static QVariantMap file(int bh, int bm, int bs, int seconds)
    {
        // For 9:50:00 and 4800 seconds the sum is 40200, which splits into 11, 10 and 0. A
        // negative length works while the end stays on the same day; an end past midnight would
        // give hour 24 or more, as nothing wraps it.
        const int end = bh * 3600 + bm * 60 + bs + seconds;
        return file(bh, bm, bs, seconds, end / 3600, end / 60 % 60, end % 60);
    }
    // Takes the end's clock separately, for files where the clock and the elapsed time disagree.
    static QVariantMap file(int bh, int bm, int bs, int seconds, int eh, int em, int es)
    {
        // The end timestamp comes from the length and not from the end's clock fields. A file from
        // 1:55 to 3:05 with 600 seconds thus has timestamps ten minutes apart, although its clocks
        // are seventy minutes apart.
        const qint64 begin = 1715731200 + bh * 3600 + bm * 60 + bs;
        return {{"BeginHour", bh},       {"BeginMinute", bm},       {"BeginSecond", bs},
                {"EndHour", eh},         {"EndMinute", em},         {"EndSecond", es},
                {"SecondTime", seconds}, {"BeginTimestamp", begin}, {"EndTimestamp", begin + seconds}};
    }

    // Declared before probe_, so it is destroyed after it: the probe must not outlive the engine
    // that runs its script.
    QQmlEngine engine_;
    std::unique_ptr<QObject> probe_;
};

TEST_F(TimeLineScript, GeometryOfTheDefaultAndOfNarrowBars)
{
    // A width of 502 leaves a line of 455. Each band uses whole pixels per step and drops the
    // rest: 455 / 24 gives 18 and a band of 432, 455 / 6 gives 75 and a band of 450.
    const QVariantMap bar = call("geometry", {502}).toMap();
    EXPECT_EQ(bar["lineWidth"].toInt(), 455);
    EXPECT_EQ(bar["hourSpacing"].toInt(), 18);
    EXPECT_EQ(bar["hourBand"].toInt(), 432);
    EXPECT_EQ(bar["tenMinuteSpacing"].toInt(), 75);
    EXPECT_EQ(bar["minuteBand"].toInt(), 450);
    const QVariantMap narrow = call("geometry", {60}).toMap();
    // A width of 60 leaves 13 pixels, less than one per hour but two per ten minutes, so the hour
    // band vanishes while the minute band keeps 12.
    EXPECT_EQ(narrow["hourBand"].toInt(), 0);
    EXPECT_EQ(narrow["minuteBand"].toInt(), 12);
    // Narrower than the margin of 47: the line's width stops at 0 and does not go negative.
    EXPECT_EQ(call("geometry", {10}).toMap()["lineWidth"].toInt(), 0);
}

TEST_F(TimeLineScript, ClicksGiveTimesAndTheMarkerStandsThreeSecondsBefore)
{
    // On a 432-pixel band one pixel is 200 seconds, so 181 gives 36200 seconds or 10:03:20. On a
    // 450-pixel band one pixel is 8 seconds, so 100 gives 800 seconds or 13:20 within the hour
    // passed as the last argument. Positions left of the band count as 0.
    const struct {
        const char* function;
        QVariantList args;
        std::vector<int> time; // empty: the click is ignored
    } clicks[] = {
        {"hourClick", {181, 432}, {10, 3, 20}},
        {"hourClick", {180.005, 432}, {10, 0, 1}},
        {"hourClick", {0.005, 432}, {0, 0, 1}},
        {"hourClick", {0, 432}, {0, 0, 0}},
        {"hourClick", {-4, 432}, {0, 0, 0}},
        {"hourClick", {431.99, 432}, {23, 59, 58}},
        {"hourClick", {432, 432}, {23, 59, 59}},   // the band's end is the day's last second
        {"hourClick", {454.5, 432}, {23, 59, 59}}, // beyond it, in the wider mouse area
        {"hourClick", {5, 0}, {}},                 // a bar too narrow for a band
        {"minuteClick", {100, 450, 10}, {10, 13, 20}},
        {"minuteClick", {0, 450, 0}, {0, 0, 0}},
        {"minuteClick", {450, 450, 7}, {7, 59, 59}},
        {"minuteClick", {3, 0, 7}, {}},
    };
    for (const auto& click : clicks) {
        const QVariant time = call(click.function, click.args);
        EXPECT_EQ(ints(time), click.time) << click.function << " " << click.args[0].toDouble();
        // An ignored click has to be null or invalid. ints alone could not tell that from an empty
        // array.
        EXPECT_EQ(click.time.empty(), time.isNull() || !time.isValid()) << click.args[0].toDouble();
    }
    // shifted takes a signed step and wraps round midnight in both directions: 00:00:01 less three
    // seconds is 23:59:58, and 23:59:59 plus one is 00:00:00.
    const struct {
        std::vector<int> from;
        int seconds;
        std::vector<int> to;
    } shifts[] = {
        {{10, 0, 1}, -3, {9, 59, 58}}, {{0, 0, 1}, -3, {23, 59, 58}}, {{10, 3, 20}, -3, {10, 3, 17}},
        {{10, 1, 2}, -3, {10, 0, 59}}, {{23, 59, 59}, 1, {0, 0, 0}},  {{9, 59, 59}, 1, {10, 0, 0}},
        {{12, 0, 59}, 1, {12, 1, 0}},
    };
    for (const auto& shift : shifts)
        EXPECT_EQ(ints(call("shifted", {shift.from[0], shift.from[1], shift.from[2], shift.seconds})), shift.to)
            << shift.from[0] << ":" << shift.from[1] << ":" << shift.from[2];
    // The marker's step back stops at the day's first second.
    const struct {
        std::vector<int> from;
        std::vector<int> to;
    } stepsBack[] = {
        {{10, 3, 20}, {10, 3, 17}}, {{10, 0, 1}, {9, 59, 58}}, {{0, 1, 1}, {0, 0, 58}}, {{0, 0, 4}, {0, 0, 1}},
        {{0, 0, 3}, {0, 0, 0}},     {{0, 0, 1}, {0, 0, 0}},    {{0, 0, 0}, {0, 0, 0}},
    };
    // earlierInDay takes the step as a positive count, unlike shifted. From 00:00:01 it would
    // reach -2 seconds and is held at 00:00:00.
    for (const auto& step : stepsBack)
        EXPECT_EQ(ints(call("earlierInDay", {step.from[0], step.from[1], step.from[2], 3})), step.to)
            << step.from[0] << ":" << step.from[1] << ":" << step.from[2];

    // Markers: the hour band's by the day's second, the minute band's by the hour's.
    EXPECT_EQ(call("hourMarkerX", {12, 0, 0, 432}).toInt(), 216);
    // 10:03:17 is 36197 seconds, and divided by 200 that is 180.985. The script itself must round
    // down: QVariant's toInt rounds a double to the nearest number and would give 181.
    EXPECT_EQ(call("hourMarkerX", {10, 3, 17, 432}).toInt(), 180);
    EXPECT_EQ(call("hourMarkerX", {23, 59, 59, 432}).toInt(), 431);
    EXPECT_EQ(call("minuteMarkerX", {13, 17, 75}).toInt(), 99); // 1.32833 x 75
    // 59 minutes 59 seconds is 5.99833 steps of 75 pixels, or 449.875, so the marker stays inside
    // the 450-pixel band.
    EXPECT_EQ(call("minuteMarkerX", {59, 59, 75}).toInt(), 449);
    EXPECT_EQ(call("clockText", {9, 5, 0}).toString(), "09:05:00");
}

TEST_F(TimeLineScript, FileRectanglesInBothBands)
{
    const QVariantMap long80 = file(9, 50, 0, 4800);  // 09:50 to 11:10
    const QVariantMap second = file(12, 0, 0, 1);
    QVariantMap reversed = file(14, 0, 0, -3600);
    const QVariantMap tenMinutes = file(9, 50, 0, 600); // ends on the hour
    const QVariantMap inside = file(10, 5, 0, 60);
    // Ten minutes over the hour the clocks skip: 01:55 to 03:05 by the clock.
    const QVariantMap springForward = file(1, 55, 0, 600, 3, 5, 0);

    const QVariantMap hour = call("hourRect", {long80, 432}).toMap();
    // At 18 pixels an hour, 9 hours 50 minutes is 177, and 4800 seconds at 200 per pixel is 24.
    EXPECT_DOUBLE_EQ(hour["x"].toDouble(), 177.0);
    EXPECT_DOUBLE_EQ(hour["width"].toDouble(), 24.0);
    // One second would be 0.005 pixels wide. The width is raised to 2 so that a very short file
    // can still be seen.
    EXPECT_DOUBLE_EQ(call("hourRect", {second, 432}).toMap()["width"].toDouble(), 2.0);
    EXPECT_TRUE(call("hourRect", {reversed, 432}).isNull());

    // A minute is 7.5 pixels wide here, and a file is cut to the hour shown: the 80-minute file
    // covers 375 to 450 in hour 9, all of hour 10 and the first 75 pixels of hour 11. The spring
    // file is placed by its clock fields, so it fills the skipped hour 2 although it lasts ten
    // minutes.
    const struct {
        QVariantMap file;
        int hour;
        double x, width; // width < 0: not drawn
    } minutes[] = {
        {long80, 9, 375, 75},       {long80, 10, 0, 450},        {long80, 11, 0, 75},
        {long80, 12, 0, -1},        {long80, 8, 0, -1},          {inside, 10, 37.5, 7.5},
        {tenMinutes, 9, 375, 75},   {tenMinutes, 10, 0, -1},     {reversed, 13, 0, -1},
        {reversed, 14, 0, -1},      {second, 12, 0, 2},          {springForward, 1, 412.5, 37.5},
        {springForward, 2, 0, 450}, {springForward, 3, 0, 37.5},
    };
    for (const auto& m : minutes) {
        const QVariant rect = call("minuteRect", {m.file, m.hour, 450});
        // Null means no rectangle. It covers hours the file does not touch, including hour 10 for
        // a file ending exactly at 10:00, where the minimum width of 2 must not leave a sliver.
        if (m.width < 0) {
            EXPECT_TRUE(rect.isNull()) << m.file["BeginHour"].toInt() << " in hour " << m.hour;
            continue;
        }
        EXPECT_DOUBLE_EQ(rect.toMap()["x"].toDouble(), m.x) << m.file["BeginHour"].toInt() << " in " << m.hour;
        EXPECT_DOUBLE_EQ(rect.toMap()["width"].toDouble(), m.width) << m.file["BeginHour"].toInt() << " in " << m.hour;
    }
}

TEST(StatusBarHost, PropertiesNotifyOnlyOnChange)
{
    StatusBar bar;
    const QMetaObject* meta = bar.metaObject();
    int checked = 0;
    // Starting at propertyOffset leaves out inherited properties such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QVariant initial = property.read(&bar);
        EXPECT_EQ(initial.toInt(), QByteArray(property.name()) == "m_iTilt" ? 90 : 0) << property.name();
        // The leading 2 is the mark that the SIGNAL macro puts before a signature. QSignalSpy
        // needs it when the signal is named by a string found at run time.
        QSignalSpy notified(&bar, QByteArray("2") + property.notifySignal().methodSignature());
        EXPECT_TRUE(property.write(&bar, initial));
        EXPECT_EQ(notified.count(), 0) << property.name();
        // The new value must differ from each starting value, or no signal would be due: true
        // differs from false, and -90 from both 0 and the tilt's 90.
        const QVariant changed = property.type() == QVariant::Bool ? QVariant(true) : QVariant(-90);
        EXPECT_TRUE(property.write(&bar, changed));
        // The second write repeats the value. It must succeed, but the count below has to stay at
        // one.
        EXPECT_TRUE(property.write(&bar, changed));
        EXPECT_EQ(notified.count(), 1) << property.name();
        EXPECT_EQ(property.read(&bar), changed) << property.name();
        ++checked;
    }
    // Guards against a loop that checked nothing, and makes a newly added property show up here.
    EXPECT_EQ(checked, 12);
    EXPECT_TRUE(bar.getPlay());
    EXPECT_EQ(bar.getTilt(), -90);
}

TEST(StatusBarHost, StopwatchAndFileName)
{
    StatusBar bar;
    EXPECT_EQ(bar.getElapsed(), 0);
    bar.startTick();
    // The stopwatch may still read 0 just after it starts, so the test waits until it has moved.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return bar.getElapsed() > 0; }));
    const qint64 first = bar.getElapsed();
    bar.startTick(); // running: not restarted
    EXPECT_GE(bar.getElapsed(), first);
    const QString path = QString("/records/") + QString(300, 'r') + ".mp4";
    bar.setFileName(path);
    // A new file name puts the stopwatch back to 0, while the null name set below leaves the
    // earlier name in place.
    EXPECT_EQ(bar.getElapsed(), 0);
    EXPECT_EQ(bar.getFileName(), path); // no cut
    bar.setFileName(QString());
    EXPECT_EQ(bar.getFileName(), path);
}

TEST(StatusBarHost, FilesNeedTheViewAndEntries)
{
    QWidget window; // owns the bar once it is initialised
    // Declared after window and so destroyed before it, which takes the bar off its parent's list.
    // In the other order window would delete an object that lives on the stack.
    StatusBar bar;
    QSignalSpy updated(&bar, &StatusBar::updateFilesSignal);
    const QN_NET_REMOTE_FILE one[] = {Record("a", At(1, 0, 0), At(2, 0, 0))};
    bar.setFiles(one, 1); // no view yet
    // The signal is sent even when the files are refused, with the number accepted, here 0.
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated.last().at(0).toInt(), 0);
    EXPECT_EQ(bar.fileModel().rowCount(), 0);

    bar.init(&window, QRect(0, 0, 700, 92), nullptr);
    ASSERT_NE(bar.quickView()->rootObject(), nullptr);
    bar.setFiles(one, 1);
    EXPECT_EQ(updated.last().at(0).toInt(), 1);
    EXPECT_EQ(bar.getProperty(0, "EndHour").toInt(), 2);
    EXPECT_FALSE(bar.getProperty(0, "Nothing").isValid());
    bar.setProperty(0, "EndHour", 5); // the document cannot change an item
    EXPECT_EQ(bar.getProperty(0, "EndHour").toInt(), 2);
    // A null pointer counts as no files whatever the count says, so the 3 must not lead to a read.
    bar.setFiles(nullptr, 3);
    EXPECT_EQ(updated.last().at(0).toInt(), 0);
    EXPECT_EQ(bar.fileModel().rowCount(), 0);
    bar.setFiles(one, 1);
    bar.clearFiles();
    EXPECT_EQ(updated.last().at(0).toInt(), 0);
    EXPECT_EQ(bar.fileModel().rowCount(), 0);
}

// The bar loaded offscreen, wired to a stand-in controller as the controller wires it.
class PlayBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.resize(700, 92);
        bar_.init(&window_, QRect(0, 0, 700, 92), &controller_);
        // These two signals need a connection of their own. The other requests reach the
        // controller through the pointer given to init.
        QObject::connect(&bar_, SIGNAL(workModeSignal(int)), &controller_, SLOT(workModelSlot(int)));
        QObject::connect(&bar_, SIGNAL(rcdLocationSignal(int)), &controller_, SLOT(recordLocationSlot(int)));
        view_ = bar_.quickView();
        ASSERT_NE(view_->rootObject(), nullptr);
        window_.show();
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->isExposed(); }));
    }

    // Null for an item that is missing, hidden or without size. That is why comparing the result
    // with nullptr serves below as the test that something is not shown.
    QQuickItem* item(const char* name) { return FindVisibleItem(view_, name); }

    // Clicks an item at a point of its own (the middle when none is given).
    bool click(const char* name, QPointF at = QPointF(-1, -1))
    {
        QQuickItem* target = item(name);
        if (!target) return false;
        // A negative x stands for no point given. The point is in the item's own coordinates and
        // is mapped to the scene, which is what the view's mouse events use.
        if (at.x() < 0) at = QPointF(target->width() / 2, target->height() / 2);
        QTest::mouseClick(view_, Qt::LeftButton, Qt::NoModifier, target->mapToScene(at).toPoint());
        return true;
    }

    // The calls since the mark, as slot names.
    std::vector<QString> callsSince(std::size_t mark) const
    {
        // The mark is the size of the log before the action. Comparing the whole list also catches
        // extra calls and a wrong order, which last and count would miss.
        std::vector<QString> names;
        for (std::size_t i = mark; i < controller_.calls.size(); ++i) names.push_back(controller_.calls[i].slot);
        return names;
    }

    QVariant rootProperty(const char* name) const { return view_->rootObject()->property(name); }

    // The bar must stay below window_ and controller_: members are destroyed in reverse order, so
    // it goes before the window that is its parent and the controller it points to.
    QWidget window_;
    StandInController controller_;
    StatusBar bar_;
    QQuickView* view_ = nullptr;
};

TEST_F(PlayBar, WorkModeClicksReportInOrderAndTheControllersModeIsNotEchoed)
{
    EXPECT_EQ(rootProperty("workModel").toInt(), 0);
    EXPECT_EQ(item("timeLine"), nullptr); // hidden in live mode

    bar_.setWorkModel(1);
    EXPECT_EQ(rootProperty("workModel").toInt(), 1);
    // A mode set from C++ must not be signalled back, or the controller would be told of its own
    // change as if the user had made it.
    EXPECT_EQ(controller_.count("workModelSlot"), 0);
    EXPECT_NE(item("timeLine"), nullptr);

    // The user picks "LocalFile": the mode, then local play, then, the mode
    // taken, the card view.
    std::size_t mark = controller_.calls.size();
    ASSERT_TRUE(click("modeButton2"));
    EXPECT_EQ(callsSince(mark), (std::vector<QString>{"workModelSlot", "localPlaySlot", "showTFViewSlot"}));
    EXPECT_EQ(controller_.last("showTFViewSlot"), std::vector<int>{1});
    EXPECT_EQ(controller_.last("workModelSlot"), std::vector<int>{2});
    EXPECT_EQ(bar_.lastWorkMode(), 2);

    // The controller sets the mode that is current; the user's next choice
    // still arrives, and the card view goes.
    bar_.setWorkModel(2);
    mark = controller_.calls.size();
    ASSERT_TRUE(click("modeButton1"));
    EXPECT_EQ(callsSince(mark), (std::vector<QString>{"workModelSlot", "showTFViewSlot"}));
    EXPECT_EQ(controller_.last("workModelSlot"), std::vector<int>{1});
    EXPECT_EQ(controller_.last("showTFViewSlot"), std::vector<int>{0});

    // A choice of the current mode changes nothing.
    mark = controller_.calls.size();
    ASSERT_TRUE(click("modeButton1"));
    EXPECT_EQ(callsSince(mark), std::vector<QString>{});
    ASSERT_TRUE(click("modeButton0"));
    EXPECT_EQ(controller_.last("workModelSlot"), std::vector<int>{0});
    EXPECT_EQ(item("timeLine"), nullptr);
}

// Before the sign-in the controller refuses a mode, putting the bar back in
// live play at once: the refused local-file mode never shows the card view
// (the file bar), not even for a moment. Taken, it does.
TEST_F(PlayBar, ARefusedLocalFileModeNeverShowsTheFileBar)
{
    // Direct connections run in the order they were made, so the controller logs the mode first
    // and the refusal follows. setWorkModel(0) thus runs while the document's click is still being
    // handled, before it could ask for the card view.
    const auto refusal = QObject::connect(&bar_, &StatusBar::workModeSignal, [&](int mode) {
        if (mode != 0) bar_.setWorkModel(0);
    });
    std::size_t mark = controller_.calls.size();
    ASSERT_TRUE(click("modeButton2"));
    // Still 2 and not 0, because the refusal's own setWorkModel is not signalled.
    EXPECT_EQ(controller_.last("workModelSlot"), std::vector<int>{2});
    for (std::size_t i = mark; i < controller_.calls.size(); ++i)
        EXPECT_FALSE(controller_.calls[i].slot == "showTFViewSlot" && controller_.calls[i].args == std::vector<int>{1})
            << "the file bar showed for the refused mode";
    EXPECT_EQ(rootProperty("workModel").toInt(), 0);
    EXPECT_EQ(item("timeLine"), nullptr); // still live

    // The same click without the refusal gives the full sequence, which shows that the refusal
    // alone held the card view back.
    QObject::disconnect(refusal);
    mark = controller_.calls.size();
    ASSERT_TRUE(click("modeButton2"));
    EXPECT_EQ(callsSince(mark), (std::vector<QString>{"workModelSlot", "localPlaySlot", "showTFViewSlot"}));
    EXPECT_EQ(controller_.last("showTFViewSlot"), std::vector<int>{1});
}

TEST_F(PlayBar, TimeLineDrawsFilesAndClicksStartPlayback)
{
    bar_.setWorkModel(1);
    const QN_NET_REMOTE_FILE files[] = {
        Record("long", At(9, 50, 0), At(11, 10, 0)),
        Record("second", At(12, 0, 0), At(12, 0, 1)),
        Record("reversed", At(14, 0, 0), At(13, 0, 0)),
    };
    bar_.setFiles(files, 3);
    std::vector<QQuickItem*> rects;
    // FindItems also returns hidden items, unlike item(), so a count of two means the reversed
    // file has no rectangle of that name at all.
    views_x_test::FindItems(view_->contentItem(), "hourFile", rects);
    ASSERT_EQ(rects.size(), 2u); // the reversed item is not drawn
    EXPECT_EQ(rects[0]->x(), 177);
    EXPECT_EQ(rects[0]->width(), 24);
    EXPECT_EQ(rects[1]->x(), 216);
    EXPECT_EQ(rects[1]->width(), 2);
    EXPECT_EQ(item("hourMarker")->x(), 0);
    EXPECT_EQ(item("hourMarkerText"), nullptr); // an empty text has no width

    ASSERT_TRUE(click("hourArea", QPointF(181, 10)));
    EXPECT_EQ(controller_.last("playbackSlot"), (std::vector<int>{10, 3, 20}));
    EXPECT_EQ(item("hourMarker")->x(), 180);
    EXPECT_EQ(item("hourMarkerText")->property("text").toString(), "10:03:17");
    // FindItems appends to the vector, so it has to be emptied before each new search.
    rects.clear();
    views_x_test::FindItems(view_->contentItem(), "minuteFile", rects);
    ASSERT_EQ(rects.size(), 1u); // hour 10 lies wholly in the long file
    EXPECT_EQ(rects[0]->width(), 450);

    // The minute band belongs to the marker's hour, 10 after the click before: 100 pixels of 8
    // seconds each give 10:13:20. The marker goes three seconds back to 13:17 and stands at 99.
    ASSERT_TRUE(click("minuteArea", QPointF(100, 10)));
    EXPECT_EQ(controller_.last("playbackSlot"), (std::vector<int>{10, 13, 20}));
    EXPECT_EQ(item("minuteMarker")->x(), 99);
    EXPECT_EQ(item("minuteMarkerText")->property("text").toString(), "13");

    // updatePos puts the marker exactly at the time given, without the three seconds a click takes
    // off.
    bar_.updatePos(12, 0, 0);
    EXPECT_EQ(item("hourMarker")->x(), 216);
    EXPECT_EQ(item("hourMarkerText")->property("text").toString(), "12:00:00");
    bar_.updatePos(23, 59, 59);
    // playbackAdd moves the marker on by one second and wraps at midnight, so it returns to the
    // left end.
    bar_.playbackAdd();
    EXPECT_EQ(item("hourMarker")->x(), 0);
    EXPECT_EQ(item("hourMarkerText")->property("text").toString(), "00:00:00");

    // The count decides even when the pointer is valid: 0 clears the list, and the marker goes
    // back to the start with an empty text.
    bar_.setFiles(files, 0);
    EXPECT_EQ(item("hourMarker")->x(), 0);
    EXPECT_EQ(item("hourMarkerText"), nullptr);
    rects.clear();
    views_x_test::FindItems(view_->contentItem(), "hourFile", rects);
    EXPECT_TRUE(rects.empty());

    // A wider bar spreads the bands: 24 x 35 and 6 x 142 over 855 pixels.
    bar_.setFiles(files, 1);
    bar_.setComponentSize(QRect(0, 0, 1100, 92));
    rects.clear();
    views_x_test::FindItems(view_->contentItem(), "hourFile", rects);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0]->x(), 35 * (9 + 50 / 60.0), 1e-9);
    ASSERT_TRUE(click("minuteArea", QPointF(100, 10)));
    // 100 x 3600 / 852 is 422.5 seconds, cut to 7:02. The hour is 0 because clearing the files has
    // reset the marker.
    EXPECT_EQ(controller_.last("playbackSlot"), (std::vector<int>{0, 7, 2})); // 100 x 3600 / 852
}

// A click in the day's first seconds: the marker stops at 00:00:00 and the
// minute band stays on hour 0 with its file, not on the day before's 23:59.
TEST_F(PlayBar, AClickInTheDaysFirstSecondsKeepsTheMarkerOnTheDay)
{
    bar_.setWorkModel(1);
    const QN_NET_REMOTE_FILE files[] = {Record("first", At(0, 0, 0), At(0, 20, 0))};
    bar_.setFiles(files, 1);
    // The order matters: the minute band's click takes its hour from the marker, which the hour
    // band's click has just placed.
    for (const char* band : {"hourArea", "minuteArea"}) {
        SCOPED_TRACE(band);
        ASSERT_TRUE(click(band, QPointF(0, 10)));
        EXPECT_EQ(controller_.last("playbackSlot"), (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(item("hourMarker")->x(), 0);
        EXPECT_EQ(item("hourMarkerText")->property("text").toString().toStdString(), "00:00:00");
        std::vector<QQuickItem*> rects;
        views_x_test::FindItems(view_->contentItem(), "minuteFile", rects);
        ASSERT_EQ(rects.size(), 1u) << "the minute band left hour 0";
        EXPECT_EQ(rects[0]->x(), 0);
        // Twenty minutes at 7.5 pixels each.
        EXPECT_EQ(rects[0]->width(), 150);
    }
}

TEST_F(PlayBar, ButtonsSendTheirRequests)
{
    // Live: play, snapshot only while playing, quality, talk only when
    // supported and playing, sound unless suspended, record.
    ASSERT_TRUE(click("captureButton"));
    EXPECT_EQ(controller_.count("captureSlot"), 0);
    ASSERT_TRUE(click("playButton"));
    EXPECT_EQ(controller_.last("playSlot"), (std::vector<int>{0, 1}));
    bar_.setPlay(true);
    EXPECT_TRUE(item("playButton")->property("btnImgSrc").toString().endsWith("Play_Stop.png"));
    ASSERT_TRUE(click("captureButton"));
    EXPECT_EQ(controller_.count("captureSlot"), 1);
    ASSERT_TRUE(click("qualityButton"));
    EXPECT_EQ(controller_.last("streamTypeSlot"), std::vector<int>{1});
    // The click only asks for the other quality. The button turns to asking for 0 once setType has
    // reported the change.
    bar_.setType(1);
    ASSERT_TRUE(click("qualityButton"));
    EXPECT_EQ(controller_.last("streamTypeSlot"), std::vector<int>{0});
    ASSERT_TRUE(click("talkButton"));
    EXPECT_EQ(controller_.count("talkSlot"), 0);
    EXPECT_TRUE(item("talkButton")->property("btnImgSrc").toString().endsWith("mico_enable.png"));
    bar_.setTalkEnable(true);
    ASSERT_TRUE(click("talkButton"));
    EXPECT_EQ(controller_.last("talkSlot"), std::vector<int>{1});
    ASSERT_TRUE(click("soundButton"));
    EXPECT_EQ(controller_.last("soundSlot"), std::vector<int>{1});
    bar_.setSound(true);
    // Sound is on but suspended: the click sends nothing, so the count stays at 1, and the picture
    // shows it closed.
    bar_.setSoundPause(true);
    ASSERT_TRUE(click("soundButton"));
    EXPECT_EQ(controller_.count("soundSlot"), 1);
    EXPECT_TRUE(item("soundButton")->property("btnImgSrc").toString().endsWith("Sound_Close.png"));
    ASSERT_TRUE(click("recordButton"));
    EXPECT_EQ(controller_.last("rcdSlot"), (std::vector<int>{0, 1}));
    EXPECT_EQ(item("unwrapButton"), nullptr);
    bar_.setIsPano(true);
    bar_.setTilt(0);
    ASSERT_TRUE(click("unwrapButton"));
    EXPECT_EQ(controller_.last("unwrapSlot"), (std::vector<int>{1, 0, 0}));

    // Playback: the play button follows playback, the location switch shows
    // only for cameras with card and cloud.
    bar_.setWorkModel(1);
    EXPECT_EQ(item("qualityButton"), nullptr);
    EXPECT_EQ(item("talkButton"), nullptr);
    ASSERT_TRUE(click("playBackButton"));
    EXPECT_EQ(controller_.last("playSlot"), (std::vector<int>{1, 1}));
    EXPECT_EQ(item("locationSwitch"), nullptr);
    bar_.setTFAndCloudSupport(1);
    ASSERT_TRUE(click("cloudButton"));
    EXPECT_EQ(controller_.last("recordLocationSlot"), std::vector<int>{1});
    EXPECT_EQ(bar_.lastRecordLocation(), 1);
    bar_.setRecordLocation(1, 0);
    // Unlike setWorkModel, a record location set from C++ does reach the controller through the
    // signal.
    EXPECT_EQ(controller_.last("recordLocationSlot"), std::vector<int>{0});
    ASSERT_TRUE(click("dateButton"));
    EXPECT_EQ(controller_.count("showDateSlot"), 1);

    // Local files: conversion and the card view's toggle in the date column.
    bar_.setWorkModel(2);
    EXPECT_EQ(item("dateButton"), nullptr);
    ASSERT_TRUE(click("mp4Button"));
    EXPECT_EQ(controller_.count("showMP4ConvertViewSlot"), 1);
    bar_.setTFModel(1);
    EXPECT_EQ(controller_.last("showTFViewSlot"), std::vector<int>{1});
    ASSERT_TRUE(click("tfButton"));
    // setTFModel(1) has already shown the card view, so the first click hides it and the second
    // shows it again.
    EXPECT_EQ(controller_.last("showTFViewSlot"), std::vector<int>{0});
    ASSERT_TRUE(click("tfButton"));
    EXPECT_EQ(controller_.last("showTFViewSlot"), std::vector<int>{1});
}

// The controller names a split model (0-6); the hidden row's button of that
// model is the selected one, and model 6 (36 windows) has none.
TEST_F(PlayBar, TheSplitModelSelectsItsButton)
{
    // The position in this array is the model's number: model 3 is the button for 10 windows.
    const int windows[] = {1, 4, 9, 10, 16, 25};
    const auto selected = [&] {
        std::vector<int> found;
        for (int count : windows) {
            // The row is hidden, so item() would find nothing; FindItems does not look at
            // visibility.
            std::vector<QQuickItem*> buttons;
            views_x_test::FindItems(view_->contentItem(), "splitButton" + QString::number(count), buttons);
            EXPECT_EQ(buttons.size(), 1u) << count;
            // The check for an empty list is needed because EXPECT_EQ lets the lambda go on. The
            // ASSERT macros would return without a value, which a lambda returning a vector does
            // not allow.
            if (!buttons.empty() && buttons[0]->property("bSelect").toBool()) found.push_back(count);
        }
        return found;
    };
    EXPECT_EQ(selected(), std::vector<int>{1}) << "one window before the controller says";
    for (int model = 0; model <= 6; ++model) {
        bar_.setSplitModel(model);
        // Model 6 is tested before the array is read, since windows has six entries and index 6
        // lies past its end.
        EXPECT_EQ(selected(), model < 6 ? std::vector<int>{windows[model]} : std::vector<int>{}) << "model " << model;
    }
    EXPECT_EQ(item("splitButton1"), nullptr) << "the row is never shown";
}

} // namespace
