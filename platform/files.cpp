/*
 * Reads, appends to and replaces files by path, and opens regular files as streams. Plain writes
 * go through OpenAndWrite and WriteAll, directly into the target. A replacement instead goes
 * through StagedReplacement: Stage writes a temporary file next to the target, and RenameIn then
 * moves it over the target. Until that rename the object owns the temporary file, and its
 * destructor deletes it, so an abandoned or failed replacement leaves the target as it was.
 */
#include "platform/files.h"

#include "platform/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace platform {
namespace {

bool WriteAll(int fd, std::string_view bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // Short writes and interrupted calls are continued until no bytes are left; on false, part of
    // the bytes may already be in the file.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool OpenAndWrite(const std::string& path, int flags, std::string_view bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes);
    // close() stands first in the condition so that the descriptor is released even when writing
    // failed. Its own failure counts too, since some file systems report write errors only there.
    return ::close(fd) == 0 && ok;
}

// What a path that is no regular file is instead.
std::string NotRegular(mode_t mode)
{
    const char* kind = S_ISDIR(mode)                    ? "a folder"
                       : S_ISFIFO(mode)                 ? "a FIFO"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISSOCK(mode)                 ? "a socket"
                                                        : "something else";
    return std::string(kind) + ", not a regular file";
}

std::string Unreadable(int error) { return "unreadable (" + ErrorText(error) + ")"; }

} // namespace

FileHandle OpenRegularFile(const std::string& path, std::string* refusal)
{
    std::string ignored;
    std::string& why = refusal != nullptr ? *refusal : ignored;
    why.clear();
    // Non-blocking only for the open itself: a FIFO opens at once and is then refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, because the stat() below may overwrite errno and the open's reason is
        // still needed for the text.
        const int error = errno;
        // A socket, for one, cannot be opened at all, yet is there.
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            why = NotRegular(st.st_mode);
        else
            why = error == ENOENT || error == ENOTDIR ? "missing" : Unreadable(error);
        return nullptr;
    }
    // The type is checked on the open descriptor, not on the path, so the answer holds for the
    // very file that will be read even if the path is changed meanwhile.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        why = Unreadable(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = NotRegular(st.st_mode);
    } else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        why = Unreadable(errno);
    } else if (std::FILE* file = ::fdopen(fd, "rb"); file != nullptr) {
        // From here the stream owns the descriptor and fclose() closes it, so this branch must
        // return before the close() below.
        return FileHandle(file);
    } else {
        why = Unreadable(errno);
    }
    ::close(fd);
    return nullptr;
}

std::optional<std::string> ReadWholeFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[65536];
    // Reads up to the end instead of asking for the size first, which also works for /proc files,
    // whose reported size is 0.
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) { return OpenAndWrite(path, O_TRUNC, bytes); }

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, unsigned mode)
{
    // If the rename fails, `staged` goes out of scope still holding its temporary name, and the
    // destructor removes that file.
    std::optional<StagedReplacement> staged = StagedReplacement::Stage(path, bytes, mode);
    return staged && staged->RenameIn();
}

std::optional<StagedReplacement> StagedReplacement::Stage(const std::string& path, std::string_view bytes,
                                                          unsigned mode, Flush flush, int* error)
{
    static std::atomic<unsigned> counter{0};
    int ignored = 0;
    int& failure = error != nullptr ? *error : ignored;
    struct stat st;
    // An existing target's permission bits override `mode`, so a file with 0600 stays 0600 after
    // it is replaced.
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    // The process id keeps processes apart and the counter keeps threads and repeated calls apart,
    // as in "a.ini.tmp.4242.0". Being in the same folder keeps the temporary file on the target's
    // file system, which rename() needs.
    std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        failure = errno;
        return std::nullopt;
    }
    ::fchmod(fd, mode); // the umask must not widen or narrow what was asked
    // The flush must come before any rename; otherwise a power cut could leave the new name
    // pointing at content that never reached the disk.
    bool ok = WriteAll(fd, bytes) && (flush == Flush::LeftToTheFileSystem || ::fsync(fd) == 0);
    if (!ok) failure = errno;
    // The `ok` test keeps an earlier write or flush error from being overwritten by the one from
    // close().
    if (::close(fd) != 0 && ok) {
        failure = errno;
        ok = false;
    }
    if (ok) return StagedReplacement(path, std::move(temp));
    ::unlink(temp.c_str());
    return std::nullopt;
}

// std::exchange leaves the source's name definitely empty, which a plain string move does not
// promise. Otherwise the source's destructor could delete the file the new object now owns.
StagedReplacement::StagedReplacement(StagedReplacement&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::exchange(other.temp_, std::string()))
{}

StagedReplacement::~StagedReplacement()
{
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool StagedReplacement::RenameIn(int* error)
{
    // Empty after a successful rename or a move, so a second call returns false and leaves `error`
    // untouched.
    if (temp_.empty()) return false;
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        if (error != nullptr) *error = errno;
        return false;
    }
    // The temporary name no longer exists after the rename; clearing it keeps the destructor from
    // unlinking that path.
    temp_.clear();
    return true;
}

bool AppendToFile(const std::string& path, std::string_view bytes) { return OpenAndWrite(path, O_APPEND, bytes); }

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

} // namespace platform
