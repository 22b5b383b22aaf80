// The own variant's writer of mp4_lite_api.h: samples go to the file as they
// arrive; the tables stay in memory until the close writes the movie box.
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "formats/QnMp4Helper/aac_encoder.h"
#include "formats/QnMp4Helper/adts_header.h"
#include "formats/QnMp4Helper/annexb.h"
#include "formats/QnMp4Helper/g711_alaw.h"
#include "formats/QnMp4Helper/mp4_boxes.h"
#include "formats/QnMp4Helper/mp4_lite_api.h"
#include "formats/QnMp4Helper/mp4_lite_layout.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qn_mp4::FourCC;

// The two lists run in step: entry i of both belongs to the same sample. Offsets count from the
// start of the file.
struct LiteTrack {
    std::vector<uint32_t> sizes;
    std::vector<uint64_t> offsets; // every sample is its own chunk
};

struct LiteWriter {
    // Recursive because event callbacks run while it is held, and may call the writer's functions
    // again from the same thread.
    std::recursive_mutex lock;
    std::FILE* file = nullptr;
    // Cleared when the picture changes; from then on frames are refused until a close that wrote
    // the movie box sets it again.
    bool usable = true;
    bool stopped = true;
    bool videoStarted = false;
    bool audioHeaderSeen = false;
    // Taken from the first key frame and binding for the whole file. Its frame rate is above 0,
    // which the division in WriteVideoSample relies on.
    QnMp4FrameInfo picture{};

    // sps and pps are kept without start codes for the sample description. side gathers whole
    // units, start codes included, for the next video sample.
    Bytes sps, pps, side;
    // 0 means not known yet; WriteTrack then falls back to 8000 Hz, one channel and object type 2.
    int audioRate = 0, audioChannels = 0, audioObjectType = 0;
    qn_mp4::AacEncoder encoder;

    // Counted in memory, not asked from the file, so whoever writes sample data must advance it by
    // the same number of bytes.
    uint64_t offset = 0; // where the next byte goes
    // Kept as fractions, because a frame at 30 per second lasts 33.33 ms and rounding each one
    // would let the sum drift.
    double videoMs = 0, audioMs = 0;
    LiteTrack video, audio;
    std::vector<uint32_t> keyFrames; // 1-based
    // One entry per video sample, with zeros where there was no side piece, so that the reader can
    // index them by sample.
    std::vector<uint32_t> sideSizes, sideOffsets;

    QnMp4EventCallback eventCallback = nullptr;
    void* eventUser = nullptr;
};

LiteWriter& TheLiteWriter()
{
    static LiteWriter writer;
    return writer;
}

qn_mp4::AacEncoderSettings LiteEncoderSettings()
{
    qn_mp4::AacEncoderSettings settings;
    settings.mpegVersion = 0; // MPEG-4
    settings.objectType = 2;  // LC: FAAC refuses Main
    // FAAC's temporal noise shaping at 8000 Hz writes filter orders above
    // what AAC LC allows; decoders that check refuse those frames.
    settings.useTns = false;
    settings.quantQuality = 500;
    settings.bandWidth = 0;
    // WriteEncodedBlock needs the ADTS header to learn the sound's format, and the variant stores
    // it with each frame.
    settings.outputFormat = 1; // ADTS
    return settings;
}

// Run at the start and at the close. The parameter sets and the audio format are not touched here;
// the start resets those itself.
void ClearTables(LiteWriter& w)
{
    w.offset = 0;
    w.videoMs = w.audioMs = 0;
    w.video = LiteTrack{};
    w.audio = LiteTrack{};
    w.keyFrames.clear();
    w.sideSizes.clear();
    w.sideOffsets.clear();
    w.side.clear();
}

// Does not move w.offset: the callers do that, after noting where the sample began.
bool Write(LiteWriter& w, const uint8_t* data, std::size_t length)
{
    return qn_MP4LiteWriteFile(w.file, data, length) == length;
}

// Offsets of the variant are 32-bit: data that would pass them is refused.
bool Fits(const LiteWriter& w, std::size_t more) { return w.offset + more <= UINT32_MAX; }

