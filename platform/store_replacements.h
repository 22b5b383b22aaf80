// Replacements of the small stores a window's thread writes (the settings
// file, the registry). Each is handed over at once; a thread of its own has
// the new content on the disk before renaming it over the old, so that after
// a power cut the store is old or new, never empty, and the window never
// waits for a busy disk. Until it is in place, the content handed over is
// what this process reads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The content last handed over for `path` and not yet in place (one that
// could not be put in place included); empty when none waits.
std::optional<std::string> PendingReplacement(const std::string& path);

// Hands `bytes` over to replace `path` (a new file gets `mode`, an existing
// one keeps its own). Content handed over later for the same path supersedes
// what has not reached the disk yet. False, with nothing handed over, when
// the file's folder cannot be written into.
bool ReplaceInBackground(const std::string& path, std::string bytes, unsigned mode);

// Removes the file, and with it what was handed over for it and not yet in
// place, which then never comes back after the removal. False, with that
// content still to come, when the file is there and cannot be removed.
bool RemoveStoreFile(const std::string& path);

// Waits until what was handed over is in place or has failed, at most
// `boundMs`; false when the bound ran out first.
bool AwaitReplacements(int64_t boundMs);

// Where a replacement that could not be put in place is told (the daily
// log); the content stays this process's until a later one for the path
// succeeds. Untold when unset.
void SetReplacementFailureSink(std::function<void(const std::string& what)> sink);

} // namespace platform
