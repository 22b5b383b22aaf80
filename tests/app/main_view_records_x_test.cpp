// Record playback end to end against the demo service whose cameras' cards
// hold two stretches of every day: the bar's switch to record playback
// stops live play and brings the picked day's card records to the time
// line, a click on the time line plays the card from the camera, the switch
// back to live play stops it, and the refusals (signed out, a moment
// without a file) say why.
#include "main_view_fixture.h"

#include <cstdio>

#include <QCalendarWidget>
#include <QDate>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include "../views/quick_items.h"

#include "views/record_file.h"
#include "views/select_date_widget.h"
#include "views/status_bar.h"

namespace {

using namespace main_view_test;

// 00:00 to 01:30 and 10:00 to 10:03 of every day, one file a minute: the
// time line shows the first stretch as one entry, the second as another.
constexpr char kCardMinutes[] = "0-89,600-602";
constexpr std::size_t kCardFiles = 93;
constexpr int kFirstLateFile = 90;

class MainViewRecords : public MainViewOnService {
protected:
    static void SetUpTestSuite()
    {
        shared_ = new Shared;
        shared_->service = std::make_unique<testing_support::DemoService>(
            shared_->folder.Path(), "--cameras " + std::to_string(kCameras) + " --picture-size 512 --clip-seconds 2 " +
                                        testing_support::kServiceLifetime + " --card-index " + kCardMinutes);
    }

    StatusBar& Bar() { return *view_->statusBar(); }
    QQuickItem& BarDocument() { return *Bar().quickView()->rootObject(); }
    // The user's choice of a work mode on the bar.
    void ChooseMode(int mode)
    {
        BarDocument().setProperty("workModel", mode);
        ASSERT_TRUE(PeersAnswered());
    }
    // The user's click on the time line.
    void ClickTimeLine(int hour, int minute, int second)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(&BarDocument(), "playbackSignal", Q_ARG(int, hour), Q_ARG(int, minute),
                                              Q_ARG(int, second)));
        ASSERT_TRUE(PeersAnswered());
    }
    // Warnings are counted, not shown: a modal box would hold the test.
    void CountWarnings()
    {
        QObject::disconnect(view_.get(), &MainView::msgBoxSignal, view_.get(), &MainView::msgBoxSlot);
    }
    void SignInAndPlayLive()
    {
        SignIn("demo360", false);
        ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
        // As the user's double click in the list: the camera is selected and plays.
        view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
        ASSERT_TRUE(PeersAnswered());
        ASSERT_EQ(view_->playingCamera(), kFirstCamera);
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > 5; }));
    }
    static std::vector<QString> Texts(const QSignalSpy& spy)
    {
        std::vector<QString> texts;
        for (const QList<QVariant>& call : spy) texts.push_back(call.at(0).toString());
        return texts;
    }
    static bool Holds(const QSignalSpy& spy, const char* text)
    {
        for (const QString& shown : Texts(spy)) {
            if (shown == QLatin1String(text)) return true;
        }
        return false;
    }
    // The record blocks of one of the time line's bands ("hourFile", "minuteFile").
    std::vector<QQuickItem*> TimeLineBlocks(const char* band)
    {
        std::vector<QQuickItem*> blocks;
        views_test::FindItems(Bar().quickView()->contentItem(), band, blocks);
        return blocks;
    }
};

