/*
 * Prepares a day's files for a time line and maps a clicked moment back to a file. TimeLineEntries
 * shortens the list for display, FileAt picks the file for a moment, and PlayStart turns the two
 * into a starting time. Nothing is kept between calls.
 */
#include "app/record_timeline.h"

#include "platform/civil_calendar.h"
#include "views/record_file.h"

namespace records {

int64_t TimeSeconds(const QN_NET_TIME6& time)
{
    const int64_t days = platform::calendar::daysFromCivil(time.year, time.month, time.day);
    return days * 86400 + int64_t{time.hour} * 3600 + int64_t{time.minute} * 60 + time.second;
}

bool SameTime(const QN_NET_TIME6& a, const QN_NET_TIME6& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

QN_NET_SEARCH_FILE DaySearch(int year, int month, int day)
{
    QN_NET_SEARCH_FILE search{};
    search.start = QN_NET_TIME6{year, month, day, 0, 0, 0};
    search.end = QN_NET_TIME6{year, month, day, 23, 59, 59};
    return search;
}

std::vector<QN_NET_REMOTE_FILE> TimeLineEntries(const QN_NET_REMOTE_FILE* files, int count, bool indexed)
{
    std::vector<QN_NET_REMOTE_FILE> entries;
    if (files == nullptr || count <= 0) return entries;
    if (!indexed || count <= kJoinAbove) return std::vector<QN_NET_REMOTE_FILE>(files, files + count);
    int joined = 0; // files joined to the last entry after its first
    for (int i = 0; i < count; ++i) {
        // Compared with the file just before, not with the joined entry, whose end may be later.
        const bool follows = i > 0 && SameTime(RecordStart(files[i]), RecordEnd(files[i - 1]));
        // A full entry forces a new one even without a gap: 300 back-to-back files give entries of
        // 121, 121 and 58.
        if (follows && joined < kMostJoined) {
            QN_NET_REMOTE_FILE& entry = entries.back();
            // The end only moves forward, so a file that ends earlier cannot shorten the entry.
            if (TimeSeconds(RecordEnd(files[i])) > TimeSeconds(RecordEnd(entry))) {
                SetRecordEnd(&entry, RecordEnd(files[i]));
            }
            ++joined;
        } else {
            entries.push_back(files[i]);
            joined = 0;
        }
    }
    return entries;
}

int FileCovering(const QN_NET_REMOTE_FILE* files, int count, const QN_NET_TIME6& moment, int toleranceSeconds)
{
    if (files == nullptr) return -1;
    const int64_t at = TimeSeconds(moment);
    for (int i = 0; i < count; ++i) {
        // With a tolerance of 10, a file ending at 10:00:00 is found for 10:00:09 but not for
        // 10:00:10.
        if (TimeSeconds(RecordStart(files[i])) - toleranceSeconds < at &&
            TimeSeconds(RecordEnd(files[i])) + toleranceSeconds > at) {
            return i;
        }
    }
    return -1;
}

namespace {

bool Recorded(const QN_NET_REMOTE_FILE& file, const QN_NET_TIME6& moment)
{
    const int64_t at = TimeSeconds(moment);
    return TimeSeconds(RecordStart(file)) <= at && at < TimeSeconds(RecordEnd(file));
}

} // namespace

int FileAt(const QN_NET_REMOTE_FILE* files, int count, const QN_NET_TIME6& moment)
{
    if (files == nullptr) return -1;
    for (int i = 0; i < count; ++i) {
        if (Recorded(files[i], moment)) return i;
    }
    // Each tolerance is tried on the whole list before the next, so a file 5 seconds away wins
    // over an earlier-listed one 50 seconds away.
    for (const int tolerance : kLookupToleranceSeconds) {
        const int found = FileCovering(files, count, moment, tolerance);
        if (found != -1) return found;
    }
    return -1;
}

QN_NET_TIME6 PlayStart(const QN_NET_REMOTE_FILE& file, const QN_NET_TIME6& moment)
{
    return Recorded(file, moment) ? moment : RecordStart(file);
}

} // namespace records
