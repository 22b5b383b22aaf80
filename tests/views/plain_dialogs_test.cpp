// The three widget forms: the loading screen's climbing bar, the MP4
// conversion dialog and the date picker.
#include <gtest/gtest.h>

// First: the card module's records have a field named "slots", which Qt defines away.
#include "streams/qn_tf.h"
#include "streams/tf_card_fixture.h"
#include "streams/tf_module_events.h"

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <QCalendarWidget>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeEdit>

#include "loading_widget.h"
#include "mp4_convert_widget.h"
#include "select_date_widget.h"
#include "support/qt_test_env.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/this_process.h"

namespace {

using qt_test::ProcessUntil;

TEST(LoadingWidget, TheBarClimbsToEachStepAndStopsAtTheFull)
{
    LoadingWidget loading;
    loading.centerIn(1280, 800);
    EXPECT_EQ(loading.geometry(), QRect(340, 200, 660, 410));
    EXPECT_EQ(loading.progressBar()->width(), 661);
    loading.setStep(20);
    // The climb runs on a thread of its own, and the bar follows it only while this thread handles
    // events. That is why the bar's value is awaited and not read straight after the call.
    loading.startProgress();
    ASSERT_TRUE(ProcessUntil([&] { return loading.progressBar()->value() == 20; }));
    EXPECT_EQ(loading.current(), 20);
    // Reaching a step is not the end. Below 100 the thread stays and waits for a higher step,
    // which the next calls rely on.
    EXPECT_FALSE(loading.progressEnded());
    // The bar never turns back; a higher step moves it on.
    loading.setStep(10);
    loading.setStep(55);
    ASSERT_TRUE(ProcessUntil([&] { return loading.progressBar()->value() == 55; }));
    EXPECT_EQ(loading.current(), 55);
    // A step above the full is cut to 100. The progress can end before the bar has handled its
    // last value, so the two are awaited one after the other.
    loading.setStep(150);
    ASSERT_TRUE(ProcessUntil([&] { return loading.progressEnded(); }));
    EXPECT_EQ(loading.current(), 100);
    ASSERT_TRUE(ProcessUntil([&] { return loading.progressBar()->value() == 100; }));
}

TEST(LoadingWidget, StoppingEndsTheThreadBelowTheTarget)
{
    // Counted before the widget exists, so that its thread is the only difference. The inner block
    // destroys the widget before the second count.
    const int before = testing_support::SettledThreadCount();
    {
        LoadingWidget loading;
        loading.setStep(90);
        loading.startProgress();
        // At least one percent shows that the thread is really climbing; a stop before that would
        // prove nothing about ending it midway.
        ASSERT_TRUE(ProcessUntil([&] { return loading.current() >= 1; }));
        loading.stopProgress();
        EXPECT_TRUE(loading.progressEnded());
        // Once stopProgress() has returned, the value no longer moves, so one reading serves both
        // checks. Where it stops depends on timing, hence only the upper limit of 90, while the
        // bar may still have to catch up through events.
        const int stoppedAt = loading.current();
        EXPECT_LE(stoppedAt, 90);
        ASSERT_TRUE(ProcessUntil([&] { return loading.progressBar()->value() == stoppedAt; }));
    }
    EXPECT_EQ(testing_support::SettledThreadCount(), before);
}

// The loader deletes the screen while its thread still runs (below the full
// bar it waits for the next step): the thread ends with it, and the address
// sanitizer run would see the widget used after its delete.
TEST(LoadingWidget, DeletedWhileItsThreadRunsTakesTheThreadWithIt)
{
    const int before = testing_support::SettledThreadCount();
    auto* loading = new LoadingWidget;
    // With 85 as the target the thread cannot finish by itself, so it is still climbing or waiting
    // when the widget is deleted.
    loading->setStep(85);
    loading->startProgress();
    ASSERT_TRUE(ProcessUntil([&] { return loading->current() >= 3; }));
    EXPECT_FALSE(loading->progressEnded());
    delete loading;
    EXPECT_EQ(testing_support::SettledThreadCount(), before);
}

TEST(LoadingWidget, TheBackgroundIsTheScaledPicture)
{
    testing_support::TempFolder temp;
    const std::string picture = temp.Path() + "/LOADMAP";
    // The picture's name has no extension from which ffmpeg could tell the format, so the command
    // names both the image writer and the PNG codec.
    ASSERT_EQ(testing_support::RunCommand("ffmpeg -v error -f lavfi -i color=c=0x2398e9:s=64x32 -frames:v 1 -f image2 "
                                          "-c:v png " +
                                          picture)
                  .exitCode,
              0);
    LoadingWidget loading;
    // A picture that cannot be loaded gives false, and the same widget still accepts a good one
    // afterwards.
    EXPECT_FALSE(loading.setBackground(QString::fromStdString(temp.Path() + "/missing")));
    ASSERT_TRUE(loading.setBackground(QString::fromStdString(picture)));
    EXPECT_TRUE(loading.autoFillBackground());
    const QImage brush = loading.palette().brush(QPalette::Window).texture().toImage();
    // The picture is 64 by 32, so keeping its shape would give 660 by 330. The brush has to fill
    // the whole widget, 660 by 410, or Qt would repeat it as a tile.
    EXPECT_EQ(brush.size(), QSize(660, 410));
    // ffmpeg's colour conversion may move a channel by a step or two.
    const QColor centre(brush.pixel(300, 200));
    EXPECT_NEAR(centre.red(), 0x23, 3);
    EXPECT_NEAR(centre.green(), 0x98, 3);
    EXPECT_NEAR(centre.blue(), 0xe9, 3);
}

// The TF-card module's conversion calls, kept instead of made.
struct ConversionLog {
    // Both logging functions take this lock, so they may be called on whichever thread the dialog
    // uses. It is not recursive: a test that holds it must not call into the dialog where that
    // could reach them.
    std::mutex mutex;
    std::vector<int> starts; // the start flag of each call
    streams::VQ_TF_TIME span{};
    std::string folder;
    // Returned for starts and stops alike, so a test sets it anew between the two. For a start, 1
    // means running and 0 refused; for a stop, 1 means written, 0 not written whole and -1 failed.
    int answer = 1;
    std::string fileName;
};
// The dialog takes plain function pointers, which cannot carry an object with them, so the log is
// global and outlives each test.
ConversionLog g_log;

int LogConvert(int start, streams::VQ_TF_TIME* time, const char* folder)
{
    std::lock_guard<std::mutex> lock(g_log.mutex);
    g_log.starts.push_back(start);
    // A call without a time leaves the span of an earlier call in place.
    if (time) g_log.span = *time;
    g_log.folder = folder ? folder : "";
    return g_log.answer;
}

int LogFileName(char* buffer, int size)
{
    std::lock_guard<std::mutex> lock(g_log.mutex);
    // The terminating zero needs a byte too, hence >= and not >. The 30 characters of
    // "/data/Record/CAM1_20240229.mp4" are refused for a size of 30 and fit in 31. On refusal the
    // buffer stays untouched.
    if (g_log.fileName.empty() || int(g_log.fileName.size()) >= size) return 0;
    std::copy(g_log.fileName.begin(), g_log.fileName.end(), buffer);
    buffer[g_log.fileName.size()] = '\0';
    return 1;
}

// Hands the dialog the two logging functions in place of the card module and collects its warnings
// in a list, so a test can compare their texts and number without anything appearing on the
// screen.
class QuietConvert : public MP4ConvertWidget {
public:
    QuietConvert() : MP4ConvertWidget(Mp4Conversion{&LogConvert, &LogFileName}, nullptr) {}
    QStringList warnings;

protected:
    void warn(const QString& text) override { warnings << text; }
};

class Mp4Convert : public ::testing::Test {
protected:
    // The dialog is new for each test but the log is not, so what steers or counts calls is reset
    // here. The span and the folder keep their old values until the next logged call. The lock
    // lasts until the end of this function, so neither init() nor setOutput() may reach the
    // logging functions.
    void SetUp() override
    {
        std::lock_guard<std::mutex> lock(g_log.mutex);
        g_log.starts.clear();
        g_log.answer = 1;
        g_log.fileName.clear();
        dialog.init(1024, 672, 1);
        // Only the day matters here; the times of day come from the two edits when Convert is
        // clicked.
        dialog.setOutput("/data/Record", streams::PackTfSpan({2024, 2, 29, 0, 0, 0, 0, 0, 0}));
    }
    void setTimes(QTime begin, QTime end)
    {
        dialog.beginEdit()->setTime(begin);
        dialog.endEdit()->setTime(end);
    }
    QuietConvert dialog;
};

// 199 of 200 is 99.5 and rounds up to 100, while 1 of 3 is 33.3 and gives 33. A total of 0 gives 0
// instead of a division by zero. 7 of 3 gives 233: the limit of 100 belongs to the bar, not to
// this function.
TEST(ConvertPercent, RoundsUpFromHalfAPercentBelow)
{
    const struct {
        int done, total, percent;
    } rows[] = {{1, 3, 33}, {2, 3, 67}, {3, 3, 100}, {0, 3, 0}, {199, 200, 100}, {5, 0, 0}, {7, 3, 233}};
    for (const auto& row : rows)
        EXPECT_EQ(ConvertPercent(row.done, row.total), row.percent) << row.done << "/" << row.total;
}

TEST_F(Mp4Convert, TheStretchIsPackedAsTheCardModuleReadsIt)
{
    EXPECT_EQ(dialog.geometry(), QRect((1024 - 400) / 2, (672 - 240) / 2, 400, 240));
    EXPECT_EQ(dialog.beginEdit()->locale().language(), QLocale::English);
    setTimes(QTime(9, 15, 30), QTime(10, 0, 0));
    dialog.convertButton()->click();
    ASSERT_EQ(g_log.starts, std::vector<int>{1});
    EXPECT_EQ(g_log.folder, "/data/Record");
    // The bit layout, packed independently.
    const auto packed = testing_support::RunCommand(
        "/usr/bin/python3 -c \"h=9; print(2024 | 2<<21 | 29<<25 | (h & 3)<<30, (h>>2) | 15<<3 | 30<<9 | 10<<15 | "
        "0<<20 | 0<<26)\"");
    ASSERT_EQ(packed.exitCode, 0);
    // The hour 9 straddles the two words: its low two bits (1) go to bit 30 of the first, the rest
    // (2) to bit 0 of the second. With the date, 09:15:30 and 10:00:00 this prints "2051016680
    // 343162", separated by a space as in the expected string.
    EXPECT_EQ(testing_support::Chomp(packed.output),
              std::to_string(g_log.span.word0) + " " + std::to_string(g_log.span.word1));
    EXPECT_TRUE(dialog.isConverting());
    EXPECT_EQ(dialog.convertButton()->text(), "Stop Convert");

    // The second click stops it.
    dialog.convertButton()->click();
    EXPECT_EQ(g_log.starts, (std::vector<int>{1, 0}));
    EXPECT_FALSE(dialog.isConverting());
    EXPECT_EQ(dialog.convertButton()->text(), "Convert");
}

TEST_F(Mp4Convert, AStretchThatDoesNotEndAfterItBeginsIsRefused)
{
    // The first end equals the beginning and the second lies before it. Each click warns once, and
    // the card module is not called at all.
    for (QTime end : {QTime(9, 15, 30), QTime(9, 0, 0)}) {
        setTimes(QTime(9, 15, 30), end);
        dialog.convertButton()->click();
    }
    EXPECT_TRUE(g_log.starts.empty());
    EXPECT_EQ(dialog.warnings.size(), 2);
    EXPECT_EQ(dialog.convertButton()->text(), "Convert");
}

TEST_F(Mp4Convert, AConversionThatDoesNotStartKeepsConvert)
{
    g_log.answer = 0;
    setTimes(QTime(9, 0, 0), QTime(9, 5, 0));
    dialog.convertButton()->click();
    // The refused start is the only call: the dialog does not send a stop for a conversion that
    // never ran.
    EXPECT_EQ(g_log.starts, std::vector<int>{1});
    EXPECT_FALSE(dialog.isConverting());
    EXPECT_EQ(dialog.convertButton()->text(), "Convert");
    EXPECT_EQ(dialog.warnings.size(), 1);
}

TEST_F(Mp4Convert, AConversionThatEndsWithoutItsFilesSaysSoAndAStopByTheUserDoesNot)
{
    setTimes(QTime(9, 0, 0), QTime(9, 5, 0));
    // The user stops it; the module says nothing was written whole.
    dialog.convertButton()->click();
    // The start needed the answer 1; from here on the stop gets 0. After a stop by the user 0 is
    // no failure, whereas in the loop below the same 0 brings a warning.
    g_log.answer = 0;
    dialog.convertButton()->click();
    EXPECT_TRUE(dialog.warnings.isEmpty());
    // It ends by itself: written, then not written, then failed.
    for (int written : {1, 0, -1}) {
        g_log.answer = 1;
        dialog.convertButton()->click();
        ASSERT_TRUE(dialog.isConverting());
        g_log.answer = written;
        // The dialog asks the module with a stop call of its own here, and that answer decides
        // whether it warns.
        dialog.finishConvertSlot();
        EXPECT_FALSE(dialog.isConverting());
        EXPECT_EQ(dialog.convertButton()->text(), "Convert");
    }
    EXPECT_EQ(dialog.warnings, (QStringList{"Record failed!", "Record failed!"}));
    // The end reported again after the stop changes nothing.
    dialog.finishConvertSlot();
    EXPECT_EQ(dialog.warnings.size(), 2);
    // The first pair is the user's start and stop, the next three pairs are the rounds of the
    // loop. The single 0 at the end is the repeated finish: it still calls the module, but its
    // answer of -1 no longer brings a warning.
    EXPECT_EQ(g_log.starts, (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0, 0}));
}

