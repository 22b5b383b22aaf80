// The cloud branch of record playback's day search, through the controller
// against the demo service: a camera whose records the user keeps in the
// cloud is searched in cloud storage when the bar switches to record
// playback. With the management server handing out credentials of a
// moto_server store, the day's indexed segments reach the record-file list
// and the time line, and a day whose index is empty says so; a search that
// cannot get the credentials says so and leaves the time line empty.
// The stream headers before Qt's: its keywords would clash with their names.
#include "streams/vq_cloud.h"

#include "main_view_fixture.h"

#include <QCalendarWidget>
#include <QDate>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include "app/record_file.h"
#include "support/cloud_test_support.h"
#include "support/moto_store_fixture.h"
#include "views/select_date_widget.h"
#include "views/status_bar.h"

namespace {

using namespace main_view_test;

class MainViewCloudBase : public MainViewOnService {
protected:
    void BeforeController() override
    {
        // As the program's start-up: the cloud player downloads into the data folder.
        ASSERT_EQ(vqCloudCreate(), 0);
        ASSERT_EQ(vqCloudSetFolder((shared_->service->Member("appdata") + "/OstrelS").c_str()), 0);
    }
    void TearDown() override
    {
        if (view_) {
            view_->cleanUP();
            view_.reset();
        }
        vqCloudDestroy();
        MainViewOnService::TearDown();
    }

    StatusBar& Bar() { return *view_->statusBar(); }
    void ChooseMode(int mode) { Bar().quickView()->rootObject()->setProperty("workModel", mode); }
    static bool Holds(const QSignalSpy& spy, const char* text)
    {
        for (const QList<QVariant>& call : spy) {
            if (call.at(0).toString() == QLatin1String(text)) return true;
        }
        return false;
    }
    static std::string Last(const QSignalSpy& spy)
    {
        return spy.isEmpty() ? std::string() : spy.last().at(0).toString().toStdString();
    }
};

class MainViewCloud : public MainViewCloudBase {
protected:
    // The management server never answers the cloud credentials request.
    static void SetUpTestSuite() { StartService("--mgr-fault stall:90001"); }
};

TEST_F(MainViewCloud, CloudCameraWithoutCredentialsSaysSoAndShowsNoFiles)
{
    QObject::disconnect(view_.get(), &MainView::msgBoxSignal, view_.get(), &MainView::msgBoxSlot);
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    QSignalSpy searches(view_.get(), &MainView::findCloudFileSignal);
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    // The camera keeps its records on its card or in the cloud; the user chose the cloud.
    settings::SetRecordLocation(kFirstCamera, 1);

    ChooseMode(1);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return !tips.isEmpty(); })) << "the cloud search said nothing";
    QnCameraRecord record;
    ASSERT_TRUE(view_->cameraTable().Snapshot(kFirstCamera, &record));
    EXPECT_EQ(record.cloudFlag, 1);
    ASSERT_GE(searches.count(), 1) << "tips: " << Last(tips);
    EXPECT_EQ(searches.first().at(0).toInt(), kFirstCamera);
    // The picker's day (today), the whole day.
    const VQ_FILE_SEARCH span = view_->searchSpan();
    const QDate today = QDate::currentDate();
    EXPECT_EQ(span.start.year, today.year());
    EXPECT_EQ(span.start.month, today.month());
    EXPECT_EQ(span.start.day, today.day());
    EXPECT_TRUE(Holds(tips, "get credential failed.")) << Last(tips);
    EXPECT_FALSE(Holds(tips, "No record file.\t\t\t"));
    EXPECT_TRUE(view_->recordFiles().empty());
    EXPECT_TRUE(view_->cloudFiles().empty());
    EXPECT_EQ(Bar().fileModel().rowCount(), 0);
    // The camera's download folder is made for the player.
    EXPECT_TRUE(platform::PathExists(shared_->service->Member("appdata") + "/OstrelS/Temp/" +
                                     std::to_string(kFirstCamera) + "/"));
}

// Today's index lists three ten-second segments from 10:00:00 and
// yesterday's index none; the store is the object store the management
// server hands out credentials for.
constexpr int kTodaySlots[] = {3600, 3601, 3606}; // 10:00:00, 10:00:10, 10:01:00

class MainViewCloudStore : public MainViewCloudBase {
protected:
    static void SetUpTestSuite()
    {
        if (!cloud_test::MotoServer::Installed() || cloud_test::MotoServer::Get() == nullptr) return;
        const cloud_test::Store& store = *cloud_test::MotoServer::Get();
        indexFolder_ = new cloud_test::TempFolder;
        const QDate today = QDate::currentDate();
        stored_ = PutIndex(store, today, {std::begin(kTodaySlots), std::end(kTodaySlots)}) && PutIndex(store, today.addDays(-1), {});
        StartService("--cloud-only --cloud-store " + cloud_test::Quote(store.stateFile));
    }
    static void TearDownTestSuite()
    {
        MainViewOnService::TearDownTestSuite();
        delete indexFolder_;
        indexFolder_ = nullptr;
    }
    void SetUp() override
    {
        if (!cloud_test::MotoServer::Installed()) GTEST_SKIP() << "moto is not installed (bash scripts/oracles.sh)";
        ASSERT_TRUE(stored_) << "the day indexes did not reach the object store";
        MainViewCloudBase::SetUp();
    }

