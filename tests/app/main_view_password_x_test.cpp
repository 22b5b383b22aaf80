// Video passwords end to end: the demo service streams a picture protected
// with a custom video key. Live play asks for the key, tells a wrong one
// once, plays with the right one and keeps it for the next play, which asks
// nothing; the scrambled frames never reach the decoder, which would write
// an error for each to standard error; cancelling before a key worked stops
// the play, after it does not; reports of a default-key stream ask for the
// binding account instead.
#include "main_view_fixture.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <QSignalSpy>

#include "support/descriptor_capture.h"
#include "views/video_pwd_widget.h"

namespace {

using namespace main_view_test;

const char kCustomKey[] = "Lobby key 42";
const char kKeyPrompt[] = "Please enter the customized encryption key:";
const char kWrongKey[] = "Wrong encryption key, Decrytion failed!";

class MainViewPasswords : public MainViewOnService {
protected:
    static void SetUpTestSuite()
    {
        StartService(std::string(" --custom-key '") + kCustomKey + "' --protector " PROTECT_CLIP_PATH);
    }

    VideoPwdWidget& Dialog() { return *view_->pwdDialog(); }

    // Signs in and plays the first camera until the dialog asks for its key.
    void PlayUntilAsked()
    {
        SignIn("demo360", false);
        ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
        view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
        ASSERT_EQ(view_->playingCamera(), kFirstCamera);
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return Dialog().isShown(); })) << "the key was not asked for";
        EXPECT_EQ(Dialog().type().toStdString(), kKeyPrompt);
    }
    // As the dialog's document submits what the user typed.
    void Submit(const char* key)
    {
        Dialog().setPwdText(key);
        Dialog().submitSlot();
    }
    // Waits for `count` more security reports of the play.
    bool MoreReports(int count)
    {
        const int seen = view_->securityReports();
        return qt_test::ProcessUntil([&] { return view_->securityReports() >= seen + count; });
    }
    bool Plays()
    {
        const int64_t shown = view_->player()->framesShown();
        return qt_test::ProcessUntil([&] { return view_->player()->framesShown() > shown + 25; });
    }
    std::string StoredKey()
    {
        QnCameraRecord record;
        if (!view_->cameraTable().Snapshot(kFirstCamera, &record)) return "(no record)";
        return std::string(record.customKey, strnlen(record.customKey, sizeof record.customKey));
    }
};

int CountOf(const QSignalSpy& spy, int state)
{
    int count = 0;
    for (const QList<QVariant>& call : spy) count += call.at(0).toInt() == state ? 1 : 0;
    return count;
}

// The H.264 decoder's complaints ("[h264 @ 0x...] ...") among the lines of
// the file.
std::vector<std::string> DecoderLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find("[h264 @") != std::string::npos) lines.push_back(line);
    return lines;
}

