// Local files end to end: an MP4 recorded from the demo service plays back in
// the local-file mode and its end is told once per play; a copied TF card is
// scanned into its years, a day's recorded minutes reach the time line, play
// starts from a moment of that day, and the day converts into an MP4 that
// ffprobe reads, and a disk with too little room stops a conversion; a
// recording of a card's play is finished when another work mode is chosen.
#include "../streams/tf_card_fixture.h"
#include "../streams/tf_protected_card.h"
#include "main_view_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTimeEdit>

#include "Depend/qn_system.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/daily_log.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "views/FilePlayWidget.h"
#include "views/mp4_convert_widget.h"
#include "views/record_file.h"
#include "views/status_bar.h"
#include "views/video_pwd_widget.h"

namespace {

using namespace main_view_test;

const char kNoVideoFiles[] = "No video files in the directory.";
const char kDiskLow[] = "The disk remaining empty less than 1G bytes, please clean up the disk.";
// Set in the copy of this binary that the small-disk test runs: the record
// folder, on a disk of less room than a conversion needs.
const char kSmallDiskVariable[] = "OSTRELS_SMALL_RECORD_DISK";

std::vector<QString> Texts(const QSignalSpy& spy)
{
    std::vector<QString> texts;
    for (const QList<QVariant>& call : spy) texts.push_back(call.at(0).toString());
    return texts;
}

// Pixels of the light grey the card's date and time are written in, where
// they are written.
int OverlayPixels(const ddshow_test::Bgr24Image& shot)
{
    int overlay = 0;
    for (int y = 10; y < 30 && y < shot.height; ++y) {
        for (int x = 10; x < 200 && x < shot.width; ++x) {
            const uint8_t* p = shot.at(x, y);
            overlay += p[0] == 200 && p[1] == 200 && p[2] == 200 ? 1 : 0;
        }
    }
    return overlay;
}

int CountOf(const QSignalSpy& spy, const QString& text)
{
    int count = 0;
    for (const QString& shown : Texts(spy)) count += shown == text ? 1 : 0;
    return count;
}

class MainViewLocalFiles : public MainViewOnService {
protected:
    void BeforeController() override
    {
        const auto smallDisk = platform::GetEnv(kSmallDiskVariable);
        const std::string folder = smallDisk ? *smallDisk : records_.Path();
        ASSERT_EQ(settings::SetRecordFolder(platform::Utf8ToWide(folder)), 1);
        // No card folder chosen yet: the local-file mode would scan the one an
        // earlier test of this process chose.
        ASSERT_EQ(settings::SetLastRecordFolder(L""), 1);
    }
    StatusBar& Bar() { return *view_->statusBar(); }
    // The modal box would hold the test in its own loop: its texts are only counted.
    void CountMessageBoxes()
    {
        QObject::disconnect(view_.get(), &MainView::msgBoxSignal, view_.get(), &MainView::msgBoxSlot);
    }
    // Returns once the events queued so far have been handled.
    void Settle()
    {
        bool settled = false;
        QMetaObject::invokeMethod(
            view_.get(), [&] { settled = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return settled; }));
    }
    std::vector<std::string> Mp4sIn(const std::string& folder)
    {
        std::vector<std::string> found;
        for (const QString& name : QDir(QString::fromStdString(folder)).entryList({"*.mp4"}, QDir::Files))
            found.push_back(folder + "/" + name.toStdString());
        return found;
    }

    // Records `ms` of the first camera's live play; the recording's path.
    void RecordLive(int64_t ms, std::string* path)
    {
        view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
        ASSERT_EQ(view_->playingCamera(), kFirstCamera);
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > 5; }));
        const auto shownBefore = view_->player()->framesShown();
        view_->rcdSlot(0, true);
        *path = Bar().getFileName().toStdString();
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return RecordedFor(ms, shownBefore); }))
            << "no frame reached the recorder";
        view_->rcdSlot(0, false);
        view_->playSlot(0, false);
        ASSERT_EQ(view_->playingCamera(), -1);
        ASSERT_TRUE(platform::PathExists(*path));
    }

    // Signs in and switches the bar to the local-file mode.
    void SignInToTheFileMode()
    {
        SignIn("demo360", false);
        ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
        view_->workModelSlot(MainView::kLocalFileMode);
        ASSERT_EQ(view_->workMode(), MainView::kLocalFileMode);
    }
    // Scans the copied card, picks its day 2026-12-10 and plays it from 08:00.
    void PlayCardDay(const std::string& card)
    {
        view_->updateDirSlot(QString::fromStdString(card));
        view_->choiceDaySlot(2026, 12, 10);
        view_->playTFSlot(8, 0, 0);
        ASSERT_TRUE(view_->isTfPlaying());
    }
    // What the X server shows in the video window, kept as `name`.ppm in
    // `folder` (and for a person to look at with OSTRELS_KEEP_SHOTS).
    void ShotOfVideo(const std::string& folder, const std::string& name, ddshow_test::Bgr24Image* shot)
    {
        ASSERT_TRUE(ddshow_test::grabWindow(qt_test::XDisplay(), static_cast<uint32_t>(view_->player()->winId()),
                                            folder + "/" + name + ".xwd", *shot));
        ddshow_test::writePpm(folder + "/" + name + ".ppm", *shot);
        KeepShot(folder + "/" + name + ".ppm");
    }

    testing_support::TempFolder records_;
};

