// H.264 decoding checked picture for picture against FFmpeg's own decode of
// libx264 streams, the pictures handed out by reference and never written
// again, and JPEG snapshots read back by ffprobe.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "access_units.h"
#include "qnVideoDecoderFFMPEG.h"
#include "qn_h264.h"
#include "support/installed_tools.h"
#include "support/picture_files.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

using player_test::RawYuv;
using testing_support::RunCommand;

// Stream a gives units 0 to 11 and stream b units 12 to 17, so unit 12 is the first one of the new
// size in the tests that walk through them all.
constexpr int kFramesA = 12, kFramesB = 6;

// Two libx264 streams, 320x240 then 640x480, with FFmpeg's decodes of each;
// made once for the whole binary.
struct StreamFixture {
    testing_support::TempFolder folder;
    // units[i] must decode to reference[i]. Both lists are appended stream by stream in the same
    // order, and the tests use one index for both.
    std::vector<std::vector<uint8_t>> units;
    std::vector<RawYuv> reference;
    bool ready = false;

    std::string File(const std::string& name) const { return folder.Path() + "/" + name; }

    // Makes one stream and its reference. The first ffmpeg run encodes a test pattern, the second
    // decodes that stream to raw pictures, and the && between them makes a failure of either show
    // in the exit code. Without B-frames (-bf 0) coded order is display order, so the i-th access
    // unit belongs to the i-th raw picture.
    bool Encode(const std::string& name, int w, int h, int frames)
    {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const std::string stream = File(name + ".h264"), raw = File(name + ".yuv");
        if (RunCommand("ffmpeg -hide_banner -nostdin -loglevel error -f lavfi -i testsrc2=size=" + size +
                       ":rate=25 -frames:v " + std::to_string(frames) +
                       " -c:v libx264 -preset veryfast -bf 0 -g 6 -pix_fmt yuv420p -f h264 '" + stream +
                       "' && ffmpeg -hide_banner -nostdin -loglevel error -f h264 -i '" + stream +
                       "' -f rawvideo -pix_fmt yuv420p '" + raw + "'")
                .exitCode != 0)
            return false;
        std::vector<uint8_t> bytes, file;
        if (!player_test::ReadFileBytes(stream, bytes) || !player_test::ReadFileBytes(raw, file)) return false;
        for (auto& unit : player_test::SplitAccessUnits(bytes)) units.push_back(std::move(unit));
        for (int i = 0; i < frames; ++i) reference.push_back(player_test::FrameOf(file, w, h, i));
        // Checks the last picture as the sign of a complete raw file. At 320x240 in 4:2:0 a whole
        // picture is 320 * 240 * 3 / 2 = 115200 bytes. back() needs a non-empty list, so frames
        // must be above zero.
        return reference.back().bytes.size() == reference.back().FrameSize();
    }

    // The order matters: a comes first, so that its units get the low indexes. If a fails, b is
    // not tried and ready stays false.
    StreamFixture() { ready = Encode("a", 320, 240, kFramesA) && Encode("b", 640, 480, kFramesB); }
};

class VideoDecoder : public ::testing::Test {
protected:
    // Runs before any SetUp, so ffmpeg may be missing here. The constructor then only leaves ready
    // false, and SetUp reports the cause.
    static void SetUpTestSuite() { fixture_ = new StreamFixture; }
    static void TearDownTestSuite()
    {
        delete fixture_;
        fixture_ = nullptr;
    }
    void SetUp() override
    {
        // The tools are checked before the fixture, so that a missing ffmpeg is named as such and
        // not as a failed encode. A failed ASSERT here keeps the test body from running.
        ASSERT_TRUE(testing_support::Installed({"ffmpeg", "ffprobe"}));
        ASSERT_TRUE(fixture_->ready) << "ffmpeg could not make the libx264 fixture";
        ASSERT_EQ(fixture_->units.size(), size_t(kFramesA + kFramesB));
    }
    static const std::vector<uint8_t>& Unit(size_t i) { return fixture_->units[i]; }
    std::string File(const std::string& name) const { return folder_.Path() + "/" + name; }

    static StreamFixture* fixture_;
    // Each test gets its own folder, as gtest builds a new object per test, while fixture_ is
    // shared by the suite and is only read.
    testing_support::TempFolder folder_;
};

StreamFixture* VideoDecoder::fixture_ = nullptr;

