/*
 * Streams samples to disk as they arrive, gathers their tables in memory, and writes the movie box
 * behind the data at the close. Create writes the head with a provisional "mdat" header,
 * WriteSample appends at position_ and records that offset in the track's tables, and Close
 * completes the header and then builds the movie. position_ moves on only when a sample is both
 * written and recorded, so it marks the end of the good data and the place of the movie box.
 * FinishMediaData has to run before WriteMovie, because it brings the stream back to position_.
 */
#include "formats/QnMp4Helper/mp4_file_writer.h"

#include <algorithm>

namespace qn_mp4 {
namespace {

// The head reserves 16 bytes for the "mdat" header: an 8-byte "free" box and
// an 8-byte header while the data fits 32 bits, one 16-byte header after.
constexpr uint64_t kMediaHeaderRoom = 16;

// `value` counted in `from` units, in `to` units (rounded down).
uint64_t Rescale(uint64_t value, uint32_t from, uint32_t to)
{
    // A track or movie with time scale 0 yields 0 here instead of a division by zero.
    if (from == 0) return 0;
    // Scaling whole units and remainder apart avoids the large product value * to. 12000 at 8000
    // per second becomes 1 * 90000 + 4000 * 90000 / 8000 = 135000 at 90000.
    return value / from * to + value % from * to / from;
}

} // namespace

// Only the options matching `handler` are filled in, and BuildTrack chooses by it. The time scale
// and sample duration are copied out of them so that shared code need not ask for the kind of
// track.
struct Mp4FileWriter::Track {
    uint32_t id = 0;
    uint32_t handler = 0;
    uint32_t timeScale = 0;
    uint32_t sampleDuration = 0;
    VideoTrackOptions video;
    AudioTrackOptions audio;
    TrackTables tables;
};

Mp4FileWriter::Mp4FileWriter() = default;

// The result of Close is lost here; a caller who must know whether the file was completed calls
// Close itself.
Mp4FileWriter::~Mp4FileWriter()
{
    if (file_ != nullptr) Close();
}

bool Mp4FileWriter::Create(const std::string& path, const MovieOptions& options)
{
    if (file_ != nullptr) return false;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return false;
    options_ = options;
    failed_ = false;
    tracks_.clear();

    BoxBuilder head;
    WriteFileType(head, options.fileType);
    // Start of the "free" box, where a 16-byte "mdat" header would also begin. With a 24-byte
    // "ftyp" this is 24, and the first sample goes to 40 under either header form, so recorded
    // offsets stay valid.
    mediaDataStart_ = head.Size();
    head.U32(8);
    head.U32(FourCC("free"));
    head.U32(0); // "mdat" size: 0 (to the end of the file) until the close
    head.U32(FourCC("mdat"));
    position_ = head.Size();
    if (std::fwrite(head.Data().data(), 1, head.Size(), file_) != head.Size()) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

Mp4FileWriter::Track* Mp4FileWriter::FindTrack(uint32_t trackId) const
{
    for (const auto& track : tracks_) {
        if (track->id == trackId) return track.get();
    }
    return nullptr;
}

// Tracks stay in the list until the close, so count plus one is a fresh id. 0 is not given to a
// track, which lets it stand for failure.
uint32_t Mp4FileWriter::AddTrack(std::unique_ptr<Track> track)
{
    if (file_ == nullptr) return 0;
    track->id = uint32_t(tracks_.size() + 1);
    tracks_.push_back(std::move(track));
    return tracks_.back()->id;
}

uint32_t Mp4FileWriter::AddVideoTrack(const VideoTrackOptions& options)
{
    auto track = std::make_unique<Track>();
    track->handler = FourCC("vide");
    track->timeScale = options.timeScale;
    track->sampleDuration = options.sampleDuration;
    track->video = options;
    return AddTrack(std::move(track));
}

uint32_t Mp4FileWriter::AddAudioTrack(const AudioTrackOptions& options)
{
    auto track = std::make_unique<Track>();
    track->handler = FourCC("soun");
    track->timeScale = options.timeScale;
    track->sampleDuration = options.sampleDuration;
    track->audio = options;
    return AddTrack(std::move(track));
}

bool Mp4FileWriter::WriteSample(uint32_t trackId, const uint8_t* data, std::size_t length, bool sync, uint32_t duration)
{
    Track* track = FindTrack(trackId);
    // These refusals leave failed_ as it was, so a wrong track id or an oversized sample does not
    // stop later samples.
    if (file_ == nullptr || failed_ || track == nullptr || length > UINT32_MAX) return false;
    if (length > 0 && std::fwrite(data, 1, length, file_) != length) {
        // The movie box goes over the torn sample at the close, so the samples before stay usable.
        failed_ = true;
        return false;
    }
    // The bytes are already in the file, but position_ still points before them, so a refused
    // sample is not counted as media data. An empty sample is recorded too, at the current offset.
    if (!track->tables.AddSample(position_, uint32_t(length), duration != 0 ? duration : track->sampleDuration, sync)) {
        failed_ = true;
        return false;
    }
    position_ += length;
    return true;
}

uint32_t Mp4FileWriter::SampleCount(uint32_t trackId) const
{
    const Track* track = FindTrack(trackId);
    return track != nullptr ? track->tables.SampleCount() : 0;
}

// Every step is called to the left of its &&, so an earlier failure does not skip the later ones
// and the file is closed regardless. The tracks are dropped as well, so SampleCount gives 0
// afterwards.
bool Mp4FileWriter::Close()
{
    if (file_ == nullptr) return false;
    bool written = !failed_;
    written = FinishMediaData() && written;
    written = WriteMovie() && written;
    // Closing flushes what stdio still buffers, so a full disk may show only here.
    written = std::fclose(file_) == 0 && written;
    file_ = nullptr;
    tracks_.clear();
    return written;
}

bool Mp4FileWriter::FinishMediaData()
{
    uint64_t dataSize = position_ - (mediaDataStart_ + kMediaHeaderRoom);
    BoxBuilder header;
    uint64_t at = mediaDataStart_;
    // The stated size includes the header, hence the 8 in the test. 100 data bytes give a size of
    // 108, written 8 bytes in, behind the "free" box.
    if (dataSize + 8 <= UINT32_MAX) {
        at += 8;
        header.U32(uint32_t(dataSize + 8));
        header.U32(FourCC("mdat"));
    } else {
        // A size field of 1 announces the 64-bit size after the type. This header covers the
        // "free" box, so the data need not move.
        header.U32(1);
        header.U32(FourCC("mdat"));
        header.U64(dataSize + kMediaHeaderRoom);
    }
    if (fseeko(file_, off_t(at), SEEK_SET) != 0) return false;
    bool ok = std::fwrite(header.Data().data(), 1, header.Size(), file_) == header.Size();
    // The seek comes first in the condition so that it happens even after a failed header write;
    // the movie box must not land on the samples.
    return fseeko(file_, off_t(position_), SEEK_SET) == 0 && ok;
}

// The movie lasts as long as its longest track, compared in the movie's time scale because tracks
// may differ in theirs. The box is built whole in memory, and nothing is written if the builder
// failed.
bool Mp4FileWriter::WriteMovie()
{
    uint64_t movieDuration = 0;
    for (const auto& track : tracks_) {
        movieDuration =
            std::max(movieDuration, Rescale(track->tables.TotalDuration(), track->timeScale, options_.timeScale));
    }
    BoxBuilder out;
    std::size_t moov = out.BeginBox(FourCC("moov"));
    // The next id counts tracks left out below too, so it lies above every id in use.
    WriteMovieHeader(out, {.creationTime = options_.creationTime,
                           .timeScale = options_.timeScale,
                           .duration = movieDuration,
                           .nextTrackId = uint32_t(tracks_.size() + 1)});
    WriteObjectDescriptor(out, options_.profiles);
    // A track without samples would only tell readers of a stream that is
    // not there; a movie that got no sample at all keeps its tracks, and so
    // stays a movie, an empty one.
    const bool anySample =
        std::any_of(tracks_.begin(), tracks_.end(), [](const auto& track) { return track->tables.SampleCount() > 0; });
    // Tracks keep their ids when another is left out: with track 2 empty, the file holds 1 and 3.
    for (const auto& track : tracks_) {
        if (!anySample || track->tables.SampleCount() > 0) BuildTrack(out, *track);
    }
    out.EndBox(moov);
    if (out.Failed()) return false;
    return std::fwrite(out.Data().data(), 1, out.Size(), file_) == out.Size();
}

// Boxes are closed in the reverse order of their opening, since each lies inside the one before.
// The track header gives the duration in the movie's time scale, the media header in the track's
// own.
void Mp4FileWriter::BuildTrack(BoxBuilder& out, const Track& track) const
{
    bool video = track.handler == FourCC("vide");
    const TrackTables& tables = track.tables;
    std::size_t trak = out.BeginBox(FourCC("trak"));
    TrackHeaderBox header;
    header.creationTime = options_.creationTime;
    header.trackId = track.id;
    header.duration = Rescale(tables.TotalDuration(), track.timeScale, options_.timeScale);
    if (video) {
        // The header takes 16.16 fixed point, so a width of 640 is stored as 640 << 16 = 41943040.
        header.width = Fixed16(track.video.entry.width);
        header.height = Fixed16(track.video.entry.height);
    } else {
        header.volume = 0x0100;
    }
    WriteTrackHeader(out, header);

    std::size_t mdia = out.BeginBox(FourCC("mdia"));
    WriteMediaHeader(
        out, {.creationTime = options_.creationTime, .timeScale = track.timeScale, .duration = tables.TotalDuration()});
    WriteHandler(out, track.handler, video ? "VideoHandler" : "SoundHandler");
    std::size_t minf = out.BeginBox(FourCC("minf"));
    if (video) {
        WriteVideoMediaHeader(out);
    } else {
        WriteSoundMediaHeader(out);
    }
    WriteDataInformation(out);
    std::size_t stbl = out.BeginBox(FourCC("stbl"));
    if (video) {
        WriteAvcSampleDescription(out, track.video.entry);
    } else {
        WriteAacSampleDescription(out, track.audio.entry);
    }
    WriteTimeToSample(out, tables.TimeRuns());
    // Without "stss" readers take every sample as a sync sample, so it may be left out only when
    // that is true.
    if (!tables.AllSync()) WriteSyncSamples(out, tables.SyncSamples());
    WriteSampleToChunk(out, tables.ChunkRuns());
    WriteSampleSizes(out, tables.Sizes());
    WriteChunkOffsets(out, tables.ChunkOffsets());
    out.EndBox(stbl);
    out.EndBox(minf);
    out.EndBox(mdia);
    out.EndBox(trak);
}

} // namespace qn_mp4
