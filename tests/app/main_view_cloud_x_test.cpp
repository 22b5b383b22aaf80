// The cloud branch of record playback's day search, through the controller
// against the demo service: a camera whose records the user keeps in the
// cloud is searched in cloud storage when the bar switches to record
// playback. With the management server handing out credentials of a
// moto_server store, the day's indexed segments reach the record-file list
// and the time line, and a day whose index is empty says so; a search that
// cannot get the credentials says so and leaves the time line empty. A click
// on a segment plays it from the store: the controller decodes and draws its
// pictures into the video window, takes snapshots of them and asks for the
// key of a protected day.
// The stream headers before Qt's: its keywords would clash with their names.
#include "streams/vq_cloud.h"

#include "main_view_fixture.h"

#include <cstdlib>
#include <cstring>

#include <QCalendarWidget>
#include <QDate>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include "platform/files.h"
#include "support/cloud_day_fixture.h"
#include "support/cloud_test_support.h"
#include "support/installed_tools.h"
#include "support/moto_store_fixture.h"
#include "views/notice_dialogs.h"
#include "views/record_file.h"
#include "views/select_date_widget.h"
#include "views/status_bar.h"
#include "views/video_pwd_widget.h"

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
    void ChooseMode(int mode)
    {
        Bar().quickView()->rootObject()->setProperty("workModel", mode);
        ASSERT_TRUE(PeersAnswered());
    }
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

// Today's index lists three one-second segments of ffmpeg's test source at
// ten-second slots from 10:00:00, yesterday's index none, and the day before
// holds three segments protected with a custom key; the store is the object
// store the management server hands out credentials for.
constexpr int kTodaySlots[] = {3600, 3601, 3606};     // 10:00:00, 10:00:10, 10:01:00
constexpr int kProtectedSlots[] = {3600, 3601, 3602}; // 10:00:00, 10:00:10, 10:00:20
constexpr int kBusyDaySegments = 1234;

cloud_test::CloudDate DateOf(const QDate& day) { return {day.year(), day.month(), day.day()}; }

class MainViewCloudStore : public MainViewCloudBase {
protected:
    static void SetUpTestSuite()
    {
        if (!cloud_test::MotoServer::Installed() || cloud_test::MotoServer::Get() == nullptr) return;
        fixtureFolder_ = new cloud_test::TempFolder;
        stored_ = PutDays(*cloud_test::MotoServer::Get());
        StartService("--cloud-only --cloud-store " + cloud_test::Quote(cloud_test::MotoServer::Get()->stateFile));
    }
    static void TearDownTestSuite()
    {
        MainViewOnService::TearDownTestSuite();
        delete fixtureFolder_;
        fixtureFolder_ = nullptr;
    }
    void SetUp() override
    {
        if (!cloud_test::MotoServer::Installed()) GTEST_SKIP() << "moto is not installed (bash scripts/oracles.sh)";
        ASSERT_TRUE(stored_) << "the cloud days did not reach the object store (ffmpeg with libx264, the fixture "
                                "tools, moto_server)";
        MainViewCloudBase::SetUp();
    }

    static bool PutDays(const cloud_test::Store& store)
    {
        const cloud_test::CloudDayFixture fixture(*fixtureFolder_);
        const QDate today = QDate::currentDate();
        const cloud_test::CloudDate day = DateOf(today);
        const cloud_test::CloudDate protectedDay = DateOf(today.addDays(-2));
        if (!fixture.MakeTone()) return false;
        std::vector<cloud_test::CloudDayFixture::Protected> protectedSeconds;
        for (int k = 0; k < 3; ++k) {
            const int slot = kTodaySlots[k];
            if (!fixture.MakeSegment(k, cloud_test::PackedSeiTime(day, slot / 360, slot % 360 / 6, slot % 6 * 10)) ||
                !fixture.PutSegment(store, day, slot, "seg" + std::to_string(k) + ".264")) {
                return false;
            }
            protectedSeconds.push_back({k, cloud_test::PackedSeiTime(protectedDay, 10, 0, 10 * k)});
        }
        password_ = fixture.MakeProtectedSegments("cloud key ", protectedSeconds);
        if (password_.empty()) return false;
        for (int k = 0; k < 3; ++k) {
            if (!fixture.PutSegment(store, protectedDay, kProtectedSlots[k], "protected" + std::to_string(k) + ".264"))
                return false;
        }
        // Three days ago every ten-second slot of the small hours holds a
        // segment: more than one page of the player's list.
        std::vector<int> busySlots(kBusyDaySegments);
        for (int slot = 0; slot < kBusyDaySegments; ++slot) busySlots[slot] = slot;
        return fixture.PutDayIndex(store, day, {std::begin(kTodaySlots), std::end(kTodaySlots)}) &&
               fixture.PutDayIndex(store, DateOf(today.addDays(-1)), {}) &&
               fixture.PutDayIndex(store, DateOf(today.addDays(-3)), busySlots) &&
               fixture.PutDayIndex(store, protectedDay, {std::begin(kProtectedSlots), std::end(kProtectedSlots)});
    }

