/*
 * Parses the body of a "moov" box into a MovieInfo in two passes. The first walks down to the
 * "stsz" boxes and adds up samples and bytes, so that a movie asking for too much is refused
 * before its sample arrays are allocated. The second walks the boxes again, fills in headers and
 * codec set-up, and expands the sample tables into one SampleRef a sample. Both share a
 * ParseContext, which follows the walk down the boxes and keeps the first problem. A failed check
 * returns false through each level, and ParseMovie then hands out an empty movie with that
 * problem's text.
 */
#include "formats/QnMp4Helper/mp4_movie.h"

#include <algorithm>
#include <cinttypes>
#include <span>

#include "formats/QnMp4Helper/mp4_box_builder.h"
#include "formats/QnMp4Helper/mp4_byte_reader.h"

namespace qn_mp4 {
namespace {

using qn_media::kLargestFrameBytes;

// Where the parse is, for telling which box was wrong, and the first problem
// found: "moov/trak[2]/mdia/minf/stbl/stsz: ...".
class ParseContext {
public:
    explicit ParseContext(uint64_t fileSize) : fileSize_(fileSize) {}

    uint64_t FileSize() const { return fileSize_; }
    // `trackNumber` counts the "trak" boxes of the container, from 1.
    void Enter(uint32_t type, std::size_t trackNumber) { path_.push_back({type, trackNumber}); }
    void Leave() { path_.pop_back(); }