TEST_F(MainViewLocalFiles, ARecordedFilePlaysInModeTwoAndItsEndIsToldOncePerPlay)
{
    ASSERT_TRUE(testing_support::Installed({"ffprobe"}));
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    QSignalSpy fileRequests(view_.get(), &MainView::mp4PlaySignal);
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();

    // Nothing chosen yet: the play button in mode 2 does nothing.
    EXPECT_FALSE(view_->play(kFirstCamera, 2, true));
    EXPECT_EQ(fileRequests.count(), 0);
    EXPECT_FALSE(Bar().getPlayBack());

    // A short recording of live play is the file.
    std::string path;
    ASSERT_NO_FATAL_FAILURE(RecordLive(1600, &path));

    const QString over = "File play over!";
    for (int play = 1; play <= 2; ++play) {
        SCOPED_TRACE(play);
        const int64_t shown = view_->player()->framesShown();
        if (play == 1) {
            Q_EMIT view_->mp4PlaySignal(QString::fromStdString(path));
        } else {
            // The play button plays the file chosen last.
            ASSERT_TRUE(view_->play(kFirstCamera, 2, true));
        }
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return Bar().getPlayBack(); })) << "the file did not start";
        EXPECT_EQ(view_->localFilePath().toStdString(), path);
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() >= shown + 5; }))
            << "file frames were not drawn";
        if (play == 1) {
            // The X server shows the recorded picture in the window, not a blank.
            ddshow_test::Bgr24Image picture;
            ASSERT_TRUE(ddshow_test::grabWindow(qt_test::XDisplay(), static_cast<uint32_t>(view_->player()->winId()),
                                                shots_.file("file.xwd"), picture));
            EXPECT_GT(ddshow_test::distinctColours(picture), 50u);
        }
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return CountOf(tips, over) == play; })) << "no end was told";
        EXPECT_FALSE(Bar().getPlayBack()) << "the play button stays on after the end";
        EXPECT_TRUE(qt_test::ProcessUntil([&] { return view_->tipDialog().text() == over; }));
    }
    // Stopped once more from the mode: no further end is told.
    EXPECT_TRUE(view_->play(kFirstCamera, 2, false));
    Q_EMIT view_->fileStateSignal(11);
    Settle();
    EXPECT_EQ(CountOf(tips, over), 2);
    EXPECT_EQ(CountOf(tips, "File read error!"), 0);
}

// A fragmented MP4 (its samples in movie fragments, which are not read) is
// told as a file that cannot be read, with or without the end marker of our
// recordings: never as a file that played to its end. The daily log says why.
TEST_F(MainViewLocalFiles, AFragmentedFileIsToldAsAReadErrorNotAsPlayed)
{
    ASSERT_TRUE(testing_support::Installed({"ffmpeg"}));
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    const std::string fragmented = records_.Path() + "/fragmented.mp4", marked = records_.Path() + "/marked.mp4";
    ASSERT_EQ(
        testing_support::RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25:duration=1 "
                                    "-f lavfi -i sine=sample_rate=8000:duration=1 -c:v libx264 -c:a aac "
                                    "-movflags frag_keyframe+empty_moov " +
                                    fragmented + " && cp " + fragmented + " " + marked +
                                    " && printf '\\000\\000\\376\\357\\310\\000\\000\\000' >> " + marked)
            .exitCode,
        0);
    ASSERT_TRUE(qt_test::ProcessUntil([] { return vqIsInit() == 1; })) << "the SDK did not come up";
    int errors = 0;
    for (const std::string& path : {fragmented, marked}) {
        SCOPED_TRACE(path);
        Q_EMIT view_->mp4PlaySignal(QString::fromStdString(path));
        ++errors;
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return CountOf(tips, "File read error!") == errors; }));
        Settle();
        EXPECT_FALSE(Bar().getPlayBack());
    }
    EXPECT_EQ(CountOf(tips, "File play over!"), 0);
    EXPECT_EQ(view_->player()->framesShown(), 0);
    wchar_t data[260] = {};
    ASSERT_EQ(QNGetAppDataPath(data, 260), 1);
    const std::string log = testing_support::DailyLogText(platform::WideToUtf8(data));
    for (const std::string& path : {fragmented, marked}) {
        EXPECT_NE(log.find(path + " refused: a fragmented movie (\"moof\" at"), std::string::npos) << log;
    }
}