bool WriteAudioSample(LiteWriter& w, const uint8_t* data, std::size_t length)
{
    // Refused before anything is written or noted, so the file and the tables stay in step.
    if (!Fits(w, length)) return false;
    if (w.audioRate == 0) {
        // Ready AAC before any encoded block: its own header tells the rate.
        qn_mp4::AdtsHeader header;
        if (qn_mp4::ParseAdtsHeader(data, length, header)) w.audioRate = int(qn_mp4::SamplingFrequency(header.frequencyIndex));
    }
    bool ok = Write(w, data, length);
    w.audio.sizes.push_back(uint32_t(length));
    w.audio.offsets.push_back(w.offset);
    w.offset += length;
    // An AAC frame holds 1024 samples, so it lasts 128 ms at 8000 Hz and about 23.2 ms at 44100
    // Hz.
    w.audioMs += 1024000.0 / (w.audioRate > 0 ? w.audioRate : qn_mp4::kLiteDefaultAudioRate);
    return ok;
}

bool WriteEncodedBlock(LiteWriter& w, const uint8_t* data, std::size_t length)
{
    if (!w.audioHeaderSeen) {
        qn_mp4::AdtsHeader header;
        // Blocks are dropped until one has a readable header without a CRC. The result is still
        // true, as this is not a failed write.
        if (!qn_mp4::ParseAdtsHeader(data, length, header) || header.hasCrc) return true;
        // Only these two rate codes are taken over here. With another one a rate still at 0 is
        // left for WriteAudioSample to read from the same header.
        if (header.frequencyIndex == 4) w.audioRate = 44100;
        if (header.frequencyIndex == 11) w.audioRate = 8000;
        if (header.channels == 1) w.audioChannels = 1;
        w.audioObjectType = header.objectType;
        w.audioHeaderSeen = true;
    }
    return WriteAudioSample(w, data, length);
}

// A video sample from its first start code on: the side piece collected for
// it, then the sample, each of its NAL units behind its own length.
bool WriteVideoSample(LiteWriter& w, const uint8_t* data, std::size_t length, bool key)
{
    Bytes sample;
    qn_mp4::AppendLengthPrefixed(sample, data, length);
    // The 4 bytes are the side piece's length field. The check covers everything this call would
    // write, and a refusal leaves the side piece collected for the next sample.
    if (sample.empty() || !Fits(w, 4 + w.side.size() + sample.size())) return false;
    bool ok = true;
    uint8_t field[4];
    uint32_t sideSize = 0, sideOffset = 0;
    // With the offset at 48, a side piece of 30 bytes and a sample of 1000: the length goes to 48,
    // the piece to 52, the sample to 82, and the next byte to 1082. The tables note 52 and 82, so
    // neither offset includes the length field.
    if (!w.side.empty()) {
        qn_mp4::PutBigEndian32(field, uint32_t(w.side.size()));
        ok = Write(w, field, 4) && Write(w, w.side.data(), w.side.size());
        sideSize = uint32_t(w.side.size());
        sideOffset = uint32_t(w.offset + 4);
        w.offset += 4 + w.side.size();
        w.side.clear();
    }
    // Added even when both are 0, because the reader refuses side tables that do not have exactly
    // one entry per video sample.
    w.sideSizes.push_back(sideSize);
    w.sideOffsets.push_back(sideOffset);
    // The write stands before the && so that it happens even when writing the side piece failed.
    ok = Write(w, sample.data(), sample.size()) && ok;
    w.video.sizes.push_back(uint32_t(sample.size()));
    w.video.offsets.push_back(w.offset);
    // Taken after the size was added, so the count is already this sample's 1-based number.
    if (key) w.keyFrames.push_back(uint32_t(w.video.sizes.size()));
    w.offset += sample.size();
    w.videoMs += 1000.0 / w.picture.frameRate;
    return ok;
}

bool WriteKeyFrame(LiteWriter& w, const uint8_t* data, std::size_t length)
{
    // Type 5 is the H.264 IDR slice. Units in front of it in the buffer are left out of the
    // sample; parameter sets and SEI get into the file through the side piece. A buffer without
    // such a slice is passed over and writes nothing.
    long at = qn_mp4::FindNalStart(data, length, 5);
    if (at < 0) return true;
    return WriteVideoSample(w, data + at, length - std::size_t(at), true);
}

void RaiseEvent(LiteWriter& w, int code)
{
    if (w.eventCallback != nullptr) w.eventCallback(code, 0, w.eventUser);
}

