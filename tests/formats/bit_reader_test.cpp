/*
 * Checks the bit reader on hand-made bit patterns and then on a real H.264 header. The small tests
 * fix the values of plain, unsigned and signed Exp-Golomb reads, and what a reader returns and
 * flags when it runs out of bits or meets a code too long for 32 bits. The last test has ffmpeg
 * encode one frame, strips the sequence parameter set to its payload, reads it field by field and
 * compares the values with those of the H.264 trace helper. Each field's position depends on the
 * ones before it, so the reads there must keep their order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/bit_reader.h"
#include "support/h264_trace.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

using qn_net::bit_reader;

TEST(NetSdkBitReader, ReadsFieldsAndExpGolombCodesMostSignificantFirst)
{
    // 1 | 010 | 011 | 00100 | 0001000 | 101 (padding)  ->  ue 0, 1, 2, 3, 7; then bits 101
    const uint8_t bytes[] = {0b10100110, 0b01000001, 0b00010100};
    bit_reader bits(bytes, sizeof bytes);
    EXPECT_EQ(bits.read_ue(), 0u);
    EXPECT_EQ(bits.read_ue(), 1u);
    EXPECT_EQ(bits.read_ue(), 2u);
    EXPECT_EQ(bits.read_ue(), 3u);
    EXPECT_EQ(bits.read_ue(), 7u);
    EXPECT_EQ(bits.read_bits(3), 0b101u);
    // The codes take 1 + 3 + 3 + 5 + 7 = 19 bits and the last read 3, so 2 of the 24 are left;
    // reading exactly those reaches the end, and a further read gives 0.
    EXPECT_EQ(bits.read_bits(2), 0u);
    EXPECT_TRUE(bits.at_end());
    EXPECT_EQ(bits.read_bit(), 0u);
}

TEST(NetSdkBitReader, WideReadsAndTheEndOfTheRange)
{
    const uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x80};
    bit_reader bits(bytes, sizeof bytes);
    EXPECT_EQ(bits.read_bits(32), 0xDEADBEEFu);
    // The short read is not shifted up to full width: the result is 0x80, not 0x80000000.
    EXPECT_EQ(bits.read_bits(32), 0x80u);  // only one byte left: its bits, gathered so far
    EXPECT_TRUE(bits.at_end());
    bit_reader empty(nullptr, 0);
    EXPECT_EQ(empty.read_bits(8), 0u);
}

TEST(NetSdkBitReader, ExpGolombCodesTooLongFor32BitsAreRefused)
{
    // 31 zeros, then 1 and 31 ones: 2^32 - 1 - 1 + 2^31 ... the largest that fits.
    std::vector<uint8_t> fits(8, 0);
    // Three zero bytes and the seven zeros of 0x01 make the 31 leading zeros.
    fits[3] = 0x01;  // bit 31 is the marker
    for (int i = 4; i < 8; ++i) fits[i] = 0xFF;
    bit_reader ok(fits.data(), fits.size());
    // 31 leading zeros give a base of 2^31 - 1, and the 31 one bits after the marker add another
    // 2^31 - 1: 4294967294 in all.
    EXPECT_EQ(ok.read_ue(), 0xFFFFFFFEu);

    std::vector<uint8_t> tooLong(9, 0);
    // Now 32 zeros precede the marker, so the code needs 65 bits. The nine bytes hold 72, so it is
    // refused for its length and not because the data ran out.
    tooLong[4] = 0x80;
    bit_reader bad(tooLong.data(), tooLong.size());
    EXPECT_EQ(bad.read_ue(), bit_reader::kBadCode);
}

// An odd code k stands for (k + 1) / 2 and an even one for -k / 2: code 5 is 3 and code 6 is -3.
TEST(NetSdkBitReader, SignedExpGolombCodesAlternateInSign)
{
    // codes 0..6 as ue: 1 | 010 | 011 | 00100 | 00101 | 00110 | 00111, then 3 padding bits
    const uint8_t bytes[] = {0b10100110, 0b01000010, 0b10011000, 0b11100000};
    bit_reader bits(bytes, sizeof bytes);
    for (int32_t expected : {0, 1, -1, 2, -2, 3, -3}) EXPECT_EQ(bits.read_se(), expected);
    EXPECT_FALSE(bits.overrun());

    // The largest code that fits, 2^32 - 2, is -(2^31 - 1); a longer one gives 0 and overrun.
    std::vector<uint8_t> largest(8, 0);
    largest[3] = 0x01;
    for (int i = 4; i < 8; ++i) largest[i] = 0xFF;
    // The cleared bit is the 64th. The code has 31 + 1 + 31 = 63 bits, so its suffix is still all
    // ones and the value the largest one.
    largest[7] = 0xFE;
    bit_reader big(largest.data(), largest.size());
    EXPECT_EQ(big.read_se(), -2147483647);
    EXPECT_FALSE(big.overrun());
    std::vector<uint8_t> tooLong(9, 0);
    tooLong[4] = 0x80;
    bit_reader bad(tooLong.data(), tooLong.size());
    // 0 is also a valid signed value, so only overrun() tells a refused code from a real zero.
    EXPECT_EQ(bad.read_se(), 0);
    EXPECT_TRUE(bad.overrun());
}

TEST(NetSdkBitReader, OverrunIsFlaggedOnlyWhenAReadPassesTheEnd)
{
    // As bits: 1010 0101 0000 1111. The cases that read a code start it after 8, 13 or 16 of them.
    const uint8_t bytes[] = {0xA5, 0x0F};
    struct Case {
        const char* what;
        int bits;     // read_bits first, this many
        int then;     // 0 nothing, 1 read_bit, 2 read_ue, 3 read_se
        bool overrun;
    };
    const Case cases[] = {
        {"exactly all 16 bits", 16, 0, false},
        {"one bit more than there is", 17, 0, true},
        {"a bit after the last", 16, 1, true},
        {"ue whose suffix is cut", 8, 2, true},   // 0000 1 then 3 of its 4 suffix bits
        {"ue from the last bits", 13, 2, false},  // 1 -> code 0
        {"se at the very end", 16, 3, true},
    };
    for (const Case& c : cases) {
        // A new reader for each case, so that no flag carries over from the one before.
        bit_reader bits(bytes, sizeof bytes);
        bits.read_bits(c.bits);
        if (c.then == 1) bits.read_bit();
        if (c.then == 2) bits.read_ue();
        if (c.then == 3) bits.read_se();
        EXPECT_EQ(bits.overrun(), c.overrun) << c.what;
    }
    bit_reader empty(nullptr, 0);
    // Having no bits is not an overrun in itself; trying to read one is.
    EXPECT_FALSE(empty.overrun());
    empty.read_bit();
    EXPECT_TRUE(empty.overrun());
    empty.init(bytes, sizeof bytes);
    EXPECT_FALSE(empty.overrun()) << "init starts a fresh range";
}

// The first sequence parameter set of an Annex B stream, without emulation
// prevention bytes and without its NAL header byte.
std::vector<uint8_t> FirstSps(const std::vector<uint8_t>& stream)
{
    // The bound keeps stream[i + 3], the header byte whose low five bits are the unit type, inside
    // the stream. Type 7 is the sequence parameter set.
    for (std::size_t i = 0; i + 4 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1 || (stream[i + 3] & 0x1F) != 7) continue;
        std::vector<uint8_t> rbsp;
        for (std::size_t j = i + 4; j < stream.size(); ++j) {
            if (j + 2 < stream.size() && stream[j] == 0 && stream[j + 1] == 0 && stream[j + 2] == 1) break;
            // An encoder puts a 3 after two zero bytes so that the payload cannot imitate a start
            // code: 00 00 03 01 stands for 00 00 01. The test looks back in the stream, not in
            // rbsp, because the dropped bytes count there as well.
            if (j >= 2 && stream[j] == 3 && stream[j - 1] == 0 && stream[j - 2] == 0) continue;
            rbsp.push_back(stream[j]);
        }
        return rbsp;
    }
    return {};
}

TEST(NetSdkBitReader, ParsesAnEncodersParameterSetAsFfmpegDoes)
{
    ASSERT_TRUE(testing_support::Installed({"ffmpeg"}));
    testing_support::TempFolder folder;
    const std::string path = folder.Path() + "/t.h264";
    auto made = testing_support::RunCommand(
        "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 1 -pix_fmt yuv420p -c:v libx264 -f h264 " +
        path);
    ASSERT_EQ(made.exitCode, 0);
    std::map<std::string, long> oracle = testing_support::H264HeaderFields(path);
    ASSERT_TRUE(oracle.count("pic_width_in_mbs_minus1"));

    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> sps = FirstSps(stream);
    ASSERT_FALSE(sps.empty());
    bit_reader bits(sps.data(), sps.size());
    std::map<std::string, long> ours;
    ours["profile_idc"] = bits.read_bits(8);
    bits.read_bits(16);  // constraint flags, level
    ours["seq_parameter_set_id"] = bits.read_ue();
    // The chroma and bit depth fields read next exist only in High and related profiles; under
    // another profile all later reads would be shifted.
    ASSERT_EQ(ours["profile_idc"], 100) << "the pixel format above gives the High profile";
    ours["chroma_format_idc"] = bits.read_ue();
    ours["bit_depth_luma_minus8"] = bits.read_ue();
    ours["bit_depth_chroma_minus8"] = bits.read_ue();
    bits.read_bit();
    ours["seq_scaling_matrix_present_flag"] = bits.read_bit();
    // A scaling matrix would put its lists before the next field, and these reads do not step over
    // them.
    ASSERT_EQ(ours["seq_scaling_matrix_present_flag"], 0);
    ours["log2_max_frame_num_minus4"] = bits.read_ue();
    ours["pic_order_cnt_type"] = bits.read_ue();
    // Only order count type 0 is followed directly by the field read next.
    ASSERT_EQ(ours["pic_order_cnt_type"], 0);
    ours["log2_max_pic_order_cnt_lsb_minus4"] = bits.read_ue();
    ours["max_num_ref_frames"] = bits.read_ue();
    bits.read_bit();
    ours["pic_width_in_mbs_minus1"] = bits.read_ue();
    ours["pic_height_in_map_units_minus1"] = bits.read_ue();
    for (const auto& [name, value] : ours) {
        // Checked first because oracle[name] would add a missing name with the value 0.
        ASSERT_TRUE(oracle.count(name)) << name;
        EXPECT_EQ(value, oracle[name]) << name;
    }
    // Macroblocks are 16 pixels wide and high: 352 / 16 - 1 = 21 and 288 / 16 - 1 = 17.
    EXPECT_EQ(ours["pic_width_in_mbs_minus1"], 21);
    EXPECT_EQ(ours["pic_height_in_map_units_minus1"], 17);
}

} // namespace
