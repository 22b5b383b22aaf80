// Copied TF cards whose slices a camera encrypted with a custom video
// password: play and conversion decrypt them once, to the frames ffmpeg
// decodes from the source, and want the password with event 19 while it is
// missing or wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "stream_fixture.h"
#include "streams/key_slots.h"
#include "streams/qn_tf.h"
#include "streams/tf_card_folder.h"
#include "streams/tf_convert.h"
#include "streams/tf_packet_parser.h"
#include "streams/tf_play_plan.h"
#include "streams/tf_player.h"
#include "support/run_command.h"
#include "support/stepping_clock.h"
#include "support/stream_encryptor.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "tf_card_fixture.h"
#include "tf_protected_card.h"
#include "tf_module_events.h"

namespace {

using namespace streams;

constexpr char kPassword[] = "card video code";
constexpr char kWantCustom[] = "Need input custom encryption password";

class TfProtected : public ::testing::Test {
protected:
    void SetUp() override
    {
        source_ = streams_test::MakeTfSource(temp_.Path(), /*cameraSeiOnly=*/true);
        ASSERT_FALSE(source_.video.empty());
        ASSERT_FALSE(source_.alaw.empty());
        card_ = temp_.Path() + "/card";
        ASSERT_NE(streams_test::LayOutTfCard(source_, card_, "2024-05-01", "10:00,10:01",
                                             streams_test::TfSecurityOption(camera_)),
                  "");
        for (const char* minute : {"/2024-05-01/10/00.h264", "/2024-05-01/10/01.h264"})
            ASSERT_EQ(streams_test::ProtectTfSegment(card_ + minute, camera_), 25);
        VQ_TF_CARD_INFO info{};
        ASSERT_EQ(folder_.Open(card_.c_str(), &info, "account"), kTfOk);
        map_ = folder_.DayMap(2024, 5, 1);
        once_ = streams_test::FrameHashes(streams_test::FrameMd5(source_.video));
        ASSERT_EQ(std::count(once_.begin(), once_.end(), '\n'), 25);
    }

    testing_support::TempFolder temp_;
    const testing_support::StreamEncryptor camera_{kPassword, 2};
    streams_test::TfSource source_;
    std::string card_;
    TfCardFolder folder_;
    VQ_TF_DAY_MAP map_{};
    std::string once_;
};

struct Heard {
    std::mutex lock;
    std::string video;
    std::vector<std::pair<int, std::string>> events;
    std::vector<int64_t> passwordTimes; // of each event 19, on the test clock
    int panoramaWidth = 0;              // of the last panorama record heard
    std::atomic<bool> finished{false};