TEST_F(MainViewLocalFiles, AFilePlayingInModeTwoIsSnappedStoppedAndLeftForLivePlay)
{
    ASSERT_TRUE(testing_support::Installed({"ffprobe"}));
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    // Long enough to act on it while it plays, on a busy machine too.
    std::string path;
    ASSERT_NO_FATAL_FAILURE(RecordLive(8000, &path));
    const QString over = "File play over!";
    const auto playFile = [&] {
        const int64_t shown = view_->player()->framesShown();
        Q_EMIT view_->mp4PlaySignal(QString::fromStdString(path));
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return Bar().getPlayBack(); })) << "the file did not start";
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() >= shown + 5; }));
    };
    view_->workModelSlot(MainView::kLocalFileMode);
    ASSERT_EQ(view_->workMode(), MainView::kLocalFileMode);
    ASSERT_NO_FATAL_FAILURE(playFile());

    // The snapshot is the window's picture, as in live play.
    tips.clear();
    view_->captureSlot();
    ASSERT_TRUE(PeersAnswered());
    ASSERT_EQ(tips.count(), 1);
    const QString told = Texts(tips).back();
    ASSERT_TRUE(told.startsWith("Capture file location:\n")) << told.toStdString();
    const std::string jpeg = told.mid(QString("Capture file location:\n").size()).toStdString();
    EXPECT_NE(testing_support::RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + jpeg + "'")
                  .output.find("mjpeg"),
              std::string::npos);

    // The play button's stop ends the file: its end is never told.
    view_->playSlot(MainView::kLocalFileMode, false);
    EXPECT_FALSE(Bar().getPlayBack());
    Q_EMIT view_->fileStateSignal(11);
    Settle();
    EXPECT_EQ(CountOf(tips, over), 0);

    // A double click while a file plays leaves the mode, stops the file and
    // plays the camera live in the window.
    ASSERT_NO_FATAL_FAILURE(playFile());
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    EXPECT_EQ(view_->workMode(), MainView::kLiveMode);
    EXPECT_EQ(Bar().lastWorkMode(), MainView::kLiveMode);
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
    EXPECT_FALSE(Bar().getPlayBack()) << "the file's play still shows";
    const int64_t liveFrom = view_->player()->framesShown();
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > liveFrom + 25; }));
    Q_EMIT view_->fileStateSignal(11);
    Settle();
    EXPECT_EQ(CountOf(tips, over), 0) << "the stopped file ended the live picture";
    EXPECT_EQ(view_->playingCamera(), kFirstCamera);
}

