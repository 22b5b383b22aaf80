/*
 * Checks how a list of recordings is joined into timeline entries, searched for a moment and
 * started at the right second, with the time arithmetic beneath. Where a test gives its moments in
 * seconds, At turns the count into a calendar time, File makes a record between two such times,
 * and Minutes chains records into a list. Tables of cases run through a loop that names the
 * failing row. The tests share no state, so they can run in any order.
 */
#include "app/record_timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "views/record_file.h"

namespace {

using records::FileAt;
using records::FileCovering;
using records::TimeLineEntries;

// Counts from midnight of the 10th: 86430 gives day 11 at 00:00:30. The day is taken before the
// remainder replaces the count. The month is not carried, so a count must be non-negative and end
// within December.
QN_NET_TIME6 At(int64_t secondOfDay)
{
    // 2026-12-10, rolling into the next day past midnight.
    const int day = 10 + static_cast<int>(secondOfDay / 86400);
    secondOfDay %= 86400;
    return QN_NET_TIME6{2026,
                        12,
                        day,
                        static_cast<int>(secondOfDay / 3600),
                        static_cast<int>(secondOfDay / 60 % 60),
                        static_cast<int>(secondOfDay % 60)};
}

QN_NET_REMOTE_FILE File(int64_t startSecond, int64_t endSecond)
{
    return MakeRecordFile(1000, "f" + std::to_string(startSecond), 1, At(startSecond), At(endSecond));
}

// `count` one-minute files from 00:00:30, back to back; a file listed in
// `gapsAfter` is followed by one that starts a second late.
std::vector<QN_NET_REMOTE_FILE> Minutes(int count, std::vector<int> gapsAfter = {})
{
    std::vector<QN_NET_REMOTE_FILE> files;
    int64_t start = 30;
    for (int i = 0; i < count; ++i) {
        files.push_back(File(start, start + 60));
        start += 60;
        // With {29}, file 29 ends at second 1830 and file 30 starts at 1831; the extra second also
        // shifts the files after it.
        for (int gap : gapsAfter) start += gap == i ? 1 : 0;
    }
    return files;
}

TEST(RecordTimeline, JoinsBackToBackFilesOfAnIndexedCameraInRunsOfAtMost121)
{
    struct Case {
        const char* what;
        int count;
        bool indexed;
        std::vector<int> gapsAfter;
        std::vector<int> filesPerEntry;
    };
    // Joining begins at 61 files, so 60 and 61 stand on either side of the limit. What counts is
    // the length of the whole list, not of a run: split by a gap, runs of 30 and 31 are still
    // joined.
    const Case cases[] = {
        {"61 files become one entry", 61, true, {}, {61}},
        {"300 files: 121, 121, 58", 300, true, {}, {121, 121, 58}},
        {"60 files are never joined", 60, true, {}, std::vector<int>(60, 1)},
        {"without an index nothing is joined", 61, false, {}, std::vector<int>(61, 1)},
        {"a one-second gap starts a new entry", 61, true, {29}, {30, 31}},
        {"a gap right after the first", 62, true, {0}, {1, 61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<QN_NET_REMOTE_FILE> files = Minutes(c.count, c.gapsAfter);
        const std::vector<QN_NET_REMOTE_FILE> entries = TimeLineEntries(files.data(), c.count, c.indexed);
        // Has to stop the test on a mismatch, since the loop below indexes filesPerEntry by entry.
        ASSERT_EQ(entries.size(), c.filesPerEntry.size());
        int first = 0;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            // For 300 files the runs are 0 to 120, 121 to 241 and 242 to 299.
            const int last = first + c.filesPerEntry[e] - 1;
            EXPECT_TRUE(records::SameTime(RecordStart(entries[e]), RecordStart(files[first]))) << "entry " << e;
            EXPECT_TRUE(records::SameTime(RecordEnd(entries[e]), RecordEnd(files[last]))) << "entry " << e;
            EXPECT_EQ(RecordName(entries[e]), RecordName(files[first]));
            first = last + 1;
        }
        EXPECT_EQ(first, c.count);
    }
    EXPECT_TRUE(TimeLineEntries(nullptr, 5, true).empty());
    EXPECT_TRUE(TimeLineEntries(Minutes(1).data(), 0, true).empty());
}

TEST(RecordTimeline, AJoinedEntryKeepsTheLaterEndWhenAFileEndsEarlier)
{
    // A damaged record whose end lies before its start must not pull the
    // joined entry's end back.
    std::vector<QN_NET_REMOTE_FILE> files = Minutes(61);
    // The last file now ends at 00:00:30, while the one before it ends at 01:00:30, so the joined
    // entry has to take the latest end, not that of its last file.
    SetRecordEnd(&files[60], RecordStart(files[0]));
    const auto entries = TimeLineEntries(files.data(), 61, true);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(records::SameTime(RecordEnd(entries[0]), RecordEnd(files[59])));
}

TEST(RecordTimeline, FindsTheFileOfAMomentWithWideningTolerances)
{
    // 08:00:00-08:01:00, then 08:01:00-08:02:00 overlapped by a file from
    // 08:01:30, then nothing until 08:10:00-08:11:00.
    const int64_t eight = 8 * 3600;
    const std::vector<QN_NET_REMOTE_FILE> files = {File(eight, eight + 60), File(eight + 60, eight + 120),
                                                   File(eight + 90, eight + 150), File(eight + 600, eight + 660)};
    struct Case {
        const char* what;
        int64_t moment;
        int found;
    };
    // A file that holds the moment itself goes first, then the tolerances widen over 10, 30 and
    // 120 seconds. At 08:01:05 the first file would match within 10 seconds, but the second holds
    // the moment and wins. The gap runs from 08:02:30 to 08:10:00, so 08:06:15 is 225 seconds from
    // both ends.
    const Case cases[] = {
        {"inside the first", eight + 30, 0},
        {"25 s before the first: found with 30 s", eight - 25, 0},
        {"110 s before the first: found with 120 s", eight - 110, 0},
        {"120 s before the first: nothing", eight - 120, -1},
        {"overlapping files: the earlier in the list", eight + 100, 1},
        {"the end of one file that another starts: the one it starts", eight + 60, 1},
        {"just after that: the file that recorded it, though the earlier is within 10 s", eight + 65, 1},
        {"the end of the last file: found with 10 s", eight + 150, 2},
        {"in the gap, more than 120 s from either end", eight + 375, -1},
        {"in the gap, 100 s after the last end", eight + 250, 2},
        {"in the gap, 100 s before the next start", eight + 500, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FileAt(files.data(), static_cast<int>(files.size()), At(c.moment)), c.found);
    }
    // The tolerance is strict on both sides.
    EXPECT_EQ(FileCovering(files.data(), 1, At(eight - 10), 10), -1);
    EXPECT_EQ(FileCovering(files.data(), 1, At(eight - 9), 10), 0);
    EXPECT_EQ(FileCovering(files.data(), 1, At(eight + 70), 10), -1);
    EXPECT_EQ(FileAt(files.data(), 0, At(eight)), -1);
    EXPECT_EQ(FileAt(nullptr, 3, At(eight)), -1);
}

TEST(RecordTimeline, AFilePlaysFromTheMomentItRecorded)
{
    const int64_t eight = 8 * 3600;
    const QN_NET_REMOTE_FILE file = File(eight, eight + 60);
    struct Case {
        const char* what;
        int64_t moment;
        int64_t start;
    };
    // A file holds its start but not its end, so 08:00:59 is the last second this one can play
    // from. The moments outside it, which FileAt can still find by tolerance, fall back to the
    // start.
    const Case cases[] = {
        {"its first second", eight, eight},
        {"inside", eight + 50, eight + 50},
        {"its last second", eight + 59, eight + 59},
        {"its end, which it did not record: from its start", eight + 60, eight},
        {"found within a tolerance before it: from its start", eight - 25, eight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(records::SameTime(records::PlayStart(file, At(c.moment)), At(c.start)));
    }
}

TEST(RecordTimeline, ComparesTimesAcrossMidnightAndMonthEnds)
{
    // The moment's hour, day and month are all smaller than those of the start, so the year has to
    // weigh first for this file to be found.
    const QN_NET_REMOTE_FILE lateFile =
        MakeRecordFile(1, "late", 1, QN_NET_TIME6{2026, 12, 31, 23, 59, 30}, QN_NET_TIME6{2027, 1, 1, 0, 0, 30});
    EXPECT_EQ(FileAt(&lateFile, 1, QN_NET_TIME6{2027, 1, 1, 0, 0, 10}), 0);
    EXPECT_EQ(records::TimeSeconds(QN_NET_TIME6{2027, 1, 1, 0, 0, 0}) -
                  records::TimeSeconds(QN_NET_TIME6{2026, 12, 31, 23, 59, 59}),
              1);
}

TEST(RecordTimeline, ADaySearchCoversTheWholeDay)
{
    // Recordings that begin in the day's first minute belong to it too.
    const QN_NET_SEARCH_FILE search = records::DaySearch(2026, 12, 10);
    EXPECT_EQ(search.first, 0);
    EXPECT_TRUE(records::SameTime(search.start, QN_NET_TIME6{2026, 12, 10, 0, 0, 0}));
    EXPECT_TRUE(records::SameTime(search.end, QN_NET_TIME6{2026, 12, 10, 23, 59, 59}));
}

} // namespace
