/*
 * Reads an H.264 sequence parameter set far enough to give the picture size after cropping and,
 * when timing is present, the frame rate. ParseSps first strips the emulation prevention bytes,
 * then walks the fields in bitstream order with one shared bit reader. The fields have no fixed
 * positions, so even unwanted ones must be read with their exact length, which is what the Skip
 * helpers do. Loops stop once the reader has overrun, and a final overrun check rejects truncated
 * data.
 */
#include "streams/sps_parser.h"

#include <vector>

#include "formats/bit_reader.h"

namespace streams {
namespace {

using qn_net::bit_reader;

// An encoder puts a 03 after two zero bytes so that the payload cannot imitate a start code; 00 00
// 03 01 stands for 00 00 01. Leaving it in would shift every later field by eight bits.
std::vector<uint8_t> WithoutEmulationPrevention(const uint8_t* data, std::size_t length)
{
    std::vector<uint8_t> rbsp;
    rbsp.reserve(length);
    int zeros = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (zeros >= 2 && data[i] == 3) {
            // Restarting the count keeps a 03 that directly follows a removed one: 00 00 03 03
            // becomes 00 00 03.
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(data[i]);
    }
    return rbsp;
}

// Profiles whose SPS carries chroma format, bit depths and scaling matrices before the frame
// number field. A wrong answer here would misread everything that follows.
bool HasChromaFields(uint32_t profile)
{
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: return true;
    default: return false;
    }
}

// Consumes one scaling list without keeping it. Once `next` becomes 0 the remaining entries repeat
// `last` and have no bits in the stream, so reading must stop: from 8, a delta of -8 gives 0 and
// ends the reads.
void SkipScalingList(bit_reader& bits, int size)
{
    int32_t last = 8;
    int32_t next = 8;
    for (int j = 0; j < size && !bits.overrun(); ++j) {
        if (next != 0) {
            // A damaged stream's delta may lie far outside -128..127.
            const int64_t delta = bits.read_se();
            // The second modulo keeps the result in 0..255 for negative sums: 8 with a delta of
            // -10 gives -2, then 254.
            next = static_cast<int32_t>(((last + delta) % 256 + 256) % 256);
        }
        last = next == 0 ? last : next;
    }
}

// Moves past the buffer model parameters; only the reader's position matters afterwards. More than
// 32 entries, the standard's limit, fails the whole SPS.
bool SkipHrd(bit_reader& bits)
{
    uint32_t count = bits.read_ue() + 1;
    if (count > 32) return false;
    bits.read_bits(8); // bit_rate_scale, cpb_size_scale
    for (uint32_t i = 0; i < count && !bits.overrun(); ++i) {
        bits.read_ue();
        bits.read_ue();
        bits.read_bit();
    }
    bits.read_bits(20); // four 5-bit lengths and delays
    return true;
}

// Only the timing fields are kept, but the rest is still read so that truncation shows up in the
// caller's overrun check.
bool ParseVui(bit_reader& bits, SpsInfo* info)
{
    if (bits.read_bit() != 0) { // aspect_ratio_info_present_flag
        // 255 means an explicit aspect ratio, two 16-bit numbers; other values refer to a
        // predefined ratio with no further bits.
        if (bits.read_bits(8) == 255) bits.read_bits(32); // sar_width, sar_height
    }
    if (bits.read_bit() != 0) bits.read_bit(); // overscan
    if (bits.read_bit() != 0) {                // video_signal_type_present_flag
        bits.read_bits(4);
        if (bits.read_bit() != 0) bits.read_bits(24); // colour description
    }
    if (bits.read_bit() != 0) { // chroma_loc_info_present_flag
        bits.read_ue();
        bits.read_ue();
    }
    if (bits.read_bit() != 0) { // timing_info_present_flag
        info->numUnitsInTick = bits.read_bits(32);
        info->timeScale = bits.read_bits(32);
        bits.read_bit(); // fixed_frame_rate_flag
        // A zero in either field makes the whole SPS fail, which also keeps the division below
        // from dividing by zero.
        if (info->numUnitsInTick == 0 || info->timeScale == 0) return false;
        // The clock ticks per field, two to a frame: a time scale of 50 with 1 unit per tick gives
        // 25 frames per second, 60000 with 1001 about 29.97.
        info->frameRate = static_cast<float>(static_cast<double>(info->timeScale) / (2.0 * info->numUnitsInTick));
    }
    bool nalHrd = bits.read_bit() != 0;
    if (nalHrd && !SkipHrd(bits)) return false;
    bool vclHrd = bits.read_bit() != 0;
    if (vclHrd && !SkipHrd(bits)) return false;
    if (nalHrd || vclHrd) bits.read_bit(); // low_delay_hrd_flag
    bits.read_bit();                       // pic_struct_present_flag
    if (bits.read_bit() != 0) {            // bitstream_restriction_flag
        bits.read_bit();
        for (int i = 0; i < 6; ++i) bits.read_ue();
    }
    return true;
}

} // namespace

