// The controller's play limits, its stream-type switch and its replay after a
// long video loss, against the demo service on a private Xvfb. The service
// offers only the video server's route (a camera away from the user's
// network, whose play time counts) and logs the management requests it
// received; the controller's clock runs with the system's, and a test moves
// it ahead instead of sitting out the minutes the rules count.
#include "main_view_fixture.h"
#include "main_view_peer_logs.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app/QNNetTime.h"
#include "app/controller_rules.h"
#include "support/shifted_clock.h"
#include "views/notice_dialogs.h"
#include "views/status_bar.h"

namespace {

using namespace main_view_test;

constexpr int kSetStreamTypeRequest = 20317;
constexpr int kVideoAddressRequest = 20203;
const char kIdleText[] = "You have long time without operation, \nyou can click play button to start play.";
const char kLimitText[] = "One-day play has reached the limit.";

class MainViewLimits : public MainViewOnService {
protected:
    static void SetUpTestSuite() { StartService("--route video-server --peer-logs"); }
    const platform::Clock& ControllerClock() override { return clock_; }
    // Each test starts the day afresh: the account's play record goes once
    // the controller, which writes it when a play stops, has gone.
    void TearDown() override
    {
        const std::string record = view_ ? view_->netTime().RecordPath(scrambleText("demo")) : std::string();
        MainViewOnService::TearDown();
        if (!record.empty()) platform::RemoveFile(record);
    }

    // Plays the first camera from the device list until its pictures come
    // and the play time counts.
    void PlayFirstCamera()
    {
        const int64_t framesBefore = view_->player()->framesShown();
        view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
        ASSERT_EQ(view_->playingCamera(), kFirstCamera);
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > framesBefore + 25; }))
            << "no picture reached the video window";
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->netTime().PlayStartTick() != 0; }));
    }
    // The play-limit dialog shows `text` and the play stopped.
    bool LimitDialogSays(const char* text)
    {
        return qt_test::ProcessUntil([&] {
            return view_->limitDialog()->isShown() && view_->limitDialog()->msg() == text &&
                   view_->playingCamera() == -1;
        });
    }
    // The dialog's own OK, clicked.
    void AnswerLimitDialog()
    {
        QQuickView* document = view_->limitDialog()->quickView();
        QQuickItem* ok = document->rootObject()->findChild<QQuickItem*>("okButton");
        ASSERT_NE(ok, nullptr);
        const QPointF centre = ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2));
        QTest::mouseClick(document, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return !view_->limitDialog()->isShown(); }));
    }
    // The day's play so far, as an earlier start of the program left it in
    // the account's play record: today, `watchedMs` of video.
    void WriteTodaysPlay(uint32_t watchedMs)
    {
        const platform::CivilTime now = platform::LocalNow();
        uint8_t record[20] = {};
        const uint16_t fields[6] = {uint16_t(now.year), uint16_t(now.month),  uint16_t(now.day),
                                    uint16_t(now.hour), uint16_t(now.minute), uint16_t(now.second)};
        for (int i = 0; i < 6; ++i) {
            record[2 * i] = uint8_t(fields[i]);
            record[2 * i + 1] = uint8_t(fields[i] >> 8);
        }
        for (int i = 0; i < 4; ++i) record[16 + i] = uint8_t(watchedMs >> (8 * i));
        ASSERT_TRUE(platform::WriteWholeFile(view_->netTime().RecordPath(scrambleText("demo")),
                                             std::string(reinterpret_cast<char*>(record), sizeof record)));
    }

    inline static testing_support::ShiftedClock clock_;
};

TEST_F(MainViewLimits, FiveIdleMinutesStopThePlayAndSaySoUntilTheUserPlaysAgain)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    PlayFirstCamera();

    clock_.Advance(QNNetTime::kIdleLimitMs + 1);
    ASSERT_TRUE(LimitDialogSays(kIdleText)) << "dialog shown " << view_->limitDialog()->isShown() << " with '"
                                            << view_->limitDialog()->msg().toStdString() << "', playing "
                                            << view_->playingCamera();
    EXPECT_FALSE(view_->statusBar()->getPlay());

    // The user answers and plays again: the pictures come back, and the play
    // counts afresh.
    AnswerLimitDialog();
    PlayFirstCamera();
    EXPECT_FALSE(view_->limitDialog()->isShown());
}

