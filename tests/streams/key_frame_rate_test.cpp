// The rate a camera's key frame states, on key frames laid out as the cameras
// send them: ffmpeg's SPS (with its timing), PPS and encoder SEI, then the
// private SEI that the stream fixture tool builds, then the picture. The
// pacing and the stream platform must read the same rate from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_collector.h"
#include "stream_fixture.h"
#include "streams/frame_rate.h"
#include "streams/mont_processor.h"
#include "support/temp_folder.h"

namespace {

using streams_test::FourByteUnits;
using streams_test::ReadFile;
using streams_test::RunFixture;

// The first key frame of `stream`: everything before its second picture.
std::vector<uint8_t> FirstKeyFrame(const std::vector<uint8_t>& stream)
{
    for (const streams_test::NalUnit& unit : FourByteUnits(stream.data(), stream.size())) {
        if ((stream[unit.start + 4] & 0x1F) == 1) return {stream.begin(), stream.begin() + unit.start};
    }
    return stream;
}

struct RateCase {
    const char* name;
    int encodedRate; // the rate the SPS's timing states
    const char* sei; // the private SEI put before each key picture ("" for none)
    float expected;
};

// The rate the stream platform gives the key frame's picture: the one the
// play clock counts the pictures by.
float PlatformRate(const std::vector<uint8_t>& key)
{
    streams::MontProcessor processor(7, 1);
    streams_test::FrameCollector out;
    processor.SetFrameCallback(&streams_test::FrameCollector::OnFrame, &out, 0);
    processor.Input(streams::BufferType::VideoH264Single, key.data(), key.size());
    for (const streams_test::Frame& frame : out.frames) {
        if (frame.kind == "h264_I") return frame.record.frameRate;
    }
    ADD_FAILURE() << "the platform gave no picture";
    return -1.0f;
}

// The pacing (KeyFrameRate) and the platform read one rule: the lens
// record's second rate byte when it is above 0, else its first, else the
// SPS's timing.
TEST(KeyFrameRate, TheLensRecordsSecondRateThenItsFirstThenTheSpsTimingForPacingAndPlatformAlike)
{
    testing_support::TempFolder dir;
    const RateCase cases[] = {
        {"camera_25_on_20", 20, "3 rate1=25 rate2=25", 25.0f},
        {"camera_20_on_25", 25, "3 rate1=20 rate2=20", 20.0f},
        {"second_byte_over_first", 20, "3 rate1=20 rate2=25", 25.0f},
        {"first_byte_when_second_is_0", 25, "3 rate1=12 rate2=0", 12.0f},
        {"ptz_camera", 25, "4 rate1=25 rate2=15", 15.0f},
        {"older_camera_byte_54", 25, "2 rate1=12 rate2=15", 15.0f},
        {"older_camera_byte_53", 25, "2 rate1=12 rate2=0", 12.0f},
        {"one_every_5_s", 25, "3 rate1=25 rate2=35", 0.2f},
        // A rotate that keeps the byte before the rates from being 0 too.
        {"sei_without_rate", 20, "3 rate1=0 rate2=0 rotate9=2", 20.0f},
        {"sps_only_25", 25, "", 25.0f},
        {"sps_only_20", 20, "", 20.0f},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string made =
            streams_test::MakeStream(dir.Path(), c.name,
                                     "-f lavfi -i testsrc=size=160x120:rate=" + std::to_string(c.encodedRate) +
                                         " -t 1 -c:v libx264 -g 10 -bf 0");
        ASSERT_FALSE(made.empty()) << "ffmpeg could not make the stream";
        std::string stream = made;
        if (*c.sei != '\0') {
            const std::string unit = dir.Path() + "/" + c.name + ".sei";
            const std::string kind(c.sei, 1);
            const auto built = RunFixture("sei " + kind + " " + unit + " " + std::string(c.sei + 1));
            ASSERT_EQ(built.exitCode, 0) << built.output;
            stream = dir.Path() + "/" + c.name + ".camera.h264";
            const auto injected = RunFixture("inject " + made + " " + stream + " " + unit);
            ASSERT_EQ(injected.exitCode, 0) << injected.output;
        }
        const std::vector<uint8_t> key = FirstKeyFrame(ReadFile(stream));
        ASSERT_GT(key.size(), 100u);
        EXPECT_FLOAT_EQ(streams::KeyFrameRate(key.data(), key.size()), c.expected) << "the pacing's";
        EXPECT_FLOAT_EQ(PlatformRate(key), c.expected) << "the platform's";
    }
}

TEST(KeyFrameRate, APictureAloneOrNothingStatesNoRate)
{
    testing_support::TempFolder dir;
    const std::string made =
        streams_test::MakeStream(dir.Path(), "plain", "-f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v libx264");
    ASSERT_FALSE(made.empty()) << "ffmpeg could not make the stream";
    const std::vector<uint8_t> key = FirstKeyFrame(ReadFile(made));
    for (const streams_test::NalUnit& unit : FourByteUnits(key.data(), key.size())) {
        if ((key[unit.start + 4] & 0x1F) != 5) continue;
        EXPECT_EQ(streams::KeyFrameRate(key.data() + unit.start, unit.length), 0.0f) << "the picture alone";
        // A cut SPS (its timing past the end) states nothing either.
        EXPECT_EQ(streams::KeyFrameRate(key.data(), 12), 0.0f);
    }
    EXPECT_EQ(streams::KeyFrameRate(nullptr, 100), 0.0f);
    const uint8_t startCodeAtTheEnd[] = {0x55, 0, 0, 0, 1};
    EXPECT_EQ(streams::KeyFrameRate(startCodeAtTheEnd, sizeof startCodeAtTheEnd), 0.0f);
}

} // namespace
