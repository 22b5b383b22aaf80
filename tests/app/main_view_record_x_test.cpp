// Local recording end to end: live play from the demo service recorded
// through the play-control bar's slot into an MP4 that ffprobe and ffmpeg
// read, the tips that tell where it went or why there is none, a recording
// stopped before its first frame deleted, an earlier file of the same second
// left alone, and a recording finished when its play stops.
#include "main_view_fixture.h"

#include <cstring>

#include <QDateTime>
#include <QSignalSpy>

#include "platform/files.h"
#include "platform/paths.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "views/status_bar.h"

namespace {

using namespace main_view_test;

// The demo stream's key frames come once a second: a recording longer than
// that holds a picture whatever frame it began at.
constexpr int64_t kKeyFrameGapMs = 1000;
constexpr int64_t kWithAPictureMs = kKeyFrameGapMs + 600;

class MainViewRecording : public MainViewOnService {
protected:
    void BeforeController() override { ASSERT_EQ(settings::SetRecordFolder(platform::Utf8ToWide(records_.Path())), 1); }

    StatusBar& Bar() { return *view_->statusBar(); }
    // The texts of the tips shown since the spy began.
    static std::vector<QString> Tips(const QSignalSpy& spy)
    {
        std::vector<QString> tips;
        for (const QList<QVariant>& call : spy) tips.push_back(call.at(0).toString());
        return tips;
    }
    static std::string Last(const QSignalSpy& spy)
    {
        return spy.isEmpty() ? "" : spy.last().at(0).toString().toStdString();
    }

    void PlayFirstCamera()
    {
        SignIn("demo360", false);
        ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
        // As the user's double click in the list: the camera is selected and plays.
        view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
        ASSERT_EQ(view_->playingCamera(), kFirstCamera);
        ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > 5; }));
    }
    std::string DeviceText()
    {
        QnCameraRecord record;
        EXPECT_TRUE(view_->cameraTable().Snapshot(kFirstCamera, &record));
        return std::string(record.entry.deviceText, strnlen(record.entry.deviceText, sizeof record.entry.deviceText));
    }
    // Records for `ms` (see RecordedFor), then stops; the path recorded.
    std::string Record(int64_t ms)
    {
        const auto shownBefore = view_->player()->framesShown();
        view_->rcdSlot(0, true);
        EXPECT_TRUE(Bar().getRcd());
        const std::string path = Bar().getFileName().toStdString();
        EXPECT_TRUE(qt_test::ProcessUntil([&] { return RecordedFor(ms, shownBefore); }))
            << "no frame reached the recorder";
        view_->rcdSlot(0, false);
        EXPECT_FALSE(Bar().getRcd());
        return path;
    }

    testing_support::TempFolder records_;
};

// "codec_name=h264" and the like, one a line.
std::string Probe(const std::string& path)
{
    return testing_support::RunCommand(
               "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
               "stream=codec_name,width,height,nb_read_frames -of default=nw=1 '" +
               path + "' 2>&1")
        .output;
}

int ProbedFrames(const std::string& probe)
{
    const auto at = probe.find("nb_read_frames=");
    return at == std::string::npos ? -1 : std::atoi(probe.c_str() + at + 15);
}

