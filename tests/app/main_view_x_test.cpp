// The controller end to end against the demo service on loopback, on a
// private Xvfb: sign-in through the facade with its paced attempts, the
// device list filled and completed by the per-device queries, the saved
// user, live play from a double click into the video window, the messages
// the service sends and those it never sends, a video loss, sign-out, and a
// clean-up that leaves no thread behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Depend/qn_folders.h"
#include "app/ProjectDef.h"
#include "app/qn_net_api.h"
#include "app/settings_files.h"
#include "app/text_scramble.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "support/demo_service.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/this_process.h"
#include "support/x_test_support.h"

// Qt last: its keywords would clash with the stream headers' names.
#include <QMetaMethod>
#include <QSignalSpy>

#include "app/MainView.h"
#include "support/qt_test_env.h"
#include "views/DataModel.h"
#include "views/ListBarView.h"
#include "views/user_info_widget.h"

namespace {

constexpr int32_t kFirstCamera = 1001;
constexpr int kCameras = 2;

// Every signal the controller emits, counted.
class SignalCounter {
public:
    explicit SignalCounter(QObject* object)
    {
        const QMetaObject* meta = object->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            spies_.push_back(std::make_unique<QSignalSpy>(object, ("2" + method.methodSignature()).constData()));
            names_.push_back(QString::fromLatin1(method.methodSignature()));
        }
    }
    // The names of the signals emitted so far.
    std::vector<QString> Emitted() const
    {
        std::vector<QString> emitted;
        for (std::size_t i = 0; i < spies_.size(); ++i) {
            if (!spies_[i]->isEmpty()) emitted.push_back(names_[i]);
        }
        return emitted;
    }
    int Count(const char* signature) const
    {
        for (std::size_t i = 0; i < spies_.size(); ++i) {
            if (names_[i] == QLatin1String(signature)) return spies_[i]->count();
        }
        return -1;
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
    std::vector<QString> names_;
};

std::string ThreadList()
{
    std::string list;
    for (const auto& [id, name] : testing_support::ThreadNames()) list += std::to_string(id) + ":" + name + " ";
    return list;
}

class MainViewOnService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shared_ = new Shared;
        shared_->service = std::make_unique<testing_support::DemoService>(
            shared_->folder.Path(), "--cameras " + std::to_string(kCameras) + " --clip-seconds 2 --seconds 115");
    }
    static void TearDownTestSuite()
    {
        delete shared_;
        shared_ = nullptr;
    }

    void SetUp() override
    {
        if (qt_test::XDisplay().empty()) GTEST_SKIP() << "no private Xvfb: the window cannot be shown";
        testing_support::DemoService& service = *shared_->service;
        ASSERT_TRUE(service.Ready()) << service.Output();
        // Every test starts from the service's data folder with the account
        // remembered, as the demo's own writer leaves it.
        appData_ = std::make_unique<testing_support::ScopedEnv>("APPDATA", service.Member("appdata").c_str());
        ASSERT_EQ(QNDefineInit(), 1);
        ASSERT_EQ(testing_support::RunCommand("/usr/bin/python3 -c 'import sys; sys.path.insert(0, \"" OSTRELS_SOURCE_DIR
                                              "/tools/demo\"); import saved_user; saved_user.write_saved_user(\"" +
                                              service.Member("appdata") + "/OstrelS\", \"demo\", \"demo360\")'")
                      .exitCode,
                  0);
        // Showing a first window starts Qt's own threads: count from here.
        QWidget first;
        first.show();
        qt_test::ProcessUntil([&] { return first.isVisible(); });
        threadsBefore_ = testing_support::SettledThreadCount();

        // What the start-up steps do before the controller exists.
        vqRegisterSDK(7, "");
        const std::string data = service.Member("appdata") + "/OstrelS";
        vqLoadCameraTypeFile((data + "/User/type.json.txt").c_str(), data.c_str());
        ASSERT_EQ(vqInit("sh"), 1);

        view_ = std::make_unique<MainView>();
        view_->layout(nullptr, 0);
        view_->initSplit();
        view_->init();
        view_->showPanels();
        view_->show();
    }
    void TearDown() override
    {
        if (view_) {
            view_->cleanUP();
            view_.reset();
        }
        vqDestroy();
        if (threadsBefore_ != 0) {
            EXPECT_TRUE(testing_support::WaitUntil(
                [&] { return testing_support::ThreadCount() <= threadsBefore_; }))
                << "a thread outlived the controller: " << ThreadList();
        }
    }

    // Signs in through the dialog's request, as the user would.
    void SignIn(const char* password, bool remember)
    {
        view_->userDialog()->setAuto(remember);
        view_->loginSlot("demo", password, remember);
    }
    bool SignedInWithCamerasQueried()
    {
        return qt_test::ProcessUntil([&] {
            if (!view_->isSignedIn() || view_->cameraTable().Count() != kCameras) return false;
            for (const QnCameraRecord& record : view_->cameraTable().SnapshotAll()) {
                if (record.online != 1 || record.queried == 0) return false;
            }
            return view_->isServerConnected();
        });
    }

    // What the controller holds, for a failure's message.
    std::string State() const
    {
        std::string state = "signed in " + std::to_string(view_->isSignedIn()) + ", connected " +
                            std::to_string(view_->isServerConnected()) + ", dialog '" +
                            view_->userDialog()->result().toStdString() + "', cameras:";
        for (const QnCameraRecord& record : view_->cameraTable().SnapshotAll()) {
            state += " " + std::to_string(record.entry.cameraId) + " online " + std::to_string(record.online) +
                     " queried " + std::to_string(record.queried);
        }
        return state;
    }

    struct Shared {
        testing_support::TempFolder folder;
        std::unique_ptr<testing_support::DemoService> service;
    };
    static Shared* shared_;
    std::unique_ptr<testing_support::ScopedEnv> appData_;
    std::unique_ptr<MainView> view_;
    ddshow_test::TempDir shots_;
    int threadsBefore_ = 0;
};
MainViewOnService::Shared* MainViewOnService::shared_ = nullptr;