TEST_F(VideoDecoder, EveryUnitGivesFfmpegsPictureAndASizeChangeANewOne)
{
    qnVideoDecoderFFMPEG decoder;
    ASSERT_TRUE(decoder.start());
    for (size_t i = 0; i < fixture_->units.size(); ++i) {
        // The picture has to come from the same call that takes its unit. A decoder that held
        // pictures back would fail at unit 0.
        const FramePicture picture = decoder.decode(Unit(i).data(), int(Unit(i).size()));
        ASSERT_TRUE(picture) << "unit " << i << " gave no picture";
        const RawYuv& expected = fixture_->reference[i];
        ASSERT_EQ(picture.screen().format, VM_FMT_YUV420);
        ASSERT_EQ(picture.screen().width, expected.width) << "unit " << i;
        ASSERT_EQ(picture.screen().height, expected.height);
        EXPECT_EQ(player_test::ToRaw(picture.screen()).bytes, expected.bytes) << "unit " << i << " differs";
    }
    EXPECT_TRUE(decoder.stop());
    EXPECT_FALSE(decoder.decode(Unit(0).data(), int(Unit(0).size()))) << "a stopped decoder decodes nothing";
    // Unit 0 opens a stream with a key picture, so it can be decoded after a restart without
    // anything that came before.
    ASSERT_TRUE(decoder.start());
    EXPECT_TRUE(decoder.decode(Unit(0).data(), int(Unit(0).size()))) << "started again, it decodes";
}

// The pictures are the decoder's own, shared and not copied: each one held
// keeps its pixels while the decoder goes on (into new buffers), also past
// a size change and after the decoder itself has gone.
TEST_F(VideoDecoder, HeldPicturesKeepTheirPixelsWhileTheDecoderGoesOn)
{
    // Declared outside the inner block, so the pictures outlive the decoder that made them.
    std::vector<FramePicture> held;
    {
        qnVideoDecoderFFMPEG decoder;
        ASSERT_TRUE(decoder.start());
        for (size_t i = 0; i < fixture_->units.size(); ++i) {
            held.push_back(decoder.decode(Unit(i).data(), int(Unit(i).size())));
            ASSERT_TRUE(held.back()) << "unit " << i;
        }
    }
    // Compares only after the last unit is decoded and the decoder is destroyed. Had a later
    // picture been written into a held buffer, the earlier entry would now show the wrong pixels.
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(player_test::ToRaw(held[i].screen()).bytes, fixture_->reference[i].bytes) << "unit " << i;
}

TEST_F(VideoDecoder, BrokenOrEmptyUnitsGiveNone)
{
    qnVideoDecoderFFMPEG decoder;
    EXPECT_FALSE(decoder.decode(Unit(0).data(), int(Unit(0).size()))) << "not started";
    ASSERT_TRUE(decoder.start());
    const uint8_t junk[] = {0, 0, 0, 1, 0x65, 0xff, 0x00, 0x13};
    EXPECT_FALSE(decoder.decode(junk, sizeof junk));
    EXPECT_FALSE(decoder.decode(nullptr, 10));
    EXPECT_FALSE(decoder.decode(Unit(0).data(), 0));
    // The same decoder, not restarted, takes a good unit after the refused ones, so bad input must
    // not leave it stuck.
    EXPECT_TRUE(decoder.decode(Unit(0).data(), int(Unit(0).size())));
}

// Decodes the first key unit over and over (each gives the same picture)
// until the capture ends.
bool CaptureWhileDecoding(qnVideoDecoderFFMPEG& decoder, const std::string& path, const std::vector<uint8_t>& unit)
{
    // capture() blocks until a picture arrives or its time runs out, so it needs a thread of its
    // own while this one feeds the decoder. The references it captures stay valid because get()
    // below waits for that thread.
    auto captured = std::async(std::launch::async, [&] { return decoder.capture(path.c_str()); });
    // Waits 5 ms before each decode, up to 2000 times, which bounds the loop at roughly ten
    // seconds of waiting. Repeated decoding is needed because nothing tells this thread when the
    // capture request is in place.
    for (int i = 0; i < 2000 && captured.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready; ++i)
        decoder.decode(unit.data(), int(unit.size()));
    return captured.get();
}

