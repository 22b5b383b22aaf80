// Files written by our MP4 writer, read by ffprobe and decoded by ffmpeg.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "formats/QnMp4Helper/mp4_file_writer.h"
#include "support/installed_tools.h"
#include "support/media_fixtures.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

using mp4_test::Bytes;
using testing_support::RunCommand;

// The key=value lines ffprobe prints for one stream's entries.
std::map<std::string, std::string> ProbeStream(const std::string& file, const std::string& stream)
{
    // The exit code is not looked at here. Tests read the map with operator[], which gives an
    // empty string for a key ffprobe did not print, so a failed probe shows up as a mismatch
    // against the expected value.
    auto result = RunCommand("ffprobe -v error -select_streams " + stream +
                             " -show_entries stream=codec_name,time_base,duration_ts,nb_frames,width,height,"
                             "sample_rate,channels -of default=nw=1 " +
                             file);
    std::map<std::string, std::string> entries;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        auto equals = line.find('=');
        // "width=320" becomes entries["width"] = "320". The split is at the first '=', and lines
        // without one are skipped.
        if (equals != std::string::npos) entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entries;
}

// The size and hash columns of ffmpeg's framemd5 output: timestamps differ
// between a raw stream and an MP4 of the same frames.
std::vector<std::string> FrameHashes(const std::string& input)
{
    auto result = RunCommand("ffmpeg -nostdin -v error " + input + " -f framemd5 -");
    std::vector<std::string> hashes;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        // A row reads "stream, dts, pts, duration, size, hash". The inner rfind gives the last
        // comma and the outer one the comma before it, so the text kept is " 115200, <hash>" for a
        // 320x240 yuv420p picture.
        auto size = line.rfind(',', line.rfind(',') - 1);
        hashes.push_back(line.substr(size + 1));
    }
    return hashes;
}

// Counts what WriteRecording really handed to the writer, so the tests can compare ffprobe's
// figures with the input rather than with fixed numbers.
struct Recording {
    uint32_t videoSamples = 0;
    uint32_t keySamples = 0;
    uint32_t audioSamples = 0;
};

// Writes the H.264 units (one slice per frame, each behind a 4-byte length)
// and the AAC frames, interleaved as a recorder would meet them, into a
// movie made at `creationTime` (an MP4 time).
Recording WriteRecording(const std::string& path, const std::vector<Bytes>& units,
                         const std::vector<mp4_test::AdtsFrame>& audio, uint64_t creationTime = qn_mp4::kMp4Epoch1970)
{
    Recording written;
    qn_mp4::MovieOptions movie;
    movie.profiles = {.audioProfileLevel = 2, .videoProfileLevel = 127};
    movie.creationTime = creationTime;
    qn_mp4::Mp4FileWriter writer;
    // EXPECT rather than ASSERT throughout: gtest's fatal checks need a function returning void,
    // and this one returns the counts. A failure is recorded and writing goes on.
    EXPECT_TRUE(writer.Create(path, movie));

    qn_mp4::AudioTrackOptions sound;
    sound.entry.decoderSpecificInfo = qn_mp4::AudioSpecificConfig(2, 8000, 1);
    uint32_t audioTrack = writer.AddAudioTrack(sound);

    qn_mp4::VideoTrackOptions picture;
    picture.entry.width = 320;
    picture.entry.height = 240;
    // The parameter sets belong to the track's description, so they are gathered before
    // AddVideoTrack, in a pass of their own. Only the first SPS (type 7) and first PPS (type 8)
    // are kept if the stream repeats them. With no units both lists stay empty and the track is
    // added all the same.
    for (const Bytes& unit : units) {
        if (mp4_test::NalType(unit) == 7 && picture.entry.sequenceParameterSets.empty()) {
            picture.entry.sequenceParameterSets.push_back(unit);
        }
        if (mp4_test::NalType(unit) == 8 && picture.entry.pictureParameterSets.empty()) {
            picture.entry.pictureParameterSets.push_back(unit);
        }
    }
    uint32_t videoTrack = writer.AddVideoTrack(picture);

    std::size_t nextAudio = 0;
    for (const Bytes& unit : units) {
        int type = mp4_test::NalType(unit);
        // Only slices become samples: type 5 for IDR pictures, type 1 for the others. Parameter
        // sets and other units are dropped from the sample data.
        if (type != 1 && type != 5) continue;
        // The length is big-endian and counts the unit without these four bytes: a unit of 300
        // bytes gets 00 00 01 2C in front.
        Bytes sample{uint8_t(unit.size() >> 24), uint8_t(unit.size() >> 16), uint8_t(unit.size() >> 8),
                     uint8_t(unit.size())};
        sample.insert(sample.end(), unit.begin(), unit.end());
        EXPECT_TRUE(writer.WriteSample(videoTrack, sample.data(), sample.size(), type == 5));
        ++written.videoSamples;
        written.keySamples += type == 5;
        // 40 ms of video carry 320 audio samples: a 1024-sample frame every 3.2 pictures.
        bool last = &unit == &units.back();
        // Frame 0 goes out after the first picture (0 <= 320), frame 1 after the fourth (1024 <=
        // 1280), frame 2 after the seventh (2048 <= 2240). At the last unit the rest is flushed,
        // which needs that unit to be a slice, since other types never get this far.
        while (nextAudio < audio.size() && (last || nextAudio * 1024 <= written.videoSamples * 320)) {
            const Bytes& frame = audio[nextAudio++].payload;
            EXPECT_TRUE(writer.WriteSample(audioTrack, frame.data(), frame.size(), true));
            ++written.audioSamples;
        }
    }
    // Audio is written only from inside the picture loop, so frames left over, or sound given
    // without pictures, fail here.
    EXPECT_EQ(written.audioSamples, audio.size());
    EXPECT_EQ(writer.SampleCount(videoTrack), written.videoSamples);
    EXPECT_TRUE(writer.Close());
    return written;
}

