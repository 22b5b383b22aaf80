// Where a local recording goes and whether it is kept: the file name made
// from a device's text and the start time, a free name when a recording of
// the same second is already there, and a path that fits the recorders'
// 199-byte limit without losing its ".mp4". Apart from Qt and the recorders
// so that the edges can be checked one by one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace recording {

// The recorders take at most this many bytes of path.
inline constexpr std::size_t kMaxPathBytes = 199;
// A recording whose stopwatch reads less is deleted as too short.
inline constexpr int64_t kShortestKeptMs = 501;

enum class PathProblem {
    None,
    FolderTooLong, // not even the date and time would fit after the folder
};

struct RecordingPath {
    std::string path;
    PathProblem problem = PathProblem::None;
};

// "<folder>/<device>_<stamp><extension>", the device text through the one
// file-name rule (a text that names no file leaves the stamp alone). When
// `exists` says the path is taken, "_1", "_2", ... follow the stamp. Over the
// limit the device text is cut on a character boundary; the stamp, the number
// and the extension always stay. Snapshots take the same rule with ".jpg".
RecordingPath MakeRecordingPath(std::string_view folder, std::string_view deviceText, std::string_view stamp,
                                const std::function<bool(const std::string&)>& exists,
                                std::string_view extension = ".mp4");

// True when a recording of this length is kept.
inline bool KeepsRecording(int64_t elapsedMs) { return elapsedMs >= kShortestKeptMs; }

} // namespace recording