// Works in two steps. The first switch finishes audio, which is accepted even before the video
// starts, and collects side units; what is left then depends on whether the first key frame has
// come. Until then the result is false even for units that were kept.
bool WriteFrameLocked(LiteWriter& w, const uint8_t* data, std::size_t length, int code, const QnMp4FrameInfo* info)
{
    switch (code) {
    case QN_MP4_STREAM_FRAME_TYPE_A_G711: {
        // A-law has one byte per sample, so the block gives as many 16-bit samples as it has
        // bytes.
        std::vector<int16_t> samples(length);
        qn_g711::DecodeAlaw(data, length, samples.data());
        w.encoder.EncodePcm(samples.data(), samples.size(),
                            [&w](const uint8_t* bytes, std::size_t size) { return WriteEncodedBlock(w, bytes, size); });
        return true;
    }
    case QN_MP4_STREAM_FRAME_TYPE_AAC:
        WriteAudioSample(w, data, length);
        return true;
    // The key frame's private SEI goes with the others: it carries the
    // panorama parameters the player needs for that picture.
    case QN_MP4_STREAM_FRAME_TYPE_SEI:
    case QN_MP4_STREAM_FRAME_TYPE_SEI_QN:
    case QN_MP4_STREAM_FRAME_TYPE_SPS:
    case QN_MP4_STREAM_FRAME_TYPE_PPS:
        w.side.insert(w.side.end(), data, data + length);
        break;
    default:
        break;
    }

    if (!w.videoStarted) {
        switch (code) {
        case QN_MP4_STREAM_FRAME_TYPE_I:
            if (info == nullptr) return false;
            // videoStarted stays false, so the next key frame with a usable rate can still start
            // the video.
            if (info->frameRate <= 0) {
                RaiseEvent(w, MP4_EVENT_NO_FRAME_RATE);
                return false;
            }
            w.picture = *info;
            w.videoStarted = true;
            return WriteKeyFrame(w, data, length);
        case QN_MP4_STREAM_FRAME_TYPE_SPS:
        case QN_MP4_STREAM_FRAME_TYPE_PPS:
            // The first 4 bytes are the start code, which the sample description must not contain.
            // A later set replaces an earlier one until the first key frame; after that, new sets
            // reach the file only through the side piece.
            if (length > 4) (code == QN_MP4_STREAM_FRAME_TYPE_SPS ? w.sps : w.pps).assign(data + 4, data + length);
            return false;
        default:
            return false;
        }
    }
    switch (code) {
    case QN_MP4_STREAM_FRAME_TYPE_I:
        // The file has a single video sample description and one frame interval, so another size
        // or rate cannot go into it. A key frame without info counts as a change too.
        if (info == nullptr || info->width != w.picture.width || info->height != w.picture.height ||
            info->frameRate != w.picture.frameRate) {
            w.usable = false;
            RaiseEvent(w, MP4_EVENT_PICTURE_CHANGED);
            return false;
        }
        return WriteKeyFrame(w, data, length);
    case QN_MP4_STREAM_FRAME_TYPE_P:
        return WriteVideoSample(w, data, length, false);
    case QN_MP4_STREAM_FRAME_TYPE_SEI_QN_P:
        // Kept for the next video sample, so it has to arrive before the P frame it belongs to.
        // Before the first key frame such units are not collected.
        w.side.insert(w.side.end(), data, data + length);
        return true;
    default:
        return true;
    }
}

// The picture size in 16.16 fixed point, as every reader takes it; a sound
// track has none.
void WriteTrackStart(qn_mp4::BoxBuilder& out, uint32_t trackId, uint32_t durationMs, bool video,
                     const QnMp4FrameInfo& picture)
{
    // The flags mark the track as enabled and used in both movie and preview; 0x0100 is full
    // volume in 8.8 fixed point.
    qn_mp4::WriteTrackHeader(out, {.flags = 7,
                                   .trackId = trackId,
                                   .duration = durationMs,
                                   .volume = uint16_t(video ? 0 : 0x0100),
                                   .width = video ? qn_mp4::Fixed16(picture.width) : 0,
                                   .height = video ? qn_mp4::Fixed16(picture.height) : 0});
}

// The samples' whole milliseconds spread over them so that the deltas add up
// to the track's duration: the first delta is the frame interval, the last
// samples take one millisecond more.
std::vector<qn_mp4::TimeRun> TimeRuns(uint32_t count, uint32_t durationMs)
{
    if (count == 0) return {};
    // Three frames at 30 per second last 100 ms: delta is 33 and longer 1, so two samples take 33
    // and one takes 34. The remainder is smaller than the count, so the first run is never empty.
    const uint32_t delta = durationMs / count, longer = durationMs % count;
    std::vector<qn_mp4::TimeRun> runs{{count - longer, delta}};
    if (longer != 0) runs.push_back({longer, delta + 1});
    return runs;
}

void WriteCommonTables(qn_mp4::BoxBuilder& out, const LiteTrack& track, uint32_t durationMs)
{
    qn_mp4::WriteTimeToSample(out, TimeRuns(uint32_t(track.sizes.size()), durationMs));
}