    // Keeps the first problem only, at the box being parsed; false, so that
    // a check can end with `return Refuse(...)`.
    bool Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // The first refusal is the most exact one; the containers around it refuse again on the
        // way out with a general text, which must not replace it.
        if (!problem_.empty()) return false;
        problem_ = "moov";
        for (const Step& step : path_) {
            problem_ += "/" + TypeText(step.type);
            if (step.type == FourCC("trak")) problem_ += "[" + std::to_string(step.trackNumber) + "]";
        }
        va_list values;
        va_start(values, format);
        problem_ += ": " + ReportTextList(format, values);
        va_end(values);
        return false;
    }
    const std::string& Problem() const { return problem_; }

private:
    struct Step {
        uint32_t type;
        std::size_t trackNumber;
    };
    uint64_t fileSize_;
    std::vector<Step> path_;
    std::string problem_;
};

// More boxes in one container mean damage: a movie's containers hold a few
// boxes each, their tables lying inside boxes, and walking millions of empty
// ones would only take time.
constexpr std::size_t kMaxChildBoxes = 1024;

// Walks a container and hands each child to `visit`; false when the
// container or a child is damaged.
template <typename Visit>
bool EachChild(ParseContext& context, const uint8_t* body, std::size_t size, Visit visit)
{
    BoxWalker children(body, size);
    BoxView child;
    std::size_t count = 0, tracks = 0;
    while (children.Next(child)) {
        // Checked before Enter, so the path names the container itself; the 1024th child is still
        // visited, the 1025th is refused.
        if (++count > kMaxChildBoxes) return context.Refuse("more than %zu boxes inside", kMaxChildBoxes);
        if (child.type == FourCC("trak")) ++tracks;
        context.Enter(child.type, tracks);
        // A visitor that returns a bare false gets this general text, one that called Refuse keeps
        // its own. The child is still on the path here, so the problem names it.
        if (!visit(child))
            return context.Refuse("damaged: a field or table runs past its box or disagrees with another");
        // Reached only by a child that passed: after a failure the path stays as it was, and
        // ParseMovie starts no other walk with it.
        context.Leave();
    }
    // Next also ends the loop at a damaged box, so reaching the end of the walk does not by itself
    // mean success.
    return !children.Damaged() || context.Refuse("a box inside runs past its end");
}

// Hands `visit` every box that lies along `path`, one box type a level deep.
template <typename Visit>
bool EachBoxAlong(ParseContext& context, const uint8_t* body, std::size_t size, std::span<const uint32_t> path,
                  Visit& visit)
{
    // Each level drops the front of `path` and skips boxes of other types, so trak, mdia, minf,
    // stbl, stsz takes five nested walks. `path` must not be empty, as front() needs an element.
    return EachChild(context, body, size, [&](const BoxView& child) {
        if (child.type != path.front()) return true;
        if (path.size() == 1) return visit(child);
        return EachBoxAlong(context, child.body, child.bodySize, path.subspan(1), visit);
    });
}

bool FullBoxHeader(ByteReader& in, uint8_t& version)
{
    uint32_t flags = 0;
    return in.U8(version) && in.U24(flags);
}

// A count followed by `count` entries of `entrySize` bytes that must fit.
bool TableHeader(ByteReader& in, std::size_t entrySize, uint32_t& count)
{
    uint8_t version = 0;
    if (!FullBoxHeader(in, version) || !in.U32(count)) return false;
    // Dividing the room instead of multiplying the count cannot overflow: with 20 bytes left and
    // 4-byte entries, a count of 5 passes and 6 fails. Callers can then read `count` entries
    // without checking each read.
    return count <= in.Remaining() / entrySize;
}

// Creation and modification times, then (mvhd: time scale first) the duration.
bool TimedHeader(ByteReader& in, bool scaleFirst, uint32_t& timeScale, uint64_t& duration, uint32_t* trackId)
{
    uint8_t version = 0;
    // Version 1 stores the two times in 8 bytes each, version 0 in 4, hence 16 or 8 to skip; the
    // duration below follows the same split.
    if (!FullBoxHeader(in, version) || !in.Skip(version == 1 ? 16 : 8)) return false;
    // Only "tkhd" passes `trackId`: there the number and 4 reserved bytes stand between the times
    // and the duration.
    if (trackId != nullptr && (!in.U32(*trackId) || !in.Skip(4))) return false;
    if (scaleFirst && !in.U32(timeScale)) return false;
    if (version == 1) return in.U64(duration);
    uint32_t duration32 = 0;
    if (!in.U32(duration32)) return false;
    duration = duration32;
    return true;
}

bool ParseTrackHeader(const BoxView& box, TrackInfo& track)
{
    ByteReader in(box.body, box.bodySize);
    // "tkhd" has no time scale, and its duration is dropped: track.duration comes from "mdhd" in
    // ParseTrack.
    uint32_t unusedScale = 0;
    uint64_t unusedDuration = 0;
    // reserved 8, layer, group, volume, reserved 2, matrix 36
    return TimedHeader(in, false, unusedScale, unusedDuration, &track.trackId) && in.Skip(52) &&
           in.U32(track.headerWidth) && in.U32(track.headerHeight);
}

bool ParseAvcConfig(const BoxView& box, TrackInfo& track)
{
    ByteReader in(box.body, box.bodySize);
    uint8_t version = 0, profile = 0, compatibility = 0, level = 0, lengthSize = 0, count = 0;
    if (!in.U8(version) || !in.U8(profile) || !in.U8(compatibility) || !in.U8(level) || !in.U8(lengthSize) ||
        !in.U8(count)) {
        return false;
    }
    // The low two bits hold the length minus one: 0xFF gives 3 + 1 = 4 bytes before each NAL unit.
    track.nalLengthSize = uint8_t((lengthSize & 3) + 1);
    auto readSets = [&in](int sets, std::vector<std::vector<uint8_t>>& out) {
        for (int i = 0; i < sets; ++i) {
            uint16_t length = 0;
            const uint8_t* bytes = nullptr;
            if (!in.U16(length) || !in.Take(length, bytes)) return false;
            out.emplace_back(bytes, bytes + length);
        }
        return true;
    };
    // The first count shares its byte with reserved bits, so 0xE1 means one SPS. The PPS count
    // takes a whole byte and follows the last SPS, so it can be read only after them.
    if (!readSets(count & 0x1F, track.sequenceParameterSets) || !in.U8(count)) return false;
    return readSets(count, track.pictureParameterSets);
}

bool ParseVisualEntry(const BoxView& entry, TrackInfo& track)
{
    ByteReader in(entry.body, entry.bodySize);
    // reserved 6, data reference 2, pre-defined and reserved 16; then after
    // the size resolution 8, reserved 4, frame count 2, compressor 32, depth 2, pre-defined 2
    if (!in.Skip(24) || !in.U16(track.width) || !in.U16(track.height) || !in.Skip(50)) return false;
    BoxWalker children(in.Here(), in.Remaining());
    BoxView child;
    while (children.Next(child)) {
        if (child.type == FourCC("avcC") && !ParseAvcConfig(child, track)) return false;
    }
    return !children.Damaged();
}

// The elementary-stream descriptor of "esds": the decoder configuration and
// its decoder-specific information.
bool ParseEsDescriptor(const BoxView& box, TrackInfo& track)
{
    ByteReader in(box.body, box.bodySize);
    uint8_t version = 0, tag = 0, flags = 0;
    std::size_t length = 0;
    uint16_t esId = 0;
    if (!FullBoxHeader(in, version) || !in.DescriptorHeader(tag, length) || tag != 0x03) return false;
    ByteReader stream(in.Here(), length);
    if (!stream.U16(esId) || !stream.U8(flags)) return false;
    // Each flag bit announces an optional field, and the fields are stored in this order, so each
    // must be stepped over before the next can be read.
    if ((flags & 0x80) != 0 && !stream.Skip(2)) return false; // depends on
    if ((flags & 0x40) != 0) {                                // URL
        uint8_t urlLength = 0;
        if (!stream.U8(urlLength) || !stream.Skip(urlLength)) return false;
    }
    if ((flags & 0x20) != 0 && !stream.Skip(2)) return false; // OCR stream
    while (stream.Remaining() > 0) {
        if (!stream.DescriptorHeader(tag, length)) return false;
        // `inner` is set on this descriptor before `stream` steps over it, so the outer loop goes
        // on at the next descriptor whatever is left unread in this one.
        ByteReader inner(stream.Here(), length);
        stream.Skip(length);
        if (tag != 0x04) continue;
        uint8_t streamType = 0;
        // The 11 bytes skipped are the buffer size (3) and the maximum and average bit rates (4
        // each).
        if (!inner.U8(track.objectType) || !inner.U8(streamType) || !inner.Skip(11)) return false;
        while (inner.Remaining() > 0) {
            if (!inner.DescriptorHeader(tag, length)) return false;
            const uint8_t* bytes = nullptr;
            inner.Take(length, bytes);
            if (tag == 0x05) track.decoderSpecificInfo.assign(bytes, bytes + length);
        }
    }
    return true;
}

bool ParseAudioEntry(const BoxView& entry, TrackInfo& track)
{
    ByteReader in(entry.body, entry.bodySize);
    uint16_t soundVersion = 0;
    uint32_t rate = 0;
    // reserved 6, data reference 2, then the sound description's version
    if (!in.Skip(8) || !in.U16(soundVersion) || !in.Skip(6) || !in.U16(track.channelCount) || !in.Skip(6) ||
        !in.U32(rate)) {
        return false;
    }
    // The rate is 16.16 fixed point: 0xBB800000 >> 16 gives 48000 Hz, any fraction being dropped.
    track.sampleRate = rate >> 16;
    // QuickTime sound descriptions of version 1 and 2 carry more fields.
    if ((soundVersion == 1 && !in.Skip(16)) || (soundVersion == 2 && !in.Skip(36))) return false;
    // The walk must start right at the first child box, or leftover sound fields would be taken
    // for a box header.
    BoxWalker children(in.Here(), in.Remaining());
    BoxView child;
    while (children.Next(child)) {
        if (child.type == FourCC("esds") && !ParseEsDescriptor(child, track)) return false;
    }
    return !children.Damaged();
}

bool ParseSampleDescription(const BoxView& box, TrackInfo& track)
{
    ByteReader in(box.body, box.bodySize);
    uint8_t version = 0;
    uint32_t count = 0;
    if (!FullBoxHeader(in, version) || !in.U32(count)) return false;
    if (count == 0) return true;
    BoxWalker entries(in.Here(), in.Remaining());
    BoxView entry;
    // Only the first entry is parsed; PlaceSamples likewise reads the description index of a chunk
    // run without using it.
    if (!entries.Next(entry)) return false;
    track.codec = entry.type;
    if (entry.type == FourCC("avc1") || entry.type == FourCC("avc3")) return ParseVisualEntry(entry, track);
    if (entry.type == FourCC("mp4a")) return ParseAudioEntry(entry, track);
    return true;
}

// The tables found in one "stbl", gathered before they are expanded because they depend on each
// other and the boxes may come in any order. Of a table that occurs twice, the last one counts.
struct SampleTableBoxes {
    BoxView sizes, chunks, runs, times, syncs;
    bool haveSizes = false, haveChunks = false, wideChunks = false, haveRuns = false, haveTimes = false,
         haveSyncs = false;
};

// What the sample tables of the whole movie ask for.
struct SampleDemand {
    uint64_t samples = 0;
    uint64_t bytes = 0;
};

// Adds what one "stsz" asks for; false when it is damaged or names a sample
// larger than a frame can be.
bool WeighSampleSizes(ParseContext& context, const BoxView& stsz, SampleDemand& demand)
{
    ByteReader sizes(stsz.body, stsz.bodySize);
    uint8_t version = 0;
    uint32_t fixedSize = 0, count = 0;
    if (!FullBoxHeader(sizes, version) || !sizes.U32(fixedSize) || !sizes.U32(count)) return false;
    demand.samples += count;
    if (count == 0) return true;
    if (fixedSize != 0) {
        // A fixed size needs no table, so a box of a few bytes can ask for billions of samples.
        // The product of two 32-bit values fits in 64 bits.
        demand.bytes += uint64_t{fixedSize} * count;
        return fixedSize <= kLargestFrameBytes ||
               context.Refuse("every sample is %" PRIu32 " bytes, above the largest frame (%zu bytes)", fixedSize,
                              kLargestFrameBytes);
    }
    // Without a fixed size, 4 bytes must follow for each sample; after this check the reads below
    // cannot run out.
    if (count > sizes.Remaining() / 4) {
        return context.Refuse("%" PRIu32 " sample sizes, but room for %zu", count, sizes.Remaining() / 4);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        sizes.U32(size);
        if (size > kLargestFrameBytes) {
            return context.Refuse("sample %" PRIu32 " is %" PRIu32 " bytes, above the largest frame (%zu bytes)", i + 1,
                                  size, kLargestFrameBytes);
        }
        demand.bytes += size;
    }
    return true;
}

// Weighs the sample tables of all tracks against the file before any is
// expanded: each sample lies in the file, apart from the others.
bool WeighMovie(ParseContext& context, const uint8_t* body, std::size_t size)
{
    static constexpr uint32_t kSizeTablePath[] = {FourCC("trak"), FourCC("mdia"), FourCC("minf"), FourCC("stbl"),
                                                  FourCC("stsz")};
    SampleDemand demand;
    auto weigh = [&](const BoxView& stsz) { return WeighSampleSizes(context, stsz, demand); };
    if (!EachBoxAlong(context, body, size, kSizeTablePath, weigh)) return false;
    // Judged over all tracks: two of 3,000,000 samples each stay below 4,194,304 alone, but are
    // refused together.
    if (demand.samples > kMaxMovieSamples) {
        return context.Refuse("the tracks hold %" PRIu64 " samples together, more than the %" PRIu32 " read",
                              demand.samples, kMaxMovieSamples);
    }
    if (demand.bytes > context.FileSize()) {
        return context.Refuse("the tracks' samples take %" PRIu64 " bytes together, the file has %" PRIu64,
                              demand.bytes, context.FileSize());
    }
    return true;
}

// Places every sample in its chunk: each run of chunks holds the same number
// of samples, and a sample follows the one before it within its chunk.
bool PlaceSamples(ParseContext& context, const SampleTableBoxes& boxes, TrackInfo& track)
{
    ByteReader sizes(boxes.sizes.body, boxes.sizes.bodySize);
    uint8_t version = 0;
    uint32_t fixedSize = 0, count = 0;
    if (!FullBoxHeader(sizes, version) || !sizes.U32(fixedSize) || !sizes.U32(count)) return false;
    if (count == 0) return true;
    // Weighed with the whole movie already; kept here for the table's own sake.
    if (count > kMaxMovieSamples || fixedSize > kLargestFrameBytes ||
        (fixedSize == 0 && count > sizes.Remaining() / 4)) {
        return context.Refuse("stsz: %" PRIu32 " samples cannot be placed", count);
    }
    if (!boxes.haveChunks || !boxes.haveRuns) return context.Refuse("samples without chunk offsets or chunk runs");

    ByteReader chunks(boxes.chunks.body, boxes.chunks.bodySize);
    ByteReader runs(boxes.runs.body, boxes.runs.bodySize);
    uint32_t chunkCount = 0, runCount = 0;
    if (!TableHeader(chunks, boxes.wideChunks ? 8 : 4, chunkCount)) {
        return context.Refuse("%s: more chunk offsets than the box holds", boxes.wideChunks ? "co64" : "stco");
    }
    if (!TableHeader(runs, 12, runCount)) return context.Refuse("stsc: more chunk runs than the box holds");

    // Resized only once the count is bounded, so to 1 << 22 entries at most. New entries start
    // with duration 0 and sync false, and TimeSamples sets only what differs.
    track.samples.resize(count);
    uint32_t placed = 0;
    uint32_t firstChunk = 0, samplesPerChunk = 0, description = 0;
    // The loop keeps one entry ahead, because an entry gives only the first chunk of its run: the
    // run ends where the next one begins.
    if (runCount > 0 && (!runs.U32(firstChunk) || !runs.U32(samplesPerChunk) || !runs.U32(description))) return false;
    for (uint32_t run = 0; run < runCount && placed < count; ++run) {
        // The last run goes on through the last chunk, so its end is chunkCount + 1, clamped
        // because that sum would not fit at UINT32_MAX; for earlier runs the next entry overwrites
        // it. With 5 chunks and runs (1, 3) and (4, 2), chunks 1 to 3 hold 3 samples each and
        // chunks 4 and 5 hold 2, 13 together.
        uint32_t nextFirst = uint32_t(std::min<uint64_t>(uint64_t(chunkCount) + 1, UINT32_MAX));
        uint32_t nextPerChunk = 0;
        if (run + 1 < runCount && (!runs.U32(nextFirst) || !runs.U32(nextPerChunk) || !runs.U32(description))) {
            return false;
        }
        // Chunk numbers start at 1 and runs must ascend. The second test also stops a nextFirst of
        // 0 before the subtraction in the third.
        if (firstChunk == 0 || nextFirst <= firstChunk || nextFirst - 1 > chunkCount) {
            return context.Refuse("stsc: chunk run %" PRIu32 " covers chunks %" PRIu32 " to %" PRIu32 " of %" PRIu32,
                                  run + 1, firstChunk, nextFirst - 1, chunkCount);
        }
        for (uint32_t chunk = firstChunk; chunk < nextFirst && placed < count; ++chunk) {
            uint64_t offset = 0;
            if (boxes.wideChunks) {
                chunks.U64(offset);
            } else {
                uint32_t offset32 = 0;
                chunks.U32(offset32);
                offset = offset32;
            }
            for (uint32_t k = 0; k < samplesPerChunk && placed < count; ++k) {
                uint32_t size = fixedSize;
                if (fixedSize == 0) sizes.U32(size);
                // `offset` is compared before it is subtracted, so the room left cannot wrap. In a
                // file of 1000 bytes, 100 bytes at 900 fit and 101 do not.
                if (size > kLargestFrameBytes || offset > context.FileSize() || size > context.FileSize() - offset) {
                    return context.Refuse("sample %" PRIu32 " (%" PRIu32 " bytes at %" PRIu64
                                          ") lies outside the file of %" PRIu64 " bytes",
                                          placed + 1, size, offset, context.FileSize());
                }
                SampleRef& sample = track.samples[placed++];
                sample.size = size;
                sample.offset = offset;
                offset += size;
            }
        }
        firstChunk = nextFirst;
        samplesPerChunk = nextPerChunk;
    }
    // Too few places is an error, as the samples left over would have no offset; places beyond the
    // last sample are simply not used.
    if (placed != count) return context.Refuse("the chunks hold %" PRIu32 " of the %" PRIu32 " samples", placed, count);
    return !chunks.Failed() && !sizes.Failed();
}

// Durations from the time runs (samples past the runs keep 0) and sync flags
// (every sample is a sync sample when the track has no "stss").
bool TimeSamples(const SampleTableBoxes& boxes, TrackInfo& track)
{
    std::size_t count = track.samples.size();
    if (boxes.haveTimes) {
        ByteReader times(boxes.times.body, boxes.times.bodySize);
        uint32_t runCount = 0;
        if (!TableHeader(times, 8, runCount)) return false;
        std::size_t index = 0;
        for (uint32_t run = 0; run < runCount && index < count; ++run) {
            uint32_t samples = 0, delta = 0;
            times.U32(samples);
            times.U32(delta);
            // A run may claim more samples than are left: with 10 samples, runs of 4 and 9 set
            // indexes 0 to 3 and 4 to 9.
            for (std::size_t end = std::min<std::size_t>(count, index + samples); index < end; ++index) {
                track.samples[index].duration = delta;
            }
        }
    }
    if (!boxes.haveSyncs) {
        for (SampleRef& sample : track.samples) sample.sync = true;
        return true;
    }
    ByteReader syncs(boxes.syncs.body, boxes.syncs.bodySize);
    uint32_t syncCount = 0;
    if (!TableHeader(syncs, 4, syncCount)) return false;
    // An "stss" without entries marks no sample at all, unlike a missing one.
    for (uint32_t i = 0; i < syncCount; ++i) {
        uint32_t number = 0;
        syncs.U32(number);
        // Numbers count from 1; 0 and numbers past the track are ignored rather than refused.
        if (number >= 1 && number <= count) track.samples[number - 1].sync = true;
    }
    return true;
}

bool ParseSampleTables(ParseContext& context, const BoxView& stbl, TrackInfo& track)
{
    SampleTableBoxes boxes;
    bool described = EachChild(context, stbl.body, stbl.bodySize, [&](const BoxView& child) {
        switch (child.type) {
            case FourCC("stsd"): return ParseSampleDescription(child, track);
            case FourCC("stsz"): boxes.sizes = child, boxes.haveSizes = true; break;
            // `wideChunks` is set together with the view, so it fits whichever of "stco" and
            // "co64" came last.
            case FourCC("stco"): boxes.chunks = child, boxes.haveChunks = true, boxes.wideChunks = false; break;
            case FourCC("co64"): boxes.chunks = child, boxes.haveChunks = true, boxes.wideChunks = true; break;
            case FourCC("stsc"): boxes.runs = child, boxes.haveRuns = true; break;
            case FourCC("stts"): boxes.times = child, boxes.haveTimes = true; break;
            case FourCC("stss"): boxes.syncs = child, boxes.haveSyncs = true; break;
            default: break;
        }
        return true;
    });
    if (!described) return false;
    if (!boxes.haveSizes) return true;
    // The order matters: PlaceSamples gives track.samples its length, and TimeSamples fills in
    // only the entries it finds there.
    return PlaceSamples(context, boxes, track) && TimeSamples(boxes, track);
}

bool ParseTrack(ParseContext& context, const BoxView& trak, TrackInfo& track)
{
    // Handles the children of "mdia", going through "minf" down to "stbl". Each level is walked by
    // EachChild, so that a problem is reported with its full path.
    auto media = [&](const BoxView& box) {
        if (box.type == FourCC("mdhd")) {
            ByteReader in(box.body, box.bodySize);
            return TimedHeader(in, true, track.timeScale, track.duration, nullptr);
        }
        if (box.type == FourCC("hdlr")) {
            ByteReader in(box.body, box.bodySize);
            uint8_t version = 0;
            return FullBoxHeader(in, version) && in.Skip(4) && in.U32(track.handler);
        }
        if (box.type != FourCC("minf")) return true;
        return EachChild(context, box.body, box.bodySize, [&](const BoxView& inner) {
            return inner.type != FourCC("stbl") || ParseSampleTables(context, inner, track);
        });
    };
    return EachChild(context, trak.body, trak.bodySize, [&](const BoxView& box) {
        if (box.type == FourCC("tkhd")) return ParseTrackHeader(box, track);
        if (box.type == FourCC("mdia")) return EachChild(context, box.body, box.bodySize, media);
        return true;
    });
}

} // namespace