TEST_F(MainViewRecords, PlaysTheDaysCardRecordsFromTheTimeLineAndStopsOnLive)
{
    CountWarnings();
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    QSignalSpy warnings(view_.get(), &MainView::msgBoxSignal);
    SignInAndPlayLive();

    ChooseMode(1);
    EXPECT_EQ(view_->workMode(), 1);
    EXPECT_EQ(view_->playingCamera(), -1) << "live play went on in record mode";
    EXPECT_FALSE(Bar().getPlay());
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return !view_->recordFiles().empty(); }))
        << "no card records came; tips: " << (tips.isEmpty() ? "" : tips.last().at(0).toString().toStdString());

    // The picker's day (today) from its first minute, a file a minute.
    const QDate today = QDate::currentDate();
    const std::vector<QN_NET_REMOTE_FILE>& files = view_->recordFiles();
    ASSERT_EQ(files.size(), kCardFiles);
    const QN_NET_TIME6 first = RecordStart(files[0]);
    EXPECT_EQ(first.year, today.year());
    EXPECT_EQ(first.month, today.month());
    EXPECT_EQ(first.day, today.day());
    EXPECT_EQ(first.hour * 60 + first.minute, 0);
    EXPECT_EQ(RecordStart(files[kFirstLateFile]).hour, 10);
    // Joined on the time line, apart in the list that plays.
    EXPECT_EQ(Bar().fileModel().rowCount(), 2);
    // The demo camera keeps its records on the card or in the cloud and the
    // user chose neither: the card is searched and the bar shows it so.
    QnCameraRecord record;
    ASSERT_TRUE(view_->cameraTable().Snapshot(kFirstCamera, &record));
    EXPECT_EQ(record.storageLocation, 3);
    EXPECT_EQ(record.locationSetting, -1);
    EXPECT_EQ(record.cloudFlag, 0);
    EXPECT_EQ(BarDocument().property("recordModel").toInt(), 0);

    // The user's choice on the bar is kept for the camera and searched with;
    // only card (0) and cloud (1) are kept.
    Bar().recordLocationSlot(0);
    ASSERT_TRUE(PeersAnswered());
    EXPECT_EQ(settings::RecordLocation(kFirstCamera), 0);
    ASSERT_TRUE(view_->cameraTable().Snapshot(kFirstCamera, &record));
    EXPECT_EQ(record.locationSetting, 0);
    EXPECT_EQ(record.cloudFlag, 0);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->recordFiles().size() == kCardFiles; }));
    Bar().recordLocationSlot(2);
    ASSERT_TRUE(PeersAnswered());
    EXPECT_EQ(settings::RecordLocation(kFirstCamera), -1);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->recordFiles().size() == kCardFiles; }));

    const int64_t framesBefore = view_->player()->framesShown();
    ClickTimeLine(10, 1, 20);
    EXPECT_EQ(view_->fileIndex(), kFirstLateFile + 1);
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
    EXPECT_TRUE(Bar().getPlayBack());
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > framesBefore + 10; }))
        << "no card frame was drawn";
    ddshow_test::Bgr24Image shot;
    ASSERT_TRUE(ddshow_test::grabWindow(qt_test::XDisplay(), static_cast<uint32_t>(view_->player()->winId()),
                                        shots_.file("card.xwd"), shot));
    ddshow_test::writePpm(shots_.file("card.ppm"), shot);
    EXPECT_GT(ddshow_test::distinctColours(shot), 100u) << "the video area shows no card picture";
    EXPECT_TRUE(warnings.isEmpty()) << warnings.last().at(0).toString().toStdString();

    // A replay after a long play's loss plays the same file again.
    QSignalSpy playBack(&Bar(), &StatusBar::sig_playback_changed);
    const int64_t framesBeforeReplay = view_->player()->framesShown();
    view_->rePlaySlot(kFirstCamera);
    ASSERT_TRUE(PeersAnswered());
    EXPECT_EQ(playBack.count(), 2) << "the file was not stopped and started again";
    EXPECT_EQ(view_->fileIndex(), kFirstLateFile + 1);
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
    EXPECT_TRUE(Bar().getPlayBack());
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > framesBeforeReplay + 10; }))
        << "the replay drew nothing";
    EXPECT_TRUE(warnings.isEmpty());

    // A stream lost once its pictures came to the file's end goes on with
    // the next file; the day's last one, lost long before its end, did not
    // play through.
    const int64_t framesBeforeTheEnd = view_->player()->framesShown();
    ClickTimeLine(10, 1, 57);
    EXPECT_EQ(view_->fileIndex(), kFirstLateFile + 1);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > framesBeforeTheEnd + 10; }))
        << "the file's end drew nothing";
    int32_t lost = kFirstCamera;
    tips.clear();
    MainView::serverConnect(&lost, VQ_MSG_VIDEO_DISCONNECT, 0, view_.get());
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->fileIndex() == kFirstLateFile + 2; }));
    ASSERT_TRUE(PeersAnswered());
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
    EXPECT_TRUE(Bar().getPlayBack());
    ASSERT_EQ(std::size_t(kFirstLateFile + 2), kCardFiles - 1);
    // The local route's loss names no camera: it is the one that plays.
    const int64_t framesOfTheLastFile = view_->player()->framesShown();
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > framesOfTheLastFile + 10; }))
        << "the last file drew nothing";
    int32_t lostOnTheLocalRoute = 0;
    MainView::serverConnect(&lostOnTheLocalRoute, VQ_MSG_VIDEO_DISCONNECT, 0, view_.get());
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return Holds(tips, "Playback failed, Please try again."); }));
    EXPECT_FALSE(Holds(tips, "Playback over!"));
    EXPECT_EQ(view_->playingCamera(), -1);
    EXPECT_FALSE(Bar().getPlayBack());
    EXPECT_EQ(view_->fileIndex(), kFirstLateFile + 2);

    ChooseMode(0);
    EXPECT_EQ(view_->workMode(), 0);
    EXPECT_FALSE(Bar().getPlayBack());
    EXPECT_EQ(view_->playingCamera(), -1);
    EXPECT_EQ(Bar().fileModel().rowCount(), 0) << "the time line kept the card's records";
}

