// Opens an MP4 file, lists its top-level boxes, parses its movie box and
// reads samples. Bytes after the last whole top-level box (an end marker, a
// torn tail) are left alone; a file whose movie box is missing or damaged,
// or whose samples lie outside it, is refused, and so is a fragmented movie.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "formats/QnMp4Helper/mp4_movie.h"
#include "platform/files.h"

namespace qn_mp4 {

struct TopLevelBox {
    uint32_t type = 0;
    uint64_t offset = 0;     // of the box header
    uint64_t headerSize = 0; // 8, or 16 with a 64-bit size
    uint64_t size = 0;       // whole box
};

class Mp4FileReader {
public:
    enum class OpenResult { kOpened, kCannotOpen, kDamaged };

    Mp4FileReader() = default;
    ~Mp4FileReader();
    Mp4FileReader(const Mp4FileReader&) = delete;
    Mp4FileReader& operator=(const Mp4FileReader&) = delete;

    // Opens the file (a regular file only: a FIFO is never waited on) and
    // parses its movie. A movie box larger than `maxMovieBytes` counts as
    // damaged.
    OpenResult Open(const std::string& path, uint64_t maxMovieBytes = kDefaultMaxMovieBytes);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    // Why the last Open refused the file: why it could not be opened
    // (platform::OpenRegularFile's reason), or which box or table was wrong.
    const std::string& Problem() const { return problem_; }

    uint64_t FileSize() const { return fileSize_; }
    const std::vector<TopLevelBox>& TopLevelBoxes() const { return boxes_; }
    const MovieInfo& Movie() const { return movie_; }
    // The body of the movie box, for boxes the parser does not know.
    const std::vector<uint8_t>& MovieBody() const { return movieBody_; }

    // Reads one sample of `track` (a track of Movie()) into `out`. Safe from
    // several threads at once. False, with why in `failure` when given, as
    // ReadAt says it (or a sample the tables do not hold, or above the
    // largest frame).
    bool ReadSample(const TrackInfo& track, std::size_t index, std::vector<uint8_t>& out,
                    std::string* failure = nullptr) const;
    // Reads `length` bytes at `offset`; false when they are not all in the
    // file as it was opened, or cannot all be read, with why in `failure`
    // when given (ReadBytesAt's reasons).
    bool ReadAt(uint64_t offset, std::size_t length, uint8_t* out, std::string* failure = nullptr) const;

    // The tables of kMaxMovieSamples samples take less, as our writers lay
    // them out.
    static constexpr uint64_t kDefaultMaxMovieBytes = 64ull << 20;
    // A file of more boxes at its top is refused rather than walked: ours
    // hold four, and files of other writers a handful.
    static constexpr std::size_t kMaxTopLevelBoxes = 256;

private:
    std::string ListTopLevelBoxes();
    OpenResult Refuse(OpenResult result, std::string problem);

    platform::FileHandle file_;
    std::string problem_;
    uint64_t fileSize_ = 0;
    std::vector<TopLevelBox> boxes_;
    std::vector<uint8_t> movieBody_;
    MovieInfo movie_;
    mutable std::mutex lock_; // a seek and its read go together
};

// Reads `length` bytes at `offset` of an open file. False when they did not
// all come, with why in `failure` when given: the system's reason for a
// seek or a read that failed ("reading 8 bytes at 4088 failed: Input/output
// error"), or how many came before the file ended ("a short read at 512: 3
// of 8 bytes"), which happens to a file cut short while it is read.
bool ReadBytesAt(std::FILE* file, uint64_t offset, std::size_t length, uint8_t* out, std::string* failure = nullptr);

} // namespace qn_mp4
