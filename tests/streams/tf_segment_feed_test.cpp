// A packet header at a minute's end that declares more than is left there
// would take the minutes behind it for its payload, as if they were one
// frame: such a packet is cut where the next minute's first packet starts
// (or passed over when it declares more than a frame can be), and every
// minute plays and converts. One card for the binary: 10:00 ends in a header
// declaring 1 MiB, 10:02 in one declaring 15 MiB.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "stream_fixture.h"
#include "streams/tf_card_folder.h"
#include "streams/tf_card_layout.h"
#include "streams/tf_convert.h"
#include "streams/tf_player.h"
#include "streams/tf_segment_feed.h"
#include "support/daily_log.h"
#include "support/started_data_folder.h"
#include "support/stepping_clock.h"
#include "support/temp_folder.h"
#include "support/unreadable_file.h"
#include "support/wait_until.h"
#include "tf_card_fixture.h"

namespace {

using namespace streams;

class TfFalseHeaders : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new testing_support::TempFolder;
        source_ = streams_test::MakeTfSource(folder_->Path());
        if (source_.video.empty()) return;
        card_ = folder_->Path() + "/card";
        if (streams_test::LayOutTfCard(source_, card_, "2024-05-01", "10:00,10:01,10:02,10:03").empty()) return;
        streams_test::AppendFalseKeyHeader(card_ + "/2024-05-01/10/00.h264", 1u << 20);
        streams_test::AppendFalseKeyHeader(card_ + "/2024-05-01/10/02.h264", 15u << 20);
        made_ = true;
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(made_);
        VQ_TF_CARD_INFO info{};
        ASSERT_EQ(card_folder_.Open(card_.c_str(), &info, "account"), kTfOk);
    }
    static std::string Once() { return streams_test::FrameHashes(streams_test::FrameMd5(source_.video)); }
    // 10:00 to 10:04 of the card's day, for play or conversion.
    template <typename Request>
    Request Span() const
    {
        Request request;
        request.cardFolder = card_folder_.Folder();
        request.year = 2024;
        request.month = 5;
        request.day = 1;
        request.startMinute = 600;
        request.endMinute = 604;
        return request;
    }

    static inline testing_support::TempFolder* folder_ = nullptr;
    static inline streams_test::TfSource source_;
    static inline std::string card_;
    static inline bool made_ = false;
    TfCardFolder card_folder_;
};

TEST_F(TfFalseHeaders, EveryMinuteConverts)
{
    TfConvertRequest request = Span<TfConvertRequest>();
    request.outputFolder = folder_->Path();
    request.deviceId = card_folder_.RecInfo().deviceId;
    request.filesPerPart = 60;
    int keyFrames = 0;
    request.recordCallback = [&](int code) { keyFrames += code == 11; };
    std::atomic<int> run{1};
    TfConvertResult result = ConvertTfSpan(request, card_folder_.DayMap(2024, 5, 1), run);
    EXPECT_FALSE(result.failed);
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(keyFrames, 4);
    const std::string converted = testing_support::RunCommand("ffmpeg -v error -i " + result.files[0] +
                                                              " -map 0:v -fps_mode passthrough -f framemd5 -")
                                      .output;
    const std::string once = Once();
    EXPECT_EQ(streams_test::FrameHashes(converted), once + once + once + once);
}

// A minute of the day's map that cannot be opened when its turn comes (the
// card's copy lost it meanwhile) is an error, not a gap: the conversion goes
// on with the other minutes and says it failed, and the daily log names the
// minute and why.
TEST_F(TfFalseHeaders, AMinuteGoneBeforeItsTurnFailsTheConversionAndIsLogged)
{
    const std::string& data = testing_support::StartedDataFolder();
    ASSERT_FALSE(data.empty()) << "start-up failed";
    const std::string copy = folder_->Path() + "/card_losing_a_minute";
    std::filesystem::copy(card_, copy, std::filesystem::copy_options::recursive);
    TfCardFolder card;
    VQ_TF_CARD_INFO info{};
    ASSERT_EQ(card.Open(copy.c_str(), &info, "account"), kTfOk);
    const VQ_TF_DAY_MAP map = card.DayMap(2024, 5, 1);
    const std::string lost = TfSegmentPath(card.Folder(), 2024, 5, 1, 601);
    ASSERT_TRUE(std::filesystem::remove(lost));

    TfConvertRequest request = Span<TfConvertRequest>();
    request.cardFolder = card.Folder();
    request.outputFolder = copy;
    request.deviceId = card.RecInfo().deviceId;
    int keyFrames = 0;
    request.recordCallback = [&](int code) { keyFrames += code == 11; };
    std::atomic<int> run{1};
    const TfConvertResult result = ConvertTfSpan(request, map, run);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.files.size(), 1u);
    EXPECT_EQ(keyFrames, 3);
    const std::string log = testing_support::DailyLogText(data);
    EXPECT_NE(log.find("TfSegmentFeed: " + lost + " cannot be opened: missing"), std::string::npos) << log;
}

// A read error is no end of a segment: the feed stops, says it failed, and
// the daily log names the segment with the error.
TEST(TfSegmentFeed, AReadErrorIsAnErrorNotTheSegmentsEnd)
{
    const std::string& data = testing_support::StartedDataFolder();
    ASSERT_FALSE(data.empty()) << "start-up failed";
    const auto unreadable = testing_support::UnreadableRegularFile();
    if (!unreadable) GTEST_SKIP() << "this system has no regular file whose read fails (sysfs)";
    clQnhParse parser;
    ASSERT_TRUE(parser.Create(0));
    int packets = 0;
    {
        TfSegmentFeed feed(parser, *unreadable);
        ASSERT_TRUE(feed.IsOpen());
        EXPECT_FALSE(feed.Failed());
        EXPECT_FALSE(feed.Step([&packets](const TfPacket&) { return ++packets, true; }));
        EXPECT_TRUE(feed.Failed());
        EXPECT_FALSE(feed.Step([&packets](const TfPacket&) { return ++packets, true; }));
    }
    EXPECT_EQ(packets, 0);
    const std::string log = testing_support::DailyLogText(data);
    EXPECT_NE(log.find("TfSegmentFeed: " + *unreadable + " cannot be read: after 0 bytes ("), std::string::npos) << log;
}

TEST_F(TfFalseHeaders, EveryMinutePlays)
{
    std::mutex lock;
    std::string video;
    int frames = 0;
    std::atomic<bool> finished{false};
    testing_support::SteppingClock clock;
    TfPlayRequest request = Span<TfPlayRequest>();
    request.clock = &clock;
    request.video = [&](VQ_FRAME_INFO* frame) {
        std::lock_guard<std::mutex> hold(lock);
        video.append(reinterpret_cast<const char*>(frame->data), frame->length);
        ++frames;
        return 0;
    };
    request.audio = [](VQ_FRAME_INFO*) { return 0; };
    request.finished = [&finished] { finished = true; };
    TfPlayer player;
    ASSERT_TRUE(player.Start(request, card_folder_.DayMap(2024, 5, 1)));
    ASSERT_TRUE(testing_support::WaitUntil([&finished] { return finished.load(); }));
    player.Stop();
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(frames, 100);
    const std::string played = folder_->Path() + "/played.h264";
    std::ofstream(played, std::ios::binary) << video;
    const std::string once = Once();
    EXPECT_EQ(streams_test::FrameHashes(streams_test::FrameMd5(played)), once + once + once + once);
}

} // namespace