// A conversion that had failed when the user stopped it (it waited for a key
// nobody gave, a file could not be written) says so: the user would look for
// its file.
TEST_F(Mp4Convert, AStopOfAConversionThatHadFailedSaysSo)
{
    setTimes(QTime(9, 0, 0), QTime(9, 5, 0));
    dialog.convertButton()->click();
    ASSERT_TRUE(dialog.isConverting());
    // Unlike 0, an answer of -1 is reported even when the user made the stop.
    g_log.answer = -1;
    dialog.convertButton()->click();
    EXPECT_FALSE(dialog.isConverting());
    EXPECT_EQ(dialog.convertButton()->text(), "Convert");
    EXPECT_EQ(dialog.warnings, QStringList{"Record failed!"});
    // Its last progress, which comes after the stop, says nothing more.
    dialog.finishConvertSlot();
    EXPECT_EQ(dialog.warnings.size(), 1);
}

TEST_F(Mp4Convert, ProgressFromTheConversionThreadReachesTheBar)
{
    {
        // The block releases the lock before setProValue() runs, since the dialog asks for the
        // file name through a function that takes the same lock.
        std::lock_guard<std::mutex> lock(g_log.mutex);
        g_log.fileName = "/data/Record/CAM1_20240229.mp4";
    }
    std::thread conversion([this] { dialog.setProValue(2, 3); });
    // join() handles no events, so setProValue() must not wait for this thread. The bar moves only
    // in the wait that follows, to 67 for 2 of 3.
    conversion.join();
    ASSERT_TRUE(ProcessUntil([&] { return dialog.progressBar()->value() == 67; }));
    EXPECT_EQ(dialog.counterLabel()->text(), "2/3");
    EXPECT_TRUE(dialog.outputLabel()->text().contains("MP4 File:"));
    EXPECT_TRUE(dialog.outputLabel()->text().contains("file:///data/Record/CAM1_20240229.mp4"));
    // Above 100 the bar is full.
    dialog.setProValue(7, 3);
    ASSERT_TRUE(ProcessUntil([&] { return dialog.progressBar()->value() == 100; }));
    dialog.resetProgress();
    EXPECT_EQ(dialog.progressBar()->value(), 0);
    EXPECT_TRUE(dialog.counterLabel()->text().isEmpty());
    // The stop request from elsewhere restores the output folder.
    Q_EMIT dialog.exitConvertSignal();
    // The folder's link is also the beginning of the earlier file link, so this caption is what
    // shows that the label has changed back.
    ASSERT_TRUE(ProcessUntil([&] { return dialog.outputLabel()->text().contains("Output location:"); }));
    EXPECT_TRUE(dialog.outputLabel()->text().contains("file:///data/Record"));
}