    // Signs in, selects the camera and switches the bar to record playback,
    // which searches today in the cloud.
    void SearchToday(const QSignalSpy& tips)
    {
        SignIn("demo360", false);
        ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
        view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
        // The camera keeps its records in the cloud only: no choice of the user's is asked.
        ChooseMode(1);
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return !view_->recordFiles().empty() || !tips.isEmpty(); }));
    }
    // A click on the time line of the searched day.
    void ClickTimeLine(int hour, int minute, int second)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(Bar().quickView()->rootObject(), "playbackSignal", Q_ARG(int, hour),
                                              Q_ARG(int, minute), Q_ARG(int, second)));
        ASSERT_TRUE(PeersAnswered());
    }
    // What the X server shows in the video window.
    ddshow_test::Bgr24Image Shot(const std::string& name)
    {
        ddshow_test::Bgr24Image shot;
        ddshow_test::grabWindow(qt_test::XDisplay(), static_cast<uint32_t>(view_->player()->winId()),
                                shots_.file(name + ".xwd"), shot);
        return shot;
    }
    // The first segment's first picture, as ffmpeg decodes it and scales it
    // to `width` x `height`: what the window's pictures are compared with.
    // Made before a play whose pictures are looked for: a play of the test's
    // few seconds may be over by the time ffmpeg is done on a loaded machine.
    bool MakeReference(int width, int height)
    {
        if (reference_.width == width && reference_.height == height) return true;
        const std::string raw = shots_.file("reference.bgr");
        reference_ = {};
        if (!ddshow_test::run("ffmpeg -v error -y -f h264 -i " + cloud_test::Quote(fixtureFolder_->File("src0.h264")) +
                              " -frames:v 1 -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
                              " -f rawvideo -pix_fmt bgr24 " + cloud_test::Quote(raw)) ||
            !ddshow_test::readFile(raw, reference_.bytes) ||
            reference_.bytes.size() != static_cast<std::size_t>(width) * height * 3) {
            reference_ = {};
            return false;
        }
        reference_.width = width;
        reference_.height = height;
        return true;
    }
    // The share of the window's pixels that show the segments' picture. The
    // source's colour bars fill most of each of its pictures; its moving
    // parts do not.
    double ShareOfSegmentPicture(const ddshow_test::Bgr24Image& shot)
    {
        if (shot.bytes.empty()) return 0;
        if (!MakeReference(shot.width, shot.height)) {
            ADD_FAILURE() << "ffmpeg made no reference picture";
            return 0;
        }
        std::size_t near = 0;
        for (std::size_t i = 0; i + 2 < shot.bytes.size(); i += 3) {
            bool close = true;
            for (std::size_t c = 0; c < 3; ++c)
                close = close && std::abs(shot.bytes[i + c] - reference_.bytes[i + c]) < 40;
            near += close ? 1 : 0;
        }
        return static_cast<double>(near) / static_cast<double>(shot.bytes.size() / 3);
    }
    // Waits until the window shows the segments' picture; the last look is kept.
    bool PicturesDrawn(const std::string& name, ddshow_test::Bgr24Image* shot)
    {
        // Each look is a screenshot: one every 50 ms is enough.
        return testing_support::WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                *shot = Shot(name);
                return ShareOfSegmentPicture(*shot) > kDrawnShare;
            },
            testing_support::kEventBoundMs, 50);
    }
    void Keep(const std::string& name, const ddshow_test::Bgr24Image& shot)
    {
        ddshow_test::writePpm(shots_.file(name + ".ppm"), shot);
        KeepShot(shots_.file(name + ".ppm"));
    }

    // Scaling and the moving parts leave out a tenth or two; a blank window,
    // or any other picture, shares little.
    static constexpr double kDrawnShare = 0.7;

    inline static cloud_test::TempFolder* fixtureFolder_ = nullptr;
    inline static bool stored_ = false;
    inline static std::string password_;
    ddshow_test::Bgr24Image reference_;
};

