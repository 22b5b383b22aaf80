// The recording writer and reader: files that ffprobe, ffmpeg and FAAD2 read
// as written, every NAL unit behind its own length, sound that starts with
// the picture, read back in camera order and paced on a stepping clock; and
// recordings of the older sample layout still played.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "cut_short_file.h"
#include "formats/QnMp4Helper/annexb.h"
#include "formats/QnMp4Helper/mp4_box_builder.h"
#include "formats/QnMp4Helper/mp4_file_reader.h"
#include "formats/QnMp4Helper/mp4_read_clock.h"
#include "formats/QnMp4Helper/mp4_v2_api.h"
#include "formats/QnMp4Helper/qn_mp4_coder.h"
#include "formats/QnMp4Helper/qnfaaddecoder.h"
#include "pcm_checks.h"
#include "platform/clock.h"
#include "probe_checks.h"
#include "support/daily_log.h"
#include "support/installed_tools.h"
#include "support/recording_fixture.h"
#include "support/run_command.h"
#include "support/started_data_folder.h"
#include "support/stepping_clock.h"
#include "support/temp_folder.h"
#include "support/this_process.h"
#include "support/unreadable_file.h"
#include "support/wait_until.h"

namespace {

using mp4_test::Bytes;
using testing_support::RunCommand;

// ffprobe's entries of the file's streams of kind `stream` (all of them when empty).
std::string Probe(const std::string& file, const std::string& stream, const std::string& entries)
{
    const std::string streams = stream.empty() ? "" : "-select_streams " + stream + " ";
    return RunCommand("ffprobe -v error " + streams + "-show_entries " + entries + " -of default=nw=1 " + file).output;
}

struct ReadBack {
    std::mutex lock;
    std::vector<std::pair<int, Bytes>> video;
    int audio = 0;
    std::vector<Bytes> aac;
    std::atomic<int> ended{0};
    int refuseFirst = 0; // frames to refuse before taking the first one
    int offers = 0;
    std::vector<QnMp4ReadTime> times;

    static int OnFrame(uint8_t* data, int length, int code, QnMp4ReadTime* time, void* user)
    {
        auto* self = static_cast<ReadBack*>(user);
        std::lock_guard<std::mutex> hold(self->lock);
        if (code == QN_MP4_STREAM_FRAME_TYPE_AAC) {
            ++self->audio;
            self->aac.emplace_back(data, data + length);
            return 1;
        }
        ++self->offers;
        if (self->video.empty() && self->refuseFirst-- > 0) return 0;
        self->video.emplace_back(code, Bytes(data, data + length));
        self->times.push_back(*time);
        return 1;
    }
    static void OnEvent(int code, int, void* user)
    {
        if (code == MP4_EVENT_READ_END) ++static_cast<ReadBack*>(user)->ended;
    }
};

class Mp4V2Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new testing_support::TempFolder;
        made_ = mp4_test::MakeRecording(folder_->Path(), 2, recording_);
        file_ = folder_->Path() + "/rec.mp4";
        if (!made_ || !qn_MP4V2StartWrite(file_.c_str())) return;
        for (const auto& frame : recording_.frames) {
            written_ += qn_MP4V2WriteFrame(frame.data.data(), int(frame.data.size()), frame.code, &mp4_test::kPicture);
        }
        stopped_ = qn_MP4V2StopWrite();
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(testing_support::Installed({"ffmpeg", "ffprobe"}));
        ASSERT_TRUE(made_);
        ASSERT_TRUE(stopped_);
    }

    static inline testing_support::TempFolder* folder_ = nullptr;
    static inline mp4_test::Recording recording_;
    static inline std::string file_;
    static inline bool made_ = false, stopped_ = false;
    static inline int written_ = 0;
};