TEST_F(MainViewOnService, SignsInListsAndQueriesTheCamerasAndKeepsTheUser)
{
    // A wrong password: the attempt takes its paced time and the dialog
    // shows the account error text.
    const int64_t started = platform::MonotonicMs();
    SignIn("wrong-password", true);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return !view_->userDialog()->result().isEmpty(); }));
    EXPECT_GE(platform::MonotonicMs() - started, MainView::kShortestSignInMs);
    EXPECT_FALSE(view_->isSignedIn());
    EXPECT_EQ(view_->userDialog()->result(), GetLoginErrorText(static_cast<int>(vqGetLastError() & 0xFFFF)));

    SignIn("demo360", true);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    for (const QnCameraRecord& record : view_->cameraTable().SnapshotAll()) {
        SCOPED_TRACE(record.entry.cameraId);
        // The cameras' firmware "X_V4.5.71" turns every feature on.
        EXPECT_EQ(record.infoRead, 1);
        EXPECT_EQ(record.featureA + record.featureB + record.featureC, 3);
        EXPECT_EQ(record.tfInfoValid, 1);
        EXPECT_EQ(record.tfInfo[kTfSizeMb], 30436);
        EXPECT_EQ(record.storageLocation, 3);
        EXPECT_EQ(std::string(record.regionCode), "sh");
    }
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return view_->deviceList()->groupModel().rowCount() == kCameras; }));
    EXPECT_FALSE(view_->userDialog()->isShown());

    // The user is saved scrambled, the password too since it is remembered.
    EXPECT_EQ(settings::UserName(), scrambleText(std::string_view("demo")));
    EXPECT_EQ(settings::RememberFlag(), 1);
    wchar_t saved[129] = {};
    ASSERT_EQ(settings::SavedPassword(platform::Utf8ToWide(settings::UserName()), saved, 129), 1);
    EXPECT_EQ(platform::WideToUtf8(saved), scrambleText(std::string_view("demo360")));

    // Signing out with remember off keeps the name and forgets the password.
    view_->userDialog()->setAuto(false);
    view_->logoutSlot();
    EXPECT_FALSE(view_->isSignedIn());
    EXPECT_EQ(view_->cameraTable().Count(), 0);
    EXPECT_EQ(view_->deviceList()->groupModel().rowCount(), 0);
    EXPECT_EQ(settings::UserName(), scrambleText(std::string_view("demo")));
    EXPECT_EQ(settings::RememberFlag(), 0);
    std::fill(std::begin(saved), std::end(saved), L'\0');
    settings::SavedPassword(platform::Utf8ToWide(settings::UserName()), saved, 129);
    EXPECT_EQ(std::wstring(saved), L"");
}