// `nal` must start behind the NAL header byte, at profile_idc. `*out` is assigned only on success,
// so a failed parse leaves the caller's values untouched.
bool ParseSps(const uint8_t* nal, std::size_t length, SpsInfo* out)
{
    if (nal == nullptr || out == nullptr) return false;
    std::vector<uint8_t> rbsp = WithoutEmulationPrevention(nal, length);
    bit_reader bits(rbsp.data(), rbsp.size());
    SpsInfo info;
    info.profileIdc = bits.read_bits(8);
    bits.read_bits(16); // constraint flags, level_idc
    bits.read_ue();     // seq_parameter_set_id
    bool separatePlanes = false;
    if (HasChromaFields(info.profileIdc)) {
        info.chromaFormatIdc = bits.read_ue();
        if (info.chromaFormatIdc > 3) return false;
        if (info.chromaFormatIdc == 3) separatePlanes = bits.read_bit() != 0;
        if (bits.read_ue() > 4 || bits.read_ue() > 4) return false; // bit depths above 12
        bits.read_bit();                                            // qpprime_y_zero_transform_bypass_flag
        info.scalingMatrixPresent = bits.read_bit() != 0;
        if (info.scalingMatrixPresent) {
            // The first six lists are 4x4 with 16 entries, the others 8x8 with 64; 4:4:4 has six
            // 8x8 lists instead of two.
            int lists = info.chromaFormatIdc != 3 ? 8 : 12;
            for (int i = 0; i < lists && !bits.overrun(); ++i) {
                if (bits.read_bit() != 0) SkipScalingList(bits, i < 6 ? 16 : 64);
            }
        }
    }
    bits.read_ue(); // log2_max_frame_num_minus4
    uint32_t pocType = bits.read_ue();
    if (pocType > 2) return false;
    // Type 0 has one more field, type 1 has the list below, and type 2 has none.
    if (pocType == 0) {
        bits.read_ue();
    } else if (pocType == 1) {
        bits.read_bit();
        bits.read_se();
        bits.read_se();
        uint32_t cycle = bits.read_ue();
        if (cycle > 255) return false;
        for (uint32_t i = 0; i < cycle && !bits.overrun(); ++i) bits.read_se();
    }
    if (bits.read_ue() > 16) return false; // max_num_ref_frames
    bits.read_bit();                       // gaps_in_frame_num_value_allowed_flag
    info.picWidthInMbsMinus1 = bits.read_ue();
    info.picHeightInMapUnitsMinus1 = bits.read_ue();
    info.frameMbsOnlyFlag = bits.read_bit();
    if (info.frameMbsOnlyFlag == 0) bits.read_bit(); // mb_adaptive_frame_field_flag
    bits.read_bit();                                 // direct_8x8_inference_flag
    if (bits.read_bit() != 0) {                      // frame_cropping_flag
        info.cropLeft = bits.read_ue();
        info.cropRight = bits.read_ue();
        info.cropTop = bits.read_ue();
        info.cropBottom = bits.read_ue();
    }
    if (bits.read_bit() != 0 && !ParseVui(bits, &info)) return false;
    // Must come before the size is worked out, because fields read past the end have no meaning.
    if (bits.overrun()) return false;

    // Crop units by chroma format (the standard's CropUnitX and CropUnitY).
    uint64_t fieldFactor = 2 - info.frameMbsOnlyFlag;
    uint64_t cropX = 1;
    uint64_t cropY = fieldFactor;
    if (!separatePlanes && info.chromaFormatIdc == 1) {
        cropX = 2;
        cropY = 2 * fieldFactor;
    } else if (!separatePlanes && info.chromaFormatIdc == 2) {
        cropX = 2;
    }
    // 64-bit sums keep damaged, very large values from wrapping. For 1080p, 119 gives 1920 and 67
    // gives 1088; with 4:2:0 frames, a bottom crop of 4 removes 2 * 4 = 8 lines, leaving 1080.
    uint64_t width = (uint64_t{info.picWidthInMbsMinus1} + 1) * 16;
    uint64_t height = (uint64_t{info.picHeightInMapUnitsMinus1} + 1) * 16 * fieldFactor;
    uint64_t cropWidth = cropX * (uint64_t{info.cropLeft} + info.cropRight);
    uint64_t cropHeight = cropY * (uint64_t{info.cropTop} + info.cropBottom);
    // Cropping must leave at least one pixel each way; this also keeps the subtractions from
    // wrapping below zero.
    if (cropWidth >= width || cropHeight >= height || width - cropWidth > UINT32_MAX ||
        height - cropHeight > UINT32_MAX) {
        return false;
    }
    info.width = static_cast<uint32_t>(width - cropWidth);
    info.height = static_cast<uint32_t>(height - cropHeight);
    *out = info;
    return true;
}

} // namespace streams
