/*
 * Runs ffprobe on an MP4 file and holds its answers against the project's own reader and the
 * file's raw bytes. The packet list parsed from ffprobe's CSV output feeds two checks: one walks
 * the reader's tracks beside it, the other follows the length prefixes inside the video packets.
 * Mismatches are reported through gtest, and nothing is kept between calls, so the helpers may run
 * in any order.
 */
#include "probe_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "formats/QnMp4Helper/mp4_file_reader.h"
#include "support/media_fixtures.h"

namespace mp4_test {

using qn_mp4::Mp4FileReader;
using testing_support::RunCommand;

std::vector<Packet> ProbePackets(const std::string& file)
{
    // ffprobe prints the fields in its own fixed order (stream, duration, size, pos, flags),
    // whatever order the command names them in; the scan below follows the printed order.
    auto result =
        RunCommand("ffprobe -v error -show_entries packet=stream_index,pos,size,duration,flags -of csv=p=0 " + file);
    std::vector<Packet> packets;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        Packet packet;
        char flags[8] = {};
        // A line with a field missing or printed as N/A converts fewer than five values and is
        // dropped. %7s leaves room for the terminator in the 8-byte buffer.
        if (std::sscanf(line.c_str(), "%d,%" SCNu32 ",%" SCNu32 ",%" SCNu64 ",%7s", &packet.stream, &packet.duration,
                        &packet.size, &packet.pos, flags) == 5) {
            packet.key = flags[0] == 'K';
            packets.push_back(packet);
        }
    }
    return packets;
}

void ExpectSamplesMatchProbe(const std::string& file, std::size_t expectedTracks)
{
    Mp4FileReader reader;
    ASSERT_EQ(reader.Open(file), Mp4FileReader::OpenResult::kOpened);
    ASSERT_EQ(reader.Movie().tracks.size(), expectedTracks);
    Bytes whole = ReadFileBytes(file);
    std::vector<Packet> packets = ProbePackets(file);
    // Packets of different streams arrive interleaved, so each stream counts its own samples: its
    // n-th packet is compared with sample n of the track at the same index.
    std::vector<std::size_t> next(expectedTracks, 0);
    for (const Packet& packet : packets) {
        // A negative stream number turns into a huge unsigned value and stops here, before it
        // indexes the tracks.
        ASSERT_LT(std::size_t(packet.stream), expectedTracks);
        const qn_mp4::TrackInfo& track = reader.Movie().tracks[std::size_t(packet.stream)];
        std::size_t index = next[std::size_t(packet.stream)]++;
        ASSERT_LT(index, track.samples.size());
        const qn_mp4::SampleRef& sample = track.samples[index];
        EXPECT_EQ(sample.offset, packet.pos) << "stream " << packet.stream << " sample " << index;
        EXPECT_EQ(sample.size, packet.size);
        EXPECT_EQ(sample.duration, packet.duration);
        EXPECT_EQ(sample.sync, packet.key);
        Bytes data;
        ASSERT_TRUE(reader.ReadSample(track, index, data));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), whole.begin() + long(packet.pos)));
    }
    // The loop above finds packets without a sample; this finds samples for which ffprobe reported
    // no packet.
    for (std::size_t t = 0; t < expectedTracks; ++t) EXPECT_EQ(next[t], reader.Movie().tracks[t].samples.size());
}

namespace {

bool HoldsStartCode(const uint8_t* unit, std::size_t size)
{
    // Adding to i instead of subtracting from size keeps units shorter than three bytes from
    // wrapping the unsigned bound.
    for (std::size_t i = 0; i + 3 <= size; ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) return true;
    }
    return false;
}

int VideoStreamIndex(const std::string& file)
{
    auto result = RunCommand("ffprobe -v error -select_streams v -show_entries stream=index -of csv=p=0 " + file);
    // With several video streams, atoi stops at the end of the first line, so the first one
    // counts.
    return result.exitCode == 0 && !result.output.empty() ? std::atoi(result.output.c_str()) : -1;
}

} // namespace

std::vector<std::vector<int>> LengthPrefixedVideoUnits(const std::string& file)
{
    std::vector<std::vector<int>> samples;
    const int video = VideoStreamIndex(file);
    // The function returns a value, so gtest's ASSERT macros cannot be used; the checks record a
    // failure and the code after them must cope with bad input itself.
    EXPECT_GE(video, 0) << file;
    const Bytes whole = ReadFileBytes(file);
    for (const Packet& packet : ProbePackets(file)) {
        if (packet.stream != video) continue;
        EXPECT_LE(packet.pos + packet.size, whole.size());
        if (packet.pos + packet.size > whole.size()) break;
        const uint8_t* sample = whole.data() + packet.pos;
        std::vector<int>& types = samples.emplace_back();
        std::size_t at = 0;
        while (at + 4 <= packet.size) {
            // The length is big-endian: bytes 00 00 02 1A give 2 * 256 + 26 = 538.
            const std::size_t size = std::size_t(sample[at]) << 24 | std::size_t(sample[at + 1]) << 16 |
                                     std::size_t(sample[at + 2]) << 8 | sample[at + 3];
            at += 4;
            // Here `at` is at most packet.size, so the subtraction cannot wrap.
            if (size == 0 || size > packet.size - at) break;
            EXPECT_FALSE(HoldsStartCode(sample + at, size))
                << "sample " << samples.size() - 1 << " unit " << types.size();
            // The low five bits of an H.264 unit's first byte are its type: 0x67 gives 7, a
            // sequence parameter set, and 0x65 gives 5, an IDR slice.
            types.push_back(sample[at] & 0x1F);
            at += size;
        }
        EXPECT_EQ(at, packet.size) << "the lengths of sample " << samples.size() - 1 << " do not end with it";
    }
    return samples;
}

std::vector<double> FirstPacketTimes(const std::string& file)
{
    auto result = RunCommand("ffprobe -v error -show_entries packet=stream_index,pts_time -of csv=p=0 " + file);
    std::vector<double> times;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        int stream = -1;
        double time = 0;
        if (std::sscanf(line.c_str(), "%d,%lf", &stream, &time) != 2 || stream < 0) continue;
        // -1 stands for "no time yet". An index below the highest one seen that never had a
        // readable time keeps it in the result.
        if (std::size_t(stream) >= times.size()) times.resize(std::size_t(stream) + 1, -1);
        if (times[std::size_t(stream)] < 0) times[std::size_t(stream)] = time;
    }
    return times;
}

} // namespace mp4_test