TEST_F(Mp4V2Test, OutsideToolsReadTheRecordingAsWritten)
{
    EXPECT_TRUE(mp4CheckIsV2File(file_.c_str()));
    EXPECT_EQ(qn_MP4V2CheckFile(file_.c_str()), 0);
    Bytes whole = mp4_test::ReadFileBytes(file_);
    EXPECT_EQ(Bytes(whole.end() - 8, whole.end()), (Bytes{0, 0, 0xFE, 0xEF, 0xC8, 0, 0, 0}));

    EXPECT_EQ(Probe(file_, "v", "stream=codec_name,width,height,time_base,nb_frames"),
              "codec_name=h264\nwidth=320\nheight=240\ntime_base=1/90000\nnb_frames=50\n");
    EXPECT_EQ(Probe(file_, "a", "stream=codec_name,sample_rate,channels,time_base"),
              "codec_name=aac\nsample_rate=8000\nchannels=1\ntime_base=1/8000\n");
    std::string trace = RunCommand("ffprobe -v trace " + file_ + " 2>&1").output;
    EXPECT_NE(trace.find("type:'iods'"), std::string::npos);
    EXPECT_NE(trace.find("type:'stss'"), std::string::npos);

    // The pictures decode exactly as the stream they came from.
    std::string ours = mp4_test::VideoFrameMd5s(file_);
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, mp4_test::VideoFrameMd5s(recording_.h264Path, "-f h264 -r 25"));

    EXPECT_EQ(RunCommand("ffmpeg -v error -i " + file_ + " -map 0:a -f null -").exitCode, 0);

    // Every unit behind its own length: a key frame's sample holds SPS, PPS,
    // private SEI and slice in decoding order, a P frame's its slice.
    std::vector<std::vector<int>> samples = mp4_test::LengthPrefixedVideoUnits(file_);
    ASSERT_EQ(samples.size(), 50u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i], i % 25 == 0 ? (std::vector<int>{7, 8, 6, 5}) : std::vector<int>{1}) << "sample " << i;
    }
}

TEST_F(Mp4V2Test, ReadsBackInCameraOrderPacedBySampleDurations)
{
    testing_support::SteppingClock clock;
    qn_mp4::SetReadClock(&clock);
    ReadBack back;
    back.refuseFirst = 3;
    const int threads = testing_support::SettledThreadCount();
    ASSERT_TRUE(qn_MP4V2StarRead(file_.c_str(), &ReadBack::OnFrame, &back, &ReadBack::OnEvent, &back));
    // Each track's thread ends after its last sample's wait. The audio thread
    // paces itself apart from the video, so the end of the video says nothing
    // of how far it got; a stop before its last wait would leave out a wait.
    EXPECT_TRUE(testing_support::WaitUntil(
        [&back, threads] { return back.ended.load() == 1 && testing_support::ThreadCount() == threads; }));
    EXPECT_TRUE(qn_MP4V2StopRead());
    qn_mp4::SetReadClock(nullptr);

    std::lock_guard<std::mutex> hold(back.lock);
    ASSERT_EQ(back.video.size(), 50u);
    EXPECT_EQ(back.offers, 53); // a refused frame is offered again
    EXPECT_GT(back.audio, 10);
    // Every key frame reads back as SPS, PPS, private SEI, slice.
    int keys = 0;
    for (const auto& [code, frame] : back.video) {
        if (code != QN_MP4_STREAM_FRAME_TYPE_I) continue;
        std::vector<Bytes> units = mp4_test::SplitNalUnits(frame);
        ASSERT_EQ(units.size(), 4u);
        EXPECT_EQ(mp4_test::NalType(units[0]), 7);
        EXPECT_EQ(mp4_test::NalType(units[1]), 8);
        EXPECT_EQ(mp4_test::WithStartCode(units[2]), mp4_test::PrivateSei(uint8_t(keys++)));
        EXPECT_EQ(mp4_test::NalType(units[3]), 5);
    }
    EXPECT_EQ(keys, recording_.keyFrames);
    EXPECT_EQ(back.times.front().elapsedMs, 40);
    EXPECT_EQ(back.times.back().elapsedMs, 2000);
    EXPECT_EQ(back.times.back().totalMs, 2000);
    // Each sample waited its own duration; the refused one once per offer.
    int64_t audioMs = int64_t(back.audio) * 128;
    EXPECT_EQ(clock.WaitedMs(), 53 * 40 + audioMs);
}