TEST_F(MainViewRecording, RecordsLivePlayIntoAnMp4ThatFfmpegReads)
{
    ASSERT_TRUE(testing_support::Installed({"ffprobe"}));
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    PlayFirstCamera();

    const int64_t wantedMs = 3000;
    const std::string path = Record(wantedMs);
    const std::string name = DeviceText() + "_";
    EXPECT_EQ(platform::ParentFolder(path), records_.Path());
    EXPECT_EQ(platform::FileNamePart(path).rfind(name, 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".mp4");
    EXPECT_EQ(Last(tips), "Record file location:\n" + path);
    EXPECT_TRUE(qt_test::ProcessUntil(
        [&] { return view_->tipDialog().text().toStdString() == "Record file location:\n" + path; }));
    ASSERT_TRUE(platform::PathExists(path));

    const std::string probe = Probe(path);
    EXPECT_NE(probe.find("codec_name=h264\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=512\nheight=512\n"), std::string::npos) << probe;
    // At 25 frames a second: the stopwatch starts with the recording's first
    // picture, a key frame, so the file holds at least the wanted time's
    // worth, and at most what the stream can have sent since the recording
    // began.
    const int frames = ProbedFrames(probe);
    EXPECT_GE(frames, int(wantedMs / 40) - 5) << probe;
    EXPECT_LE(frames, int(wantedMs / 40) + 200) << probe;
    const auto decode = testing_support::RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1");
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");
}

TEST_F(MainViewRecording, KeepsEarlierFilesAndDeletesARecordingWithoutFrames)
{
    QSignalSpy tips(view_.get(), &MainView::tipMsgBoxSignal);
    SignIn("demo360", false);
    ASSERT_TRUE(SignedInWithCamerasQueried()) << State();
    // No camera chosen yet, then one chosen but not playing.
    view_->rcdSlot(0, true);
    EXPECT_EQ(Last(tips), "Please select a device in list.");
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_EQ(view_->playingCamera(), kFirstCamera);
    view_->playSlot(0, false);
    ASSERT_EQ(view_->playingCamera(), -1);
    view_->rcdSlot(0, true);
    EXPECT_EQ(Last(tips), "Please open a play!");
    EXPECT_FALSE(Bar().getRcd());
    EXPECT_EQ(testing_support::RunCommand("ls -A '" + records_.Path() + "'").output, "");

    // Stopped at once: the first frame's notice has not come in, the
    // stopwatch reads 0 and the file goes.
    view_->deviceList()->itemDBClickSlot(kFirstCamera, 0);
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return view_->player()->framesShown() > 5; }));
    view_->rcdSlot(0, true);
    ASSERT_TRUE(Bar().getRcd());
    const std::string shortPath = Bar().getFileName().toStdString();
    EXPECT_TRUE(platform::PathExists(shortPath));
    ASSERT_EQ(Bar().getElapsed(), 0);
    view_->rcdSlot(0, false);
    EXPECT_EQ(Last(tips), "Recording time is too short.");
    EXPECT_FALSE(platform::PathExists(shortPath));

    // Earlier recordings of every second around now: the new one takes a
    // number of its own and leaves them as they were.
    const std::string device = DeviceText();
    std::vector<std::string> earlier;
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = -2; second <= 60; ++second) {
        const std::string stamp = now.addSecs(second).toString("yyyyMMdd_hhmmss").toStdString();
        earlier.push_back(records_.Path() + "/" + device + "_" + stamp + ".mp4");
        ASSERT_TRUE(platform::WriteWholeFile(earlier.back(), "earlier " + stamp));
    }
    const std::string path = Record(kWithAPictureMs);
    EXPECT_EQ(path.substr(path.size() - 6), "_1.mp4") << path;
    EXPECT_EQ(Last(tips), "Record file location:\n" + path);
    for (const std::string& file : earlier) {
        const auto text = platform::ReadWholeFile(file);
        ASSERT_TRUE(text.has_value()) << file;
        EXPECT_EQ(text->rfind("earlier ", 0), 0u) << file;
    }
    EXPECT_GT(ProbedFrames(Probe(path)), 0) << Probe(path);

    // A play that stops finishes its recording first.
    const auto shownBefore = view_->player()->framesShown();
    view_->rcdSlot(0, true);
    const std::string cutShort = Bar().getFileName().toStdString();
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return RecordedFor(kWithAPictureMs, shownBefore); }));
    view_->playSlot(0, false);
    EXPECT_FALSE(Bar().getRcd());
    EXPECT_EQ(Last(tips), "Record file location:\n" + cutShort);
    const auto decode = testing_support::RunCommand("ffmpeg -nostdin -v error -i '" + cutShort + "' -f null - 2>&1");
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");
}

} // namespace