    // A ten-second day index of `day` whose slots `filled` hold a segment each.
    static bool PutIndex(const cloud_test::Store& store, const QDate& day, const std::vector<int>& filled)
    {
        const std::string date = day.toString("yyyyMMdd").toStdString();
        const std::string index = indexFolder_->File(date + ".index");
        std::string specs;
        for (int slot : filled) specs += " " + std::to_string(slot) + "=81";
        if (cloud_test::Run("/usr/bin/python3 " + cloud_test::Quote(cloud_test::SourcePath("tools/cloudsim/day_index_fixture.py")) +
                            " day " + cloud_test::Quote(index) + " UTC " + date + specs + " >/dev/null") != 0) {
            return false;
        }
        return cloud_test::Run(cloud_test::Quote(cloud_test::MotoPython()) + " " +
                               cloud_test::Quote(cloud_test::SourcePath("tools/cloudsim/s3_peek.py")) + " " +
                               cloud_test::Quote(store.stateFile) + " put " +
                               cloud_test::Quote(store.prefix + "/" + date + "/corvul_day_" + date + ".index") + " " +
                               cloud_test::Quote(index)) == 0;
    }

    inline static cloud_test::TempFolder* indexFolder_ = nullptr;
    inline static bool stored_ = false;
};

TEST_F(MainViewCloudStore, TheDaysCloudSegmentsReachTheTimeLineAndAnEmptyDaySaysSo)
{
    QObject::disconnect(view_.get(), &MainView::msgBoxSignal, view_.get(), &MainView::msgBoxSlot);
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);

    // The camera keeps its records in the cloud only: no choice of the user's is asked.
    ChooseMode(1);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return !view_->recordFiles().empty() || !tips.isEmpty(); }));
    QnCameraRecord record;
    ASSERT_TRUE(view_->cameraTable().Snapshot(kFirstCamera, &record));
    EXPECT_EQ(record.storageLocation, 1);
    EXPECT_EQ(record.cloudFlag, 1);
    const std::vector<QN_NET_REMOTE_FILE>& files = view_->recordFiles();
    ASSERT_EQ(files.size(), std::size(kTodaySlots)) << "tips: " << Last(tips);
    ASSERT_EQ(view_->cloudFiles().size(), files.size());
    const QDate today = QDate::currentDate();
    const int expectedStart[][3] = {{10, 0, 0}, {10, 0, 10}, {10, 1, 0}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const QN_NET_TIME6 start = RecordStart(files[i]);
        EXPECT_EQ(start.year, today.year());
        EXPECT_EQ(start.month, today.month());
        EXPECT_EQ(start.day, today.day());
        EXPECT_EQ(start.hour, expectedStart[i][0]);
        EXPECT_EQ(start.minute, expectedStart[i][1]);
        EXPECT_EQ(start.second, expectedStart[i][2]);
        EXPECT_EQ(RecordName(files[i]), std::string(view_->cloudFiles()[i].name));
        EXPECT_FALSE(RecordName(files[i]).empty());
        EXPECT_EQ(RecordValid(files[i]), view_->cloudFiles()[i].sum);
    }
    EXPECT_GE(Bar().fileModel().rowCount(), 1);
    EXPECT_FALSE(Holds(tips, "No record file.\t\t\t")) << Last(tips);

    // Cloud play is not there yet: a click on a segment plays nothing, and
    // certainly not the camera's card in its place.
    tips.clear();
    ASSERT_TRUE(QMetaObject::invokeMethod(Bar().quickView()->rootObject(), "playbackSignal", Q_ARG(int, 10),
                                          Q_ARG(int, 0), Q_ARG(int, 5)));
    EXPECT_TRUE(Holds(tips, "Playback failed, Please try again.")) << Last(tips);
    EXPECT_EQ(view_->playingCamera(), -1);
    EXPECT_FALSE(Bar().getPlayBack());
    EXPECT_FALSE(view_->playback(kFirstCamera, true));
    EXPECT_EQ(view_->playingCamera(), -1);

    // Yesterday was recorded to the cloud, but nothing is in it.
    tips.clear();
    const QDate yesterday = today.addDays(-1);
    QCalendarWidget& calendar = *view_->datePicker()->calendar();
    calendar.setSelectedDate(yesterday);
    ASSERT_TRUE(QMetaObject::invokeMethod(&calendar, "clicked", Q_ARG(QDate, yesterday)));
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return !tips.isEmpty(); }));
    EXPECT_TRUE(Holds(tips, "No record file.\t\t\t")) << Last(tips);
    EXPECT_TRUE(view_->recordFiles().empty());
    EXPECT_TRUE(view_->cloudFiles().empty());
    EXPECT_EQ(Bar().fileModel().rowCount(), 0);
    EXPECT_EQ(view_->searchSpan().start.day, yesterday.day());
}

} // namespace
