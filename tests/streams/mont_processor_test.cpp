/*
 * Feeds hand-built units, camera packets, JPEG pictures and ffmpeg-made streams to a processor,
 * and checks the frames, messages and info codes it hands back through callbacks. Small builders
 * lay out the bytes, and one fixture owns a processor together with the collectors its callbacks
 * write to. The hand-built tests cover order, refusal, cut input and recovery from bad lengths.
 * The later ones encode real streams and compare the split units, the picture sizes and the
 * decoded pictures with what ffmpeg's tools report for the same file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame_collector.h"
#include "stream_fixture.h"
#include "streams/jpeg_tail.h"
#include "streams/lens_blocks.h"
#include "streams/mont_processor.h"
#include "streams/sps_parser.h"
#include "support/h264_trace.h"
#include "support/installed_tools.h"
#include "support/temp_folder.h"

namespace {

using namespace streams;
using streams_test::FrameCollector;
using Bytes = std::vector<uint8_t>;

// Puts a four-byte start code before the body. The padding counts towards the whole unit, start
// code included, and its filler is not zero, so it cannot form another start code.
Bytes Nal(std::initializer_list<uint8_t> body, std::size_t padTo = 0)
{
    Bytes unit(4 + body.size(), 0);
    unit[3] = 1;
    std::copy(body.begin(), body.end(), unit.begin() + 4);
    while (unit.size() < padTo) unit.push_back(0x5A);
    return unit;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A private SEI of kind "QN" (S = 52), valid, or "QJ" with a bad size.
Bytes QnSei()
{
    // Start code, header, payload type and size byte take 7 bytes. The 52 payload bytes fill 7 to
    // 58, so the closing 0x80 stands at 59 and the unit has 60 bytes.
    Bytes unit(60, 0x55);
    const uint8_t head[] = {0, 0, 0, 1, 0x06, 0xF0, 52, 'Q', 'N'};
    std::memcpy(unit.data(), head, sizeof head);
    unit[59] = 0x80;
    return unit;
}

Bytes InvalidQjSei()
{
    // S = 9: its PTZ word would end past the unit, so the record is not valid.
    Bytes unit(17, 0x55);
    // The size byte agrees with the unit, as 7 + 9 puts the closing byte at 16; only the record
    // inside is too short.
    const uint8_t head[] = {0, 0, 0, 1, 0x06, 0xF0, 9, 'Q', 'J'};
    std::memcpy(unit.data(), head, sizeof head);
    unit[16] = 0x80;
    return unit;
}

// Has the same payload type as the other private units, but its four payload bytes start with MD
// instead of QN or QJ.
Bytes MotionSei()
{
    return Bytes{0, 0, 0, 1, 0x06, 0xF0, 4, 'M', 'D', 1, 2, 0x80};
}

// The low five bits of the first byte give the unit's type: 7 for the SPS, 8 for the PPS, 5 for
// the key picture and 1 for the other picture.
const Bytes kSps = Nal({0x67, 0x42, 0xC0, 0x1E});
const Bytes kPps = Nal({0x68, 0xCE, 0x3C, 0x80});
const Bytes kIdr = Nal({0x65, 0x88, 0x84}, 40);
const Bytes kP = Nal({0x41, 0x9A, 0x22}, 30);

// The callbacks keep the addresses of this object and its collector, so it must stay where it was
// built. The processor's 7 and 1 come back in each checked frame record as user value and source
// id.
struct Processor {
    MontProcessor processor{7, 1};
    FrameCollector out;
    std::vector<int> infos;
    Processor()
    {
        processor.SetFrameCallback(&FrameCollector::OnFrame, &out, 99);
        processor.SetMessageHandler(&FrameCollector::OnMessage, &out);
        // The handler takes a plain function, so the lambda captures nothing and gets the fixture
        // back through the owner pointer.
        processor.SetInfoHandler(
            [](void* owner, int, MontInfo code, const void*) {
                static_cast<Processor*>(owner)->infos.push_back(static_cast<int>(code));
            },
            this);
    }
    // Gives the processor's own result: 1 for accepted input, 0 for refused.
    int Feed(BufferType type, const Bytes& data) { return processor.Input(type, data.data(), data.size()); }
};

TEST(MontProcessorNal, NoPictureBeforeTheFirstKeyFrameAndKindNames)
{
    Processor p;
    EXPECT_EQ(p.out.Count(" STPL Init"), 1);
    // Accepted input need not give a frame: the call returns 1 although the picture is held back.
    ASSERT_EQ(p.Feed(BufferType::VideoH264Single, kP), 1);
    EXPECT_TRUE(p.out.frames.empty()) << "a P frame before any key frame, SPS or PPS";
    ASSERT_EQ(p.Feed(BufferType::VideoH264Single, Join({kSps, kPps, QnSei(), kIdr})), 1);
    ASSERT_EQ(p.Feed(BufferType::VideoH264Single, kP), 1);
    std::vector<std::string> expected = {"h264_SPS", "h264_PPS", "h264_SEI_QN", "h264_I", "h264_P"};
    EXPECT_EQ(p.out.Kinds(), expected);
    // Frames carry the unit with its start code, so they equal the bytes that were fed in.
    EXPECT_EQ(p.out.frames[2].data, QnSei());
    // The low four bits of the record's bits hold the kind flag; other bits are in use, so they
    // are masked off.
    EXPECT_EQ(p.out.frames[2].record.bits & 0xF, kFlagPrivateSei);
    EXPECT_EQ(p.out.frames[3].data, kIdr);
    EXPECT_EQ(p.out.frames[3].record.userValue, 7);
    EXPECT_EQ(p.out.frames[3].record.sourceId, 1);
    EXPECT_EQ(p.infos, std::vector<int>{2}) << "the QN record reaches the platform";

    // A plain SEI below payload type 64 is not handed out; 64-239 is "h264_SEI".
    p.out.frames.clear();
    // The byte after the 0x06 header is the payload type: 0x05 is 5 and is dropped, 0x50 is 80 and
    // comes out as a frame.
    p.Feed(BufferType::VideoH264Single, Join({Nal({0x06, 0x05, 0x02, 0xAA, 0xBB, 0x80}),
                                              Nal({0x06, 0x50, 0x02, 0xAA, 0xBB, 0x80}), kP}));
    EXPECT_EQ(p.out.Kinds(), (std::vector<std::string>{"h264_SEI", "h264_P"}));
    EXPECT_EQ(p.out.frames[0].record.bits & 0xF, kFlagSei);
}

TEST(MontProcessorNal, UnionNalHandsTheWholeInputWithTheSlice)
{
    Processor p;
    p.processor.SetUnionNal(true);
    Bytes input = Join({kSps, kPps, QnSei(), kIdr});
    ASSERT_EQ(p.Feed(BufferType::VideoH264Single, input), 1);
    // The parameter sets and the private unit still come out one by one; only the slice's frame is
    // replaced by the whole input.
    EXPECT_EQ(p.out.Kinds(), (std::vector<std::string>{"h264_SPS", "h264_PPS", "h264_SEI_QN", "h264_I_Total"}));
    EXPECT_EQ(p.out.frames.back().data, input);
    // Bits 4 to 13 hold where the slice starts inside the input. Here 8 bytes of SPS, 8 of PPS and
    // 60 of private SEI come before it, so the value is 76. Ten bits reach up to 1023.
    EXPECT_EQ(p.out.frames.back().record.bits >> 4 & 0x3FF, input.size() - kIdr.size());
}

TEST(MontProcessorNal, ThePrivateSeiDecidesWhetherTheStreamIsACamerasOwn)
{
    Processor p;
    // Without any private unit the stream is let through, so the silence below comes from the
    // invalid record alone.
    p.Feed(BufferType::VideoH264Single, Join({kSps, kPps, kIdr}));
    p.out.frames.clear();
    p.Feed(BufferType::VideoH264Single, Join({InvalidQjSei(), kP}));
    EXPECT_TRUE(p.out.frames.empty());
    EXPECT_EQ(p.out.Count("Not QN Stream"), 2);
    // A motion unit carries no lens record: it neither silences nor revives.
    p.Feed(BufferType::VideoH264Single, Join({MotionSei(), kP}));
    EXPECT_TRUE(p.out.frames.empty());
    // A valid record brings the pictures back at once, starting with the one in the same input.
    p.Feed(BufferType::VideoH264Single, Join({QnSei(), kP}));
    EXPECT_EQ(p.out.Kinds(), (std::vector<std::string>{"h264_SEI_QN", "h264_P"}));
    p.out.frames.clear();
    // The motion unit comes out under the same kind name as a QN record, although it starts with
    // MD.
    p.Feed(BufferType::VideoH264Single, Join({MotionSei(), kP}));
    EXPECT_EQ(p.out.Kinds(), (std::vector<std::string>{"h264_SEI_QN", "h264_P"})) << "a motion unit does not silence";
}

TEST(MontProcessorNal, ShortOrCutUnitsAreRefusedOrClipped)
{
    Processor p;
    Bytes twelve(12, 0);
    EXPECT_EQ(p.Feed(BufferType::VideoH264SingleQn2, twelve), 0);
    // A private SEI whose size byte reaches past the input is clipped to it.
    Bytes cut = QnSei();
    // The size byte still claims 52 payload bytes, which needs 60 in all, but only 30 are left;
    // the frame must hold exactly those 30.
    cut.resize(30);
    Bytes input = Join({kSps, cut});
    ASSERT_EQ(p.Feed(BufferType::VideoH264Single, input), 1);
    ASSERT_EQ(p.out.frames.size(), 2u);
    EXPECT_EQ(p.out.frames[1].data, cut);
    EXPECT_EQ(p.Feed(BufferType::GvmScreen, input), 0);
    EXPECT_EQ(p.Feed(BufferType::VideoH264, input), 0);
    EXPECT_EQ(p.Feed(BufferType::Pcm, input), 0) << "no bits per sample are known";
}

// Camera packets, as the camera sends them.
Bytes KeyPacket(const Bytes& payload, uint8_t rate, uint32_t width, uint32_t height)
{
    // A 16-byte header: the marker, a byte with the width's upper bits in its high half, the rate,
    // width and height in units of 8, four zero bytes and the payload size. 1280 x 720 gives 160
    // and 90. A width of 2048 gives 256, so its low byte is 0 and the upper bits hold 1. Sizes
    // must be multiples of 8, and the height at most 2040 to fit its byte.
    Bytes packet = {0, 0, 1, 0xFC, static_cast<uint8_t>(2 | (width / 8 >> 8) << 4), rate,
                    static_cast<uint8_t>(width / 8), static_cast<uint8_t>(height / 8), 0, 0, 0, 0};
    uint32_t size = static_cast<uint32_t>(payload.size());
    // The size goes out low byte first.
    for (int i = 0; i < 4; ++i) packet.push_back(static_cast<uint8_t>(size >> (8 * i)));
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// The declared size is separate from the payload, so that a test can claim more than it sends.
Bytes OtherPacket(const Bytes& payload, uint32_t declared)
{
    Bytes packet = {0, 0, 1, 0xFD};
    for (int i = 0; i < 4; ++i) packet.push_back(static_cast<uint8_t>(declared >> (8 * i)));
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

Bytes AudioPacket(const Bytes& payload)
{
    // The length has only two bytes, low byte first, so a payload must stay below 65536 bytes. The
    // 2 before it is the sample rate index that a test below reads back as 8000.
    Bytes packet = {0, 0, 1, 0xFA, 14, 2, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

TEST(MontProcessorPackets, APacketCutInTwoComesOutOnceTheRestArrives)
{
    Processor p;
    Bytes audio(100, 0xD5);
    Bytes stream = Join({KeyPacket(Join({kSps, kPps, kIdr}), 25, 1280, 720), AudioPacket(audio),
                         OtherPacket(kP, static_cast<uint32_t>(kP.size())), AudioPacket(audio)});
    // The first packet has a 16-byte header and 56 bytes of payload. A cut at 20 leaves the header
    // whole and the payload begun, so nothing may come out yet.
    std::size_t cut = 20;
    ASSERT_EQ(p.processor.Input(BufferType::MixStreamQn1, stream.data(), cut), 1);
    EXPECT_TRUE(p.out.frames.empty());
    ASSERT_EQ(p.processor.Input(BufferType::MixStreamQn1, stream.data() + cut, stream.size() - cut), 1);
    EXPECT_EQ(p.out.Kinds(), (std::vector<std::string>{"h264_SPS", "h264_PPS", "h264_I", "g711a", "h264_P", "g711a"}));
    const streams::MontOutputFrame& key = p.out.frames[2].record;
    EXPECT_EQ(key.width, 1280);
    EXPECT_EQ(key.height, 720);
    EXPECT_FLOAT_EQ(key.frameRate, 25.0f);
    // 1000 ms divided by the packet's 25 pictures a second gives 40.
    EXPECT_EQ(key.interval, 40);
    // Only pictures are counted: the key picture is number 1 although two parameter sets came
    // before it, and the next picture is 2 although sound lies between them.
    EXPECT_EQ(key.frameNumber, 1u);
    EXPECT_EQ(p.out.frames[4].record.frameNumber, 2u);
    EXPECT_EQ(p.out.frames[3].record.interval, 8000) << "sample rate index 2";
    EXPECT_EQ(p.out.frames[3].data, audio);
}

TEST(MontProcessorPackets, AHostileLengthIsSkippedAndTheScanResynchronises)
{
    Processor p;
    Bytes audio(100, 0xD5);
    // The first packet claims 2147483632 bytes, far more than follows. Its own picture is lost,
    // but the key packet behind it must be found again, so no h264_P is expected.
    Bytes stream = Join({OtherPacket(kP, 0x7FFFFFF0), KeyPacket(Join({kSps, kIdr}), 25, 320, 240), AudioPacket(audio),
                         AudioPacket(audio)});
    ASSERT_EQ(p.Feed(BufferType::MixStreamQn1, stream), 1);
    EXPECT_EQ(p.out.Count("Parse stream error :  len[2147483632], res[-1]"), 1);
    EXPECT_EQ(p.out.Kinds(), (std::vector<std::string>{"h264_SPS", "h264_I", "g711a", "g711a"}));
    // Input that cannot fit the packet buffer is refused without losing what it holds.
    Bytes huge(MontPacketBuffer::kCapacity, 0);
    // The refused input is exactly as large as the whole packet buffer.
    EXPECT_EQ(p.Feed(BufferType::MixStreamQn1, huge), 0);
    // Finding the text at position 0 checks only how the message starts, which leaves the number
    // after res open.
    EXPECT_EQ(p.out.messages.back().rfind("Parse stream error :  len[524288], res[", 0), 0u);
}

TEST(MontProcessorJpeg, FindsTheBlockBehindThePictureEnd)
{
    // The picture runs from the marker FF D8 to FF D9 at bytes 598 and 599. It is longer than the
    // 512 bytes required, and the filler cannot look like a marker.
    Bytes picture(600, 0x33);
    picture[0] = 0xFF;
    picture[1] = 0xD8;
    picture[598] = 0xFF;
    picture[599] = 0xD9;
    LensBlockSource source;
    source.ptzPan = 45;
    source.ptzTilt = 10;
    uint8_t block[kPtzBlockSize];
    WritePtzBlock(source, 1, block);
    Bytes tailed = picture;
    tailed.insert(tailed.end(), block, block + sizeof block);

    Processor p;
    ASSERT_EQ(p.Feed(BufferType::Jpeg, tailed), 1);
    ASSERT_EQ(p.out.Kinds(), std::vector<std::string>{"jpg"});
    // The frame keeps the lens block behind the picture, and the block is also reported on its own
    // as info code 6.
    EXPECT_EQ(p.out.frames[0].data, tailed);
    EXPECT_EQ(p.infos, std::vector<int>{6});
    ASSERT_EQ(p.Feed(BufferType::Jpeg, picture), 1) << "a picture without a block";
    EXPECT_EQ(p.Feed(BufferType::Jpeg, Bytes(300, 0xFF)), 0) << "below 512 bytes";
    Bytes noEnd(700, 0x33);
    EXPECT_EQ(p.Feed(BufferType::Jpeg, noEnd), 0);
    // A block head that claims more than is there is no block.
    Bytes cutBlock = picture;
    // Only the first 20 bytes of the block follow the picture. The tail is still found with its
    // end at 600, but without a block.
    cutBlock.insert(cutBlock.end(), block, block + 20);
    JpegTail tail;
    ASSERT_TRUE(FindJpegTail(cutBlock.data(), cutBlock.size(), &tail));
    EXPECT_EQ(tail.block, nullptr);
    EXPECT_EQ(tail.pictureEnd, picture.size());
}

// ---- against ffmpeg -----------------------------------------------------

struct TraceUnit {
    // The second word is read for each unit, slice or not.
    int nalType;
    std::string sliceType;
};

std::vector<TraceUnit> FfmpegNalTypes(const std::string& path)
{
    auto listed = testing_support::RunCommand("python3 " OSTRELS_SOURCE_DIR "/tools/cloudsim/segment_fixture.py nal-types " + path);
    std::vector<TraceUnit> units;
    std::istringstream lines(listed.output);
    // Reads pairs of words without regard to line ends, so a unit without a second word would take
    // the next unit's number for it. Reading stops at the first pair that does not fit.
    for (TraceUnit unit; lines >> unit.nalType >> unit.sliceType;) units.push_back(unit);
    return units;
}

// Access units of a 4-byte start code stream (a new one at each AUD or SPS,
// or at a slice that follows a slice).
std::vector<Bytes> AccessUnits(const Bytes& stream)
{
    std::vector<std::size_t> starts;
    // The bound leaves room for the header byte that is read behind each start code. Three-byte
    // start codes are no cut points; what follows one stays in the current unit.
    for (std::size_t i = 0; i + 4 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1) starts.push_back(i);
    }
    std::vector<Bytes> units;
    std::size_t auStart = 0;
    bool sawSlice = false;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        int type = stream[starts[k] + 4] & 0x1F;
        bool slice = type == 1 || type == 5;
        // An SEI opens a new unit too, but a PPS does not, and nothing opens one before a slice
        // was seen. SPS PPS SEI IDR P P is cut into the first four together and then each P alone.
        // A picture of several slices would be cut at each slice.
        bool opens = (type == 9 || type == 7 || type == 6 || slice) && sawSlice;
        if (opens && starts[k] > auStart) {
            units.emplace_back(stream.begin() + auStart, stream.begin() + starts[k]);
            auStart = starts[k];
            sawSlice = false;
        }
        // Set after the cut, so that a slice that opens a unit counts as that unit's slice.
        if (slice) sawSlice = true;
    }
    // The last unit has no successor to close it, so it runs to the end of the stream.
    units.emplace_back(stream.begin() + auStart, stream.end());
    return units;
}

TEST(MontProcessorWithFfmpeg, SplitsAccessUnitsIntoTheUnitsFfmpegSees)
{
    ASSERT_TRUE(testing_support::Installed({"ffmpeg", "python3"}));
    testing_support::TempFolder folder;
    const std::string path = streams_test::MakeStream(
        folder.Path(), "t", "-f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -pix_fmt yuv420p -c:v libx264 -g 10 -bf 2");
    ASSERT_FALSE(path.empty());
    Bytes stream = streams_test::ReadFile(path);
    std::vector<TraceUnit> trace = FfmpegNalTypes(path);
    ASSERT_GT(trace.size(), 25u);

    Processor p;
    for (const Bytes& unit : AccessUnits(stream)) ASSERT_EQ(p.Feed(BufferType::VideoH264Single, unit), 1);
    // x264 sends a user-data SEI (type 5, below 64): ffmpeg lists it, the splitter drops it.
    std::vector<std::string> expected;
    for (const TraceUnit& unit : trace) {
        // B pictures, which this stream may contain, are type 1 as well, so they are expected
        // under the name h264_P.
        switch (unit.nalType) {
        case 7: expected.push_back("h264_SPS"); break;
        case 8: expected.push_back("h264_PPS"); break;
        case 5: expected.push_back("h264_I"); break;
        case 1: expected.push_back("h264_P"); break;
        default: break;
        }
    }
    EXPECT_EQ(p.out.Kinds(), expected);

    // The units re-joined decode as the source does.
    const std::string joined = folder.Path() + "/joined.h264";
    streams_test::WriteFile(joined, p.out.Joined("h264_"));
    // Equal checksums of the decoded pictures show that no unit needed for decoding was lost,
    // changed or moved.
    EXPECT_EQ(streams_test::FrameMd5(joined), streams_test::FrameMd5(path));

    // With "union_nal" each key and P frame carries its whole input: the join is the stream.
    Processor whole;
    whole.processor.SetUnionNal(true);
    for (const Bytes& unit : AccessUnits(stream)) whole.Feed(BufferType::VideoH264Single, unit);
    // Each access unit holds one slice and so comes out once as a total. A unit with two slices
    // would appear twice and make the sum too large.
    EXPECT_EQ(whole.out.Joined("h264_I_Total").size() + whole.out.Joined("h264_P_Total").size(), stream.size());
    Bytes totals;
    for (const auto& frame : whole.out.frames) {
        if (frame.kind.find("_Total") != std::string::npos) totals.insert(totals.end(), frame.data.begin(), frame.data.end());
    }
    // Equal bytes also prove the order, which the sum of the sizes cannot.
    EXPECT_EQ(totals, stream);
}

TEST(MontProcessorWithFfmpeg, SpsFieldsAndSizesMatchFfmpegAcrossEncoderSettings)
{
    ASSERT_TRUE(testing_support::Installed({"ffmpeg", "python3"}));
    testing_support::TempFolder folder;
    struct Case {
        const char* name;
        const char* options;
        uint32_t width, height;
        float rate;
    };
    // Width and height are those the processor must report. Coding works in rows of 16 lines, so
    // 1080 lines are coded as 1088 and cropped by 8; the last case asks for 1088 lines and so has
    // no such crop.
    const Case cases[] = {
        {"baseline", "-s 352x288 -r 25 -profile:v baseline", 352, 288, 25},
        {"main", "-s 704x576 -r 15 -profile:v main", 704, 576, 15},
        {"high_cqm", "-s 640x480 -r 30000/1001 -profile:v high -x264-params cqm=jvt", 640, 480, 30000.0f / 1001},
        {"cropped", "-s 1920x1080 -r 25", 1920, 1080, 25},
        {"interlaced", "-s 720x576 -r 25 -flags +ildct -x264-params interlaced=1", 720, 576, 25},
        {"coded1088", "-s 1920x1088 -r 25", 1920, 1080, 25},
    };
    for (const Case& c : cases) {
        const std::string path = streams_test::MakeStream(
            folder.Path(), c.name,
            std::string("-f lavfi -i testsrc2 -frames:v 1 -pix_fmt yuv420p -c:v libx264 -preset ultrafast ") + c.options);
        ASSERT_FALSE(path.empty()) << c.name;
        Bytes stream = streams_test::ReadFile(path);
        // The first SPS of the stream, behind its start code and header byte.
        auto at = std::search(stream.begin(), stream.end(), kSps.begin(), kSps.begin() + 4);
        while (at != stream.end() && (at[4] & 0x1F) != 7) at = std::search(at + 1, stream.end(), kSps.begin(), kSps.begin() + 4);
        // Without an SPS the search ends at the end of the stream, which must not be read by the
        // parser.
        ASSERT_NE(at, stream.end()) << c.name;
        // The SPS ends at the next start code, or at the end of the stream when none follows.
        auto end = std::search(at + 4, stream.end(), kSps.begin(), kSps.begin() + 4);
        SpsInfo sps;
        // Skips four bytes of start code and the header byte, and shortens the length by the same
        // five.
        ASSERT_TRUE(ParseSps(&*at + 5, static_cast<std::size_t>(end - at - 5), &sps)) << c.name;
        // A field that ffmpeg does not list reads as 0 from the map, so a profile without the
        // scaling matrix flag is compared with false.
        std::map<std::string, long> ff = testing_support::H264HeaderFields(path);
        EXPECT_EQ(sps.profileIdc, ff["profile_idc"]) << c.name;
        EXPECT_EQ(sps.picWidthInMbsMinus1, ff["pic_width_in_mbs_minus1"]) << c.name;
        EXPECT_EQ(sps.picHeightInMapUnitsMinus1, ff["pic_height_in_map_units_minus1"]) << c.name;
        EXPECT_EQ(sps.frameMbsOnlyFlag, ff["frame_mbs_only_flag"]) << c.name;
        EXPECT_EQ(sps.cropBottom, ff.count("frame_crop_bottom_offset") ? ff["frame_crop_bottom_offset"] : 0) << c.name;
        EXPECT_EQ(sps.numUnitsInTick, ff["num_units_in_tick"]) << c.name;
        EXPECT_EQ(sps.timeScale, ff["time_scale"]) << c.name;
        EXPECT_EQ(sps.scalingMatrixPresent, ff["seq_scaling_matrix_present_flag"] == 1) << c.name;

        // What the processor reports, against ffprobe.
        Processor p;
        MontSpsInfo reported{};
        // Replaces the handler set by the fixture, so the owner is now the record itself. It
        // starts at zero, so the size checks fail if no SPS is reported.
        p.processor.SetInfoHandler(
            [](void* owner, int, MontInfo code, const void* data) {
                if (code == MontInfo::Sps) *static_cast<MontSpsInfo*>(owner) = *static_cast<const MontSpsInfo*>(data);
            },
            &reported);
        p.Feed(BufferType::VideoH264Single, stream);
        auto probe = testing_support::RunCommand("ffprobe -v error -select_streams v -show_entries stream=width,height "
                                                 "-of csv=p=0 " + path);
        // ffprobe gives the coded 1088 rows as they are; the processor reports 1080.
        const uint32_t probedHeight = std::string(c.name) == "coded1088" ? 1088 : c.height;
        EXPECT_EQ(testing_support::Chomp(probe.output), std::to_string(c.width) + "," + std::to_string(probedHeight))
            << c.name;
        EXPECT_EQ(reported.width, c.width) << c.name;
        EXPECT_EQ(reported.height, c.height) << c.name;
        // 30000 / 1001 is about 29.97, hence a tolerance instead of equality.
        EXPECT_NEAR(reported.frameRate, c.rate, 0.01) << c.name;
    }
}

TEST(MontProcessorWithFfmpeg, CameraPacketsInRandomCutsGiveBackVideoAndAudio)
{
    ASSERT_TRUE(testing_support::Installed({"ffmpeg", "python3"}));
    testing_support::TempFolder folder;
    const std::string video = streams_test::MakeStream(
        folder.Path(), "t", "-f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -pix_fmt yuv420p -c:v libx264 -g 25 "
                            "-bsf:v h264_metadata=aud=insert");
    ASSERT_FALSE(video.empty());
    const std::string alaw = folder.Path() + "/a.alaw";
    ASSERT_EQ(testing_support::RunCommand("ffmpeg -v error -f lavfi -i sine=f=440:sample_rate=8000 -t 1 -c:a pcm_alaw "
                                          "-f alaw " + alaw).exitCode, 0);
    const std::string packets = folder.Path() + "/packets.bin";
    auto wrapped = testing_support::RunCommand("python3 " OSTRELS_SOURCE_DIR "/tools/cloudsim/segment_fixture.py private " +
                                               video + " " + alaw + " " + packets + " --fields 320 240 25");
    ASSERT_EQ(wrapped.exitCode, 0) << wrapped.output;
    // Two seconds at 25 pictures a second make 50 pictures, and a key picture every 25 makes 2 of
    // them keys.
    EXPECT_EQ(testing_support::Chomp(wrapped.output), "50 2 50");

    Bytes stream = streams_test::ReadFile(packets);
    Processor p;
    // The fixed seed repeats the same cuts in each run.
    std::mt19937 random(20261208);
    for (std::size_t at = 0; at < stream.size();) {
        // Pieces have 1 to 4096 bytes, capped by what is left, so cuts can fall inside headers as
        // well as payloads and one piece can hold several packets.
        std::size_t piece = std::min<std::size_t>(stream.size() - at, 1 + random() % 4096);
        ASSERT_EQ(p.processor.Input(BufferType::MixStreamQn1, stream.data() + at, piece), 1);
        at += piece;
    }
    const std::string joined = folder.Path() + "/out.h264";
    streams_test::WriteFile(joined, p.out.Joined("h264_"));
    // Decoded pictures are compared rather than bytes, because units such as x264's user-data SEI
    // are not handed out.
    EXPECT_EQ(streams_test::FrameMd5(joined), streams_test::FrameMd5(video));
    // The sound has no units to drop, so it must come back byte for byte.
    EXPECT_EQ(p.out.Joined("g711a"), streams_test::ReadFile(alaw));
    for (const auto& frame : p.out.frames) {
        if (frame.kind != "h264_I") continue;
        // The size and the rate of 25 are those given to the fixture tool for the packets; 25
        // pictures a second is again 40 ms each.
        EXPECT_EQ(frame.record.width, 320);
        EXPECT_EQ(frame.record.height, 240);
        EXPECT_EQ(frame.record.interval, 40);
    }
}

} // namespace
