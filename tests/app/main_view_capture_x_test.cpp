// The controller's snapshots and per-camera requests against the demo
// service on a private Xvfb: a snapshot of live play is a JPEG of the
// camera's own picture (ffprobe and PSNR against the service's clip), two
// snapshots of one second keep both files, a missing capture folder is
// refused with its text; the camera information opens modally and closes
// through its cancel; the camera menu pops up on a right click; the view
// information reaches the status bar and the daily log.
#include "main_view_fixture.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Depend/qn_folders.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "support/text_pattern.h"
#include "views/info_dialogs.h"
#include "views/setting_widget.h"
#include "views/status_bar.h"

namespace {

using namespace main_view_test;

// Pictures are compared at this size: enough for the test pattern, small
// enough to hold every frame of the clip.
constexpr int kCompareSize = 256;

// "codec,width,height" of a picture's first stream.
std::string ProbeStream(const std::string& path)
{
    const auto probe = testing_support::RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" + path + "'");
    std::string text = probe.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Every frame of a picture or clip as BGR at the compare size.
std::vector<ddshow_test::Bgr24Image> FramesOf(const std::string& input, const std::string& rawPath)
{
    std::vector<ddshow_test::Bgr24Image> frames;
    const std::string size = std::to_string(kCompareSize);
    if (!ddshow_test::run("ffmpeg -v error -y -i '" + input + "' -vf scale=" + size + ":" + size +
                          " -pix_fmt bgr24 -f rawvideo '" + rawPath + "'")) {
        return frames;
    }
    std::vector<uint8_t> bytes;
    if (!ddshow_test::readFile(rawPath, bytes)) return frames;
    const std::size_t frameBytes = std::size_t(kCompareSize) * kCompareSize * 3;
    for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        ddshow_test::Bgr24Image frame;
        frame.width = frame.height = kCompareSize;
        frame.bytes.assign(bytes.begin() + at, bytes.begin() + at + frameBytes);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The folder the controller's snapshots go to: the setting, else the default.
std::string CaptureFolder()
{
    std::string folder = platform::WideToUtf8(settings::CaptureFolder());
    if (folder.empty()) {
        wchar_t fallback[260] = {};
        QNGetCapturePath(fallback, 260);
        folder = platform::WideToUtf8(fallback);
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

class MainViewCapture : public MainViewOnService {
protected:
    QList<QVariant> LastTip(QSignalSpy& tips) { return tips.isEmpty() ? QList<QVariant>() : tips.takeLast(); }
};

TEST_F(MainViewCapture, ASnapshotOfLivePlayIsTheCamerasPictureAndNeverReplacesAnother)
{
    ASSERT_TRUE(testing_support::Installed({"ffprobe"}));
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);

    // No camera chosen in the list: nothing to capture, nothing said.
    view_->captureSlot();
    ASSERT_TRUE(PeersAnswered());
    EXPECT_EQ(tips.count(), 0);

    // The list's double click chooses the camera and plays it.
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_EQ(view_->playingCamera(), kFirstCamera);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > 25; }))
        << "no picture reached the video window";

    const std::string folder = CaptureFolder();
    std::vector<std::string> paths;
    for (int shot = 0; shot < 2; ++shot) {
        view_->captureSlot();
        ASSERT_TRUE(PeersAnswered());
        ASSERT_EQ(tips.count(), 1);
        const QString tip = tips.takeFirst().at(0).toString();
        ASSERT_TRUE(tip.startsWith("Capture file location:\n")) << tip.toStdString();
        paths.push_back(tip.mid(int(std::strlen("Capture file location:\n"))).toStdString());
    }
    ASSERT_NE(paths[0], paths[1]) << "the second snapshot replaced the first";
    // Named after the camera's device text and the local date and time.
    const testing_support::TextPattern named(testing_support::TextPattern::Escape(folder) +
                                             R"(/QNDEMO0001001_\d{8}_\d{6}(_1)?\.jpg)");
    for (const std::string& path : paths) {
        EXPECT_TRUE(named.Matches(path)) << path;
        EXPECT_TRUE(platform::PathExists(path)) << path;
    }

    // ffprobe reads a JPEG of the stream's size...
    const std::string clip = shared_->service->Member("clip");
    const std::string clipStream = ProbeStream(clip);
    ASSERT_EQ(clipStream.rfind("h264,", 0), 0u) << clipStream;
    EXPECT_EQ(ProbeStream(paths[0]), "mjpeg" + clipStream.substr(4));

    // ... and its picture is one of the clip's frames.
    const auto snapshot = FramesOf(paths[0], shots_.file("snapshot.bgr"));
    const auto frames = FramesOf(clip, shots_.file("clip.bgr"));
    ASSERT_EQ(snapshot.size(), 1u);
    ASSERT_GT(frames.size(), 10u);
    double best = 0;
    for (const auto& frame : frames) best = std::max(best, ddshow_test::psnr(snapshot[0], frame));
    EXPECT_GT(best, 30.0) << "the snapshot is not the camera's picture";
    ddshow_test::writePpm(shots_.file("snapshot.ppm"), snapshot[0]);
    KeepShot(shots_.file("snapshot.ppm"));

    // A capture folder that is not there is refused with its text.
    const std::string away = folder + ".away";
    ASSERT_EQ(std::rename(folder.c_str(), away.c_str()), 0);
    view_->captureSlot();
    ASSERT_TRUE(PeersAnswered());
    ASSERT_EQ(std::rename(away.c_str(), folder.c_str()), 0);
    ASSERT_EQ(tips.count(), 1);
    EXPECT_EQ(tips.takeFirst().at(0).toString().toStdString(),
              folder + "\nThe application has no folder access,Please setting the capture path.");
}

TEST_F(MainViewCapture, CameraInformationAndTheCameraMenuRunTillTheUserClosesThem)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();

