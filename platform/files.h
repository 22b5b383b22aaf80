// Whole-file reads and writes, and regular files opened for reading.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for binary reading. Anything else (a FIFO, a device,
// a folder) is refused without waiting for a writer: opening a FIFO for
// reading would block until one comes. Empty when refused or not openable;
// `refusal`, when given, then says why, for a log: "missing", "unreadable
// (<the system's reason>)", or what the path is instead ("a FIFO, not a
// regular file").
FileHandle OpenRegularFile(const std::string& path, std::string* refusal = nullptr);

std::optional<std::string> ReadWholeFile(const std::string& path);

// Creates or truncates the file and writes the bytes.
bool WriteWholeFile(const std::string& path, std::string_view bytes);

// What a replacement does about a power cut. `WaitForTheDisk` has the new
// content on the disk before it is renamed in, so the old or the new file
// survives; on a busy disk that wait can take seconds. `LeaveToTheFileSystem`
// does not wait: ext4 by default, and Btrfs, start writing a file renamed
// over another at the rename. The small stores a window's thread writes
// (settings, the registry) take that course, so the window never freezes on
// the disk.
enum class DiskWait { WaitForTheDisk, LeaveToTheFileSystem };

// Writes a temporary file beside `path` and renames it over `path`, so readers
// see either the old or the new content. New files get `mode`; an existing
// file keeps its own mode.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644,
                           DiskWait wait = DiskWait::WaitForTheDisk);

// Appends with one write() on an O_APPEND descriptor, so lines from several
// threads or processes never tear.
bool AppendToFile(const std::string& path, std::string_view bytes);

bool RemoveFile(const std::string& path);

} // namespace platform