void WriteChunks(qn_mp4::BoxBuilder& out, const LiteTrack& track)
{
    std::vector<qn_mp4::ChunkRun> runs;
    // One sample to a chunk, because side pieces and the other track's samples can lie between two
    // samples of a track, and so each needs an offset of its own.
    for (uint32_t i = 1; i <= track.sizes.size(); ++i) runs.push_back({i, 1, 1});
    qn_mp4::WriteSampleToChunk(out, runs);
    qn_mp4::WriteChunkOffsets(out, track.offsets);
}

void WriteTrack(qn_mp4::BoxBuilder& out, const LiteWriter& w, bool video, uint32_t durationMs)
{
    const LiteTrack& track = video ? w.video : w.audio;
    std::size_t trak = out.BeginBox(FourCC("trak"));
    // The ids 1 and 2 go with the nextTrackId of 3 in the movie header. The reader expects the
    // video track first.
    WriteTrackStart(out, video ? 1 : 2, durationMs, video, w.picture);
    std::size_t mdia = out.BeginBox(FourCC("mdia"));
    qn_mp4::WriteMediaHeader(out, {.timeScale = 1000, .duration = durationMs, .language = 0x15C7});
    qn_mp4::WriteHandler(out, FourCC(video ? "vide" : "soun"), "");
    std::size_t minf = out.BeginBox(FourCC("minf"));
    if (video) {
        qn_mp4::WriteVideoMediaHeader(out);
    } else {
        qn_mp4::WriteSoundMediaHeader(out);
    }
    qn_mp4::WriteDataInformation(out);
    std::size_t stbl = out.BeginBox(FourCC("stbl"));
    qn_mp4::WriteSampleSizes(out, track.sizes);
    if (video) {
        // The length size has to agree with the unit lengths that AppendLengthPrefixed put into
        // the samples.
        qn_mp4::WriteAvcSampleDescription(out, {.width = w.picture.width,
                                                .height = w.picture.height,
                                                .nalLengthSize = 4,
                                                .sequenceParameterSets = {w.sps},
                                                .pictureParameterSets = {w.pps}});
        WriteCommonTables(out, track, durationMs);
        qn_mp4::WriteSyncSamples(out, w.keyFrames);
    } else {
        int rate = w.audioRate > 0 ? w.audioRate : qn_mp4::kLiteDefaultAudioRate;
        int channels = w.audioChannels > 0 ? w.audioChannels : 1;
        int objectType = w.audioObjectType > 0 ? w.audioObjectType : 2;
        qn_mp4::AacSampleEntry entry;
        entry.channelCount = 2;
        entry.sampleRate = uint16_t(rate);
        entry.bufferSize = 469;
        entry.maxBitrate = 128248;
        entry.averageBitrate = 95224;
        // Tells decoders the object type, rate and channels found in the ADTS headers, or the
        // fallbacks above.
        entry.decoderSpecificInfo = qn_mp4::AudioSpecificConfig(uint8_t(objectType), uint32_t(rate), uint8_t(channels));
        qn_mp4::WriteAacSampleDescription(out, entry);
        WriteCommonTables(out, track, durationMs);
    }
    WriteChunks(out, track);
    // Boxes close from the innermost outwards, the reverse of how they were opened.
    for (std::size_t mark : {stbl, minf, mdia, trak}) out.EndBox(mark);
}

// A sum of fractions of milliseconds lands a hair below a whole number as
// often as above it: the nearest whole millisecond is the track's time.
uint32_t WholeMs(double ms) { return uint32_t(std::llround(ms)); }

bool WriteMovie(LiteWriter& w)
{
    uint32_t videoMs = WholeMs(w.videoMs);
    uint32_t audioMs = WholeMs(w.audioMs);
    qn_mp4::BoxBuilder out;
    std::size_t moov = out.BeginBox(FourCC("moov"));
    // The video's length stands for the whole movie; the reader hands it out as the total time.
    qn_mp4::WriteMovieHeader(out, {.timeScale = 1000, .duration = videoMs, .nextTrackId = 3});
    WriteTrack(out, w, true, videoMs);
    WriteTrack(out, w, false, audioMs);
    std::size_t skip = out.BeginBox(FourCC("skip"));
    // Must be the first box inside "skip": the reader knows the form with tables by it.
    std::size_t sizes = out.BeginBox(FourCC("size"));
    for (uint32_t size : w.sideSizes) out.U32(size);
    out.EndBox(sizes);
    std::size_t offsets = out.BeginBox(FourCC("offs"));
    for (uint32_t offset : w.sideOffsets) out.U32(offset);
    out.EndBox(offsets);
    out.EndBox(skip);
    out.EndBox(moov);
    return !out.Failed() && Write(w, out.Data().data(), out.Size());
}