TEST_F(MainViewRecords, SaysWhyAClickOrAModeChangeCannotPlay)
{
    CountWarnings();
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    QSignalSpy warnings(view_.get(), &MainView::msgBoxSignal);

    // Signed out: the bar goes back to live play.
    ChooseMode(1);
    EXPECT_EQ(view_->workMode(), 0);
    EXPECT_TRUE(Holds(tips, "Please log in first.")) << tips.count();
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return BarDocument().property("workModel").toInt() == 0; }));

    SignInAndPlayLive();
    ChooseMode(1);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->recordFiles().size() == kCardFiles; }));
    // Between the stretches, more than two minutes from either.
    ClickTimeLine(5, 0, 0);
    EXPECT_TRUE(Holds(warnings, "There is no video file at this moment!"));
    EXPECT_FALSE(Bar().getPlayBack());
    EXPECT_EQ(view_->playingCamera(), -1);
    // 25 s before a stretch: its first file is found.
    ClickTimeLine(9, 59, 35);
    EXPECT_EQ(view_->fileIndex(), kFirstLateFile);
    EXPECT_TRUE(Bar().getPlayBack());

    // Stopped and started again: the same file plays.
    view_->StopPlay(0);
    EXPECT_FALSE(Bar().getPlayBack());
    EXPECT_TRUE(view_->playback(kFirstCamera, true));
    ASSERT_TRUE(PeersAnswered());
    EXPECT_EQ(view_->fileIndex(), kFirstLateFile);
    EXPECT_TRUE(view_->playback(kFirstCamera, false));
    EXPECT_FALSE(Bar().getPlayBack());

    // The account's records go with it.
    view_->logoutSlot();
    EXPECT_TRUE(view_->recordFiles().empty());
}

TEST_F(MainViewRecords, ADayPickedInTheCalendarIsSearchedAgain)
{
    CountWarnings();
    SignInAndPlayLive();
    ChooseMode(1);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->recordFiles().size() == kCardFiles; }));
    ClickTimeLine(0, 10, 0);
    ASSERT_TRUE(Bar().getPlayBack());

    // The user clicks the day before in the picker: playback stops and
    // that day's files replace today's.
    const QDate yesterday = QDate::currentDate().addDays(-1);
    QCalendarWidget& calendar = *view_->datePicker()->calendar();
    calendar.setSelectedDate(yesterday);
    ASSERT_TRUE(QMetaObject::invokeMethod(&calendar, "clicked", Q_ARG(QDate, yesterday)));
    ASSERT_TRUE(PeersAnswered());
    EXPECT_FALSE(Bar().getPlayBack());
    EXPECT_EQ(view_->playingCamera(), -1);
    EXPECT_EQ(view_->searchSpan().start.day, yesterday.day());
    ASSERT_TRUE(qt_test::ProcessUntil([&] {
        const auto& files = view_->recordFiles();
        return files.size() == kCardFiles && RecordStart(files[0]).day == yesterday.day();
    }));
    EXPECT_EQ(view_->fileIndex(), 0);
    EXPECT_EQ(Bar().fileModel().rowCount(), 2);

    // Record playback chosen again while a file plays: it stops, and the
    // picked day is searched again.
    ClickTimeLine(0, 20, 30);
    ASSERT_TRUE(Bar().getPlayBack());
    EXPECT_EQ(view_->fileIndex(), 20);
    Bar().workModelSlot(1);
    EXPECT_FALSE(Bar().getPlayBack());
    EXPECT_EQ(view_->playingCamera(), -1);
    EXPECT_EQ(Bar().fileModel().rowCount(), 0);
    ASSERT_TRUE(PeersAnswered());
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return Bar().fileModel().rowCount() == 2; }));
    EXPECT_EQ(view_->fileIndex(), 0);
    EXPECT_EQ(RecordStart(view_->recordFiles()[0]).day, yesterday.day());
}

// Cameras older than the record index list their cards' files: 61 of them,
// a minute each from 00:00:30 on 2026-12-10, each end a time of day alone.
class MainViewListedCardRecords : public MainViewRecords {
protected:
    static void SetUpTestSuite()
    {
        shared_ = new Shared;
        shared_->service = std::make_unique<testing_support::DemoService>(
            shared_->folder.Path(), "--cameras " + std::to_string(kCameras) + " --picture-size 512 --clip-seconds 2 " +
                                        testing_support::kServiceLifetime + " --card-files 61");
    }
};