TEST_F(VideoDecoder, CaptureWritesTheNextPictureAsJpeg)
{
    qnVideoDecoderFFMPEG decoder;
    ASSERT_TRUE(decoder.start());
    const std::string jpeg = File("snap.jpg");
    ASSERT_TRUE(CaptureWhileDecoding(decoder, jpeg, Unit(0)));
    const auto probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height"
                                  " -of csv=p=0 '" + jpeg + "'");
    EXPECT_EQ(testing_support::Chomp(probe.output), "mjpeg,320,240");
    ASSERT_TRUE(player_test::WriteFileBytes(File("ref.yuv"), fixture_->reference[0].bytes));
    const double psnr =
        player_test::FfmpegPsnr("-i '" + jpeg + "'", "-f rawvideo -pix_fmt yuv420p -s 320x240 -i '" + File("ref.yuv") + "'");
    // JPEG loses detail, so the snapshot is held to a minimum likeness with the reference picture
    // and not to equal bytes.
    EXPECT_GE(psnr, 35.0);
}

TEST_F(VideoDecoder, TwoDecodersEachAnswerTheirOwnCapture)
{
    qnVideoDecoderFFMPEG fed, starved;
    ASSERT_TRUE(fed.start());
    ASSERT_TRUE(starved.start());
    const std::string fedPath = File("fed.jpg"), starvedPath = File("starved.jpg");
    // Nothing is fed to this decoder while its capture waits, so the request can only end by its
    // timeout, even though the other decoder produces pictures meanwhile.
    auto starvedResult = std::async(std::launch::async, [&] { return starved.capture(starvedPath.c_str()); });
    EXPECT_TRUE(CaptureWhileDecoding(fed, fedPath, Unit(0)));
    EXPECT_FALSE(starvedResult.get()) << "another decoder's picture must not answer this capture";
    EXPECT_TRUE(std::filesystem::exists(fedPath));
    // The timed-out request was withdrawn: a picture decoded afterwards writes no file.
    ASSERT_TRUE(starved.decode(Unit(0).data(), int(Unit(0).size())));
    EXPECT_FALSE(std::filesystem::exists(starvedPath));
}

TEST_F(VideoDecoder, CapturePathsUpTo126CharactersAreTaken)
{
    qnVideoDecoderFFMPEG decoder;
    ASSERT_TRUE(decoder.start());
    std::string longest = File("");
    // Pads the name so that the whole path has 126 characters. With a folder prefix of 20, that is
    // 102 letters and the 4 of ".jpg". The prefix must not exceed 122 characters, or the unsigned
    // subtraction would wrap.
    longest += std::string(126 - longest.size() - 4, 'p') + ".jpg";
    ASSERT_EQ(longest.size(), 126u);
    EXPECT_TRUE(CaptureWhileDecoding(decoder, longest, Unit(0)));
    EXPECT_TRUE(std::filesystem::exists(longest));
    const std::string tooLong = File("") + std::string(127 - File("").size() - 4, 'q') + ".jpg";
    // No picture is being decoded now, so a capture that accepted the path would also return
    // false, but only after its wait. The elapsed time tells the two apart.
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(decoder.capture(tooLong.c_str()));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500)) << "refused, not waited for";
    EXPECT_FALSE(std::filesystem::exists(tooLong));
}

TEST_F(VideoDecoder, FlatDecoderHandsOutFfmpegsPlanes)
{
    qnH264State state{};
    ASSERT_EQ(qnH264Open(&state), 0);
    ASSERT_TRUE(state.flags & QN_H264_OPENED);
    _vm_screen picture{};
    for (size_t i = 0; i < fixture_->units.size(); ++i) {
        // The first field carries the byte count shifted up by QN_H264_PACKET_LENGTH_SHIFT, which
        // leaves the low bits for flags such as QN_H264_PACKET_SKIP used below.
        const qnH264Packet packet{uint32_t(Unit(i).size()) << QN_H264_PACKET_LENGTH_SHIFT, 0, Unit(i).data()};
        // 1 means that a picture was delivered and 0 that there was none. The same picture struct
        // is filled again on each round, so it is compared before the next call.
        ASSERT_EQ(qnH264Decode(&state, &packet, &picture), 1) << "unit " << i;
        ASSERT_EQ(picture.width, fixture_->reference[i].width);
        EXPECT_EQ(player_test::ToRaw(picture).bytes, fixture_->reference[i].bytes) << "unit " << i;
    }
    const qnH264Packet skipped{(uint32_t(Unit(0).size()) << QN_H264_PACKET_LENGTH_SHIFT) | QN_H264_PACKET_SKIP, 0,
                               Unit(0).data()};
    EXPECT_EQ(qnH264Decode(&state, &skipped, &picture), 0);
    EXPECT_EQ(qnH264Decode(nullptr, &skipped, &picture), 0);
    qnH264Close(&state);
    EXPECT_EQ(state.context, nullptr);
}

}  // namespace