TEST_F(MainViewLocalFiles, ACopiedCardIsBrowsedPlayedAndConverted)
{
    ASSERT_TRUE(testing_support::Installed({"ffprobe"}));
    testing_support::TempFolder temp;
    const auto source = streams_test::MakeTfSource(temp.Path());
    ASSERT_FALSE(source.video.empty());
    ASSERT_FALSE(source.alaw.empty());
    const std::string card = temp.Path() + "/card";
    ASSERT_NE(streams_test::LayOutTfCard(source, card, "2026-12-10", "08:00,08:01,09:30"), "");
    ASSERT_NE(streams_test::LayOutTfCard(source, card, "2019-03-04", "10:00"), "");
    ASSERT_TRUE(platform::MakeDirectories(card + "/2026-12-11"));
    const std::string empty = temp.Path() + "/empty";
    ASSERT_TRUE(platform::MakeDirectories(empty));

    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    QSignalSpy boxes(view_.get(), &MainView::msgBoxSignal);
    QSignalSpy folders(view_.get(), &MainView::updateDirSignal);
    QSignalSpy tfModel(&Bar(), &StatusBar::setTFModelSignal);
    CountMessageBoxes();

    // The bar shows; no folder was chosen before, so none is scanned.
    view_->showTFViewSlot(1);
    EXPECT_TRUE(view_->filePlayBar()->isVisible());
    EXPECT_EQ(folders.count(), 0);

    view_->updateDirSlot(QString::fromStdString(card));
    ASSERT_EQ(view_->scannedYears().size(), 2u);
    const FileYearRecord& older = view_->scannedYears()[0];
    const FileYearRecord& newer = view_->scannedYears()[1];
    EXPECT_EQ(older.year, 2019);
    EXPECT_EQ(newer.year, 2026);
    EXPECT_EQ(older.months[2], 1);
    EXPECT_EQ(older.days[2][3], 1);
    EXPECT_EQ(newer.months[11], 1);
    EXPECT_EQ(newer.days[11][9], 1);
    EXPECT_EQ(newer.days[11][10], 1);
    EXPECT_EQ(newer.days[11][11], 0);
    EXPECT_EQ(std::string(newer.folder), card);
    EXPECT_EQ(view_->filePlayBar()->fileModel().rowCount(), 2);
    EXPECT_EQ(view_->tfFolderPath().toStdString(), card);
    EXPECT_EQ(platform::WideToUtf8(settings::LastRecordFolder()), card);
    EXPECT_TRUE(tips.isEmpty()) << Texts(tips).front().toStdString();

    // A day with recordings reaches the time line, minute by minute.
    view_->choiceDaySlot(2026, 12, 10);
    ASSERT_EQ(view_->recordFiles().size(), 3u);
    EXPECT_EQ(Bar().fileModel().rowCount(), 3);
    EXPECT_EQ(RecordStart(view_->recordFiles()[2]).hour, 9);
    EXPECT_EQ(RecordStart(view_->recordFiles()[2]).minute, 30);
    EXPECT_EQ(RecordEnd(view_->recordFiles()[2]).second, 59);

    // Play from a moment of the day, then from another: the first play
    // makes way for the second.
    view_->playTFSlot(8, 0, 30);
    EXPECT_TRUE(view_->isTfPlaying());
    EXPECT_TRUE(Bar().getPlayBack());
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return tfModel.count() == 1; }));
    EXPECT_EQ(tfModel.last().at(0).toInt(), 1);
    // The time line then asks for the file bar; the folder shown is not
    // scanned again, which would stop the play and choose another day.
    Settle();
    EXPECT_TRUE(view_->isTfPlaying());
    EXPECT_EQ(view_->recordFiles().size(), 3u);
    view_->playTFSlot(9, 30, 0);
    EXPECT_TRUE(view_->isTfPlaying());
    EXPECT_TRUE(Bar().getPlayBack());
    // Entering the file mode again stops what plays.
    view_->localPlaySlot();
    EXPECT_FALSE(view_->isTfPlaying());
    EXPECT_FALSE(Bar().getPlayBack());
    EXPECT_TRUE(tips.isEmpty()) << Texts(tips).front().toStdString();

    // A day folder without recordings is an empty day; a missing one is told.
    view_->choiceDaySlot(2026, 12, 11);
    EXPECT_TRUE(view_->recordFiles().empty());
    EXPECT_EQ(Bar().fileModel().rowCount(), 0);
    EXPECT_TRUE(tips.isEmpty());
    view_->playTFSlot(10, 0, 0);
    ASSERT_EQ(tips.count(), 1);
    EXPECT_EQ(Texts(tips).back(), "Playback failed, Please try again.");
    EXPECT_FALSE(Bar().getPlayBack());
    view_->choiceDaySlot(2026, 12, 12);
    EXPECT_TRUE(view_->recordFiles().empty());
    ASSERT_EQ(tips.count(), 2);
    EXPECT_EQ(Texts(tips).back(), kNoVideoFiles);

    // The chosen day converts into the record folder; the dialog closes at the end.
    view_->choiceDaySlot(2026, 12, 10);
    view_->showMP4ConvertViewSlot();
    MP4ConvertWidget& dialog = *view_->mp4ConvertDialog();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.outputLabel()->text().contains(QString::fromStdString(records_.Path())));
    dialog.beginEdit()->setTime(QTime(8, 0, 0));
    dialog.endEdit()->setTime(QTime(9, 0, 0));
    dialog.btnConvertSlot();
    ASSERT_TRUE(dialog.isConverting());
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return !dialog.isVisible(); })) << "the conversion did not end";
    EXPECT_FALSE(dialog.isConverting()) << "opened again, the dialog would only stop";
    EXPECT_EQ(dialog.convertButton()->text(), "Convert");
    const std::vector<std::string> converted = Mp4sIn(records_.Path());
    ASSERT_EQ(converted.size(), 1u);
    const auto probed = testing_support::RunCommand(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of default=nw=1 '" +
        converted[0] + "' 2>&1");
    EXPECT_NE(probed.output.find("codec_name=h264\nwidth=320\nheight=240\n"), std::string::npos) << probed.output;
    // Two recorded minutes of 25 frames each.
    EXPECT_NE(probed.output.find("nb_read_frames=50"), std::string::npos) << probed.output;
    EXPECT_TRUE(boxes.isEmpty());

    // A folder without recordings is told, and is what a conversion would
    // now read: it is refused although the card before had years.
    view_->updateDirSlot(QString::fromStdString(empty));
    ASSERT_EQ(tips.count(), 3);
    EXPECT_EQ(Texts(tips).back().toStdString(), empty + "\n" + kNoVideoFiles);
    EXPECT_TRUE(view_->scannedYears().empty());
    EXPECT_EQ(view_->tfFolderPath().toStdString(), empty);
    view_->showMP4ConvertViewSlot();
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(Texts(boxes).back().toStdString(), empty + "\n" + kNoVideoFiles);

    // Hidden and shown again, the bar keeps the folder it shows.
    view_->showTFViewSlot(0);
    EXPECT_FALSE(view_->filePlayBar()->isVisible());
    const int scansBefore = folders.count();
    view_->showTFViewSlot(1);
    EXPECT_TRUE(view_->filePlayBar()->isVisible());
    EXPECT_EQ(folders.count(), scansBefore);
}

