/*
 * Builds a path for a new recording by counting up a suffix until `exists` answers no, fitting the
 * device text into the remaining bytes on each round.
 */
#include "recording_path.h"

#include "Depend/device_file_name.h"
#include "platform/text.h"

namespace recording {

namespace {

// Stops at one character, so the root folder "/" survives.
std::string_view TrimTrailingSeparators(std::string_view folder)
{
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return folder;
}

} // namespace

RecordingPath MakeRecordingPath(std::string_view folder, std::string_view deviceText, std::string_view stamp,
                                const std::function<bool(const std::string&)>& exists, std::string_view extension)
{
    folder = TrimTrailingSeparators(folder);
    const std::string device = DeviceFileName(deviceText);
    for (unsigned number = 0;; ++number) {
        const std::string tail =
            std::string(stamp) + (number == 0 ? "" : "_" + std::to_string(number)) + std::string(extension);
        const std::string_view separator = folder.size() > 0 && folder.back() == '/' ? "" : "/";
        // Worked out again each round, since a longer number leaves less room. A fixed part of 190
        // bytes leaves 199 - 190 - 1 = 8 for the device text.
        const std::size_t fixed = folder.size() + separator.size() + tail.size();
        if (fixed > kMaxPathBytes) return {{}, PathProblem::FolderTooLong};
        // The device text and its "_" get what room is left.
        std::string name;
        if (!device.empty() && fixed + 1 < kMaxPathBytes) {
            const std::size_t kept = platform::Utf8PrefixLength(device, kMaxPathBytes - fixed - 1);
            // Nothing is kept when the first character is wider than the room; the "_" is then
            // left out too.
            if (kept > 0) name = device.substr(0, kept) + "_";
        }
        std::string path = std::string(folder).append(separator) + name + tail;
        if (!exists(path)) return {std::move(path), PathProblem::None};
    }
}

} // namespace recording