TEST_F(MainViewListedCardRecords, FindsTheDaysFirstMinuteDrawsEveryFileAndPlaysFromAClick)
{
    CountWarnings();
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    SignInAndPlayLive();
    ChooseMode(1);
    // Today's card is empty.
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return Holds(tips, "No record file.\t\t\t"); }));
    EXPECT_TRUE(view_->recordFiles().empty());
    QSignalSpy warnings(view_.get(), &MainView::msgBoxSignal);
    EXPECT_FALSE(view_->playback(kFirstCamera, true));
    EXPECT_TRUE(Holds(warnings, "No record file."));
    QnCameraRecord record;
    ASSERT_TRUE(view_->cameraTable().Snapshot(kFirstCamera, &record));
    EXPECT_EQ(record.storageLocation, 0) << "a camera without the storage query keeps its records on the card";
    EXPECT_EQ(record.cloudFlag, 0);

    const QDate recorded(2026, 12, 10);
    QCalendarWidget& calendar = *view_->datePicker()->calendar();
    calendar.setSelectedDate(recorded);
    ASSERT_TRUE(QMetaObject::invokeMethod(&calendar, "clicked", Q_ARG(QDate, recorded)));
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->recordFiles().size() == 61; }))
        << view_->recordFiles().size() << " files";
    // The file that began in the day's first minute is the day's too.
    const QN_NET_TIME6 first = RecordStart(view_->recordFiles()[0]);
    EXPECT_EQ(first.hour * 3600 + first.minute * 60 + first.second, 30);
    // Without a record index nothing is joined.
    EXPECT_EQ(Bar().fileModel().rowCount(), 61);

    // Each file is drawn: a block on the hour band, and on the minute band,
    // which shows hour 0, the 60 files that begin in it.
    EXPECT_EQ(TimeLineBlocks("hourFile").size(), 61u);
    EXPECT_EQ(TimeLineBlocks("minuteFile").size(), 60u);
    // And the screen shows them: the records' blue green at 00:31 of the
    // minute band (clear of its marks), where its grey would be.
    QQuickItem* minuteArea = views_test::FindVisibleItem(Bar().quickView(), "minuteArea");
    ASSERT_NE(minuteArea, nullptr);
    const QPoint minute31 = minuteArea->mapToScene(QPointF(minuteArea->width() * 31 / 60, 15)).toPoint();
    EXPECT_TRUE(qt_test::ProcessUntil([&] {
        ddshow_test::Bgr24Image shot;
        if (!ddshow_test::grabWindow(qt_test::XDisplay(), static_cast<uint32_t>(Bar().quickView()->winId()),
                                     shots_.file("listed_bar.xwd"), shot))
            return false;
        const uint8_t* p = shot.at(minute31.x(), minute31.y());
        return p[0] > p[2] + 60;
    })) << "no record drawn at 00:31";

    // A click at 00:10 on the minute band plays the file that recorded that
    // moment (00:09:30 to 00:10:30), from the moment clicked.
    QSignalSpy clicks(&BarDocument(), SIGNAL(playbackSignal(int, int, int)));
    const int64_t framesBefore = view_->player()->framesShown();
    const QPoint tenPastMidnight = minuteArea->mapToScene(QPointF(minuteArea->width() / 6, 15)).toPoint();
    QTest::mouseClick(Bar().quickView(), Qt::LeftButton, Qt::NoModifier, tenPastMidnight);
    ASSERT_EQ(clicks.count(), 1);
    const int clickedSecond = clicks[0][0].toInt() * 3600 + clicks[0][1].toInt() * 60 + clicks[0][2].toInt();
    ASSERT_GE(clickedSecond, 9 * 60 + 30);
    ASSERT_LT(clickedSecond, 10 * 60 + 30);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return Bar().getPlayBack(); }))
        << (warnings.isEmpty() ? std::string("no warning") : warnings.last().at(0).toString().toStdString());
    EXPECT_FALSE(Holds(warnings, "There is no video file at this moment!"));
    EXPECT_EQ(view_->fileIndex(), 9);
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > framesBefore + 10; }))
        << "no card frame was drawn";
    // The camera was asked for the recording from there to the file's end.
    const std::string asked = testing_support::FileText(shared_->folder.Path() + "/service/card_plays.jsonl");
    char request[80];
    std::snprintf(request, sizeof request, "\"start\": [2026, 12, 10, 0, %d, %d], \"end\": [0, 10, 30]",
                  clickedSecond / 60, clickedSecond % 60);
    EXPECT_NE(asked.find(request), std::string::npos) << asked;
}

} // namespace