    // A camera of another account opens nothing.
    view_->itemSettingSlot(4242);
    EXPECT_EQ(view_->infoDialog(), nullptr);

    // The camera's information from the list's request, modal, closed through its cancel.
    QString model;
    ddshow_test::Bgr24Image shot;
    const bool infoShown =
        WhileModal([&] { view_->deviceList()->itemSettingSlot(kFirstCamera); },
                   [&] {
                       IPCInfoWidget* dialog = view_->infoDialog();
                       if (dialog == nullptr || !dialog->isVisible()) return false;
                       if (QApplication::activeModalWidget() != dialog) return false;
                       // Wait until the document is drawn.
                       if (!ddshow_test::grabWindow(qt_test::XDisplay(), static_cast<uint32_t>(dialog->winId()),
                                                    shots_.file("info.xwd"), shot) ||
                           ddshow_test::distinctColours(shot) < 3) {
                           return false;
                       }
                       model = dialog->type();
                       dialog->cancelSlot();
                       return true;
                   });
    EXPECT_TRUE(infoShown) << "the camera information did not come up";
    EXPECT_EQ(view_->infoDialog(), nullptr);
    EXPECT_EQ(model, "E12-360") << "the dialog was not filled from the camera's record";
    ddshow_test::writePpm(shots_.file("info.ppm"), shot);
    KeepShot(shots_.file("info.ppm"));
    EXPECT_GT(ddshow_test::distinctColours(shot), 2u);

    // The camera menu pops up on a right click and holds the camera's requests.
    QMenu* menu = view_->cameraMenu();
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (const QAction* action : menu->actions()) entries << action->text();
    EXPECT_EQ(entries, QStringList({"Play", "Camera Information"}));
    ddshow_test::Bgr24Image menuShot;
    const bool menuShown =
        WhileModal([&] { view_->itemRClickSlot(kFirstCamera, 40, 20); },
                   [&] {
                       if (QApplication::activePopupWidget() != menu || !menu->isVisible()) return false;
                       // Wait until the menu is drawn: its entries' text shows.
                       if (!ddshow_test::grabWindow(qt_test::XDisplay(), static_cast<uint32_t>(menu->winId()),
                                                    shots_.file("menu.xwd"), menuShot) ||
                           ddshow_test::distinctColours(menuShot) < 3) {
                           return false;
                       }
                       menu->close();
                       return true;
                   });
    EXPECT_TRUE(menuShown) << "the camera menu did not come up";
    ddshow_test::writePpm(shots_.file("menu.ppm"), menuShot);
    KeepShot(shots_.file("menu.ppm"));
    EXPECT_EQ(view_->playingCamera(), -1) << "closing the menu chose nothing";
}

