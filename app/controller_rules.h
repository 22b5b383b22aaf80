// The controller's fixed rules about time and tries, apart from its threads
// and widgets so that their edges can be checked one by one.
#pragma once

#include <cstdint>
#include <string>

namespace controller {

// A video loss after more than four minutes of play replays silently; an
// earlier one stops the play and tells the user.
bool ReplaysAfterVideoLoss(int64_t playedMs);

// Whether a card file whose stream was lost played through: its pictures
// (`coveredMs` of the recording, -1 when none came) reached the end of the
// span the play asked for (`spanMs`), or came within a few seconds of it, as
// a recording that ends a little before its listed end does. A file lost
// earlier did not play: a peer stopped sending.
bool PlayedThrough(int64_t coveredMs, int64_t spanMs);

// A server connection made within the first ten polls (100 ms apart) of the connect wait
// gets another second to settle before the sign-in.
bool SettlesAfterConnect(int pollsTaken);

// A live start that failed sooner than eight seconds is tried once more.
bool RetriesLiveStart(int64_t failedAfterMs);

// The version check of the online poller: asked until one answer came, at
// most five times in all.
class VersionCheck {
public:
    static constexpr int kMaxTries = 5;
    bool ShouldAsk() const { return !answered_ && tries_ < kMaxTries; }
    // The query's result (-1 when it failed); true when it is to be reported.
    bool Record(int result);

private:
    bool answered_ = false;
    int tries_ = 0;
};

// The warning of a version answer, empty when there is none: 0 means this
// version is no longer served, 1 with a newer version offers the update.
std::string VersionNotice(int result, int version);

// Why the camera information stays closed, empty when it opens: a camera
// shared to this account (shared flag non-zero) is not the user's to inspect.
std::string CameraInfoRefusal(int32_t sharedFlag);

// Dates and times as the controller compares and writes them: year, month,
// day, hour, minute and second.
struct DateTime6 {
    int32_t year, month, day, hour, minute, second;
};
bool EqualTimes(const DateTime6& a, const DateTime6& b);
// "2026-12-12 09:05:01" into `buffer`, which must hold more than 23 bytes;
// nothing is written into a smaller one.
void TimeText(const DateTime6& time, char* buffer, int length);

} // namespace controller
