/*
 * Fills a caller's array with record files found in one of three ways and reports how many were
 * written. The index search works in two halves: SearchRemoteIndexFile opens packets_ under
 * mutex_, sends the request and waits on lastArrived_, while AddFileList stores each packet that
 * arrives meanwhile and sets that event on the last one. The joined bytes are then parsed into
 * spans of time. The other two searches gather into a local list and thin out overlaps before
 * copying.
 */
#include "app/record_search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "Depend/qn_log.h"
#include "platform/civil_calendar.h"
#include "views/record_file.h"
#include "vqSDK/VlrSystem/vlr_system.h"

namespace {

// Byte offsets in an index packet. The data at 24 plus its 180 bytes ends at 204, the size of a
// slot, so a length held to 180 stays inside.
constexpr std::size_t kDayStartAt = 8;
constexpr std::size_t kLastIndexAt = 12;
constexpr std::size_t kIndexAt = 16;
constexpr std::size_t kLengthAt = 20;
constexpr std::size_t kDataAt = 24;
// Counted on the wall clock from the start of the search, whatever waitMs is; a packet exactly 20
// seconds later still counts.
constexpr int64_t kPacketWindowSeconds = 20;
constexpr uintmax_t kSmallestMinuteFile = 100;

// Copies the bytes because a field may lie unaligned in the packet. The caller must have checked
// the length first.
int32_t Word(const uint8_t* packet, std::size_t at)
{
    int32_t value;
    std::memcpy(&value, packet + at, sizeof value);
    return value;
}

// Orders times without the calendar, so a date of zeros compares too. Day 1 at 23:59:59 gives
// 172799 and day 2 at 00:00:00 gives 172800.
std::tuple<int32_t, int32_t, int64_t> TimeKey(const QN_NET_TIME6& t)
{
    return {t.year, t.month, int64_t(t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second};
}

QN_NET_TIME6 ToTime6(const platform::CivilTime& c)
{
    return QN_NET_TIME6{c.year, c.month, c.day, c.hour, c.minute, c.second};
}

int64_t SecondOfDay(const QN_NET_TIME6& t) { return int64_t{t.hour} * 3600 + int64_t{t.minute} * 60 + t.second; }

bool NamesADay(const QN_NET_TIME6& t)
{
    return t.year >= 1 && t.day >= 1 && t.day <= platform::calendar::daysInMonth(t.year, t.month);
}

} // namespace

int KeepNonOverlapping(QN_NET_REMOTE_FILE* files, int count)
{
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        // An equal time is no overlap. With 10:00-10:10, 10:05-10:15 and 10:10-10:20 the second
        // goes and the third stays, as it is compared with the first. The list should be in time
        // order: a file listed after a later one is dropped.
        if (kept > 0 && TimeKey(RecordStart(files[i])) < TimeKey(RecordEnd(files[kept - 1]))) continue;
        if (kept != i) files[kept] = files[i];
        ++kept;
    }
    return kept;
}

void DateListedEnd(QN_NET_REMOTE_FILE* file)
{
    const QN_NET_TIME6 start = RecordStart(*file);
    QN_NET_TIME6 end = RecordEnd(*file);
    if (end.year != 0 || end.month != 0 || end.day != 0 || !NamesADay(start)) return;
    int64_t day = platform::calendar::daysFromCivil(start.year, start.month, start.day);
    // A start of 23:50:00 (85800) and an end of 00:05:00 (300) move the end to the next day;
    // counting in days carries this over the end of a month or year. Equal times stay on the
    // start's day.
    if (SecondOfDay(end) < SecondOfDay(start)) ++day;
    const platform::calendar::Date date = platform::calendar::civilFromDays(day);
    end.year = static_cast<int32_t>(date.year);
    end.month = date.month;
    end.day = date.day;
    SetRecordEnd(file, end);
}

// A null owner becomes one that never gives up, so owner_ always has an object to ask. The hub and
// the clock are held by reference and must outlive this object.
RecordSearch::RecordSearch(VLR_SYSTEM& hub, std::shared_ptr<const depend::GiveUp> owner, const platform::Clock& clock)
    : hub_(hub), owner_(owner ? std::move(owner) : depend::GiveUp::Never()), clock_(clock)
{}

