// The cloud branch of record playback's day search, through the controller
// against the demo service: a camera whose records the user keeps in the
// cloud is searched in cloud storage when the bar switches to record
// playback, and a search that cannot get the storage credentials says so and
// leaves the time line empty.
// The stream headers before Qt's: its keywords would clash with their names.
#include "streams/vq_cloud.h"

#include "main_view_fixture.h"

#include <QDate>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include "views/status_bar.h"

namespace {

using namespace main_view_test;

class MainViewCloud : public MainViewOnService {
protected:
    // The management server never answers the cloud credentials request.
    static void SetUpTestSuite() { StartService("--mgr-fault stall:90001"); }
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

} // namespace