    int Count(int code)
    {
        std::lock_guard<std::mutex> hold(lock);
        return static_cast<int>(std::count_if(events.begin(), events.end(), [code](auto& e) { return e.first == code; }));
    }
};

TfPlayRequest Play(const TfCardFolder& folder, SecurityKeys& keys, const platform::Clock& clock, Heard& heard)
{
    TfPlayRequest request;
    request.cardFolder = folder.Folder();
    request.year = 2024;
    request.month = 5;
    request.day = 1;
    request.startMinute = 600;
    request.endMinute = 602;
    request.clock = &clock;
    request.keys = &keys;
    request.video = [&heard](VQ_FRAME_INFO* frame) {
        std::lock_guard<std::mutex> hold(heard.lock);
        heard.video.append(reinterpret_cast<const char*>(frame->data), frame->length);
        return 0;
    };
    request.event = [&heard](int code, const char* text) {
        std::lock_guard<std::mutex> hold(heard.lock);
        heard.events.emplace_back(code, text);
    };
    request.error = request.event;
    request.panorama = [&heard](const VQ_PANO_PARAM& pano) {
        std::lock_guard<std::mutex> hold(heard.lock);
        if (pano.valid && pano.panorama) heard.panoramaWidth = pano.sourceWidth;
    };
    request.finished = [&heard] { heard.finished = true; };
    return request;
}

// A wrong password shows nothing and asks for the right one; the right one
// shows every picture as the source has it.
TEST_F(TfProtected, PlayDecryptsWithTheRightPasswordOnly)
{
    testing_support::SteppingClock clock;
    SecurityKeys keys;
    ASSERT_EQ(qnSetSecurityKey(keys, "not the code", "custom"), 1);
    TfPlayer player;
    {
        Heard wrong;
        ASSERT_TRUE(player.Start(Play(folder_, keys, clock, wrong), map_));
        ASSERT_TRUE(testing_support::WaitUntil([&] { return wrong.finished.load(); }));
        player.Stop();
        std::lock_guard<std::mutex> hold(wrong.lock);
        EXPECT_TRUE(wrong.video.empty());
        ASSERT_EQ(wrong.events.size(), 50u);
        for (const auto& event : wrong.events) EXPECT_EQ(event, std::make_pair(19, std::string(kWantCustom)));
    }
    ASSERT_EQ(qnSetSecurityKey(keys, kPassword, "custom"), 1);
    Heard right;
    ASSERT_TRUE(player.Start(Play(folder_, keys, clock, right), map_));
    ASSERT_TRUE(testing_support::WaitUntil([&] { return right.finished.load(); }));
    player.Stop();
    EXPECT_EQ(right.Count(19), 0);
    EXPECT_EQ(right.Count(21), 50);
    std::lock_guard<std::mutex> hold(right.lock);
    EXPECT_EQ(right.panoramaWidth, 320);
    const std::string played = temp_.Path() + "/played.h264";
    std::ofstream(played, std::ios::binary) << right.video;
    EXPECT_EQ(streams_test::FrameHashes(streams_test::FrameMd5(played)), once_ + once_);
}

// A password given while a minute plays opens the pictures at the next key
// frame, not before: the frames between build on the key frame that could
// not be decrypted, and the decoder could not read them. Each minute holds
// one key frame, so only the second minute is shown, whole.
TEST_F(TfProtected, APasswordGivenWhileAMinutePlaysOpensThePicturesAtTheNextKeyFrame)
{
    testing_support::SteppingClock clock;
    SecurityKeys keys;
    ASSERT_EQ(qnSetSecurityKey(keys, "not the code", "custom"), 1);
    TfPlayer player;
    Heard heard;
    TfPlayRequest request = Play(folder_, keys, clock, heard);
    // Given at the refusal of the first frame, before the second is taken.
    request.event = [&keys, tell = request.event](int code, const char* text) {
        tell(code, text);
        if (code == 19) qnSetSecurityKey(keys, kPassword, "custom");
    };
    ASSERT_TRUE(player.Start(request, map_));
    ASSERT_TRUE(testing_support::WaitUntil([&] { return heard.finished.load(); }));
    player.Stop();
    EXPECT_EQ(heard.Count(19), 1);
    EXPECT_EQ(heard.Count(21), 49) << "every frame after the first was decrypted";
    std::lock_guard<std::mutex> hold(heard.lock);
    const std::string played = temp_.Path() + "/played.h264";
    std::ofstream(played, std::ios::binary) << heard.video;
    EXPECT_EQ(streams_test::FrameHashes(streams_test::FrameMd5(played)), once_)
        << "frames built on a key frame that was not shown were handed on";
}

// Conversion waits for the password, asking once a second, and writes the
// frames decrypted once: the MP4 decodes as the source.
TEST_F(TfProtected, ConversionAsksEverySecondUntilThePasswordIsSet)
{
    testing_support::SteppingClock clock;
    SecurityKeys keys;
    ASSERT_EQ(qnSetSecurityKey(keys, "not the code", "custom"), 1);
    Heard heard;
    TfConvertRequest request;
    request.cardFolder = folder_.Folder();
    request.year = 2024;
    request.month = 5;
    request.day = 1;
    request.startMinute = 600;
    request.endMinute = 602;
    request.outputFolder = temp_.Path();
    request.deviceId = folder_.RecInfo().deviceId;
    request.keys = &keys;
    request.clock = &clock;
    request.event = [&](int code, const char* text) {
        std::lock_guard<std::mutex> hold(heard.lock);
        heard.events.emplace_back(code, text);
        if (code != 19) return;
        heard.passwordTimes.push_back(clock.MonotonicMs());
        // The user types the password while the third request is shown.
        if (heard.passwordTimes.size() == 3) qnSetSecurityKey(keys, kPassword, "custom");
    };
    std::atomic<int> run{1};
    const TfConvertResult result = ConvertTfSpan(request, map_, run);
    ASSERT_FALSE(result.failed);
    ASSERT_EQ(result.files.size(), 1u);

    ASSERT_EQ(heard.passwordTimes.size(), 3u);
    EXPECT_EQ(heard.passwordTimes[1] - heard.passwordTimes[0], 1000);
    EXPECT_EQ(heard.passwordTimes[2] - heard.passwordTimes[1], 1000);
    EXPECT_EQ(heard.events.front(), std::make_pair(19, std::string(kWantCustom)));
    EXPECT_EQ(heard.Count(21), 50);
    const std::string decoded = testing_support::RunCommand("ffmpeg -v error -i " + result.files[0] +
                                                            " -map 0:v -fps_mode passthrough -f framemd5 -")
                                    .output;
    EXPECT_EQ(streams_test::FrameHashes(decoded), once_ + once_);
}

// Without its packet parser neither play nor conversion starts, and both say
// so through the error callback.
TEST_F(TfProtected, AParserThatCannotBeHadIsReportedAs3001)
{
    testing_support::SteppingClock clock;
    SecurityKeys keys;
    Heard heard;
    TfPlayRequest play = Play(folder_, keys, clock, heard);
    play.parserSize = clQnhParse::kLargestPacket + 1;
    TfPlayer player;
    ASSERT_TRUE(player.Start(play, map_));
    ASSERT_TRUE(testing_support::WaitUntil([&] { return heard.finished.load(); }));
    player.Stop();

    TfConvertRequest convert;
    convert.cardFolder = folder_.Folder();
    convert.year = 2024;
    convert.month = 5;
    convert.day = 1;
    convert.startMinute = 600;
    convert.endMinute = 602;
    convert.outputFolder = temp_.Path();
    convert.parserSize = clQnhParse::kLargestPacket + 1;
    convert.error = play.event;
    std::atomic<int> run{1};
    EXPECT_TRUE(ConvertTfSpan(convert, map_, run).failed);

    std::lock_guard<std::mutex> hold(heard.lock);
    EXPECT_TRUE(heard.video.empty());
    const std::pair<int, std::string> failed{kTfParserFailed, "clQnhParse.Create failed."};
    EXPECT_EQ(heard.events, (std::vector<std::pair<int, std::string>>{failed, failed}));
}

// The MP4 files of a folder.
std::vector<std::string> ConvertedFiles(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".mp4") found.push_back(entry.path().string());
    return found;
}

