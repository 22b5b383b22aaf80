// The controller against the demo service on loopback, on a private Xvfb:
// one service per test binary, a data folder with the account remembered,
// the start-up steps before the controller, and a clean-up that leaves no
// thread behind. Tests sign in with SignIn and wait for
// SignedInWithCamerasQueried; itemDBClickSlot(kFirstCamera, 0) plays live.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Depend/qn_folders.h"
#include "app/ProjectDef.h"
#include "app/qn_net_api.h"
#include "app/settings_files.h"
#include "app/text_scramble.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "support/demo_service.h"
#include "support/run_command.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/this_process.h"
#include "support/wait_until.h"
#include "support/x_test_support.h"

// Qt last: its keywords would clash with the stream headers' names.
#include <QApplication>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTimer>

#include "app/MainView.h"
#include "support/qt_test_env.h"
#include "views/DataModel.h"
#include "views/ListBarView.h"
#include "views/status_bar.h"
#include "views/user_info_widget.h"

namespace main_view_test {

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

// Keeps a screenshot for a person to look at when OSTRELS_KEEP_SHOTS names a folder.
inline void KeepShot(const std::string& path)
{
    const auto keep = platform::GetEnv("OSTRELS_KEEP_SHOTS");
    if (keep && !keep->empty()) testing_support::RunCommand("cp '" + path + "' '" + *keep + "/'");
}

// Runs `modal` (which returns when its own event loop ends) while `check`
// is called from inside that loop until it returns true; false when it never
// did within the bound.
inline bool WhileModal(const std::function<void()>& modal, const std::function<bool()>& check)
{
    bool done = false;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (done) {
            // Something the check did opened a box of its own (a refusal):
            // close it, so that the test goes on to say what was refused.
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
            return;
        }
        // About 30 s on an idle machine; the check closes the window.
        if (++ticks > 1500) {
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
            return;
        }
        done = check();
    });
    timer.start();
    modal();
    timer.stop();
    return done;
}

inline std::string ThreadList()
{
    std::string list;
    for (const auto& [id, name] : testing_support::ThreadNames()) list += std::to_string(id) + ":" + name + " ";
    return list;
}

class MainViewOnService : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartService(""); }
    // The service with options of a suite's own added (a suite's own
    // SetUpTestSuite calls it).
    static void StartService(const std::string& moreOptions)
    {
        shared_ = new Shared;
        shared_->service = std::make_unique<testing_support::DemoService>(
            shared_->folder.Path(), "--cameras " + std::to_string(kCameras) + " --picture-size 512 --clip-seconds 2 " +
                                        testing_support::kServiceLifetime + " " + moreOptions);
    }
    static void TearDownTestSuite()
    {
        delete shared_;
        shared_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(qt_test::OnPrivateXvfb());
        testing_support::DemoService& service = *shared_->service;
        ASSERT_TRUE(service.Ready()) << service.Output();
        // Every test starts from the service's data folder with the account
        // remembered, as the demo's own writer leaves it.
        appData_ = std::make_unique<testing_support::ScopedEnv>("APPDATA", service.Member("appdata").c_str());
        ASSERT_EQ(depend::StartWithoutCopyCheck(), 1);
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

        BeforeController();
        view_ = std::make_unique<MainView>(nullptr, ControllerClock());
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
            EXPECT_TRUE(testing_support::ThreadCountFallsTo(threadsBefore_))
                << "a thread outlived the controller: " << ThreadList();
        }
    }

    // A snapshot of the pictures the controller draws itself is the next
    // picture drawn, and a play of short segments may be over before it is
    // asked for on a loaded machine: while the snapshot fails, `replay`
    // starts the play again and it is asked for once more. The last tip.
    QString SnapWhilePicturesCome(const std::function<void()>& replay)
    {
        QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
        bool first = true;
        testing_support::WaitUntil(
            [&] {
                if (!first) replay();
                first = false;
                view_->captureSlot();
                // The snapshot waits for its picture off the window's thread.
                PeersAnswered();
                return !tips.isEmpty() && tips.last().at(0).toString().startsWith("Capture file location:\n");
            },
            testing_support::kEventBoundMs, 0);
        return tips.isEmpty() ? QString() : tips.last().at(0).toString();
    }

    // Whether a recording begun when the window had shown `shownBefore`
    // pictures has run `ms` by the status bar's stopwatch and the window has
    // shown that long's worth of pictures (25 a second) and two seconds more
    // since: the stopwatch starts with the first key frame the recorder
    // gets, and on a loaded machine the pictures may come slower than the
    // clock. What was received before the recording began may be shown after
    // it, hence the two seconds.
    bool RecordedFor(int64_t ms, int64_t shownBefore) const
    {
        return view_->statusBar()->getElapsed() >= ms && view_->player()->framesShown() - shownBefore >= ms / 40 + 50;
    }

    // Settings a suite wants in place when the controller reads them.
    virtual void BeforeController() {}
    // The clock the controller paces its workers and counts play time by.
    virtual const platform::Clock& ControllerClock() { return platform::Clock::System(); }

    // Signs in through the dialog's request, as the user would, once the
    // facade has started (on a thread of its own: on a loaded machine that
    // can take a while, and a sign-in before it is refused).
    void SignIn(const char* password, bool remember)
    {
        ASSERT_TRUE(qt_test::ProcessUntil([] { return vqIsInit() == 1; })) << "the facade did not start";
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

    // Waits until every call the controller made of the peers has answered
    // and what the answers start here is done, calls they made in turn
    // included (a search's answer may ask for another). False when the
    // calls still wait after the event bound.
    bool PeersAnswered()
    {
        return qt_test::ProcessUntil([&] {
            if (!view_->peerCallsIdle()) return false;
            // Queued signals of an answer taken up may ask the peers again.
            QCoreApplication::processEvents();
            return view_->peerCallsIdle();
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
    inline static Shared* shared_ = nullptr;
    std::unique_ptr<testing_support::ScopedEnv> appData_;
    std::unique_ptr<MainView> view_;
    ddshow_test::TempDir shots_;
    int threadsBefore_ = 0;
};

} // namespace main_view_test