bool CloseFile(LiteWriter& w)
{
    // Without a key frame there is no movie to describe, so the file is closed with its "mdat"
    // header still zero.
    if (w.keyFrames.empty()) return false;
    // The size runs from the header itself to the end of the samples: with the offset at 1082 it
    // is 1042, 8 for the header and 1034 of data. It fits 32 bits because Fits kept the offset
    // within them.
    if (fseeko(w.file, off_t(qn_mp4::kLiteMediaDataOffset), SEEK_SET) != 0 ||
        !qn_MP4LiteWriteMdatHeader(w.file, uint32_t(w.offset - qn_mp4::kLiteMediaDataOffset))) {
        return false;
    }
    // Back behind the last sample, or the movie box would overwrite the media data.
    if (fseeko(w.file, off_t(w.offset), SEEK_SET) != 0) return false;
    return WriteMovie(w);
}

} // namespace

bool qn_MP4LiteStartWrite(const char* path)
{
    LiteWriter& w = TheLiteWriter();
    std::lock_guard<std::recursive_mutex> hold(w.lock);
    // A recording in progress has to be stopped first; its file is not replaced.
    if (path == nullptr || w.file != nullptr) return false;
    w.videoStarted = w.audioHeaderSeen = false;
    w.audioRate = w.audioChannels = w.audioObjectType = 0;
    w.sps.clear();
    w.pps.clear();
    ClearTables(w);
    w.file = qn_MP4LiteOpenFile(path, "wb");
    if (w.file == nullptr) return false;
    qn_mp4::BoxBuilder fileType;
    qn_mp4::WriteFileType(fileType, {FourCC("isom"), 512, {FourCC("mp41"), FourCC("mp42"), FourCC("isom")}});
    const uint8_t noMediaData[8] = {}; // the "mdat" header, written at the close
    // The 28 bytes of "ftyp", 12 of "free" and 8 held free make 48. A head of another length fails
    // the start, as the close seeks to the fixed place of the header. The encoder comes last, so
    // it is opened only when the head is right.
    if (!Write(w, fileType.Data().data(), fileType.Size()) || !qn_MP4LiteWriteFreeBox(w.file) ||
        !Write(w, noMediaData, sizeof noMediaData) || std::ftell(w.file) != long(qn_mp4::kLiteSampleDataOffset) ||
        !w.encoder.Open(8000, 1, LiteEncoderSettings())) {
        std::fclose(w.file);
        w.file = nullptr;
        return false;
    }
    w.offset = qn_mp4::kLiteSampleDataOffset;
    w.stopped = false;
    return true;
}

bool qn_MP4LiteWriteFrame(const uint8_t* data, int length, int code, const QnMp4FrameInfo* info)
{
    LiteWriter& w = TheLiteWriter();
    std::lock_guard<std::recursive_mutex> hold(w.lock);
    if (!w.usable || w.stopped || data == nullptr || length <= 0) return false;
    return WriteFrameLocked(w, data, std::size_t(length), code, info);
}

bool qn_MP4LiteStopWrite()
{
    LiteWriter& w = TheLiteWriter();
    std::lock_guard<std::recursive_mutex> hold(w.lock);
    if (w.stopped || w.file == nullptr) return false;
    w.encoder.Close();
    // Needs the tables, so it must run before they are cleared.
    bool written = CloseFile(w);
    ClearTables(w);
    if (written) {
        w.videoStarted = w.audioHeaderSeen = false;
        w.picture = QnMp4FrameInfo{};
        // The callback goes with the recording and has to be set again for the next one.
        w.eventCallback = nullptr;
        w.eventUser = nullptr;
        w.usable = true;
    }
    std::fflush(w.file);
    // fclose stands first so that it runs in any case. It also writes out buffered data, so a
    // failure there, such as a full disk, turns the result to false.
    written = std::fclose(w.file) == 0 && written;
    w.file = nullptr;
    w.stopped = true;
    return written;
}

// Works before or during a recording; a null callback turns the events off.
bool qn_MP4LiteSetWriteEvent(QnMp4EventCallback callback, void* user)
{
    LiteWriter& w = TheLiteWriter();
    std::lock_guard<std::recursive_mutex> hold(w.lock);
    w.eventCallback = callback;
    w.eventUser = user;
    return true;
}