TEST_F(Mp4V2Test, FirstKeyFrameComesInReadingOrder)
{
    uint8_t* data = nullptr;
    int length = 0;
    ASSERT_EQ(qn_MP4ReadFirstIFrame(file_.c_str(), &data, &length), 0);
    Bytes frame(data, data + length);
    std::free(data);
    std::vector<Bytes> units = mp4_test::SplitNalUnits(frame);
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(mp4_test::NalType(units[0]), 7);
    EXPECT_EQ(mp4_test::WithStartCode(units[2]), mp4_test::PrivateSei(0));
    EXPECT_EQ(mp4_test::NalType(units[3]), 5);

    std::string plain = folder_->Path() + "/plain.mp4";
    mp4_test::WriteFileBytes(plain, Bytes(600, 0));
    EXPECT_EQ(qn_MP4ReadFirstIFrame(plain.c_str(), &data, &length), -1);
    EXPECT_FALSE(mp4CheckIsV2File((folder_->Path() + "/missing.mp4").c_str()));
}

// A UTC time as ffprobe writes an MP4 creation time.
std::string ProbeTimeText(int64_t secondsSince1970)
{
    const platform::CivilTime t = platform::ToUtcTime(secondsSince1970);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.000000Z", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// A camera that sends no sound: the recording holds its pictures and no
// sound track, says when it was made, and plays back.
TEST_F(Mp4V2Test, ASilentCameraRecordsPicturesOnlyStampedWithTheirTime)
{
    const std::string path = folder_->Path() + "/silent.mp4";
    const std::string before = ProbeTimeText(platform::WallNow().seconds);
    ASSERT_TRUE(qn_MP4V2StartWrite(path.c_str()));
    for (const auto& frame : recording_.frames) {
        if (frame.code == QN_MP4_STREAM_FRAME_TYPE_A_G711) continue;
        qn_MP4V2WriteFrame(frame.data.data(), int(frame.data.size()), frame.code, &mp4_test::kPicture);
    }
    ASSERT_TRUE(qn_MP4V2StopWrite());
    const std::string after = ProbeTimeText(platform::WallNow().seconds);

    EXPECT_EQ(Probe(path, "", "stream=codec_type,nb_frames"), "codec_type=video\nnb_frames=50\n");
    const std::string made = Probe(path, "v", "format_tags=creation_time");
    const std::string tag = "TAG:creation_time=";
    ASSERT_EQ(made.rfind(tag, 0), 0u) << made;
    const std::string time = testing_support::Chomp(made.substr(tag.size()));
    EXPECT_LE(before, time);
    EXPECT_LE(time, after);
    EXPECT_EQ(qn_MP4V2CheckFile(path.c_str()), 0);

    testing_support::SteppingClock clock;
    qn_mp4::SetReadClock(&clock);
    ReadBack back;
    ASSERT_TRUE(qn_MP4V2StarRead(path.c_str(), &ReadBack::OnFrame, &back, &ReadBack::OnEvent, &back));
    EXPECT_TRUE(testing_support::WaitUntil([&back] { return back.ended.load() == 1; }));
    EXPECT_TRUE(qn_MP4V2StopRead());
    qn_mp4::SetReadClock(nullptr);
    std::lock_guard<std::mutex> hold(back.lock);
    EXPECT_EQ(back.video.size(), 50u);
    EXPECT_EQ(back.audio, 0);
}

// A recording that loses its end while it plays: the samples past the cut
// are passed over as before, and the daily log says which one first failed
// and why, then how many did, rather than nothing.
TEST_F(Mp4V2Test, ASampleThatCannotBeReadIsToldWithItsReason)
{
    const std::string& data = testing_support::StartedDataFolder();
    ASSERT_FALSE(data.empty()) << "start-up failed";
    const std::string path = folder_->Path() + "/cut.mp4";
    std::filesystem::copy_file(file_, path, std::filesystem::copy_options::overwrite_existing);
    mp4_test::CutPlay play;
    mp4_test::PlayCutBeforeSecondPicture(data, path, &qn_MP4V2StarRead, &qn_MP4V2StopRead, &play);
    EXPECT_EQ(play.video, 1);
    EXPECT_NE(play.log.find(mp4_test::SecondPictureCutLine(path, play.second)), std::string::npos) << play.log;
}

// A file that opens but whose end cannot be read may or may not carry the
// end marker: it is told as a read failure with the system's reason, and
// neither handed to the own variant's reader as a file without the marker
// nor read.
TEST(Mp4V2ReaderTest, AnEndThatCannotBeReadIsAReadFailureNotAFileWithoutTheMarker)
{
    const std::string& data = testing_support::StartedDataFolder();
    ASSERT_FALSE(data.empty()) << "start-up failed";
    const auto unreadable = testing_support::UnreadableRegularFile();
    if (!unreadable) GTEST_SKIP() << "this system has no regular file whose read fails (sysfs)";
    const std::string error = testing_support::ReadErrorText(*unreadable);
    ASSERT_FALSE(error.empty());
    const std::string told = *unreadable + ": its end marker cannot be read: reading 8 bytes at " +
                             std::to_string(std::filesystem::file_size(*unreadable) - 8) + " failed: " + error + "\n";

    const std::string before = testing_support::DailyLogText(data);
    EXPECT_FALSE(mp4CheckIsV2File(unreadable->c_str()));
    EXPECT_EQ(qn_MP4V2CheckFile(unreadable->c_str()), -1);
    uint8_t* frame = nullptr;
    int length = 0;
    EXPECT_EQ(qn_MP4ReadFirstIFrame(unreadable->c_str(), &frame, &length), -2);
    EXPECT_EQ(frame, nullptr);
    ReadBack back;
    int openFailed = 0;
    EXPECT_FALSE(qn_MP4V2StarRead(
        unreadable->c_str(), &ReadBack::OnFrame, &back,
        [](int code, int, void* user) { *static_cast<int*>(user) += code == MP4_EVENT_OPEN_FAILED; }, &openFailed));
    EXPECT_EQ(openFailed, 1);

    const std::string log = testing_support::DailyLogText(data).substr(before.size());
    std::size_t toldTimes = 0;
    for (std::size_t at = log.find(told); at != std::string::npos; at = log.find(told, at + 1)) ++toldTimes;
    EXPECT_EQ(toldTimes, 4u) << log;
    EXPECT_EQ(log.find(*unreadable + " refused"), std::string::npos) << log;
}

// The AAC frames of a file's sound track (their count in `frames`), as FAAD2
// decodes them: how many gave sound.
int FramesFaadDecodes(const std::string& path, int* frames)
{
    qn_mp4::Mp4FileReader file;
    if (file.Open(path) != qn_mp4::Mp4FileReader::OpenResult::kOpened) return -1;
    const qn_mp4::TrackInfo* sound = file.Movie().FindTrack(qn_mp4::FourCC("soun"));
    if (sound == nullptr) return -1;
    qnfaaddecoder decoder;
    if (!decoder.open()) return -1;
    int decoded = 0;
    decoder.setCallback([](const uint8_t*, int, void* user) { ++*static_cast<int*>(user); }, &decoded);
    Bytes sample;
    for (std::size_t i = 0; i < sound->samples.size(); ++i) {
        if (file.ReadSample(*sound, i, sample)) decoder.input(sample.data(), int(sample.size()), true);
    }
    decoder.close();
    *frames = int(sound->samples.size());
    return decoded;
}

// A recording started in the middle of a group of pictures, of a tone that
// sets in with the next key frame and is switched on and off every 0.25 s:
// P frames and sound wait for that key frame, so picture and sound start
// together, and every AAC frame decodes in FFmpeg and in FAAD2. A key frame
// of another size then ends the recording's video.
TEST(Mp4V2WriterTest, PictureAndSoundStartTogetherAndEveryDecoderTakesTheSound)
{
    ASSERT_TRUE(testing_support::Installed({"ffmpeg", "ffprobe"}));
    testing_support::TempFolder folder;
    mp4_test::Recording recording;
    ASSERT_TRUE(mp4_test::MakeRecording(folder.Path(), 3, recording, mp4_test::kGatedToneFromSecondOne));
    std::string path = folder.Path() + "/edges.mp4";
    std::vector<int> events;
    qn_MP4V2SetWriteEvent([](int code, int, void* user) { static_cast<std::vector<int>*>(user)->push_back(code); },
                          &events);
    ASSERT_TRUE(qn_MP4V2StartWrite(path.c_str()));
    EXPECT_FALSE(qn_MP4V2StartWrite(path.c_str()));
    // From the 16th picture on: ten P frames and their 0.4 s of silence come before the next key frame.
    int pictures = 0;
    for (const auto& frame : recording.frames) {
        pictures += frame.code == QN_MP4_STREAM_FRAME_TYPE_I || frame.code == QN_MP4_STREAM_FRAME_TYPE_P;
        if (pictures < 16) continue;
        bool ok = qn_MP4V2WriteFrame(frame.data.data(), int(frame.data.size()), frame.code, &mp4_test::kPicture);
        if (frame.code == QN_MP4_STREAM_FRAME_TYPE_A_G711) {
            EXPECT_TRUE(ok); // sound left out before the picture is no failure
        }
    }
    // A key frame of another size stops the recording's video.
    const auto& key = recording.frames[3];
    QnMp4FrameInfo other{640, 480, 25};
    EXPECT_FALSE(qn_MP4V2WriteFrame(key.data.data(), int(key.data.size()), key.code, &other));
    EXPECT_FALSE(qn_MP4V2WriteFrame(key.data.data(), int(key.data.size()), key.code, &mp4_test::kPicture));
    EXPECT_EQ(events, std::vector<int>{MP4_EVENT_PICTURE_CHANGED});
    ASSERT_TRUE(qn_MP4V2StopWrite());
    qn_MP4V2SetWriteEvent(nullptr, nullptr);

    // The pictures from the second key frame on; both tracks begin at 0.
    EXPECT_EQ(Probe(path, "v", "stream=nb_frames"), "nb_frames=50\n");
    std::vector<double> starts = mp4_test::FirstPacketTimes(path);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[0], starts[1], 0.04);
    EXPECT_EQ(mp4_test::LengthPrefixedVideoUnits(path).size(), 50u);

    // The decoded sound's tone sets in within one picture (40 ms) of its start.
    std::string pcm = folder.Path() + "/edges.pcm";
    ASSERT_TRUE(mp4_test::Ffmpeg("-i " + path + " -map 0:a -f s16le -ac 1 " + pcm));
    std::vector<int16_t> sound = mp4_test::ReadS16le(pcm);
    auto onset = std::find_if(sound.begin(), sound.end(), [](int16_t s) { return std::abs(s) > 2000; });
    ASSERT_NE(onset, sound.end());
    EXPECT_LT(onset - sound.begin(), 320) << "samples of 8000 Hz before the tone";

    // Not one frame refused: FFmpeg says nothing and decodes every packet,
    // FAAD2 every frame. Both take the first frame's samples for the
    // encoder's start-up and give nothing for it.
    EXPECT_EQ(RunCommand("ffmpeg -v error -i " + path + " -map 0:a -f null - 2>&1").output, "");
    std::string counted = RunCommand(
                              "ffprobe -v error -select_streams a -count_frames -count_packets -show_entries "
                              "stream=nb_read_frames,nb_read_packets -of default=nw=1 " +
                              path)
                              .output;
    int frames = 0, packets = 0;
    ASSERT_EQ(std::sscanf(counted.c_str(), "nb_read_frames=%d\nnb_read_packets=%d", &frames, &packets), 2) << counted;
    EXPECT_GT(packets, 10);
    EXPECT_EQ(frames, packets - 1);
    int faadFrames = 0;
    const int faadDecoded = FramesFaadDecodes(path, &faadFrames);
    EXPECT_EQ(faadFrames, packets);
    EXPECT_EQ(faadDecoded, faadFrames - 1);
}

