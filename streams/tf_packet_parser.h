// The packet parser of copied TF-card segments: file data goes in in chunks,
// whole camera packets (00 00 01 FC / FD / FA) come out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "formats/frame_limits.h"

namespace streams {

struct TfPacket {
    const uint8_t* start = nullptr; // the packet's start code
    const uint8_t* payload = nullptr;
    uint32_t payloadLength = 0;
    uint32_t totalLength = 0; // header and payload
    bool video = false;
    bool keyFrame = false;
    bool audio = false;
    int sampleRateIndex = -1; // audio only
};

// The sample rate an audio packet's index names; 0 for indexes without one.
int TfSampleRate(int index);

// What the parser passed over since it was last asked.
struct TfParseLoss {
    // Headers that declared more than a frame can be, taken for false ones.
    uint32_t falseHeaders = 0;
    // Packets that ran on into a later segment and were cut where a packet
    // begins there, with the bytes dropped from their start to that packet.
    uint32_t cutPackets = 0;
    uint64_t cutBytes = 0;

    bool Any() const { return falseHeaders != 0 || cutPackets != 0; }
};

class clQnhParse {
public:
    static constexpr std::size_t kMinimumSize = 512 * 1024;
    // A packet may make the buffer grow up to this size; a header that
    // declares more is taken for a false one and skipped.
    static constexpr std::size_t kLargestPacket = qn_media::kLargestFrameBytes;
    // Room kept behind a waiting packet, so that a caller's chunk of up to
    // this size can always complete it.
    static constexpr std::size_t kAppendRoom = 64 * 1024;
    // Nothing is scanned while fewer bytes are buffered.
    static constexpr std::size_t kMinScan = 64;

    // false when the buffer cannot be had or `size` is above the largest
    // packet; `size` is raised to the minimum.
    bool Create(std::size_t size);
    void Reset();
    // false when the data does not fit (offer it again after taking packets).
    bool Append(const uint8_t* data, std::size_t length);
    // Marks the end of one segment's data. A packet may run on into the next
    // segment, but one whose data there holds the start of a packet is cut
    // at that packet: its header was a false one, or its segment ended
    // before it did, and taking the packets behind it for its payload would
    // lose them.
    void EndSegment();
    // The next whole packet; pointers stay valid until the next call.
    bool Next(TfPacket* packet);
    // What was passed over since the last call.
    TfParseLoss TakeLoss();
    void Release();

    std::size_t Capacity() const { return capacity_; }
    std::size_t Pending() const { return used_ - read_; }

private:
    bool Grow(std::size_t size);
    void Compact();
    // Where a packet that begins a later segment cuts the packet at `at` of
    // `total` bytes, or 0 when none does (yet).
    std::size_t CutAt(std::size_t at, uint64_t total);

    std::unique_ptr<uint8_t[]> bytes_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t read_ = 0;
    // Positions count from the first byte ever appended since the last reset.
    uint64_t origin_ = 0;              // of bytes_[0]
    std::deque<uint64_t> boundaries_;  // where segments began, not yet read past
    uint64_t cutScanFor_ = UINT64_MAX; // the packet whose later segments were scanned
    uint64_t cutScannedTo_ = 0;        // and how far
    TfParseLoss loss_;
};

} // namespace streams
