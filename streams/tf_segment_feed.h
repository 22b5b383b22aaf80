// Reading a span of minute segments through the packet parser, as TF-card
// play and conversion both do: each segment in chunks, each whole packet
// handed on as soon as it is complete, and what the parser had to pass over
// logged with the segment it was found in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "streams/tf_packet_parser.h"

namespace streams {

// Takes a packet; false ends the reading.
using TfPacketSink = std::function<bool(const TfPacket&)>;

class TfSegmentFeed {
public:
    TfSegmentFeed(clQnhParse& parser, std::string path);
    // Ends the segment in the parser and logs what was lost in it.
    ~TfSegmentFeed();
    TfSegmentFeed(const TfSegmentFeed&) = delete;
    TfSegmentFeed& operator=(const TfSegmentFeed&) = delete;

    // False when the segment is not a regular file that can be read: a FIFO
    // is never waited on.
    bool IsOpen() const { return file_ != nullptr; }
    // Reads the next chunk and hands on the packets it completes. False at
    // the segment's end, once `sink` said false, or at an error.
    bool Step(const TfPacketSink& sink);
    // Whether the segment could not be opened, or not be read to its end:
    // each such error is in the daily log with the segment and its reason.
    bool Failed() const { return failed_; }

private:
    bool Fail(const char* what, const std::string& why);

    clQnhParse& parser_;
    std::string path_;
    platform::FileHandle file_;
    std::vector<uint8_t> chunk_;
    uint64_t offset_ = 0; // of the next chunk in the segment
    bool failed_ = false;
};

// Ends a span: an empty video packet behind the last segment lets its last
// packet out (it cuts one that ran on past the span), and every packet left
// goes to `sink` while it says true.
void EndTfSpan(clQnhParse& parser, const TfPacketSink& sink);

// Logs what the parser passed over while it read `where`; nothing when it
// passed over nothing.
void LogTfLoss(clQnhParse& parser, const std::string& where);

} // namespace streams
