#include "app/controller_rules.h"

namespace controller {

namespace {

constexpr int64_t kReplayAfterMs = 239999;
constexpr int kEarlyConnectPolls = 10;
constexpr int64_t kNoRetryAfterMs = 8000;
constexpr int kOwnVersion = 20007;

} // namespace

bool ReplaysAfterVideoLoss(int64_t playedMs) { return playedMs > kReplayAfterMs; }

bool SettlesAfterConnect(int pollsTaken) { return pollsTaken <= kEarlyConnectPolls; }

bool RetriesLiveStart(int64_t failedAfterMs) { return failedAfterMs < kNoRetryAfterMs; }

bool VersionCheck::Record(int result)
{
    if (!ShouldAsk()) return false;
    ++tries_;
    if (result == -1) return false;
    answered_ = true;
    return true;
}

std::string VersionNotice(int result, int version)
{
    if (result == 0) return "The current version has been stop using, please download the latest version.";
    if (result == 1 && version > kOwnVersion) return "There is a new version, please download the update.";
    return {};
}

std::string CameraInfoRefusal(int32_t sharedFlag)
{
    return sharedFlag != 0 ? "You are not authorised." : std::string();
}

} // namespace controller
