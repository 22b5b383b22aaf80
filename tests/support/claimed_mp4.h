// MP4 recordings whose tables claim what their file may not hold, laid out
// small or sparse: the hostile files of the MP4 readers' tests and bench.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/QnMp4Helper/mp4_box_builder.h"
#include "formats/QnMp4Helper/mp4_boxes.h"

namespace mp4_test {

// One track's sample tables: `count` samples of `fixedSize` bytes each, or
// of the sizes listed, all in one chunk at the start of the media data.
struct ClaimedTrack {
    uint32_t count = 0;
    uint32_t fixedSize = 0;
    std::vector<uint32_t> sizes{};
    uint32_t handler = qn_mp4::FourCC("vide");
};

// "ftyp", `beforeMovie`, "moov" (with "mvex" when fragmented),
// `afterMovie`, then "mdat" up to the end marker of our recordings, the
// file made sparse to `fileSize` bytes.
struct ClaimedFile {
    uint64_t fileSize = 0;
    std::vector<ClaimedTrack> tracks{};
    std::vector<uint8_t> beforeMovie{}, afterMovie{};
    bool fragmented = false;
};

inline std::vector<uint8_t> ClaimedMovie(const ClaimedFile& file, uint32_t chunkOffset)
{
    using qn_mp4::FourCC;
    qn_mp4::BoxBuilder out;
    std::size_t moov = out.BeginBox(FourCC("moov"));
    qn_mp4::WriteMovieHeader(out, {.timeScale = 1000, .nextTrackId = uint32_t(file.tracks.size() + 1)});
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
        const ClaimedTrack& track = file.tracks[i];
        std::size_t trak = out.BeginBox(FourCC("trak"));
        qn_mp4::WriteTrackHeader(out, {.trackId = uint32_t(i + 1)});
        std::size_t mdia = out.BeginBox(FourCC("mdia"));
        qn_mp4::WriteMediaHeader(out, {.timeScale = 1000});
        qn_mp4::WriteHandler(out, track.handler, "");
        std::size_t minf = out.BeginBox(FourCC("minf"));
        qn_mp4::WriteVideoMediaHeader(out);
        qn_mp4::WriteDataInformation(out);
        std::size_t stbl = out.BeginBox(FourCC("stbl"));
        qn_mp4::WriteAvcSampleDescription(out, qn_mp4::AvcSampleEntry{});
        qn_mp4::WriteTimeToSample(out, {{track.count, 40}});
        qn_mp4::WriteSampleToChunk(out, {{1, track.count, 1}});
        std::size_t stsz = out.BeginFullBox(FourCC("stsz"), 0, 0);
        out.U32(track.fixedSize);
        out.U32(track.count);
        for (uint32_t size : track.sizes) out.U32(size);
        out.EndBox(stsz);
        qn_mp4::WriteChunkOffsets(out, {chunkOffset});
        for (std::size_t mark : {stbl, minf, mdia, trak}) out.EndBox(mark);
    }
    if (file.fragmented) {
        std::size_t mvex = out.BeginBox(FourCC("mvex"));
        std::size_t trex = out.BeginFullBox(FourCC("trex"), 0, 0);
        for (uint32_t value : {1u, 1u, 40u, 0u, 0u}) out.U32(value);
        out.EndBox(trex);
        out.EndBox(mvex);
    }
    out.EndBox(moov);
    return out.Data();
}

// True once the file stands whole, of the size it claims.
inline bool WriteClaimedFile(const std::string& path, const ClaimedFile& file)
{
    static const uint8_t kEndMarker[8] = {0x00, 0x00, 0xFE, 0xEF, 0xC8, 0x00, 0x00, 0x00};
    qn_mp4::BoxBuilder head;
    qn_mp4::WriteFileType(head, {});
    head.Bytes(file.beforeMovie);
    // The chunks lie behind the movie box, whose size is known once it has
    // been built with a stand-in offset of the same width.
    const uint64_t mediaAt = head.Size() + ClaimedMovie(file, 0).size() + file.afterMovie.size();
    head.Bytes(ClaimedMovie(file, uint32_t(mediaAt + 16)));
    head.Bytes(file.afterMovie);
    head.U32(1);
    head.U32(qn_mp4::FourCC("mdat"));
    head.U64(file.fileSize - sizeof kEndMarker - mediaAt);
    std::ofstream start(path, std::ios::binary | std::ios::trunc);
    start.write(reinterpret_cast<const char*>(head.Data().data()), std::streamsize(head.Size()));
    start.close();
    std::error_code error;
    std::filesystem::resize_file(path, file.fileSize - sizeof kEndMarker, error);
    std::ofstream end(path, std::ios::binary | std::ios::app);
    end.write(reinterpret_cast<const char*>(kEndMarker), sizeof kEndMarker);
    end.close();
    return start && !error && end && std::filesystem::file_size(path, error) == file.fileSize;
}

// Empty "free" boxes, eight bytes each.
inline std::vector<uint8_t> FreeBoxes(std::size_t count)
{
    qn_mp4::BoxBuilder one;
    one.EndBox(one.BeginBox(qn_mp4::FourCC("free")));
    std::vector<uint8_t> boxes;
    boxes.reserve(count * one.Size());
    for (std::size_t i = 0; i < count; ++i) boxes.insert(boxes.end(), one.Data().begin(), one.Data().end());
    return boxes;
}

// A movie fragment's box, with its header alone.
inline std::vector<uint8_t> MovieFragment()
{
    qn_mp4::BoxBuilder moof;
    std::size_t mark = moof.BeginBox(qn_mp4::FourCC("moof"));
    std::size_t mfhd = moof.BeginFullBox(qn_mp4::FourCC("mfhd"), 0, 0);
    moof.U32(1);
    moof.EndBox(mfhd);
    moof.EndBox(mark);
    return moof.Data();
}

} // namespace mp4_test