// Calls on one object must not overlap, since they share packets_, searching_ and lastArrived_: a
// second Begin would wipe the first search's packets.
int RecordSearch::SearchRemoteIndexFile(int32_t camera, const QN_NET_TIME6& day, QN_NET_REMOTE_FILE* files,
                                        int capacity, int* count, int waitMs,
                                        const std::shared_ptr<const depend::GiveUp>& request)
{
    if (count != nullptr) *count = 0;
    const std::shared_ptr<const depend::GiveUp> giveUp =
        depend::GiveUp::Within("the card index search", {owner_, request});
    if (files == nullptr || count == nullptr || capacity <= 0 || giveUp->Given()) return 0;
    platform::CivilTime midnight;
    midnight.year = day.year;
    midnight.month = day.month;
    midnight.day = day.day;
    midnight.isDst = -1;
    const auto dayStart = platform::FromLocalTime(midnight);
    if (!dayStart) return 0;
    const int64_t started = clock_.MonotonicMs();
    {
        // All of this comes before the request, or a quick answer would be dropped as belonging to
        // no search. Resetting the event under the lock keeps a late packet of the previous search
        // from ending this wait.
        std::lock_guard<std::mutex> lock(mutex_);
        packets_.Begin(*dayStart);
        searchStart_ = clock_.WallNow().seconds;
        searching_ = true;
        lastArrived_.Reset();
    }
    auto finish = [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        searching_ = false;
    };
    QN_NET_SEARCH_FILE search{};
    search.start = QN_NET_TIME6{day.year, day.month, day.day, 0, 0, 0};
    search.end = QN_NET_TIME6{day.year, day.month, day.day, 23, 59, 59};
    if (hub_.SearchRemoteIndexFile(camera, &search) != 1) {
        finish();
        return 0;
    }
    // Both came: the last packet counts.
    const depend::GiveUp::Waited waited =
        giveUp->Wait(lastArrived_, waitMs, "the card index of camera " + std::to_string(camera));
    if (waited != depend::GiveUp::Waited::Ready) {
        finish();
        if (waited == depend::GiveUp::Waited::GivenUp) {
            QNLogPrint("%s(%d) gave up on the index search of %d\n", __FUNCTION__, __LINE__, camera);
        } else {
            QNLogPrint("%s(%d) index search of %d timed out\n", __FUNCTION__, __LINE__, camera);
        }
        return 0;
    }
    std::vector<uint8_t> joined;
    {
        // Closing the search and copying the data under one lock keeps a late packet from changing
        // the slots in between. Parsing then works on the copy, without holding up AddFileList.
        std::lock_guard<std::mutex> lock(mutex_);
        searching_ = false;
        joined = packets_.Join();
    }
    std::vector<qn_cloud::MinuteIndexEntry> spans(kIndexJoinLimit);
    // Packets without any data mean a day without spans: the search still returns 1, with a count
    // of 0.
    const int found = joined.empty() ? 0
                                     : hub_.ParseRemoteIndex(spans.data(), static_cast<int>(spans.size()), *dayStart,
                                                             joined.data(), static_cast<int32_t>(joined.size()));
    const int n = std::min(std::max(found, 0), capacity);
    for (int i = 0; i < n; ++i) {
        files[i] = MakeRecordFile(0, {}, 1, ToTime6(platform::ToLocalTime(spans[i].start)),
                                  ToTime6(platform::ToLocalTime(spans[i].end)));
    }
    *count = n;
    QNLogPrint("#######Search Result:%dms Files:%d\n", static_cast<int>(clock_.MonotonicMs() - started), n);
    return 1;
}

// The old bytes stay in the slots; clearing the flags is enough, because Join reads only filled
// slots. A last index of -1 makes Join return nothing.
void IndexPackets::Begin(int64_t dayStart)
{
    dayStart_ = dayStart;
    lastIndex_ = -1;
    filled_.fill(false);
}

bool IndexPackets::Take(const uint8_t* packet, std::size_t length)
{
    if (packet == nullptr || length < kIndexPacketBytes) return false;
    // Read as unsigned, so that day starts after January 2038, above 2147483647, still match the
    // 64-bit dayStart_.
    const int64_t dayStart = static_cast<uint32_t>(Word(packet, kDayStartAt));
    const int32_t last = Word(packet, kLastIndexAt);
    const int32_t index = Word(packet, kIndexAt);
    if (dayStart != dayStart_) return false;
    // Only slots that exist are written.
    if (index < 0 || index >= kIndexSlots) return false;
    // A packet sent twice overwrites its own slot.
    std::memcpy(slots_[index].data(), packet, kIndexPacketBytes);
    filled_[index] = true;
    // The last packet completes the search even if others are absent: after 0, 1, 3 and 4 of a
    // last index of 4, slot 2 is left for Join to fill with zeros. A last index of 20 or more
    // never matches, as index is below 20 here.
    if (index != last) return false;
    lastIndex_ = last;
    return true;
}

