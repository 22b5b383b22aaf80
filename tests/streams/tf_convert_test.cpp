#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "stream_fixture.h"
#include "streams/tf_card_folder.h"
#include "streams/tf_convert.h"
#include "support/temp_folder.h"
#include "tf_card_fixture.h"

namespace {

using namespace streams;

// A copied card of minutes of 2024-05-01, opened, and the request that
// converts a span of it.
class TfConvert : public ::testing::Test {
protected:
    void LayOut(const std::string& minutes)
    {
        source_ = streams_test::MakeTfSource(temp_.Path());
        ASSERT_FALSE(source_.video.empty());
        const std::string card = temp_.Path() + "/card";
        ASSERT_NE(streams_test::LayOutTfCard(source_, card, "2024-05-01", minutes), "");
        VQ_TF_CARD_INFO info{};
        ASSERT_EQ(folder_.Open(card.c_str(), &info, "account"), kTfOk);
    }
    TfConvertRequest Request(int startMinute, int endMinute, const std::string& outputFolder, int filesPerPart)
    {
        TfConvertRequest request;
        request.cardFolder = folder_.Folder();
        request.year = 2024;
        request.month = 5;
        request.day = 1;
        request.startMinute = startMinute;
        request.endMinute = endMinute;
        request.outputFolder = outputFolder;
        request.deviceId = folder_.RecInfo().deviceId;
        request.filesPerPart = filesPerPart;
        return request;
    }

    testing_support::TempFolder temp_;
    streams_test::TfSource source_;
    TfCardFolder folder_;
};

TEST_F(TfConvert, SplitsTheSpanIntoPartsThatDecodeAsTheSource)
{
    // Five recorded minutes between 10:00 and 10:07, one empty; 10:07 is the end.
    ASSERT_NO_FATAL_FAILURE(LayOut("10:00,10:01,10:02,10:04,10:05,10:07"));
    TfConvertRequest request = Request(600, 607, temp_.Path(), 2);
    std::vector<std::pair<int, int>> progress;
    request.progress = [&](int done, int total) { progress.emplace_back(done, total); };
    int keyFrames = 0;
    request.recordCallback = [&](int code) { keyFrames += code == 11; };
    std::atomic<int> run{1};
    TfConvertResult result = ConvertTfSpan(request, folder_.DayMap(2024, 5, 1), run);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.minuteFiles, 5);
    ASSERT_EQ(result.files.size(), 3u); // 2 + 2 + 1 minute files
    EXPECT_EQ(keyFrames, 5);
    EXPECT_EQ(progress.front(), std::make_pair(0, 5));
    EXPECT_EQ(progress.back(), std::make_pair(5, 5));
    EXPECT_EQ(result.files[0].find(temp_.Path() + "/CAM0000000001_"), 0u);

    const std::string once = streams_test::FrameHashes(streams_test::FrameMd5(source_.video));
    ASSERT_EQ(std::count(once.begin(), once.end(), '\n'), 25);
    std::string converted;
    int packets = 0;
    for (const std::string& file : result.files) {
        // Every decoded picture once, whatever the file's timing says.
        converted += streams_test::FrameHashes(
            testing_support::RunCommand("ffmpeg -v error -i " + file + " -map 0:v -fps_mode passthrough -f framemd5 -")
                .output);
        auto counted = testing_support::RunCommand("ffprobe -v error -select_streams v -count_packets -show_entries "
                                                   "stream=nb_read_packets -of csv=p=0 " + file);
        packets += std::stoi(counted.output);
        auto audio = testing_support::RunCommand("ffprobe -v error -select_streams a -show_entries "
                                                 "stream=codec_name,sample_rate -of csv=p=0 " + file);
        // The last part, one minute file of a second, ends before the AAC
        // encoder gave a frame of its sound: it has no sound track.
        EXPECT_EQ(testing_support::Chomp(audio.output), &file == &result.files.back() ? "" : "aac,8000") << file;
    }
    EXPECT_EQ(packets, 5 * 25);
    EXPECT_EQ(converted, once + once + once + once + once);
}

// The MP4 files of a folder.
std::vector<std::string> Mp4sIn(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".mp4") found.push_back(entry.path().string());
    return found;
}

TEST_F(TfConvert, NothingHalfWrittenStays)
{
    ASSERT_NO_FATAL_FAILURE(LayOut("10:00,10:01"));
    // The second minute's segment, listed in the day's map, has lost its packets since.
    const VQ_TF_DAY_MAP map = folder_.DayMap(2024, 5, 1);
    ASSERT_TRUE(platform::WriteWholeFile(TfSegmentPath(folder_.Folder(), 2024, 5, 1, 601), std::string(4096, 'x')));
    const std::string out = temp_.Path() + "/out";
    std::filesystem::create_directories(out);
    const TfConvertRequest request = Request(600, 602, out, 1);
    std::atomic<int> run{1};

    // A folder no one can create a file in, root included: told before anything runs.
    TfConvertRequest nowhere = request;
    nowhere.outputFolder = "/proc/self";
    const TfConvertResult refused = StartTfConversion(nowhere);
    EXPECT_TRUE(refused.failed);
    EXPECT_TRUE(refused.files.empty());

    // A started conversion that is not run leaves no file.
    TfConvertResult started = StartTfConversion(request);
    ASSERT_FALSE(started.failed);
    ASSERT_EQ(started.files.size(), 1u);
    EXPECT_EQ(Mp4sIn(out), started.files);
    CancelTfConversion(&started);
    EXPECT_TRUE(Mp4sIn(out).empty());

    // Run from its start: the minute that gave no frame leaves no part.
    const TfConvertResult result = ConvertTfSpan(request, map, run, StartTfConversion(request));
    EXPECT_EQ(result.minuteFiles, 2);
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(Mp4sIn(out), result.files);
    auto counted = testing_support::RunCommand(
        "ffprobe -v error -select_streams v -count_packets -show_entries "
        "stream=nb_read_packets -of csv=p=0 " +
        result.files[0]);
    EXPECT_EQ(testing_support::Chomp(counted.output), "25");
}

} // namespace