TEST_F(MainViewOnService, SignsInByItselfWithTheSavedUserButNotWithoutItsPassword)
{
    // The service's data folder remembers the account (written by the demo's
    // own copy of the scramble): opening the dialog signs in.
    view_->runAutoLogin();
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    view_->logoutSlot();

    // Remember on, but no password kept: the dialog waits for the user.
    ASSERT_EQ(settings::SetSavedPassword(platform::Utf8ToWide(settings::UserName()), L""), 1);
    ASSERT_EQ(settings::SetUser(settings::UserName(), 1), 1);
    view_->runAutoLogin();
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->userDialog()->isShown(); }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(view_->userDialog()->user(), "demo");
    EXPECT_EQ(view_->userDialog()->pwd(), "");
    EXPECT_FALSE(view_->userDialog()->loginState()) << "no sign-in with an empty password";
    EXPECT_FALSE(view_->isSignedIn());
}

TEST_F(MainViewOnService, PlaysACameraLiveFromADoubleClickAndStopsOnAVideoLoss)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();

    view_->itemDBClickSlot(kFirstCamera, 0);
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > 25; }))
        << "no picture reached the video window";
    ddshow_test::Bgr24Image shot;
    ASSERT_TRUE(ddshow_test::grabWindow(qt_test::XDisplay(), static_cast<uint32_t>(view_->player()->winId()),
                                        shots_.file("live.xwd"), shot));
    ddshow_test::writePpm(shots_.file("live.ppm"), shot);
    EXPECT_GT(ddshow_test::distinctColours(shot), 100u) << "the video area shows no picture";

    // A camera that is not in the table is refused, the play goes on.
    view_->itemDBClickSlot(4242, 0);
    EXPECT_EQ(view_->playingCamera(), -1) << "the double click stopped the play first";

    // A video loss early in a play stops it and tells the user.
    view_->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_EQ(view_->playingCamera(), kFirstCamera);
    SignalCounter counter(view_.get());
    int32_t camera = kFirstCamera;
    MainView::serverConnect(&camera, VQ_MSG_VIDEO_DISCONNECT, 0, view_.get());
    EXPECT_EQ(counter.Count("videoLostSignal(int)"), 1);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->playingCamera() == -1; }));
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return view_->tipDialog().text() == "Video disconnect"; }));
}

TEST_F(MainViewOnService, FollowsOnlineStatesAndIgnoresTheMessagesItHasNoUseFor)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    QCoreApplication::processEvents();

    SignalCounter counter(view_.get());
    const auto before = view_->cameraTable().SnapshotAll();
    int32_t camera = kFirstCamera;
    for (int32_t id : {4, 5, 6, 7, 12, 13, 28}) MainView::serverConnect(&camera, id, 0, view_.get());
    QCoreApplication::processEvents();
    EXPECT_TRUE(counter.Emitted().empty()) << counter.Emitted().front().toStdString();
    const auto after = view_->cameraTable().SnapshotAll();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(std::memcmp(&after[i], &before[i], sizeof after[i]), 0) << "record " << i << " changed";
    }

    // Off line clears the queries; back on line asks the camera again.
    MainView::serverConnect(&camera, VQ_MSG_CAMERA_OFFLINE_MSG, 0, view_.get());
    EXPECT_EQ(counter.Count("stateChangedSignal(int,bool)"), 1);
    QnCameraRecord record;
    ASSERT_TRUE(view_->cameraTable().Snapshot(kFirstCamera, &record));
    EXPECT_EQ(record.online, 0);
    EXPECT_EQ(record.queried, 0);
    MainView::serverConnect(&camera, VQ_MSG_CAMERA_OFFLINE_MSG, 0, view_.get());
    EXPECT_EQ(counter.Count("stateChangedSignal(int,bool)"), 1) << "no change, no signal";
    MainView::serverConnect(&camera, VQ_MSG_CAMERA_ONLINE_MSG, 0, view_.get());
    EXPECT_TRUE(qt_test::ProcessUntil([&] {
        return view_->cameraTable().Snapshot(kFirstCamera, &record) && record.online == 1 && record.queried == 1;
    }));
    EXPECT_GE(counter.Count("updateDevSignal(int)"), 1);

    // A camera of another account changes nothing.
    int32_t stranger = 4242;
    MainView::serverConnect(&stranger, VQ_MSG_CAMERA_OFFLINE_MSG, 0, view_.get());
    EXPECT_EQ(counter.Count("stateChangedSignal(int,bool)"), 2);
}

} // namespace