TEST_F(MainViewLocalFiles, AProtectedCardAsksForItsKeyThenItsPicturesAreDrawnWithTheirTimeAndCaptured)
{
    ASSERT_TRUE(testing_support::Installed({"ffprobe"}));
    testing_support::TempFolder temp;
    // The private SEI comes first in its frames, where cameras put it.
    const auto source = streams_test::MakeTfSource(temp.Path(), true);
    ASSERT_FALSE(source.video.empty());
    const std::string card = temp.Path() + "/card";
    const testing_support::StreamEncryptor camera("card video code", 2);
    ASSERT_NE(streams_test::LayOutTfCard(source, card, "2026-12-10", "08:00,08:01",
                                         streams_test::TfSecurityOption(camera)),
              "");
    for (const char* minute : {"/2026-12-10/08/00.h264", "/2026-12-10/08/01.h264"})
        ASSERT_EQ(streams_test::ProtectTfSegment(card + minute, camera), 25);
    ASSERT_NO_FATAL_FAILURE(SignInToTheFileMode());
    const QSize wholeArea = view_->player()->size();

    QSignalSpy resizes(view_.get(), &MainView::imageResizeSignal);
    QSignalSpy positions(view_.get(), &MainView::tfPositionSignal);
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    ASSERT_NO_FATAL_FAILURE(PlayCardDay(card));
    // Nothing is drawn until the user gives the camera's key.
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->pwdDialog()->isShown(); })) << "no key was asked for";
    EXPECT_EQ(positions.count(), 0);
    // The key is taken; the day plays again from the time line.
    view_->submitPwdSlot("card video code");
    view_->playTFSlot(8, 0, 0);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return positions.count() >= 10 && !view_->pwdDialog()->isShown(); }))
        << positions.count() << " pictures drawn; the dialog " << (view_->pwdDialog()->isShown() ? "stayed" : "closed");
    ASSERT_EQ(resizes.count(), 1);
    EXPECT_EQ(resizes.first().at(0).toInt(), 320);
    EXPECT_EQ(resizes.first().at(1).toInt(), 240);
    EXPECT_EQ(positions.last().at(0).toInt(), 8);
    EXPECT_EQ(positions.last().at(1).toInt(), 0);
    // The window took the pictures' shape, to the pixel.
    ASSERT_TRUE(qt_test::ProcessUntil(
        [&] { return std::abs(view_->player()->width() * 3 - view_->player()->height() * 4) <= 4; }))
        << view_->player()->width() << "x" << view_->player()->height();

    // The picture, with its date and time written over it in light grey.
    ddshow_test::Bgr24Image shot;
    ASSERT_NO_FATAL_FAILURE(ShotOfVideo(temp.Path(), "tf", &shot));
    EXPECT_GT(ddshow_test::distinctColours(shot), 100u);
    EXPECT_GT(OverlayPixels(shot), 20) << "no date and time over the picture";

    // A snapshot of the card's copy is the drawn picture, named after the card's device.
    const QString tip = SnapWhilePicturesCome([&] { view_->playTFSlot(8, 0, 0); });
    ASSERT_TRUE(tip.startsWith("Capture file location:\n")) << tip.toStdString();
    const std::string shotPath = tip.mid(int(std::strlen("Capture file location:\n"))).toStdString();
    EXPECT_NE(shotPath.find("/CAM0000000001_"), std::string::npos) << shotPath;
    const auto probed = testing_support::RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height "
                                                    "-of default=nw=1 '" + shotPath + "' 2>&1");
    EXPECT_EQ(probed.output, "codec_name=mjpeg\nwidth=320\nheight=240\n");
    platform::RemoveFile(shotPath);

    // Leaving the mode stops the play and gives the window its whole area back.
    view_->workModelSlot(MainView::kLiveMode);
    EXPECT_FALSE(view_->isTfPlaying());
    EXPECT_EQ(view_->player()->size(), wholeArea);
}