TEST_F(MainViewLimits, TheDaysLastMinuteOfPlayEndsInTheLimitAndAnotherPlayMeetsItAtOnce)
{
    WriteTodaysPlay(QNNetTime::kDailyLimitMs - 60000);
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->netTime().RecordLoaded(); }));
    ASSERT_EQ(view_->netTime().DayTotalMs(), QNNetTime::kDailyLimitMs - 60000) << "the day's play was not read";
    PlayFirstCamera();
    EXPECT_FALSE(view_->limitDialog()->isShown()) << "a minute was left";

    clock_.Advance(60001);
    ASSERT_TRUE(LimitDialogSays(kLimitText)) << "dialog shown " << view_->limitDialog()->isShown() << " with '"
                                             << view_->limitDialog()->msg().toStdString() << "'";
    AnswerLimitDialog();

    // The day is used up: the next play stops as soon as it counts.
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    EXPECT_TRUE(LimitDialogSays(kLimitText));
    AnswerLimitDialog();
}

TEST_F(MainViewLimits, TheBarsStreamTypeAsksTheCameraAndThePlayGoesOn)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    PlayFirstCamera();
    const std::size_t before = RequestBodies(*shared_->service, kSetStreamTypeRequest).size();

    // The bar's HD/SD button: the smooth sub stream, then the main stream again.
    for (int type : {1, 0}) {
        SCOPED_TRACE("stream type " + std::to_string(type));
        view_->streamTypeSlot(type);
        ASSERT_TRUE(PeersAnswered());
        EXPECT_EQ(view_->statusBar()->getType(), type);
        std::vector<std::vector<uint8_t>> bodies;
        ASSERT_TRUE(qt_test::ProcessUntil([&] {
            bodies = RequestBodies(*shared_->service, kSetStreamTypeRequest);
            return bodies.size() > before + std::size_t(type == 0);
        })) << "the camera was not asked";
        EXPECT_EQ(BodyWord(bodies.back(), 0), kFirstCamera);
        EXPECT_EQ(BodyWord(bodies.back(), 12), type);
        const int64_t frames = view_->player()->framesShown();
        EXPECT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > frames + 25; }))
            << "the play did not go on";
    }
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
}

TEST_F(MainViewLimits, AVideoLossAfterFourMinutesOfPlayIsReplayedWithoutATip)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    PlayFirstCamera();
    const std::size_t playsAsked = RequestBodies(*shared_->service, kVideoAddressRequest).size();
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    QSignalSpy lost(view_.get(), &MainView::videoLostSignal);

    // Four minutes of play, then the video server drops the stream.
    clock_.Advance(240000);
    ASSERT_TRUE(controller::ReplaysAfterVideoLoss(view_->netTime().GetPlayTime()));
    const std::string videoServer = testing_support::JsonMember(shared_->service->Facts(), "video_server");
    ASSERT_FALSE(videoServer.empty()) << shared_->service->Facts();
    ASSERT_EQ(testing_support::RunCommand("kill -USR1 " + videoServer).exitCode, 0);

    // The camera is asked for its stream again and its pictures come back.
    ASSERT_TRUE(qt_test::ProcessUntil([&] {
        return RequestBodies(*shared_->service, kVideoAddressRequest).size() > playsAsked;
    })) << "the play was not started again";
    const int64_t frames = view_->player()->framesShown();
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > frames + 25; }))
        << "no picture after the replay";
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
    EXPECT_EQ(lost.count(), 0);
    for (const auto& tip : tips) EXPECT_NE(tip.at(0).toString(), "Video disconnect");
}

} // namespace