// A conversion ended while a frame waits for a key nobody gave could not go
// on: it fails and keeps nothing of the part it wrote, which held the sound
// and no picture. Ended while its pictures come, it keeps what it wrote, as
// the user's stop of a recording does.
TEST_F(TfProtected, AConversionEndedWaitingForItsKeyFailsAndLeavesNoFile)
{
    const struct {
        const char* name;
        const char* key;
        int stopAtEvent; // the run ends when this event has come
        int stopAtCount; // this many times
        bool failed;
        int pictures; // in the part kept, -1 for none kept
    } rows[] = {
        {"waiting for its key", "not the code", 19, 2, true, -1},
        {"while its pictures come", kPassword, 21, 10, false, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing_support::SteppingClock clock;
        SecurityKeys keys;
        ASSERT_EQ(qnSetSecurityKey(keys, row.key, "custom"), 1);
        const std::string out = temp_.Path() + "/out_" + std::to_string(&row - rows);
        std::filesystem::create_directories(out);
        TfConvertRequest request;
        request.cardFolder = folder_.Folder();
        request.year = 2024;
        request.month = 5;
        request.day = 1;
        request.startMinute = 600;
        request.endMinute = 602;
        request.outputFolder = out;
        request.deviceId = folder_.RecInfo().deviceId;
        request.keys = &keys;
        request.clock = &clock;
        std::atomic<int> run{1};
        int heard = 0;
        request.event = [&](int code, const char*) {
            if (code == row.stopAtEvent && ++heard == row.stopAtCount) run = 0;
        };
        std::vector<std::pair<int, int>> progress;
        request.progress = [&](int done, int total) { progress.emplace_back(done, total); };

        const TfConvertResult result = ConvertTfSpan(request, map_, run, StartTfConversion(request));
        EXPECT_EQ(result.failed, row.failed);
        EXPECT_EQ(ConvertedFiles(out), result.files);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), std::make_pair(2, 2)) << "the end is reported whichever way it came";
        if (row.pictures < 0) {
            EXPECT_TRUE(result.files.empty());
            continue;
        }
        ASSERT_EQ(result.files.size(), 1u);
        const std::string decoded = testing_support::RunCommand("ffmpeg -v error -i " + result.files[0] +
                                                                " -map 0:v -fps_mode passthrough -f framemd5 -")
                                        .output;
        const std::string pictures = streams_test::FrameHashes(decoded);
        EXPECT_EQ(std::count(pictures.begin(), pictures.end(), '\n'), row.pictures);
        EXPECT_EQ(once_.rfind(pictures, 0), 0u) << "the pictures kept are the recording's first ones";
    }
}

std::atomic<int> convertedMinutes_{-1};

