// Takes the input as a whole MP4 file, of the input's own size, so that the
// tables are weighed against the file they came in: opens it as the readers
// do (the box reader, the own variant's layout, the first key frame of a
// recording) and reads a few samples of every track. Nothing placed may lie
// outside the file or above the largest frame, and every refusal must say
// what was wrong.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/QnMp4Helper/mp4_file_reader.h"
#include "formats/QnMp4Helper/mp4_lite_api.h"
#include "formats/QnMp4Helper/mp4_v2_api.h"

namespace {

void Require(bool condition)
{
    if (!condition) __builtin_trap();
}

// A file in memory, opened by its path as any file is.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("mp4", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) { Require(fd_ >= 0); }
    const std::string& Hold(const uint8_t* data, std::size_t size)
    {
        Require(ftruncate(fd_, 0) == 0 && pwrite(fd_, data, size, 0) == ssize_t(size));
        return path_;
    }

private:
    int fd_;
    std::string path_;
};

constexpr std::size_t kSamplesRead = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static MemoryFile file;
    const std::string& path = file.Hold(data, size);

    qn_mp4::Mp4FileReader reader;
    const auto opened = reader.Open(path);
    Require(opened != qn_mp4::Mp4FileReader::OpenResult::kCannotOpen);
    if (opened == qn_mp4::Mp4FileReader::OpenResult::kOpened) {
        Require(reader.FileSize() == size);
        uint64_t samples = 0;
        std::vector<uint8_t> sample;
        for (const qn_mp4::TrackInfo& track : reader.Movie().tracks) {
            samples += track.samples.size();
            for (std::size_t i = 0; i < track.samples.size(); ++i) {
                const qn_mp4::SampleRef& ref = track.samples[i];
                Require(ref.size <= qn_media::kLargestFrameBytes && ref.offset <= size &&
                        ref.size <= size - ref.offset);
                if (i < kSamplesRead) Require(reader.ReadSample(track, i, sample) && sample.size() == ref.size);
            }
        }
        Require(samples <= qn_mp4::kMaxMovieSamples);
    } else {
        Require(!reader.Problem().empty());
    }

    const int variant = qn_MP4LiteTest(path.c_str());
    Require(variant == 0 || variant == -2);
    Require(variant != 0 || opened == qn_mp4::Mp4FileReader::OpenResult::kOpened);
    uint8_t* frame = nullptr;
    int length = 0;
    if (qn_MP4ReadFirstIFrame(path.c_str(), &frame, &length) == 0) {
        Require(length > 0 && std::size_t(length) <= qn_media::kLargestFrameBytes);
        std::free(frame);
    }
    return 0;
}