// The dialog with the real card module: a copied card of one recorded
// minute, converted into a file that ffprobe reads.
TEST(Mp4ConvertWithTheCardModule, ConvertsAStretchIntoAReadableFile)
{
    testing_support::TempFolder temp;
    const auto source = streams_test::MakeTfSource(temp.Path());
    ASSERT_FALSE(source.video.empty()) << "ffmpeg could not make the recording";
    const std::string card = temp.Path() + "/card";
    ASSERT_NE(
        streams_test::LayOutTfCard(source, card, "2024-05-01", "10:00", "rec_info=7\\\\n4321\\\\n../../cam0000000001"),
        "");
    ASSERT_EQ(vqCamTFInit(streams_test::TfModuleSettings()), 1);
    streams::VQ_TF_CARD_INFO info{};
    ASSERT_EQ(vqCamOpenTFCard(card.c_str(), &info, "account"), streams::kTfOk);

    MP4ConvertWidget dialog;
    dialog.init(1024, 672);
    // The callback cannot capture anything, as it is passed as a plain function; the dialog
    // travels as the user pointer instead.
    vqCamSetTFMsgCallback(
        nullptr,
        [](int done, int total, void* user, int) { static_cast<MP4ConvertWidget*>(user)->setProValue(done, total); },
        &dialog, 0);
    const std::string out = temp.Path() + "/out";
    std::filesystem::create_directories(out);
    dialog.setOutput(QString::fromStdString(out), streams::PackTfSpan({2024, 5, 1, 0, 0, 0, 0, 0, 0}));
    // The stretch begins before the recorded minute at 10:00 and ends with it at 10:01, so it
    // takes in that one recording and the counter ends at 1/1.
    dialog.beginEdit()->setTime(QTime(9, 58, 0));
    dialog.endEdit()->setTime(QTime(10, 1, 0));
    dialog.convertButton()->click();
    ASSERT_TRUE(dialog.isConverting());
    ASSERT_TRUE(ProcessUntil([&] { return dialog.progressBar()->value() == 100; }));
    EXPECT_EQ(dialog.counterLabel()->text(), "1/1");
    // A full bar leaves the dialog converting, so this click is a stop; on an idle dialog it would
    // start a new conversion.
    dialog.convertButton()->click();
    EXPECT_EQ(dialog.convertButton()->text(), "Convert");
    // The module holds a bare pointer to the dialog, which dies at the end of this test, so the
    // callback is taken away first.
    vqCamSetTFMsgCallback(nullptr, nullptr, nullptr, 0);

    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        ++files;
        const auto probed = testing_support::RunCommand(
            "ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
            entry.path().string());
        EXPECT_EQ(testing_support::Chomp(probed.output), "25") << entry.path();
    }
    // The loop checks nothing when the folder is empty, so the number of files is checked as well.
    EXPECT_EQ(files, 1);
}

TEST(SelectDateWidget, AClickedDayReachesTheControllerInTheChosenLanguage)
{
    SelectDateWidget picker;
    EXPECT_EQ(picker.size(), QSize(568, 386));
    EXPECT_EQ(picker.calendar()->locale().language(), QLocale::Chinese);
    picker.setLanguage(1);
    EXPECT_EQ(picker.calendar()->locale().language(), QLocale::English);
    picker.setLanguage(2);
    EXPECT_EQ(picker.calendar()->locale().language(), QLocale::Korean);
    qt_test::StandInController controller;
    picker.connectDate(&controller);
    picker.calendar()->setSelectedDate(QDate(2026, 12, 10));
    // Setting the date in code does not emit clicked(), so the test emits it as a mouse click
    // would. The controller's count of 1 therefore comes from this line alone.
    Q_EMIT picker.calendar()->clicked(QDate(2026, 12, 10));
    EXPECT_EQ(controller.count("selectDateSlot"), 1);
    EXPECT_EQ(picker.selectedDate(), QDate(2026, 12, 10));
}

} // namespace
