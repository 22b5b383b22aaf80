#include "app/cloud_record_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/ProjectDef.h"
#include "platform/clock.h"
#include "views/record_file.h"

namespace {

// Local date and time as the seconds a cloud index holds.
int32_t LocalSeconds(int year, int month, int day, int hour, int minute, int second)
{
    const int64_t seconds = LocalDateToTime(year, month, day, hour, minute, second);
    EXPECT_GE(seconds, 0);
    return static_cast<int32_t>(seconds);
}

VQ_CLOUD_FILE Segment(const std::string& name, int32_t start, int32_t end, int32_t sum)
{
    VQ_CLOUD_FILE segment{};
    std::memcpy(segment.name, name.data(), std::min(name.size(), sizeof segment.name));
    segment.start = start;
    segment.end = end;
    segment.sum = sum;
    return segment;
}

void ExpectTime(const QN_NET_TIME6& time, int year, int month, int day, int hour, int minute, int second)
{
    EXPECT_EQ(time.year, year);
    EXPECT_EQ(time.month, month);
    EXPECT_EQ(time.day, day);
    EXPECT_EQ(time.hour, hour);
    EXPECT_EQ(time.minute, minute);
    EXPECT_EQ(time.second, second);
}

TEST(CloudRecordFile, SegmentsBecomeRecordFilesInLocalTime)
{
    struct Case {
        const char* what;
        std::string name;
        int start[6];
        int end[6];
        int32_t sum;
        std::string expectedName;
    };
    const std::string longName(120, 'n');
    const std::string exact107(107, 'e');
    const Case cases[] = {
        {"a minute in the morning", "/data/Temp/7/0800.dat", {2026, 12, 10, 8, 0, 0}, {2026, 12, 10, 8, 1, 0}, 3,
         "/data/Temp/7/0800.dat"},
        {"across midnight into the next month", "late", {2026, 11, 30, 23, 59, 30}, {2026, 12, 1, 0, 0, 29}, 0,
         "late"},
        {"a name filling the whole field has no room for its end", longName, {2026, 6, 15, 12, 30, 5},
         {2026, 6, 15, 12, 31, 5}, 7, std::string(107, 'n')},
        {"a name of 107 characters is kept whole", exact107, {2026, 1, 1, 0, 0, 0}, {2026, 1, 1, 0, 0, 59}, 1,
         exact107},
        {"an empty name", "", {2026, 3, 2, 13, 14, 15}, {2026, 3, 2, 13, 20, 0}, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VQ_CLOUD_FILE segment =
            Segment(c.name, LocalSeconds(c.start[0], c.start[1], c.start[2], c.start[3], c.start[4], c.start[5]),
                    LocalSeconds(c.end[0], c.end[1], c.end[2], c.end[3], c.end[4], c.end[5]), c.sum);
        const QN_NET_REMOTE_FILE file = records::CloudRecordFile(segment);
        EXPECT_EQ(RecordName(file), c.expectedName);
        EXPECT_EQ(RecordValid(file), c.sum);
        EXPECT_EQ(RecordSize(file), 0u);
        ExpectTime(RecordStart(file), c.start[0], c.start[1], c.start[2], c.start[3], c.start[4], c.start[5]);
        ExpectTime(RecordEnd(file), c.end[0], c.end[1], c.end[2], c.end[3], c.end[4], c.end[5]);
    }
}

TEST(CloudRecordFile, SearchedDayBecomesTheCloudSpan)
{
    platform::CivilTime today;
    today.year = 2030;
    today.month = 5;
    today.day = 5;
    const VQ_CLOUD_TIME span = records::CloudDaySpan(records::DaySearch(2026, 12, 10));
    const streams::CloudDay day = streams::ReadCloudTime(&span, today);
    EXPECT_EQ(day.year, 2026);
    EXPECT_EQ(day.month, 12);
    EXPECT_EQ(day.day, 10);
    EXPECT_EQ(day.startHour, 0);
    EXPECT_EQ(day.startMinute, 0);
    EXPECT_EQ(day.endHour, 23);
    EXPECT_EQ(day.endMinute, 59);
}

TEST(CloudRecordFile, SearchErrorsGiveTheirTips)
{
    const struct {
        int code;
        const char* tip;
    } cases[] = {
        {0, nullptr},
        {-1, "Search failed."},
        {-2, "get credential failed."},
        {-3, "file not exist."},
        {-4, "parse failed."},
        {-5, "index file parse failed."},
        // A download that failed with the server's own code is a failed search too.
        {404, "Search failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const char* tip = records::CloudSearchTip(c.code);
        if (c.tip == nullptr) {
            EXPECT_EQ(tip, nullptr);
        } else {
            ASSERT_NE(tip, nullptr);
            EXPECT_STREQ(tip, c.tip);
        }
    }
}

} // namespace