// A card from a camera that sends no private SEI is drawn as it comes:
// unturned, the window fitted to it, no date and time written over it.
TEST_F(MainViewLocalFiles, ACardWithoutThePrivateSeiIsDrawnAsItComes)
{
    testing_support::TempFolder temp;
    const auto source = streams_test::MakeTfSource(temp.Path());
    ASSERT_FALSE(source.video.empty());
    const std::string card = temp.Path() + "/card";
    ASSERT_NE(streams_test::LayOutTfCard(source, card, "2026-12-10", "08:00,08:01", "sei=none"), "");
    ASSERT_NO_FATAL_FAILURE(SignInToTheFileMode());
    QSignalSpy resizes(view_.get(), &MainView::imageResizeSignal);
    QSignalSpy positions(view_.get(), &MainView::tfPositionSignal);
    ASSERT_NO_FATAL_FAILURE(PlayCardDay(card));
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return positions.count() >= 10; }))
        << positions.count() << " pictures drawn";
    ASSERT_EQ(resizes.count(), 1);
    EXPECT_EQ(resizes.first().at(0).toInt(), 320);
    EXPECT_EQ(resizes.first().at(1).toInt(), 240);

    ddshow_test::Bgr24Image shot;
    ASSERT_NO_FATAL_FAILURE(ShotOfVideo(temp.Path(), "plain", &shot));
    EXPECT_GT(ddshow_test::distinctColours(shot), 100u);
    EXPECT_EQ(OverlayPixels(shot), 0);
    view_->workModelSlot(MainView::kLiveMode);
}

// The card's recorder, started in the file mode, is the one another work mode
// stops: its MP4 is finished and kept.
TEST_F(MainViewLocalFiles, ACardCopysRecordingIsFinishedWhenAnotherWorkModeIsChosen)
{
    ASSERT_TRUE(testing_support::Installed({"ffprobe"}));
    testing_support::TempFolder temp;
    const auto source = streams_test::MakeTfSource(temp.Path());
    ASSERT_FALSE(source.video.empty());
    const std::string card = temp.Path() + "/card";
    // Ten recorded minutes of a second each: the play lasts long enough to record.
    ASSERT_NE(streams_test::LayOutTfCard(source, card, "2026-12-10",
                                         "08:00,08:01,08:02,08:03,08:04,08:05,08:06,08:07,08:08,08:09"),
              "");
    ASSERT_NO_FATAL_FAILURE(SignInToTheFileMode());
    QSignalSpy positions(view_.get(), &MainView::tfPositionSignal);
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    ASSERT_NO_FATAL_FAILURE(PlayCardDay(card));
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return positions.count() >= 5; })) << "no picture was drawn";

    view_->rcdSlot(MainView::kLocalFileMode, true);
    ASSERT_TRUE(Bar().getRcd()) << (tips.isEmpty() ? "" : Texts(tips).back().toStdString());
    const std::string path = Bar().getFileName().toStdString();
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return Bar().getElapsed() >= 1000; }))
        << "no key frame reached the recorder";

    view_->workModelSlot(MainView::kLiveMode);
    EXPECT_FALSE(Bar().getRcd());
    EXPECT_FALSE(view_->isTfPlaying());
    ASSERT_FALSE(tips.isEmpty());
    EXPECT_EQ(Texts(tips).back().toStdString(), "Record file location:\n" + path);
    const auto probed = testing_support::RunCommand(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of default=nw=1 '" +
        path + "' 2>&1");
    EXPECT_NE(probed.output.find("codec_name=h264\nwidth=320\nheight=240\n"), std::string::npos) << probed.output;
    EXPECT_EQ(probed.output.find("nb_read_frames=0\n"), std::string::npos) << probed.output;
}

