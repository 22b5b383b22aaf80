/*
 * Replaces the running process with a fresh start of the same program, marked through an
 * environment variable.
 */
#include "support/start_over.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/file_bytes.h"

namespace testing_support {

bool HasStartedOver(const char* marker) { return std::getenv(marker) != nullptr; }

void StartOver(const char* marker)
{
    // The kernel keeps the arguments as they were given, each ended by a NUL.
    const std::string text = ReadFileText("/proc/self/cmdline");
    std::vector<char*> arguments;
    for (size_t at = 0; at < text.size();) {
        // The pointers lead into `text`, which must stay unchanged until the exec.
        arguments.push_back(const_cast<char*>(text.c_str() + at));
        const size_t end = text.find('\0', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // execv finds the end of the list by this null pointer.
    arguments.push_back(nullptr);
    ::setenv(marker, "1", 1);
    // Output still buffered would be lost when the process image is replaced.
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv("/proc/self/exe", arguments.data());
    // Reached only when execv failed; the text prints up to its first NUL, the program's name
    // alone.
    std::fprintf(stderr, "could not start %s again: %s\n", text.empty() ? "this program" : text.c_str(),
                 std::strerror(errno));
    std::abort();
}

} // namespace testing_support