// Through the flat functions: the conversion asks for the custom password
// until vqCamSetTFCustomPwd gives it, then says "ok" and writes the frames
// decrypted once.
TEST_F(TfProtected, TheModuleConvertsOnceTheCustomPasswordIsGiven)
{
    auto& sink = streams_test::TfModuleEvents::Get();
    ASSERT_EQ(vqCamTFInit(streams_test::TfModuleSettings()), 1);
    VQ_TF_CARD_INFO info{};
    ASSERT_EQ(vqCamOpenTFCard(card_.c_str(), &info, "account"), kTfOk);
    vqCamSetTFMsgCallback(nullptr, [](int done, int total, void*, int) { convertedMinutes_ = done == total ? done : -1; },
                          nullptr, 0);
    // The password is asked for once a second on this clock, which does not wait.
    testing_support::SteppingClock clock;
    tfSetClock(&clock);
    const std::string out = temp_.Path() + "/out";
    std::filesystem::create_directories(out);
    VQ_TF_TIME span = PackTfSpan({2024, 5, 1, 10, 0, 0, 10, 2, 0});
    ASSERT_EQ(vqCamTFConvertMP4(1, &span, out.c_str()), 1);
    EXPECT_TRUE(testing_support::WaitUntil([&] { return sink.Count(19, kWantCustom) > 0; }));
    EXPECT_EQ(sink.Count(21, "ok"), 0);
    ASSERT_EQ(vqCamSetTFCustomPwd(kPassword), 1);
    EXPECT_TRUE(testing_support::WaitUntil([] { return convertedMinutes_ == 2; }));
    EXPECT_EQ(vqCamTFConvertMP4(0, nullptr, nullptr), 1);
    tfSetClock(nullptr);
    EXPECT_EQ(sink.Count(21, "ok"), 50);
    VQ_PANO_PARAM pano{};
    ASSERT_EQ(vqCamGetTFPanoParam(&pano), 1);
    EXPECT_EQ(pano.panorama, 1);
    EXPECT_EQ(pano.sourceWidth, 320);

    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(out)) files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), 1u);
    const std::string decoded = testing_support::RunCommand("ffmpeg -v error -i " + files[0] +
                                                            " -map 0:v -fps_mode passthrough -f framemd5 -")
                                    .output;
    EXPECT_EQ(streams_test::FrameHashes(decoded), once_ + once_);
}

// Through the flat functions: stopped while it asks for the custom password,
// the conversion tells it failed and leaves its output folder empty.
TEST_F(TfProtected, TheModulesStopOfAConversionWaitingForItsKeyTellsItFailed)
{
    auto& sink = streams_test::TfModuleEvents::Get();
    ASSERT_EQ(vqCamTFInit(streams_test::TfModuleSettings()), 1);
    VQ_TF_CARD_INFO info{};
    ASSERT_EQ(vqCamOpenTFCard(card_.c_str(), &info, "account"), kTfOk);
    // The module is the process's: a password an earlier test gave is replaced.
    ASSERT_EQ(vqCamSetTFCustomPwd("not the code"), 1);
    static std::atomic<int> lastDone{-1}, lastTotal{-1};
    vqCamSetTFMsgCallback(
        nullptr,
        [](int done, int total, void*, int) {
            lastTotal = total;
            lastDone = done;
        },
        nullptr, 0);
    testing_support::SteppingClock clock;
    tfSetClock(&clock);
    const std::string out = temp_.Path() + "/unkeyed";
    std::filesystem::create_directories(out);
    const int askedBefore = sink.Count(19, kWantCustom);
    VQ_TF_TIME span = PackTfSpan({2024, 5, 1, 10, 0, 0, 10, 2, 0});
    ASSERT_EQ(vqCamTFConvertMP4(1, &span, out.c_str()), 1);
    EXPECT_TRUE(testing_support::WaitUntil([&] { return sink.Count(19, kWantCustom) > askedBefore; }));
    EXPECT_EQ(vqCamTFConvertMP4(0, nullptr, nullptr), -1);
    tfSetClock(nullptr);
    EXPECT_TRUE(ConvertedFiles(out).empty());
    EXPECT_EQ(lastDone, 2);
    EXPECT_EQ(lastTotal, 2);
    // The stop asked again says the same, and the next conversion starts afresh.
    EXPECT_EQ(vqCamTFConvertMP4(0, nullptr, nullptr), -1);
    ASSERT_EQ(vqCamSetTFCustomPwd(kPassword), 1);
    lastDone = lastTotal = -1;
    ASSERT_EQ(vqCamTFConvertMP4(1, &span, out.c_str()), 1);
    EXPECT_TRUE(testing_support::WaitUntil([] { return lastDone == 2 && lastTotal == 2; }));
    EXPECT_EQ(vqCamTFConvertMP4(0, nullptr, nullptr), 1);
    EXPECT_EQ(ConvertedFiles(out).size(), 1u);
}

} // namespace