TEST(QnMp4CoderTest, RefusedCallsLeaveTheirReason)
{
    QnMp4Coder* coder = QnMp4Coder::getInstance();
    EXPECT_EQ(coder->stopWrite(), -1);
    EXPECT_EQ(coder->getLastError(), QnMp4Coder::kWrongState);
    EXPECT_TRUE(coder->stopRead());
    EXPECT_EQ(coder->getLastError(), QnMp4Coder::kWrongState);
    EXPECT_FALSE(coder->writeFrame(nullptr, 0, 0, nullptr));

    testing_support::TempFolder folder;
    std::string path = folder.Path() + "/audio.mp4";
    ASSERT_TRUE(coder->startWrite(path.c_str()));
    EXPECT_FALSE(coder->startWrite((folder.Path() + "/second.mp4").c_str()));
    EXPECT_EQ(coder->getLastError(), QnMp4Coder::kWrongState);
    Bytes alaw(320, 0xD5);
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(coder->writeFrame(alaw.data(), int(alaw.size()), 3, nullptr));
    char name[256] = {};
    EXPECT_TRUE(coder->getFileName(name, sizeof name));
    EXPECT_EQ(std::string(name), path);
    // Audio alone is a readable recording of no video frames.
    EXPECT_EQ(coder->stopWrite(), 0);
    EXPECT_FALSE(coder->startRead((folder.Path() + "/missing.mp4").c_str()));
    EXPECT_EQ(coder->getLastError(), QnMp4Coder::kReadStartFailed);
}