// The controller started with a copied card of 08:00 and 08:01 of
// 2026-12-10 as the folder chosen last.
class MainViewCardChosenLast : public MainViewLocalFiles {
protected:
    void BeforeController() override
    {
        MainViewLocalFiles::BeforeController();
        const auto source = streams_test::MakeTfSource(cards_.Path());
        ASSERT_FALSE(source.video.empty());
        const std::string card = cards_.Path() + "/card";
        ASSERT_NE(streams_test::LayOutTfCard(source, card, "2026-12-10", "08:00,08:01"), "");
        ASSERT_EQ(settings::SetLastRecordFolder(platform::Utf8ToWide(card)), 1);
    }
    // The bar's work-mode button clicked, as the user clicks it.
    void ChooseMode(int mode)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(Bar().quickView()->rootObject(), "chooseMode", Q_ARG(QVariant, mode)));
        Settle();
    }
    // The card's two minutes are on the time line.
    bool CardDayShown()
    {
        return qt_test::ProcessUntil([&] { return Bar().fileModel().rowCount() == 2; });
    }

    testing_support::TempFolder cards_;
};

// The local-file mode's time line shows the card's day on every entry into
// the mode, each entry scanning the folder once; whatever the sign-in does
// meanwhile, it keeps the day or brings it back: the mode refused before the
// sign-in scans nothing, a sign-in that ends with the day shown leaves it and
// its play alone, and the sign-in after a sign-out (which empties the time
// line) brings it back.
TEST_F(MainViewCardChosenLast, TheFileModeShowsTheCardsDayOnEachEntryAndAfterEachSignIn)
{
    QSignalSpy scans(view_.get(), &MainView::updateDirSignal);
    QSignalSpy lists(view_.get(), &MainView::showListSignal);
    QSignalSpy tfModel(&Bar(), &StatusBar::setTFModelSignal);

    ASSERT_NO_FATAL_FAILURE(ChooseMode(MainView::kLocalFileMode));
    EXPECT_EQ(view_->workMode(), MainView::kLiveMode) << "not refused while signed out";
    EXPECT_FALSE(view_->filePlayBar()->isVisible());
    EXPECT_EQ(scans.count(), 0);

    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    for (int entry = 1; entry <= 2; ++entry) {
        SCOPED_TRACE(entry);
        if (entry == 2) {
            ASSERT_NO_FATAL_FAILURE(ChooseMode(MainView::kLiveMode));
        }
        ASSERT_NO_FATAL_FAILURE(ChooseMode(MainView::kLocalFileMode));
        ASSERT_EQ(view_->workMode(), MainView::kLocalFileMode);
        EXPECT_TRUE(view_->filePlayBar()->isVisible());
        EXPECT_TRUE(CardDayShown());
        EXPECT_EQ(scans.count(), entry);
    }

    // The card plays; the time line's request for the bar, then a sign-in
    // that ends, scan nothing: the day stays and the play goes on.
    view_->playTFSlot(8, 0, 0);
    ASSERT_TRUE(view_->isTfPlaying());
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return tfModel.count() == 1; }));
    Settle();
    const int listsBefore = lists.count();
    view_->loginOverSlot(true, QString());
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return lists.count() > listsBefore; }));
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    EXPECT_EQ(scans.count(), 2);
    EXPECT_TRUE(view_->isTfPlaying());
    EXPECT_TRUE(CardDayShown());

    // Signed out with the mode up: the time line empties, and the bar shown
    // while signed out scans nothing.
    view_->logoutSlot();
    EXPECT_EQ(view_->workMode(), MainView::kLocalFileMode);
    EXPECT_EQ(Bar().fileModel().rowCount(), 0);
    EXPECT_FALSE(view_->isTfPlaying());
    view_->showTFViewSlot(1);
    Settle();
    EXPECT_EQ(scans.count(), 2);

    // Signed in again, the mode still up: one scan brings the day back.
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    EXPECT_TRUE(CardDayShown());
    EXPECT_EQ(scans.count(), 3);
}

TEST_F(MainViewLocalFiles, OnlyEveryTwentyFifthPasswordReportOfACardCopyReachesTheDialog)
{
    QSignalSpy shows(view_.get(), &MainView::showVideoPwdSignal);
    QSignalSpy checks(view_.get(), &MainView::videoPwdCheckSignal);
    // Reported from the player's thread, without the GUI thread between them.
    for (int report = 0; report < 26; ++report) view_->TfSecurityCheck(19);
    ASSERT_EQ(shows.count(), 2);
    EXPECT_EQ(shows.at(0).at(0).toInt(), 3);
    EXPECT_EQ(checks.count(), 0);
    // A key is tried; the next counted report says it works, the ones
    // between say nothing.
    view_->submitPwdSlot("a key");
    for (int report = 0; report < 24; ++report) view_->TfSecurityCheck(21);
    EXPECT_EQ(checks.count(), 0);
    view_->TfSecurityCheck(21);
    ASSERT_EQ(checks.count(), 1);
    EXPECT_EQ(checks.at(0).at(0).toInt(), 0);
    EXPECT_EQ(shows.count(), 2);
    view_->pwdDialog()->hide();
}