TEST_F(MainViewPasswords, AsksForTheKeyTellsAWrongOneOnceAndKeepsTheRightOne)
{
    QSignalSpy checks(view_.get(), &MainView::videoPwdCheckSignal);
    QSignalSpy attempts(view_.get(), &MainView::autoSendPwdSignal);
    // What the play writes to standard error, from its start until the
    // pictures come with the right key.
    const std::string errors = shots_.file("stderr.txt");
    {
        testing_support::DescriptorCapture capture(2, errors);
        PlayUntilAsked();
        EXPECT_EQ(attempts.count(), 1) << "what the camera record keeps is tried first, once";
        EXPECT_EQ(view_->player()->framesShown(), 0) << "a protected picture is not drawn scrambled";

        Submit("not the key");
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return Dialog().result().toStdString() == kWrongKey; }));
        // Every frame of the stream reports the wrong key; the user is told once.
        ASSERT_TRUE(MoreReports(60));
        EXPECT_EQ(CountOf(checks, VQ_PLAY_STATE_CUSTOM_WRONG), 1);
        EXPECT_EQ(Dialog().result().toStdString(), kWrongKey);
        EXPECT_TRUE(Dialog().isShown());
        EXPECT_EQ(view_->player()->framesShown(), 0);
        EXPECT_EQ(StoredKey(), "");

        Submit(kCustomKey);
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return !Dialog().isShown(); })) << "the right key was not accepted";
        ASSERT_TRUE(Plays()) << "no picture after the right key";
    }
    // No frame went to the decoder scrambled, nor one that builds on such
    // a frame once the key came.
    const std::vector<std::string> complaints = DecoderLines(errors);
    EXPECT_TRUE(complaints.empty()) << "the decoder was given frames it could not read: " << complaints.size()
                                    << " complaints, the first: " << complaints.front();
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
    EXPECT_EQ(StoredKey(), kCustomKey);
    ddshow_test::Bgr24Image shot;
    ASSERT_TRUE(ddshow_test::grabWindow(qt_test::XDisplay(), static_cast<uint32_t>(view_->player()->winId()),
                                        shots_.file("decrypted.xwd"), shot));
    ddshow_test::writePpm(shots_.file("decrypted.ppm"), shot);
    KeepShot(shots_.file("decrypted.ppm"));
    EXPECT_GT(ddshow_test::distinctColours(shot), 100u) << "the video area shows no picture";

    // The next play takes the kept key by itself, even when the play module
    // holds another camera's key by then.
    ASSERT_EQ(vqSetSecurity(6, "another camera's key"), 1);
    QSignalSpy shows(view_.get(), &MainView::showVideoPwdSignal);
    attempts.clear();
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_EQ(view_->playingCamera(), kFirstCamera);
    ASSERT_TRUE(Plays()) << "the kept key did not open the picture";
    // Decrypted, only key frames report (one a second): two more of them.
    ASSERT_TRUE(MoreReports(2));
    EXPECT_EQ(attempts.count(), 1);
    EXPECT_EQ(shows.count(), 0) << "the user was asked again";
    EXPECT_FALSE(Dialog().isShown());
}

TEST_F(MainViewPasswords, CancellingStopsThePlayUnlessTheKeyWorked)
{
    PlayUntilAsked();
    Dialog().cancelSlot();
    EXPECT_EQ(view_->playingCamera(), -1) << "a cancelled key request leaves nothing playing";
    EXPECT_FALSE(Dialog().isShown());
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(Dialog().isShown()) << "the dialog came back after the stop";

    // A new play asks afresh; a key that worked keeps the play when the
    // dialog's close comes late.
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return Dialog().isShown(); })) << "a new play did not ask again";
    Submit(kCustomKey);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return !Dialog().isShown(); }));
    view_->cancelPwdSlot();
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
    EXPECT_TRUE(Plays());
}

TEST_F(MainViewPasswords, AStreamOfTheDefaultKeyAsksForTheBindingAccount)
{
    // Reports as the facade raises them, one a frame, for a stream of the
    // camera's default key that no key of this account opens.
    QSignalSpy checks(view_.get(), &MainView::videoPwdCheckSignal);
    QSignalSpy attempts(view_.get(), &MainView::autoSendPwdSignal);
    auto reportUntil = [&](int32_t state, auto done) {
        return qt_test::ProcessUntil([&] {
            view_->sendSecurity(state);
            return done();
        });
    };
    ASSERT_TRUE(reportUntil(VQ_PLAY_STATE_NEED_DEFAULT, [&] { return Dialog().isShown(); }));
    EXPECT_EQ(attempts.count(), 1);
    EXPECT_EQ(Dialog().type().toStdString(), "Please enter the Original binding account:");

    Submit("someone@else");
    ASSERT_TRUE(reportUntil(VQ_PLAY_STATE_DEFAULT_WRONG, [&] {
        return Dialog().result().toStdString() == "Wrong account, Decrytion failed!";
    }));
    for (int i = 0; i < 10; ++i) view_->sendSecurity(VQ_PLAY_STATE_DEFAULT_WRONG);
    QCoreApplication::processEvents();
    EXPECT_EQ(CountOf(checks, VQ_PLAY_STATE_DEFAULT_WRONG), 1);

    view_->sendSecurity(VQ_PLAY_STATE_NONE);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return !Dialog().isShown(); }));
    EXPECT_EQ(CountOf(checks, VQ_PLAY_STATE_NONE), 1);
    // Closed once a key worked: later reports of the play leave it closed.
    view_->sendSecurity(VQ_PLAY_STATE_NEED_DEFAULT);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(Dialog().isShown());
}

} // namespace
