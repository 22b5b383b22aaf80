// Our reader's view of an MP4 file against ffprobe's: every sample's place,
// size, duration and key flag.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mp4_test {

struct Packet {
    int stream = 0;
    uint64_t pos = 0;
    uint32_t size = 0;
    uint32_t duration = 0;
    bool key = false;
};

std::vector<Packet> ProbePackets(const std::string& file);

// Every sample of every track equals ffprobe's packet: place, size, duration,
// key flag, and the bytes at that place. Reports through gtest.
void ExpectSamplesMatchProbe(const std::string& file, std::size_t expectedTracks);

// The video samples where ffprobe finds them, each walked along its 4-byte
// NAL lengths: the unit types of every sample in order. A sample whose
// lengths do not end where it ends, or a unit that holds a start code,
// fails the test.
std::vector<std::vector<int>> LengthPrefixedVideoUnits(const std::string& file);

// The time of each stream's first packet, in seconds, by stream index.
std::vector<double> FirstPacketTimes(const std::string& file);

} // namespace mp4_test