// One source stream and one recording of it serve every check.
class Mp4WriterTest : public ::testing::Test {
protected:
    // Runs once, before the first test. If a source cannot be made it returns early with units_
    // and audio_ still empty, and SetUp then fails each test.
    static void SetUpTestSuite()
    {
        folder_ = new testing_support::TempFolder;
        h264_ = folder_->Path() + "/v.h264";
        adts_ = folder_->Path() + "/a.aac";
        out_ = folder_->Path() + "/out.mp4";
        if (!mp4_test::MakeH264(h264_, 2) || !mp4_test::MakeAdts(adts_, 2)) return;
        units_ = mp4_test::SplitNalUnits(mp4_test::ReadFileBytes(h264_));
        audio_ = mp4_test::SplitAdtsFrames(mp4_test::ReadFileBytes(adts_));
        written_ = WriteRecording(out_, units_, audio_);
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    // A fatal failure here keeps the test body from running, so the bodies may index units_ and
    // rely on the 50 pictures without checking again.
    void SetUp() override
    {
        ASSERT_TRUE(testing_support::Installed({"ffmpeg", "ffprobe"}));
        ASSERT_FALSE(units_.empty());
        ASSERT_FALSE(audio_.empty());
        ASSERT_EQ(written_.videoSamples, 50u);
    }

    // gtest builds a new fixture object for each test, so what they share has to be static. The
    // suite owns folder_ through a raw pointer from SetUpTestSuite to TearDownTestSuite, and tests
    // may add files of their own to it.
    static inline testing_support::TempFolder* folder_ = nullptr;
    static inline std::string h264_;
    static inline std::string adts_;
    static inline std::string out_;
    static inline std::vector<Bytes> units_;
    static inline std::vector<mp4_test::AdtsFrame> audio_;
    static inline Recording written_;
};

TEST_F(Mp4WriterTest, FfprobeSeesBothTracksWithTheirTimeScalesAndCounts)
{
    const std::string& out = out_;
    const Recording& written = written_;

    auto video = ProbeStream(out, "v:0");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "240");
    EXPECT_EQ(video["time_base"], "1/90000");
    EXPECT_EQ(video["nb_frames"], std::to_string(written.videoSamples));
    // WriteRecording sets neither a time scale nor a sample duration, so this checks what the
    // writer uses when left alone: 3600 ticks of 1/90000 s are 40 ms, and 50 pictures make 180000
    // ticks, or 2 s.
    EXPECT_EQ(video["duration_ts"], std::to_string(written.videoSamples * 3600));

    auto audio = ProbeStream(out, "a:0");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "8000");
    EXPECT_EQ(audio["channels"], "1");
    EXPECT_EQ(audio["time_base"], "1/8000");
    EXPECT_EQ(audio["nb_frames"], std::to_string(written.audioSamples));
    // With a time scale equal to the sample rate, one tick is one audio sample, hence 1024 per AAC
    // frame.
    EXPECT_EQ(audio["duration_ts"], std::to_string(written.audioSamples * 1024));

    // ffprobe prints one line of flags per packet, with a K for key packets, and grep -c counts
    // the matching lines.
    auto keys =
        RunCommand("ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 " + out + " | grep -c K");
    EXPECT_EQ(testing_support::Chomp(keys.output), std::to_string(written.keySamples));
}

