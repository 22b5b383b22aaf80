// A regular file that opens but fails every read: the kernel's own, for
// tests of what a reader does with a read error (which a file of the test's
// own cannot give). The loopback device of every network namespace has no
// speed, and sysfs shows it as a file of one page whose read fails.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/errors.h"

namespace testing_support {

// The file, or nothing when this system has no such file (no sysfs).
inline std::optional<std::string> UnreadableRegularFile()
{
    static const std::string path = "/sys/class/net/lo/speed";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    char byte = 0;
    const bool unreadable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 8 && ::read(fd, &byte, 1) < 0;
    ::close(fd);
    if (!unreadable) return std::nullopt;
    return path;
}

// The system's text (platform::ErrorText) for the error a read of the file
// fails with, as a reader that tells it gives it; empty when it opens and
// reads.
inline std::string ReadErrorText(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char byte = 0;
    const bool failed = ::read(fd, &byte, 1) < 0;
    const int error = errno;
    ::close(fd);
    return failed ? platform::ErrorText(error) : std::string();
}

} // namespace testing_support