TEST_F(MainViewCapture, ViewInformationGoesToTheStatusBarAndTheDailyLog)
{
    PanoParam param{};
    const int values[] = {731, 529, 480, 1536, 1024, 90, 45}; // centre, radius, source size, tilt, rotate
    for (int i = 0; i < 7; ++i) param.values[16 + i] = values[i];
    view_->panoInfoSlot(param);
    EXPECT_EQ(view_->statusBar()->getTilt(), 90);
    EXPECT_TRUE(view_->statusBar()->getGetInfo());
    wchar_t data[260] = {};
    ASSERT_EQ(QNGetAppDataPath(data, 260), 1);
    const std::string logs = platform::WideToUtf8(data) + "/Log";
    const auto found = testing_support::RunCommand(
        "cat '" + logs + "'/*.txt | grep -A5 'iCenterX:731' | tr -d '\\r' | sed 's/^[0-9_]* //'");
    EXPECT_NE(found.output.find("iCenterX:731\niCenterY:529\niRadius:480\niTilt:90\niRotate:45\nORI[1536,1024]"),
              std::string::npos)
        << found.output;
}

TEST_F(MainViewCapture, TheAutomaticUnwrapTakesTheLayoutChosenLastAndTheBarShowsIt)
{
    view_->unwrapSlot(true, 90, 3);
    view_->unwrapSlot(false, 90, 3);
    ASSERT_FALSE(view_->statusBar()->getUnwrap());
    view_->autoUnwrapSlot();
    EXPECT_TRUE(view_->unwrapOn());
    EXPECT_TRUE(view_->statusBar()->getUnwrap());
}

TEST_F(MainViewCapture, TheSettingDialogChoosesTheFolderOfTheNextSnapshot)
{
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > 5; }))
        << "no picture reached the video window";
    const std::wstring before = settings::CaptureFolder();
    const std::string chosen = shots_.file("chosen captures");
    ASSERT_TRUE(platform::MakeDirectory(chosen));

    // Cancelled: nothing changes.
    ASSERT_TRUE(WhileModal([&] { view_->settingSlot(false); },
                           [&] {
                               SettingWidget* dialog = view_->settingDialog();
                               if (dialog == nullptr || !dialog->isVisible()) return false;
                               dialog->setCapture(QString::fromStdString(chosen));
                               dialog->cancelSlot();
                               return true;
                           }));
    EXPECT_EQ(settings::CaptureFolder(), before);

    // Accepted: the store and the next snapshot take the folder. A refused
    // folder would open a warning inside submitSlot, whose own event loop
    // calls the check again: it submits once.
    bool submitted = false;
    ASSERT_TRUE(WhileModal([&] { view_->settingSlot(false); },
                           [&] {
                               if (submitted) return true;
                               SettingWidget* dialog = view_->settingDialog();
                               if (dialog == nullptr || !dialog->isVisible()) return false;
                               dialog->setCapture(QString::fromStdString(chosen));
                               submitted = true;
                               dialog->submitSlot();
                               return true;
                           }));
    EXPECT_EQ(platform::WideToUtf8(settings::CaptureFolder()), chosen);
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    view_->captureSlot();
    ASSERT_TRUE(PeersAnswered());
    ASSERT_EQ(tips.count(), 1);
    const std::string tip = tips.takeFirst().at(0).toString().toStdString();
    EXPECT_EQ(tip.rfind("Capture file location:\n" + chosen + "/", 0), 0u) << tip;
    settings::SetCaptureFolder(before);
}

} // namespace