TEST_F(Mp4WriterTest, VideoDecodesToTheSourceFramesAndAudioToTheSourceSamples)
{
    const std::string& out = out_;

    auto ours = FrameHashes("-i " + out + " -map 0:v");
    auto source = FrameHashes("-f h264 -i " + h264_);
    // Checked first and fatally, because two empty lists from two failed decodes would compare
    // equal.
    ASSERT_EQ(ours.size(), 50u);
    EXPECT_EQ(ours, source);

    // Both inputs take the same path to raw mono 16-bit samples, so a single sample lost, added or
    // changed gives another digest.
    auto decoded = RunCommand("ffmpeg -nostdin -v error -i " + out + " -map 0:a -f s16le -ac 1 - | md5sum");
    auto reference = RunCommand("ffmpeg -nostdin -v error -i " + adts_ + " -f s16le -ac 1 - | md5sum");
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.output, reference.output);
}

TEST_F(Mp4WriterTest, BoxTreeHoldsTheMovieTimeScaleDescriptorAndAvcProfile)
{
    const std::string& out = out_;
    // The trace goes to stderr, which 2>&1 folds into the captured output. The loop below asks
    // only that each box was met, not where it sits.
    auto trace = RunCommand("ffprobe -v trace " + out + " 2>&1").output;
    for (const char* box :
         {"type:'ftyp'", "type:'mdat'", "type:'moov'", "type:'mvhd'", "type:'iods'", "type:'trak'", "type:'tkhd'",
          "type:'mdhd'", "type:'hdlr'", "type:'vmhd'", "type:'smhd'", "type:'dinf'", "type:'stsd'", "type:'avcC'",
          "type:'esds'", "type:'stts'", "type:'stss'", "type:'stsc'", "type:'stsz'", "type:'stco'"}) {
        EXPECT_NE(trace.find(box), std::string::npos) << box;
    }
    EXPECT_NE(trace.find("time scale = 90000"), std::string::npos);
    const Bytes& sps = units_[0];
    ASSERT_EQ(mp4_test::NalType(sps), 7);
    auto profile =
        RunCommand("ffprobe -v error -select_streams v -show_entries stream=profile,level -of csv=p=0 " + out);
    // The expected profile and level are probed from the raw stream, so they follow whatever
    // encoder made it.
    auto sourceProfile = RunCommand("ffprobe -v error -show_entries stream=profile,level -of csv=p=0 -f h264 " + h264_);
    EXPECT_EQ(profile.output, sourceProfile.output);
}

// What ffprobe makes of a movie's time and streams: "creation_time" of the
// movie, then one "codec_type" and "nb_frames" line per stream.
std::string ProbeTimeAndStreams(const std::string& file)
{
    // ffprobe prints the streams ahead of the format section, so the TAG line ends the text.
    return RunCommand(
               "ffprobe -v error -show_entries format_tags=creation_time:stream=codec_type,nb_frames "
               "-of default=nw=1 " +
               file)
        .output;
}

// The movie says when it was made, in 32 or, past 2040, 64 bits; a track
// that never got a sample is left out unless none got one.
TEST_F(Mp4WriterTest, TheMovieCarriesItsTimeAndOnlyTracksWithSamples)
{
    const std::vector<mp4_test::AdtsFrame> noSound;
    struct Case {
        const char* what;
        int64_t madeAt; // seconds since 1970, UTC
        bool pictures, sound;
        std::string probed;
    };
    // MP4 times start 2082844800 s before Unix ones: 1797237005 becomes 3880081805 and still fits
    // 32 bits, while 2253700800 becomes 4336545600, above the limit of 4294967295. Audio is listed
    // first because its track is added first.
    const Case cases[] = {
        {"pictures and sound", 1797237005, true, true,
         "codec_type=audio\nnb_frames=" + std::to_string(written_.audioSamples) +
             "\ncodec_type=video\nnb_frames=50\nTAG:creation_time=2026-12-14T08:30:05.000000Z\n"},
        {"pictures of a camera without sound", 1797237005, true, false,
         "codec_type=video\nnb_frames=50\nTAG:creation_time=2026-12-14T08:30:05.000000Z\n"},
        {"made after 32-bit MP4 times ran out", 2253700800, true, false,
         "codec_type=video\nnb_frames=50\nTAG:creation_time=2041-06-01T12:00:00.000000Z\n"},
        {"nothing at all: an empty movie of both tracks", 1797237005, false, false,
         "codec_type=audio\nnb_frames=N/A\ncodec_type=video\nnb_frames=N/"
         "A\nTAG:creation_time=2026-12-14T08:30:05.000000Z\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own file, leaving the out.mp4 that the other tests read untouched.
        const std::string out = folder_->Path() + "/timed" + std::to_string(n++) + ".mp4";
        WriteRecording(out, c.pictures ? units_ : std::vector<Bytes>{}, c.sound ? audio_ : noSound,
                       qn_mp4::Mp4Time(c.madeAt));
        EXPECT_EQ(ProbeTimeAndStreams(out), c.probed);
        // The empty movie has no pictures to compare with the source.
        if (c.pictures) {
            EXPECT_EQ(FrameHashes("-i " + out + " -map 0:v"), FrameHashes("-f h264 -i " + h264_));
        }
    }
}

} // namespace