uint64_t TrackInfo::SampleTime() const
{
    uint64_t total = 0;
    for (const SampleRef& sample : samples) total += sample.duration;
    return total;
}

long TrackInfo::FirstSyncSample() const
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].sync) return long(i);
    }
    return -1;
}

const TrackInfo* MovieInfo::FindTrack(uint32_t handler) const
{
    for (const TrackInfo& track : tracks) {
        // The pointer leads into `tracks`, so it holds only until that vector changes or the movie
        // is destroyed.
        if (track.handler == handler) return &track;
    }
    return nullptr;
}

bool ParseMovie(const uint8_t* body, std::size_t size, uint64_t fileSize, MovieInfo& movie, std::string* problem)
{
    movie = MovieInfo{};
    ParseContext context(fileSize);
    bool parsed =
        WeighMovie(context, body, size) && EachChild(context, body, size, [&](const BoxView& box) {
            if (box.type == FourCC("mvex")) {
                return context.Refuse("a fragmented movie: its samples lie in movie fragments, which are not read");
            }
            if (box.type == FourCC("mvhd")) {
                ByteReader in(box.body, box.bodySize);
                return TimedHeader(in, true, movie.timeScale, movie.duration, nullptr);
            }
            if (box.type != FourCC("trak")) return true;
            // ParseTrack fills the element in place; the reference stays valid because no track is
            // added during the call.
            movie.tracks.emplace_back();
            return ParseTrack(context, box, movie.tracks.back());
        });
    // Tracks parsed before the problem are dropped too, so a caller does not see a half-filled
    // movie.
    if (!parsed) movie = MovieInfo{};
    if (problem != nullptr) *problem = parsed ? std::string() : context.Problem();
    return parsed;
}

} // namespace qn_mp4