TEST_F(MainViewCloudStore, TheDaysCloudSegmentsReachTheTimeLineAndAnEmptyDaySaysSo)
{
    QObject::disconnect(view_.get(), &MainView::msgBoxSignal, view_.get(), &MainView::msgBoxSlot);
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    ASSERT_NO_FATAL_FAILURE(SearchToday(tips));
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

    // A day of more segments than one page of the player's list keeps its last ones.
    tips.clear();
    const QDate busy = today.addDays(-3);
    calendar.setSelectedDate(busy);
    ASSERT_TRUE(QMetaObject::invokeMethod(&calendar, "clicked", Q_ARG(QDate, busy)));
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return !view_->recordFiles().empty() || !tips.isEmpty(); }));
    ASSERT_EQ(view_->recordFiles().size(), static_cast<std::size_t>(kBusyDaySegments)) << Last(tips);
    const QN_NET_TIME6 last = RecordStart(view_->recordFiles().back());
    const int lastSlot = kBusyDaySegments - 1;
    EXPECT_EQ(last.hour * 3600 + last.minute * 60 + last.second, lastSlot * 10);
}

TEST_F(MainViewCloudStore, AClickOnASegmentDrawsItsPicturesServesSnapshotsAndLeavingPlaybackStopsIt)
{
    ASSERT_TRUE(testing_support::Installed({"ffprobe"}));
    QObject::disconnect(view_.get(), &MainView::msgBoxSignal, view_.get(), &MainView::msgBoxSlot);
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    QSignalSpy boxes(view_.get(), &MainView::msgBoxSignal);
    ASSERT_NO_FATAL_FAILURE(SearchToday(tips));
    ASSERT_EQ(view_->recordFiles().size(), std::size(kTodaySlots)) << "tips: " << Last(tips);
    const int threadsBeforePlay = testing_support::SettledThreadCount();

    // 10:00:05, inside the first segment: the cloud plays, not the camera's card.
    const ddshow_test::Bgr24Image idle = Shot("idle");
    ASSERT_TRUE(MakeReference(idle.width, idle.height)) << "ffmpeg made no reference picture";
    tips.clear();
    ASSERT_NO_FATAL_FAILURE(ClickTimeLine(10, 0, 5));
    EXPECT_FALSE(Holds(tips, "Playback failed, Please try again.")) << Last(tips);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.first().at(0).toString().toStdString();
    EXPECT_TRUE(Bar().getPlayBack());
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);

    // The segment's pictures reach the window.
    ddshow_test::Bgr24Image shot;
    ASSERT_TRUE(PicturesDrawn("cloud", &shot)) << ShareOfSegmentPicture(shot) << " of the window shows them";
    Keep("cloud", shot);
    EXPECT_GT(ddshow_test::distinctColours(shot), 100u);
    // The first picture closed the waiting box.
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return !view_->waitingIndicator()->isShown(); }));

    // A snapshot is the played picture, named after the camera.
    QnCameraRecord record;
    ASSERT_TRUE(view_->cameraTable().Snapshot(kFirstCamera, &record));
    const std::string device(record.entry.deviceText, strnlen(record.entry.deviceText, sizeof record.entry.deviceText));
    ASSERT_FALSE(device.empty());
    const std::string tip = SnapWhilePicturesCome([&] { ClickTimeLine(10, 0, 5); }).toStdString();
    const std::string located = "Capture file location:\n";
    ASSERT_EQ(tip.compare(0, located.size(), located), 0) << tip;
    const std::string shotPath = tip.substr(located.size());
    EXPECT_NE(shotPath.find("/" + device + "_"), std::string::npos) << shotPath;
    const auto probed = testing_support::RunCommand(
        "ffprobe -v error -show_entries stream=codec_name,width,height "
        "-of default=nw=1 " +
        cloud_test::Quote(shotPath) + " 2>&1");
    EXPECT_EQ(probed.output, "codec_name=mjpeg\nwidth=" + std::to_string(cloud_test::kSegmentWidth) +
                                 "\nheight=" + std::to_string(cloud_test::kSegmentHeight) + "\n");
    platform::RemoveFile(shotPath);

    // Leaving playback stops the cloud play: its threads are gone.
    view_->workModelSlot(MainView::kLiveMode);
    EXPECT_FALSE(Bar().getPlayBack());
    EXPECT_EQ(view_->playingCamera(), -1);
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return testing_support::ThreadCount() <= threadsBeforePlay; }))
        << "the cloud player still runs: " << ThreadList();

    // Live again, the camera's snapshot is of its live stream, not of the cloud.
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_EQ(view_->playingCamera(), kFirstCamera);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > 5; }));
    tips.clear();
    view_->captureSlot();
    ASSERT_TRUE(PeersAnswered());
    const std::string liveTip = Last(tips);
    ASSERT_EQ(liveTip.compare(0, located.size(), located), 0) << liveTip;
    const std::string livePath = liveTip.substr(located.size());
    const auto probe = [](const std::string& path) {
        const std::string command = "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 ";
        return testing_support::RunCommand(command + cloud_test::Quote(path) + " 2>&1").output;
    };
    const std::string clip = probe(shared_->service->Member("clip"));
    ASSERT_EQ(clip.rfind("h264,", 0), 0u) << clip;
    EXPECT_EQ(probe(livePath), "mjpeg" + clip.substr(4));
    platform::RemoveFile(livePath);
}

