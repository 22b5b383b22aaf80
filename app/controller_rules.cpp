/*
 * Holds thresholds and short texts as plain functions of their arguments; the version check alone
 * keeps state, a try count and an answered flag that together stop further asking.
 */
#include "app/controller_rules.h"

#include <cstdio>

#include <QtGlobal>

namespace controller {

namespace {

constexpr int64_t kReplayAfterMs = 239999;
constexpr int kEarlyConnectPolls = 10;
constexpr int64_t kNoRetryAfterMs = 8000;
constexpr int kOwnVersion = 20007;
// How much shorter than its listing a recording may end and still count as
// played through.
constexpr int64_t kShortRecordingMs = 5000;

} // namespace

// The comparison is strict, so 240000 ms is the first length that replays.
bool ReplaysAfterVideoLoss(int64_t playedMs) { return playedMs > kReplayAfterMs; }

bool PlayedThrough(int64_t coveredMs, int64_t spanMs)
{
    // For a span of 60000, 55000 passes and 54999 does not. The test for a negative value matters
    // for spans under five seconds: with 3000 the limit is -2000, which -1 would pass.
    return coveredMs >= 0 && coveredMs >= spanMs - kShortRecordingMs;
}

bool SettlesAfterConnect(int pollsTaken) { return pollsTaken <= kEarlyConnectPolls; }

bool RetriesLiveStart(int64_t failedAfterMs) { return failedAfterMs < kNoRetryAfterMs; }

bool VersionCheck::Record(int result)
{
    if (!ShouldAsk()) return false;
    // A failed query uses up a try as well, so five failures end the asking.
    ++tries_;
    if (result == -1) return false;
    answered_ = true;
    return true;
}

std::string VersionNotice(int result, int version)
{
    // The controller shows these through its translator.
    if (result == 0)
        return QT_TRANSLATE_NOOP("MainView",
                                 "The current version has been stop using, please download the latest version.");
    if (result == 1 && version > kOwnVersion)
        return QT_TRANSLATE_NOOP("MainView", "There is a new version, please download the update.");
    return {};
}

std::string CameraInfoRefusal(int32_t sharedFlag)
{
    return sharedFlag != 0 ? QT_TRANSLATE_NOOP("MainView", "You are not authorised.") : std::string();
}

bool EqualTimes(const DateTime6& a, const DateTime6& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

void TimeText(const DateTime6& time, char* buffer, int length)
{
    // A four-digit year takes 19 characters and the terminator.
    if (buffer == nullptr || length <= 23) return;
    std::snprintf(buffer, static_cast<std::size_t>(length), "%d-%02d-%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
}

} // namespace controller
