// Whole-file reads and writes, and regular files opened for reading.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// Writes a temporary file beside `path`, has it on the disk, and renames it
// over `path`, so readers see either the old or the new content, and after a
// power cut the old or the new file survives. New files get `mode`; an
// existing file keeps its own mode. On a busy disk the wait can take seconds:
// the stores a window's thread writes hand theirs to a thread of their own
// (store_replacements.h).
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// ReplaceFileAtomically in its two steps: the new content staged beside
// `path` and on the disk, then renamed in. A staged file not renamed in is
// removed with its stage.
class StagedReplacement {
public:
    // Whether the staged content is on the disk before it can be renamed in.
    // Only a program's last moments leave it to the file system (ext4 and
    // Btrfs start writing a file renamed over another at the rename).
    enum class Flush { ToTheDisk, LeftToTheFileSystem };
    // Empty when the temporary file cannot be made, written or flushed;
    // `error`, when given, then holds the system's error number.
    static std::optional<StagedReplacement> Stage(const std::string& path, std::string_view bytes, unsigned mode = 0644,
                                                  Flush flush = Flush::ToTheDisk, int* error = nullptr);
    StagedReplacement(StagedReplacement&& other) noexcept;
    StagedReplacement& operator=(StagedReplacement&&) = delete;
    StagedReplacement(const StagedReplacement&) = delete;
    ~StagedReplacement();
    // Renames the staged file over the path; false (with the system's
    // error number in `error`) when the rename fails, the old file kept.
    bool RenameIn(int* error = nullptr);

private:
    StagedReplacement(std::string path, std::string temp) : path_(std::move(path)), temp_(std::move(temp)) {}
    std::string path_;
    std::string temp_; // empty once renamed in or moved from
};

// Appends with one write() on an O_APPEND descriptor, so lines from several
// threads or processes never tear.
bool AppendToFile(const std::string& path, std::string_view bytes);

bool RemoveFile(const std::string& path);

} // namespace platform
