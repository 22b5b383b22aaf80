// Running processes, from /proc.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Processes whose executable file name (the base name of /proc/<pid>/exe, or
// the kernel's process name when that link cannot be read) equals `name`
// exactly (case matters), ended ones that were not yet reaped left out;
// counting stops at `limit` when it is positive.
int CountProcessesNamed(const std::string& name, int limit = 0);

int CurrentProcessId();

// The mark a process gives itself as it ends, its window gone and its last
// work under way: the kernel's name of the process becomes this, while its
// executable stays what CountProcessesNamed counts.
inline constexpr char kEndingProcessName[] = "ending copy";
void MarkThisProcessEnding();
// Waits until no other process whose executable is named `name` and which
// marked itself ending runs any more, at most `timeoutMs`: true when none is
// left. Returns at once when there is none.
bool AwaitEndingProcessesNamed(const std::string& name, int64_t timeoutMs);

} // namespace platform