std::vector<uint8_t> IndexPackets::Join() const
{
    std::vector<uint8_t> joined;
    // Eight full slots make 1440 bytes, so a ninth is still added; the resulting 1620 are cut to
    // 1500 after the loop.
    for (int slot = 0; slot <= lastIndex_ && slot < kIndexSlots && joined.size() < kIndexJoinLimit; ++slot) {
        if (!filled_[slot]) {
            // Zeros keep the later packets at their times of day.
            QNLogPrint("%s(%d) index packet %d of %d missing\n", __FUNCTION__, __LINE__, slot, lastIndex_);
            joined.insert(joined.end(), kIndexPacketData, 0);
            continue;
        }
        // The length comes from the packet itself: a negative one counts as 0, and one above 180
        // as 180.
        const int32_t length = std::clamp<int32_t>(Word(slots_[slot].data(), kLengthAt), 0, kIndexPacketData);
        joined.insert(joined.end(), slots_[slot].begin() + kDataAt, slots_[slot].begin() + kDataAt + length);
    }
    if (joined.size() > kIndexJoinLimit) joined.resize(kIndexJoinLimit);
    return joined;
}

void RecordSearch::AddFileList(const void* packet, std::size_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!searching_) return;
    if (clock_.WallNow().seconds - searchStart_ > kPacketWindowSeconds) return;
    if (packets_.Take(static_cast<const uint8_t*>(packet), length)) {
        QNLogPrint("%s(%d) tfFiles->totalPacketNum:%d\n\n", __FUNCTION__, __LINE__,
                   Word(static_cast<const uint8_t*>(packet), kLastIndexAt));
        lastArrived_.Set();
    }
}

int RecordSearch::SearchRemoteFile(int32_t camera, const QN_NET_TIME6& start, const QN_NET_TIME6& end,
                                   QN_NET_REMOTE_FILE* files, int capacity, int* count)
{
    if (count != nullptr) *count = 0;
    if (files == nullptr || count == nullptr || capacity <= 0) return 0;
    std::vector<QN_NET_REMOTE_FILE> found(kRemoteFileLimit);
    int got = 0;
    if (hub_.SearchRemoteFile(found.data(), &got, camera, kRemoteFileLimit, start, end) != 1) return 0;
    // The hub's count is held to the size of the buffer before it is used as a loop bound.
    const int listed = std::clamp(got, 0, kRemoteFileLimit);
    // Dated before anything compares them: the time line, a click's look-up
    // and the play after it all count whole dates.
    for (int i = 0; i < listed; ++i) DateListedEnd(&found[i]);
    // Overlaps go before the cut to capacity, so dropped files take up no room in the caller's
    // array.
    const int kept = KeepNonOverlapping(found.data(), listed);
    *count = std::min(kept, capacity);
    std::copy(found.begin(), found.begin() + *count, files);
    return 1;
}

int RecordSearch::SearchLocalFile(const std::string& folder, const QN_NET_TIME6& day, QN_NET_REMOTE_FILE* files,
                                  int capacity, int* count)
{
    if (count != nullptr) *count = 0;
    if (files == nullptr || count == nullptr || capacity <= 0) return 1;
    std::vector<QN_NET_REMOTE_FILE> found;
    for (int hour = 0; hour < 24; ++hour) {
        for (int minute = 0; minute < 60; ++minute) {
            char tail[64];
            std::snprintf(tail, sizeof tail, "%d-%02d-%02d/%02d/%02d.h264", day.year, day.month, day.day, hour, minute);
            const std::string path = folder + tail;
            std::error_code error;
            const uintmax_t size = std::filesystem::file_size(path, error);
            if (error || size < kSmallestMinuteFile) continue;
            if (path.size() >= kRecordNameCapacity) {
                QNLogPrint("%s(%d) path too long for a record: %s\n", __FUNCTION__, __LINE__, path.c_str());
                continue;
            }
            // Ending at second 59 puts the end before the next minute's start, so neighbouring
            // files both pass the overlap test.
            found.push_back(MakeRecordFile(static_cast<uint32_t>(size), path, 0,
                                           QN_NET_TIME6{day.year, day.month, day.day, hour, minute, 0},
                                           QN_NET_TIME6{day.year, day.month, day.day, hour, minute, 59}));
        }
    }
    const int kept = KeepNonOverlapping(found.data(), static_cast<int>(found.size()));
    *count = std::min(kept, capacity);
    std::copy(found.begin(), found.begin() + *count, files);
    return 1;
}
