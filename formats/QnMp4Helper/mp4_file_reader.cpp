#include "formats/QnMp4Helper/mp4_file_reader.h"

#include <cinttypes>
#include <cstdint>

#include "formats/QnMp4Helper/mp4_box_builder.h"
#include "formats/QnMp4Helper/mp4_byte_reader.h"
#include "platform/errors.h"

namespace qn_mp4 {

Mp4FileReader::~Mp4FileReader() { Close(); }

void Mp4FileReader::Close()
{
    file_.reset();
    fileSize_ = 0;
    boxes_.clear();
    movieBody_.clear();
    movieBody_.shrink_to_fit();
    movie_ = MovieInfo{};
}

Mp4FileReader::OpenResult Mp4FileReader::Refuse(OpenResult result, std::string problem)
{
    Close();
    problem_ = std::move(problem);
    return result;
}

Mp4FileReader::OpenResult Mp4FileReader::Open(const std::string& path, uint64_t maxMovieBytes)
{
    Close();
    problem_.clear();
    std::string refusal;
    file_ = platform::OpenRegularFile(path, &refusal);
    if (!file_) return Refuse(OpenResult::kCannotOpen, refusal);
    // Every read seeks first, and the reader threads take turns at the one
    // stream: a buffer would save nothing, and would hand out bytes it kept
    // from before the file was cut short rather than tell the short read.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    off_t end = -1;
    if (fseeko(file_.get(), 0, SEEK_END) == 0) end = ftello(file_.get());
    if (end < 0) return Refuse(OpenResult::kCannotOpen, "its size cannot be read");
    fileSize_ = uint64_t(end);

    if (std::string problem = ListTopLevelBoxes(); !problem.empty()) return Refuse(OpenResult::kDamaged, problem);
    const TopLevelBox* moov = nullptr;
    for (const TopLevelBox& box : boxes_) {
        if (box.type == FourCC("moof")) {
            return Refuse(OpenResult::kDamaged, "a fragmented movie (\"moof\" at " + std::to_string(box.offset) +
                                                    "): its samples lie in movie fragments, which are not read");
        }
        if (box.type == FourCC("moov")) moov = &box;
    }
    if (moov == nullptr) {
        return Refuse(OpenResult::kDamaged,
                      "no movie box (\"moov\") among " + std::to_string(boxes_.size()) + " boxes at the top level");
    }
    const uint64_t movieBytes = moov->size - moov->headerSize;
    if (movieBytes > maxMovieBytes) {
        return Refuse(OpenResult::kDamaged, "the movie box holds " + std::to_string(movieBytes) +
                                                " bytes, more than the " + std::to_string(maxMovieBytes) + " read");
    }
    movieBody_.resize(std::size_t(movieBytes));
    std::string unread;
    if (!ReadAt(moov->offset + moov->headerSize, movieBody_.size(), movieBody_.data(), &unread)) {
        return Refuse(OpenResult::kDamaged, "the movie box cannot be read: " + unread);
    }
    std::string problem;
    if (!ParseMovie(movieBody_.data(), movieBody_.size(), fileSize_, movie_, &problem)) {
        return Refuse(OpenResult::kDamaged, problem);
    }
    return OpenResult::kOpened;
}

// Walks the top level up to the end of the file or the first box that does
// not fit in what is left of it. What went wrong, or empty: a box past the
// most that are read, or a header that could not be read (the file shrank,
// or the disk failed), which is no end of the file.
std::string Mp4FileReader::ListTopLevelBoxes()
{
    std::string unread;
    const auto unreadHeader = [&unread](uint64_t offset) {
        return "the box header at " + std::to_string(offset) + " cannot be read: " + unread;
    };
    uint64_t offset = 0;
    while (fileSize_ - offset >= 8) {
        uint8_t header[16];
        if (!ReadAt(offset, 8, header, &unread)) return unreadHeader(offset);
        ByteReader in(header, sizeof header);
        TopLevelBox box;
        uint32_t size32 = 0;
        in.U32(size32);
        in.U32(box.type);
        box.offset = offset;
        box.headerSize = 8;
        box.size = size32;
        if (size32 == 1) {
            if (fileSize_ - offset < 16) return {};
            if (!ReadAt(offset + 8, 8, header + 8, &unread)) return unreadHeader(offset);
            in.U64(box.size);
            box.headerSize = 16;
        } else if (size32 == 0) {
            box.size = fileSize_ - offset;
        }
        if (box.size < box.headerSize || box.size > fileSize_ - offset) return {};
        if (boxes_.size() == kMaxTopLevelBoxes)
            return "more than " + std::to_string(kMaxTopLevelBoxes) + " boxes at the top level";
        boxes_.push_back(box);
        offset += box.size;
    }
    return {};
}

bool ReadBytesAt(std::FILE* file, uint64_t offset, std::size_t length, uint8_t* out, std::string* failure)
{
    const auto fail = [failure](std::string why) {
        if (failure != nullptr) *failure = std::move(why);
        return false;
    };
    if (offset > uint64_t(INT64_MAX) || fseeko(file, off_t(offset), SEEK_SET) != 0) {
        return fail(ReportText("seeking to %" PRIu64 " failed: %s", offset,
                               platform::ErrorText(platform::LastError()).c_str()));
    }
    // An earlier failure's mark would make this read's end look like one.
    std::clearerr(file);
    const std::size_t got = std::fread(out, 1, length, file);
    if (got == length) return true;
    if (std::ferror(file)) {
        return fail(ReportText("reading %zu bytes at %" PRIu64 " failed: %s", length, offset,
                               platform::ErrorText(platform::LastError()).c_str()));
    }
    return fail(ReportText("a short read at %" PRIu64 ": %zu of %zu bytes", offset, got, length));
}

bool Mp4FileReader::ReadAt(uint64_t offset, std::size_t length, uint8_t* out, std::string* failure) const
{
    if (!file_) {
        if (failure != nullptr) *failure = "no file is open";
        return false;
    }
    if (offset > fileSize_ || length > fileSize_ - offset) {
        if (failure != nullptr) {
            *failure = ReportText("%zu bytes at %" PRIu64 " lie outside the file of %" PRIu64 " bytes", length, offset,
                                  fileSize_);
        }
        return false;
    }
    std::lock_guard<std::mutex> hold(lock_);
    return ReadBytesAt(file_.get(), offset, length, out, failure);
}

bool Mp4FileReader::ReadSample(const TrackInfo& track, std::size_t index, std::vector<uint8_t>& out,
                               std::string* failure) const
{
    if (index >= track.samples.size()) {
        if (failure != nullptr) *failure = ReportText("the track has %zu samples", track.samples.size());
        return false;
    }
    const SampleRef& sample = track.samples[index];
    // The movie's tables keep every sample within the largest frame; a
    // track from elsewhere is held to it all the same.
    if (sample.size > qn_media::kLargestFrameBytes) {
        if (failure != nullptr) {
            *failure = ReportText("%" PRIu64 " bytes, above the largest frame (%zu bytes)", uint64_t(sample.size),
                                  qn_media::kLargestFrameBytes);
        }
        return false;
    }
    out.resize(sample.size);
    return ReadAt(sample.offset, sample.size, out.data(), failure);
}

} // namespace qn_mp4