TEST_F(MainViewCloudStore, AProtectedDayAsksForItsKeyThenItsPicturesAreDrawn)
{
    QObject::disconnect(view_.get(), &MainView::msgBoxSignal, view_.get(), &MainView::msgBoxSlot);
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    QSignalSpy automatic(view_.get(), &MainView::autoSendPwdSignal);
    QSignalSpy shows(view_.get(), &MainView::showVideoPwdSignal);
    ASSERT_NO_FATAL_FAILURE(SearchToday(tips));
    const QDate day = QDate::currentDate().addDays(-2);
    QCalendarWidget& calendar = *view_->datePicker()->calendar();
    calendar.setSelectedDate(day);
    ASSERT_TRUE(QMetaObject::invokeMethod(&calendar, "clicked", Q_ARG(QDate, day)));
    ASSERT_TRUE(qt_test::ProcessUntil([&] {
        const std::vector<QN_NET_REMOTE_FILE>& files = view_->recordFiles();
        return files.size() == std::size(kProtectedSlots) && RecordStart(files[0]).day == day.day();
    })) << "tips: "
        << Last(tips);

    // Every frame is refused; the first counted report tries what the camera
    // record keeps, a later one shows the dialog, asking for the custom key.
    ASSERT_NO_FATAL_FAILURE(ClickTimeLine(10, 0, 5));
    ASSERT_TRUE(Bar().getPlayBack()) << Last(tips);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->pwdDialog()->isShown(); })) << "no key was asked for";
    ASSERT_EQ(automatic.count(), 1);
    EXPECT_EQ(automatic.first().at(0).toInt(), VQ_PLAY_STATE_NEED_CUSTOM);
    ASSERT_EQ(shows.count(), 1);
    EXPECT_EQ(shows.first().at(0).toInt(), VQ_PLAY_STATE_NEED_CUSTOM);
    const ddshow_test::Bgr24Image withoutKey = Shot("protected_without_key");
    EXPECT_LT(ShareOfSegmentPicture(withoutKey), 0.3) << "pictures were drawn without the key";
    EXPECT_TRUE(view_->waitingIndicator()->isShown()) << "nothing was drawn to close it";
    // Stopped without a picture: nothing is left waiting.
    view_->StopPlay(0);
    EXPECT_FALSE(Bar().getPlayBack());
    EXPECT_FALSE(view_->waitingIndicator()->isShown());

    // The key goes to the cloud player of the play that asked for it.
    ASSERT_NO_FATAL_FAILURE(ClickTimeLine(10, 0, 5));
    ASSERT_TRUE(Bar().getPlayBack()) << Last(tips);
    view_->submitPwdSlot(QString::fromStdString(password_));
    ddshow_test::Bgr24Image shot;
    ASSERT_TRUE(PicturesDrawn("protected", &shot)) << ShareOfSegmentPicture(shot) << " of the window shows them";
    Keep("protected", shot);
    EXPECT_TRUE(
        qt_test::ProcessUntil([&] { return !view_->pwdDialog()->isShown() && !view_->waitingIndicator()->isShown(); }));
    view_->StopPlay(0);
    EXPECT_FALSE(Bar().getPlayBack());
}

} // namespace
