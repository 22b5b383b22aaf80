/*
 * Serialises the boxes of an MP4 file's metadata into a BoxBuilder. Each box writer opens its box,
 * emits the fields in the order the format fixes, and closes it, inner boxes before outer ones.
 * Descriptors are instead built in separate builders, because their length stands in front of the
 * body. The writers return nothing, so an oversized box shows only in the builder's Failed(). The
 * sampling rate helpers share one table, which also supplies the index packed into the
 * AudioSpecificConfig.
 */
#include "formats/QnMp4Helper/mp4_boxes.h"

#include <cstring>
#include <iterator>

namespace qn_mp4 {
namespace {

void WriteMatrix(BoxBuilder& out)
{
    // The last column is 2.30 fixed point and the rest 16.16, so 0x40000000 and 0x00010000 both
    // mean 1.0.
    const uint32_t identity[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t value : identity) out.U32(value);
}

// Descriptor tags of ISO 14496-1.
constexpr uint8_t kInitialObjectDescriptorTag = 0x10;
constexpr uint8_t kEsDescriptorTag = 0x03;
constexpr uint8_t kDecoderConfigTag = 0x04;
constexpr uint8_t kDecoderSpecificInfoTag = 0x05;
constexpr uint8_t kSyncLayerConfigTag = 0x06;

// The position in this table is the MPEG-4 frequency index, so the order must not change: 44100 is
// index 4.
constexpr uint32_t kSamplingFrequencies[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                             22050, 16000, 12000, 11025, 8000,  7350};

// Version 1, with 64-bit times and duration, when either needs it.
bool Wide(uint64_t creationTime, uint64_t duration) { return creationTime > UINT32_MAX || duration > UINT32_MAX; }

// Starts a box that holds creation and modification time and, after a few
// more fields, a duration: all 32-bit in version 0, 64-bit in version 1.
std::size_t BeginTimedBox(BoxBuilder& out, uint32_t type, uint32_t flags, uint64_t creationTime, uint64_t duration)
{
    bool wide = Wide(creationTime, duration);
    std::size_t mark = out.BeginFullBox(type, wide ? 1 : 0, flags);
    if (wide) {
        // Creation and modification time get the same value.
        out.U64(creationTime);
        out.U64(creationTime);
    } else {
        out.U32(uint32_t(creationTime));
        out.U32(uint32_t(creationTime));
    }
    return mark;
}

// Needs the same two values that BeginTimedBox got, since either one can widen the box. A small
// duration still takes 64 bits when the creation time exceeds 32, as the version byte already
// promises.
void WriteDuration(BoxBuilder& out, uint64_t creationTime, uint64_t duration)
{
    if (Wide(creationTime, duration)) {
        out.U64(duration);
    } else {
        out.U32(uint32_t(duration));
    }
}

} // namespace

void WriteFileType(BoxBuilder& out, const FileTypeBox& box)
{
    std::size_t mark = out.BeginBox(FourCC("ftyp"));
    out.U32(box.majorBrand);
    out.U32(box.minorVersion);
    // No count is stored; a reader derives the number of brands from the box size.
    for (uint32_t brand : box.compatibleBrands) out.U32(brand);
    out.EndBox(mark);
}

void WriteMovieHeader(BoxBuilder& out, const MovieHeaderBox& box)
{
    std::size_t mark = BeginTimedBox(out, FourCC("mvhd"), 0, box.creationTime, box.duration);
    out.U32(box.timeScale);
    WriteDuration(out, box.creationTime, box.duration);
    out.U32(0x00010000); // rate 1.0
    out.U16(0x0100);     // volume 1.0
    out.Zeros(10);
    WriteMatrix(out);
    out.Zeros(24);
    out.U32(box.nextTrackId);
    out.EndBox(mark);
}

void WriteObjectDescriptor(BoxBuilder& out, const ObjectProfiles& profiles)
{
    std::size_t mark = out.BeginFullBox(FourCC("iods"), 0, 0);
    BoxBuilder body;
    // The id 1 shifted left by 6 gives 0x40, and the four reserved bits, all set, add 0x0F.
    body.U16(0x004F); // object descriptor id 1, no URL, no inline profiles, reserved bits
    body.U8(0xFF);    // OD profile level
    body.U8(0xFF);    // scene profile level
    body.U8(profiles.audioProfileLevel);
    body.U8(profiles.videoProfileLevel);
    body.U8(0xFF); // graphics profile level
    out.Descriptor(kInitialObjectDescriptorTag, body);
    out.EndBox(mark);
}

void WriteTrackHeader(BoxBuilder& out, const TrackHeaderBox& box)
{
    std::size_t mark = BeginTimedBox(out, FourCC("tkhd"), box.flags, box.creationTime, box.duration);
    out.U32(box.trackId);
    // A reserved field separates the track id from the duration, which is why BeginTimedBox leaves
    // the duration to a later call.
    out.U32(0);
    WriteDuration(out, box.creationTime, box.duration);
    out.Zeros(8);
    out.U16(0); // layer
    out.U16(0); // alternate group
    out.U16(box.volume);
    out.U16(0);
    WriteMatrix(out);
    // The format reads width and height as 16.16 fixed point, and they are written here unshifted:
    // a width of 1920 has to arrive as 0x07800000.
    out.U32(box.width);
    out.U32(box.height);
    out.EndBox(mark);
}

void WriteMediaHeader(BoxBuilder& out, const MediaHeaderBox& box)
{
    std::size_t mark = BeginTimedBox(out, FourCC("mdhd"), 0, box.creationTime, box.duration);
    out.U32(box.timeScale);
    WriteDuration(out, box.creationTime, box.duration);
    // The format packs three 5-bit letters here, and the value is written as given; "und" is
    // 0x55C4.
    out.U16(box.language);
    out.U16(0);
    out.EndBox(mark);
}

void WriteHandler(BoxBuilder& out, uint32_t handler, const char* name)
{
    std::size_t mark = out.BeginFullBox(FourCC("hdlr"), 0, 0);
    out.U32(0);
    out.U32(handler);
    out.Zeros(12);
    // A null name is written as an empty string. Only the characters are copied here, so the
    // terminator follows separately.
    if (name != nullptr) out.Bytes(reinterpret_cast<const uint8_t*>(name), std::strlen(name));
    out.U8(0);
    out.EndBox(mark);
}

void WriteVideoMediaHeader(BoxBuilder& out)
{
    // The format requires flag 1 for this box.
    std::size_t mark = out.BeginFullBox(FourCC("vmhd"), 0, 1);
    out.Zeros(8); // graphics mode, colour
    out.EndBox(mark);
}

void WriteSoundMediaHeader(BoxBuilder& out)
{
    std::size_t mark = out.BeginFullBox(FourCC("smhd"), 0, 0);
    out.Zeros(4); // balance, reserved
    out.EndBox(mark);
}

void WriteDataInformation(BoxBuilder& out)
{
    std::size_t dinf = out.BeginBox(FourCC("dinf"));
    std::size_t dref = out.BeginFullBox(FourCC("dref"), 0, 0);
    out.U32(1);
    // Flag 1 says that the media lies in this same file, so no location string follows. It is the
    // single entry that data reference index 1 in the sample entries points to.
    std::size_t url = out.BeginFullBox(FourCC("url "), 0, 1);
    out.EndBox(url);
    out.EndBox(dref);
    out.EndBox(dinf);
}

void WriteAvcSampleDescription(BoxBuilder& out, const AvcSampleEntry& entry)
{
    std::size_t stsd = out.BeginFullBox(FourCC("stsd"), 0, 0);
    out.U32(1);
    std::size_t avc1 = out.BeginBox(FourCC("avc1"));
    out.Zeros(6);
    out.U16(1); // data reference index
    out.Zeros(16);
    out.U16(entry.width);
    out.U16(entry.height);
    out.U32(0x00480000); // 72 dpi
    out.U32(0x00480000);
    out.U32(0);
    out.U16(1); // frames per sample
    // The compressor name, a fixed field of 32 bytes, is left empty.
    out.Zeros(32);
    // The colour depth of 24 bits, followed by a predefined -1.
    out.U16(0x0018);
    out.U16(0xFFFF);

    std::size_t avcc = out.BeginBox(FourCC("avcC"));
    const std::vector<uint8_t>* sps =
        entry.sequenceParameterSets.empty() ? nullptr : &entry.sequenceParameterSets.front();
    out.U8(1);
    // Bytes 1 to 3 of the first sequence parameter set, behind its NAL header, are the profile,
    // the compatibility flags and the level. A missing or short set leaves zeros.
    for (std::size_t i = 1; i <= 3; ++i) out.U8(sps != nullptr && sps->size() > i ? (*sps)[i] : 0);
    uint8_t lengthSize = entry.nalLengthSize;
    // Sizes other than 1 and 2 become 4, the width AppendLengthPrefixed writes. The field stores
    // the size minus one under six set bits, so 4 gives 0xFF.
    if (lengthSize != 1 && lengthSize != 2) lengthSize = 4;
    out.U8(uint8_t(0xFC | (lengthSize - 1)));
    out.U8(uint8_t(0xE0 | (entry.sequenceParameterSets.size() & 0x1F)));
    for (std::size_t i = 0; i < entry.sequenceParameterSets.size() && i < 31; ++i) {
        const auto& set = entry.sequenceParameterSets[i];
        out.U16(uint16_t(set.size()));
        // The mask cuts the byte count just as the 16-bit length field does, so the two agree and
        // a reader finds the next set where it expects it.
        out.Bytes(set.data(), set.size() & 0xFFFF);
    }
    out.U8(uint8_t(entry.pictureParameterSets.size()));
    for (std::size_t i = 0; i < entry.pictureParameterSets.size() && i < 255; ++i) {
        const auto& set = entry.pictureParameterSets[i];
        out.U16(uint16_t(set.size()));
        out.Bytes(set.data(), set.size() & 0xFFFF);
    }
    out.EndBox(avcc);
    out.EndBox(avc1);
    out.EndBox(stsd);
}

void WriteAacSampleDescription(BoxBuilder& out, const AacSampleEntry& entry)
{
    std::size_t stsd = out.BeginFullBox(FourCC("stsd"), 0, 0);
    out.U32(1);
    std::size_t mp4a = out.BeginBox(FourCC("mp4a"));
    out.Zeros(6);
    out.U16(1); // data reference index
    out.Zeros(8);
    out.U16(entry.channelCount);
    out.U16(entry.sampleSize);
    out.U16(0);
    out.U16(0);
    // The rate is 16.16 fixed point: 44100 becomes 0xAC440000.
    out.U32(uint32_t(entry.sampleRate) << 16);

    std::size_t esds = out.BeginFullBox(FourCC("esds"), 0, 0);
    // The descriptors are filled from the inside out: the decoder specific info goes into config,
    // config and syncLayer into stream, and stream into the box. A body must be complete before
    // Descriptor is called, as its bytes are copied then.
    BoxBuilder specific;
    specific.Bytes(entry.decoderSpecificInfo);
    BoxBuilder config;
    config.U8(entry.objectType);
    config.U8(entry.streamType);
    config.U24(entry.bufferSize);
    config.U32(entry.maxBitrate);
    config.U32(entry.averageBitrate);
    // An empty configuration leaves the descriptor out altogether instead of writing one of length
    // zero.
    if (!entry.decoderSpecificInfo.empty()) config.Descriptor(kDecoderSpecificInfoTag, specific);
    BoxBuilder syncLayer;
    syncLayer.U8(2); // predefined: MP4 files
    BoxBuilder stream;
    stream.U16(entry.esId);
    stream.U8(0); // no dependence, URL or OCR stream; priority 0
    stream.Descriptor(kDecoderConfigTag, config);
    stream.Descriptor(kSyncLayerConfigTag, syncLayer);
    out.Descriptor(kEsDescriptorTag, stream);
    out.EndBox(esds);
    out.EndBox(mp4a);
    out.EndBox(stsd);
}

// Only exact rates match; others give -1, which SamplingFrequency in turn maps to 0.
int SamplingFrequencyIndex(uint32_t sampleRate)
{
    for (int i = 0; i < int(std::size(kSamplingFrequencies)); ++i) {
        if (kSamplingFrequencies[i] == sampleRate) return i;
    }
    return -1;
}

uint32_t SamplingFrequency(int index)
{
    return index >= 0 && index < int(std::size(kSamplingFrequencies)) ? kSamplingFrequencies[index] : 0;
}

std::vector<uint8_t> AudioSpecificConfig(uint8_t objectType, uint32_t sampleRate, uint8_t channels)
{
    int index = SamplingFrequencyIndex(sampleRate);
    // Five bits of object type, four of frequency index and four of channels, with three zero bits
    // at the end. LC at 44100 Hz in stereo is 0x1000 | 0x0200 | 0x0010, the bytes 0x12 0x10.
    uint32_t bits =
        uint32_t(objectType & 0x1F) << 11 | uint32_t(index < 0 ? 15 : index) << 7 | uint32_t(channels & 0x0F) << 3;
    return {uint8_t(bits >> 8), uint8_t(bits)};
}

void WriteTimeToSample(BoxBuilder& out, const std::vector<TimeRun>& runs)
{
    std::size_t mark = out.BeginFullBox(FourCC("stts"), 0, 0);
    out.U32(uint32_t(runs.size()));
    for (const TimeRun& run : runs) {
        out.U32(run.count);
        out.U32(run.delta);
    }
    out.EndBox(mark);
}

// Sample numbers in this box count from 1. An empty list still writes the box, which then says
// that no sample is a sync sample, whereas a track without the box has only sync samples.
void WriteSyncSamples(BoxBuilder& out, const std::vector<uint32_t>& sampleNumbers)
{
    std::size_t mark = out.BeginFullBox(FourCC("stss"), 0, 0);
    out.U32(uint32_t(sampleNumbers.size()));
    for (uint32_t number : sampleNumbers) out.U32(number);
    out.EndBox(mark);
}

void WriteSampleToChunk(BoxBuilder& out, const std::vector<ChunkRun>& runs)
{
    std::size_t mark = out.BeginFullBox(FourCC("stsc"), 0, 0);
    out.U32(uint32_t(runs.size()));
    for (const ChunkRun& run : runs) {
        // Chunks count from 1, and a run lasts until the next run's first chunk, so the runs must
        // come in ascending order.
        out.U32(run.firstChunk);
        out.U32(run.samplesPerChunk);
        out.U32(run.descriptionIndex);
    }
    out.EndBox(mark);
}

void WriteSampleSizes(BoxBuilder& out, const std::vector<uint32_t>& sizes)
{
    std::size_t mark = out.BeginFullBox(FourCC("stsz"), 0, 0);
    out.U32(0); // sizes differ: one per sample
    out.U32(uint32_t(sizes.size()));
    for (uint32_t size : sizes) out.U32(size);
    out.EndBox(mark);
}

void WriteChunkOffsets(BoxBuilder& out, const std::vector<uint64_t>& offsets)
{
    bool wide = false;
    // The entry width belongs to the box type, so one offset above 32 bits moves the whole table
    // to co64 and adds 4 bytes to each entry. The size of the box therefore depends on the
    // offsets' values.
    for (uint64_t offset : offsets) wide = wide || offset > UINT32_MAX;
    std::size_t mark = out.BeginFullBox(wide ? FourCC("co64") : FourCC("stco"), 0, 0);
    out.U32(uint32_t(offsets.size()));
    for (uint64_t offset : offsets) {
        if (wide) {
            out.U64(offset);
        } else {
            out.U32(uint32_t(offset));
        }
    }
    out.EndBox(mark);
}

} // namespace qn_mp4
