#pragma once
// What ffmpeg itself reads from an H.264 stream's headers: the oracle for our
// own bit-level parsers.
#include <map>
#include <string>

namespace testing_support {

// The first value of each header field ffmpeg's trace_headers filter prints
// for the raw H.264 file at `path` (field name to value); empty when ffmpeg
// cannot read it.
std::map<std::string, long> H264HeaderFields(const std::string& path);

} // namespace testing_support