TEST_F(MainViewLocalFiles, ALowDiskStopsAConversionAndAnUnreadableOneDoesNot)
{
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    struct Disk {
        static bool Free199(const QString&, uint32_t* mb) { return *mb = 199, true; }
        static bool Free200(const QString&, uint32_t* mb) { return *mb = 200, true; }
        static bool Unreadable(const QString&, uint32_t*) { return false; }
    };
    const QString low = kDiskLow;
    view_->setFreeSpaceReader(&Disk::Free200);
    view_->updateProgressSlot(1, 10);
    view_->setFreeSpaceReader(&Disk::Unreadable);
    view_->updateProgressSlot(2, 10);
    EXPECT_EQ(tips.count(), 0);
    view_->setFreeSpaceReader(&Disk::Free199);
    view_->updateProgressSlot(3, 10);
    ASSERT_EQ(tips.count(), 1);
    EXPECT_EQ(Texts(tips).back(), low);
    EXPECT_EQ(view_->mp4ConvertDialog()->counterLabel()->text(), "3/10");
}

// Runs only inside the test below: a real conversion onto the small disk
// stops at its first progress, on the figure the system gives for that disk.
TEST_F(MainViewLocalFiles, AConversionOntoASmallDiskStops)
{
    const auto smallDisk = platform::GetEnv(kSmallDiskVariable);
    if (!smallDisk) GTEST_SKIP() << "runs in the small-disk test's own mount namespace";
    const std::string& disk = *smallDisk;
    uint32_t freeMB = 0;
    float usedPercent = 0;
    if (QNGetDiskFreeMByte(platform::Utf8ToWide(disk).c_str(), nullptr, &freeMB, &usedPercent) < 0)
        GTEST_SKIP() << "the small disk is not among the disks the system reads here";
    ASSERT_LT(freeMB, 200u);
    testing_support::TempFolder temp;
    const auto source = streams_test::MakeTfSource(temp.Path());
    ASSERT_FALSE(source.video.empty());
    const std::string card = temp.Path() + "/card";
    ASSERT_NE(streams_test::LayOutTfCard(source, card, "2026-12-10", "08:00,08:01"), "");
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    CountMessageBoxes();
    view_->showTFViewSlot(1);
    view_->updateDirSlot(QString::fromStdString(card));
    view_->choiceDaySlot(2026, 12, 10);
    view_->showMP4ConvertViewSlot();
    MP4ConvertWidget& dialog = *view_->mp4ConvertDialog();
    ASSERT_TRUE(dialog.isVisible());
    dialog.beginEdit()->setTime(QTime(8, 0, 0));
    dialog.endEdit()->setTime(QTime(9, 0, 0));
    dialog.btnConvertSlot();
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return CountOf(tips, kDiskLow) > 0; }))
        << "the conversion went on on a disk of " << freeMB << " MB";
    EXPECT_FALSE(dialog.isConverting());
    EXPECT_EQ(dialog.convertButton()->text(), "Convert");
}

// The free-space stop on a real disk: a copy of this binary runs the test
// above in a private mount namespace whose record folder is a 64 MB tmpfs, so
// nothing is mounted on this machine. The copy has a name of its own, so it
// is no second copy of this binary.
TEST(ConversionOnASmallDisk, StopsOnTheFigureOfTheDiskItself)
{
    if (platform::GetEnv(kSmallDiskVariable)) GTEST_SKIP() << "this is the copy inside";
    std::string unshare;
    for (const char* command : {"unshare --mount", "unshare --user --map-root-user --mount"}) {
        if (testing_support::RunCommand(std::string(command) + " true 2>&1").exitCode == 0) {
            unshare = command;
            break;
        }
    }
    if (unshare.empty()) GTEST_SKIP() << "no private mount namespace can be made here";
    testing_support::TempFolder temp;
    const std::string disk = temp.Path() + "/disk";
    ASSERT_TRUE(platform::MakeDirectories(disk));
    const std::string copy = temp.Path() + "/small_disk_files_test";
    std::filesystem::copy_file(platform::ExecutablePath(), copy);
    const auto run = testing_support::RunCommand(
        unshare + " sh -c \"mount -t tmpfs -o size=64m tmpfs '" + disk + "' && " + kSmallDiskVariable + "='" + disk +
        "' exec '" + copy + "' --gtest_filter=MainViewLocalFiles.AConversionOntoASmallDiskStops\" 2>&1");
    if (run.output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
}

} // namespace