// The way the program records and plays: the camera's video and audio come
// from two threads into the one coder, and the file plays back through it.
TEST(QnMp4CoderTest, RecordsFromTwoThreadsAndPlaysBackWhatWasRecorded)
{
    ASSERT_TRUE(testing_support::Installed({"ffmpeg", "ffprobe"}));
    testing_support::TempFolder folder;
    mp4_test::Recording recording;
    ASSERT_TRUE(mp4_test::MakeRecording(folder.Path(), 2, recording));
    std::vector<const mp4_test::CameraFrame*> video, audio;
    for (const auto& frame : recording.frames) {
        (frame.code == QN_MP4_STREAM_FRAME_TYPE_A_G711 ? audio : video).push_back(&frame);
    }

    QnMp4Coder* coder = QnMp4Coder::getInstance();
    std::string path = folder.Path() + "/coder.mp4";
    ASSERT_TRUE(coder->startWrite(path.c_str()));
    // A recording's sound starts with its first key frame, so the sound thread
    // begins once that is written; from then on the two threads interleave as
    // they come.
    std::atomic<bool> keyWritten{false};
    auto writeAll = [coder, &keyWritten](const std::vector<const mp4_test::CameraFrame*>& frames) {
        // Side units before the track exists only fill its sample description and report false; every
        // picture and audio block is taken.
        int refused = 0;
        for (const auto* frame : frames) {
            bool taken =
                coder->writeFrame(frame->data.data(), int(frame->data.size()), frame->code, &mp4_test::kPicture);
            refused += !taken && frame->code <= QN_MP4_STREAM_FRAME_TYPE_A_G711;
            if (taken && frame->code == QN_MP4_STREAM_FRAME_TYPE_I) keyWritten = true;
        }
        return refused;
    };
    int videoRefused = -1, audioRefused = -1;
    std::thread audioThread([&] {
        testing_support::WaitUntil([&] { return keyWritten.load(); });
        audioRefused = writeAll(audio);
    });
    videoRefused = writeAll(video);
    audioThread.join();
    // Neither thread loses a frame to the other.
    EXPECT_EQ(videoRefused, 0);
    EXPECT_EQ(audioRefused, 0);
    EXPECT_EQ(coder->stopWrite(), recording.videoFrames);

    EXPECT_EQ(Probe(path, "v", "stream=codec_name,width,height,nb_frames"),
              "codec_name=h264\nwidth=320\nheight=240\nnb_frames=" + std::to_string(recording.videoFrames) + "\n");
    std::string audioFrames = Probe(path, "a", "stream=nb_frames");
    int aacFrames = std::atoi(audioFrames.substr(audioFrames.find('=') + 1).c_str());
    // 320 A-law bytes a video frame, 1024 samples an AAC frame, less the encoder's three silent blocks.
    EXPECT_EQ(aacFrames, int(audio.size()) * 320 / 1024 - 3) << audioFrames;
    EXPECT_EQ(mp4_test::VideoFrameMd5s(path), mp4_test::VideoFrameMd5s(recording.h264Path, "-f h264 -r 25"));
    std::string reference = folder.Path() + "/reference.pcm";
    ASSERT_TRUE(mp4_test::Ffmpeg("-i " + path + " -map 0:a -f s16le -ac 1 " + reference));

    testing_support::SteppingClock clock;
    qn_mp4::SetReadClock(&clock);
    ReadBack back;
    coder->setFrameCallback(&ReadBack::OnFrame, &back);
    coder->setEventCallback(&ReadBack::OnEvent, &back);
    ASSERT_TRUE(coder->startRead(path.c_str()));
    // The owner may register again while the reader's thread delivers.
    std::atomic<bool> reading{true};
    std::thread registrar([&] {
        while (reading) {
            coder->setFrameCallback(&ReadBack::OnFrame, &back);
            coder->setEventCallback(&ReadBack::OnEvent, &back);
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(testing_support::WaitUntil([&back, aacFrames] {
        std::lock_guard<std::mutex> hold(back.lock);
        return back.ended.load() == 1 && back.audio == aacFrames;
    }));
    reading = false;
    registrar.join();
    EXPECT_TRUE(coder->stopRead());
    coder->setFrameCallback(nullptr, nullptr);
    coder->setEventCallback(nullptr, nullptr);
    qn_mp4::SetReadClock(nullptr);

    // Every picture comes back in order: its slice as recorded, a key frame behind its parameter sets and
    // private SEI.
    std::lock_guard<std::mutex> hold(back.lock);
    std::vector<Bytes> slices;
    for (const Bytes& unit : mp4_test::SplitNalUnits(mp4_test::ReadFileBytes(recording.h264Path))) {
        if (mp4_test::NalType(unit) == 1 || mp4_test::NalType(unit) == 5) slices.push_back(unit);
    }
    ASSERT_EQ(back.video.size(), slices.size());
    int keys = 0;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const auto& [code, frame] = back.video[i];
        std::vector<Bytes> units = mp4_test::SplitNalUnits(frame);
        ASSERT_FALSE(units.empty());
        EXPECT_EQ(units.back(), slices[i]) << "picture " << i;
        EXPECT_EQ(code, mp4_test::NalType(slices[i]) == 5 ? QN_MP4_STREAM_FRAME_TYPE_I : QN_MP4_STREAM_FRAME_TYPE_P);
        if (code == QN_MP4_STREAM_FRAME_TYPE_I) {
            ASSERT_EQ(units.size(), 4u);
            EXPECT_EQ(mp4_test::WithStartCode(units[2]), mp4_test::PrivateSei(uint8_t(keys++)));
        }
    }
    EXPECT_EQ(keys, recording.keyFrames);

    // The audio comes back as the AAC frames of the file: our decoder makes of them what ffmpeg makes of the
    // file, the recorded 1 kHz tone.
    std::vector<int16_t> decoded;
    qnfaaddecoder decoder;
    ASSERT_TRUE(decoder.open());
    decoder.setCallback(
        [](const uint8_t* pcm, int length, void* user) {
            const auto* first = reinterpret_cast<const int16_t*>(pcm);
            auto* out = static_cast<std::vector<int16_t>*>(user);
            out->insert(out->end(), first, first + length / 2);
        },
        &decoded);
    for (const Bytes& frame : back.aac) EXPECT_TRUE(decoder.input(frame.data(), int(frame.size()), true));
    decoder.close();
    ASSERT_EQ(decoded.size(), (back.aac.size() - 1) * 1024);
    std::vector<int16_t> expected = mp4_test::ReadS16le(reference);
    EXPECT_GE(mp4_test::BestAlignedSnrDb(expected, decoded, 2048, decoded.size() - 4096, 2048), 60.0);
    EXPECT_GT(mp4_test::ToneShare(std::vector<int16_t>(decoded.begin() + 1024, decoded.end()), 8000, 1000), 0.9);
}

// Samples as the writers lay them out and as the readers give them back:
// every unit behind its own length, or (the older layout) one length over a
// picture unit followed by side units that keep their start codes.
TEST(Mp4SampleLayout, LengthsAndStartCodesBothWays)
{
    const Bytes sps{0x67, 1, 2}, sei{0x06, 5, 6, 7}, slice{0x65, 8, 9, 0, 0, 3, 1}; // 00 00 03 01: escaped
    auto withLength = [](const Bytes& unit) {
        Bytes out{0, 0, 0, uint8_t(unit.size())};
        out.insert(out.end(), unit.begin(), unit.end());
        return out;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const Bytes four{0, 0, 0, 1}, three{0, 0, 1};

    // Annex-B with 4- and 3-byte start codes, a trailing zero, bytes before the first start code.
    const Bytes annexB = join({{9, 9}, four, sps, {0}, three, sei, four, slice});
    Bytes sample;
    qn_mp4::AppendLengthPrefixed(sample, annexB.data(), annexB.size());
    EXPECT_EQ(sample, join({withLength(sps), withLength(sei), withLength(slice)}));
    EXPECT_EQ(qn_mp4::CountLengthPrefixedUnits(sample.data(), sample.size()), 3u);
    const Bytes newLayout = join({four, sps, four, sei, four, slice});
    Bytes read = sample;
    qn_mp4::ReorderSampleForReading(read);
    EXPECT_EQ(read, newLayout);
    read = sample;
    qn_mp4::LengthPrefixedToAnnexB(read);
    EXPECT_EQ(read, newLayout);

    // The older layout: one length over the slice, then the side units with start codes.
    const Bytes tail = join({four, sei, four, sps});
    Bytes old = join({{0, 0, 0, uint8_t(slice.size() + tail.size())}, slice, tail});
    EXPECT_EQ(qn_mp4::CountLengthPrefixedUnits(old.data(), old.size()), 1u);
    read = old;
    qn_mp4::ReorderSampleForReading(read);
    EXPECT_EQ(read, join({four, sps, four, sei, four, slice}));
    read = old;
    qn_mp4::LengthPrefixedToAnnexB(read);
    EXPECT_EQ(read, join({four, slice, tail}));

    // Lengths that run past the sample, or stop short of its end, do not chain.
    for (const Bytes& broken : {Bytes{0, 0, 0, 9, 1, 2}, join({withLength(sps), {0, 0}}), Bytes{0, 0, 0, 0}}) {
        EXPECT_EQ(qn_mp4::CountLengthPrefixedUnits(broken.data(), broken.size()), 0u);
    }
    EXPECT_TRUE(qn_mp4::SplitAnnexB(slice.data(), slice.size()).empty());
}

// A recording written before each NAL unit had its own length (kept as it
// was written: 25 pictures of 64 x 64 with three key frames, a private SEI
// with every picture, 1.2 s of a 1 kHz tone): still played, each picture in
// decoding order, and decoded as FFmpeg decodes the file itself.
TEST(Mp4V2ReaderTest, PlaysARecordingOfTheOlderSampleLayout)
{
    ASSERT_TRUE(testing_support::Installed({"ffmpeg"}));
    const std::string path = std::string(MP4_FIXTURES) + "/recording_old_layout.mp4";
    ASSERT_TRUE(mp4CheckIsV2File(path.c_str()));
    EXPECT_EQ(qn_MP4V2CheckFile(path.c_str()), 0);
    {
        // It is what it says: a key frame's units under one length, start codes inside.
        qn_mp4::Mp4FileReader file;
        ASSERT_EQ(file.Open(path), qn_mp4::Mp4FileReader::OpenResult::kOpened);
        Bytes first;
        ASSERT_TRUE(file.ReadSample(*file.Movie().FindTrack(qn_mp4::FourCC("vide")), 0, first));
        EXPECT_EQ(qn_mp4::CountLengthPrefixedUnits(first.data(), first.size()), 1u);
        EXPECT_GT(qn_mp4::FindStartCode(first.data(), first.size(), 4), 0);
    }

    testing_support::SteppingClock clock;
    qn_mp4::SetReadClock(&clock);
    ReadBack back;
    const int threads = testing_support::SettledThreadCount();
    ASSERT_TRUE(qn_MP4V2StarRead(path.c_str(), &ReadBack::OnFrame, &back, &ReadBack::OnEvent, &back));
    EXPECT_TRUE(testing_support::WaitUntil(
        [&back, threads] { return back.ended.load() == 1 && testing_support::ThreadCount() == threads; }));
    EXPECT_TRUE(qn_MP4V2StopRead());
    qn_mp4::SetReadClock(nullptr);

    std::lock_guard<std::mutex> hold(back.lock);
    ASSERT_EQ(back.video.size(), 25u);
    EXPECT_EQ(back.audio, 6);
    Bytes stream;
    int keys = 0;
    for (const auto& [code, frame] : back.video) {
        std::vector<int> types;
        for (const Bytes& unit : mp4_test::SplitNalUnits(frame)) types.push_back(mp4_test::NalType(unit));
        keys += code == QN_MP4_STREAM_FRAME_TYPE_I;
        const std::vector<int> expected =
            code == QN_MP4_STREAM_FRAME_TYPE_I ? std::vector<int>{7, 8, 6, 5} : std::vector<int>{6, 1};
        EXPECT_EQ(types, expected);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(keys, 3);
    testing_support::TempFolder folder;
    const std::string played = folder.Path() + "/played.h264";
    mp4_test::WriteFileBytes(played, stream);
    const std::string pictures = mp4_test::VideoFrameMd5s(played, "-f h264 -r 25");
    EXPECT_EQ(std::count(pictures.begin(), pictures.end(), '\n'), 25);
    EXPECT_EQ(pictures, mp4_test::VideoFrameMd5s(path));
}

} // namespace
