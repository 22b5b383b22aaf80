// Day indexes against entries computed by Python's calendar and zone data, in
// a zone without daylight saving and in one with it.
#include "formats/day_index.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "support/cloud_test_support.h"
#include "platform/clock.h"
#include "support/scoped_env.h"

namespace {

using qn_cloud::DayIndexEntry;
using qn_cloud::MinuteIndexEntry;

// One line of the fixture script's output: the slot number, the instant it starts and the flag sum
// the parser should report.
struct Expected {
    int slot;
    int64_t start;
    int sum;
};

// Sets the process's time zone for one test and restores it after.
class ZoneScope {
public:
    // The variable must be set before tzset, which is what makes the C library read it.
    explicit ZoneScope(const char* zone)
    {
        zone_.emplace("TZ", zone);
        ::tzset();
    }
    ~ZoneScope()
    {
        zone_.reset();  // the old zone back before the C library reads it again
        ::tzset();
    }

private:
    // Optional so that the destructor can end it early. Left to ordinary member destruction, it
    // would restore the variable only after tzset had read the test's zone again.
    std::optional<testing_support::ScopedEnv> zone_;
};

// Has the script write an index file of the given kind to `path` and returns the entries it
// prints. `slots` is a list of slot=flags pairs with the flags in hex; it goes into the command
// unquoted so that each pair becomes an argument of its own.
std::vector<Expected> WriteFixture(const std::string& kind, const std::string& path, const std::string& zone,
                                   const std::string& date, const std::string& slots)
{
    std::string output;
    // Python's standard library is all the fixture needs: Debian's interpreter.
    const std::string command = "/usr/bin/python3 " + cloud_test::Quote(cloud_test::SourcePath("tools/cloudsim/day_index_fixture.py")) +
                                " " + kind + " " + cloud_test::Quote(path) + " " + zone + " " + date + " " + slots;
    EXPECT_EQ(cloud_test::Run(command, &output), 0) << command;
    std::vector<Expected> expected;
    std::istringstream lines(output);
    // Reading stops at the first text that is not three numbers, so callers that use the result
    // check its size first.
    for (Expected e; lines >> e.slot >> e.start >> e.sum;) expected.push_back(e);
    return expected;
}

constexpr auto LocalTime = &cloud_test::LocalInstant;

// Bits 0 to 2 count as the number they form and bit 7 adds 100, while bits 3 to 6 are ignored:
// 0x87 gives 7 + 100, 0x78 gives 0.
TEST(DayIndex, FlagSumCountsBitsZeroToTwoAndSeven)
{
    const struct {
        uint8_t flags;
        int sum;
    } table[] = {{0x00, 0}, {0x01, 1}, {0x02, 2}, {0x04, 4}, {0x07, 7}, {0x78, 0}, {0x80, 100}, {0x87, 107}, {0xFF, 107}};
    for (const auto& row : table) EXPECT_EQ(qn_cloud::DayIndexFlagSum(row.flags), row.sum) << int(row.flags);
}

// The last part of a segment's name is the ten-second step within the minute, 0 to 5, not seconds.
// Slot 367 starts 3670 seconds into the day, at 01:01:10, and so ends in 01_01_01; slot 8639
// starts at 23:59:50 and ends in 23_59_05.
TEST(DayIndex, NamesFollowTheLocalDateAndSlot)
{
    EXPECT_EQ(qn_cloud::DayIndexFileName("/c/", 2024, 3, 9), "/c/corvul_day_20240309.index");
    EXPECT_EQ(qn_cloud::SegmentFileName("/c/", 2024, 3, 9, 8639), "/c/corvul_20240309_23_59_05.264");
    EXPECT_EQ(qn_cloud::SegmentFileName("/c/", 2024, 3, 9, 0), "/c/corvul_20240309_00_00_00.264");
    EXPECT_EQ(qn_cloud::SegmentFileName("/c/", 2024, 3, 9, 367), "/c/corvul_20240309_01_01_01.264");
}

// Whole days in two zones, including both daylight-saving changes in Berlin.
TEST(DayIndex, WholeDayEntriesAgreeWithPython)
{
    const struct {
        const char* zone;
        const char* date;
        int year, month, day;
    } days[] = {
        {"Asia/Shanghai", "20240715", 2024, 7, 15},
        {"Europe/Berlin", "20240715", 2024, 7, 15},
        {"Europe/Berlin", "20241027", 2024, 10, 27},
        {"Europe/Berlin", "20240331", 2024, 3, 31},
    };
    // Eleven slots, of which ten are expected back: flags 78 give a sum of 0 and no entry. Slots
    // 719, 720, 755 and 1080 start at 01:59:50, 02:00:00, 02:05:50 and 03:00:00, around the hour
    // that Berlin skips on 31 March and repeats on 27 October.
    const std::string slots = "0=80 1=01 2=78 100=07 101=86 719=01 720=81 755=80 1080=80 4320=81 8639=80";
    for (const auto& d : days) {
        SCOPED_TRACE(std::string(d.zone) + " " + d.date);
        // Set before any local time is worked out: the file's date, the range and the parser's
        // slot times all depend on the zone.
        ZoneScope zone(d.zone);
        cloud_test::TempFolder folder;
        const std::string path = qn_cloud::DayIndexFileName(folder.Folder(), d.year, d.month, d.day);
        const std::vector<Expected> expected = WriteFixture("day", path, d.zone, d.date, slots);
        ASSERT_EQ(expected.size(), 10u);

        std::vector<DayIndexEntry> list;
        const int64_t start = LocalTime(d.year, d.month, d.day, 0, 0, 0);
        const int64_t end = LocalTime(d.year, d.month, d.day, 23, 59, 59);
        ASSERT_EQ(qn_cloud::parse_day_index_file(list, start, end, folder.Folder()), 10);
        ASSERT_EQ(list.size(), 10u);
        for (std::size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE("slot " + std::to_string(expected[i].slot));
            EXPECT_EQ(list[i].start, expected[i].start);
            EXPECT_EQ(list[i].end, expected[i].start + 10);
            EXPECT_EQ(list[i].sum, expected[i].sum);
            // A sum of 100 or more means that bit 7 is set and a segment starts in the slot; other
            // entries carry an empty path.
            const std::string name = expected[i].sum >= 100
                                         ? qn_cloud::SegmentFileName(folder.Folder(), d.year, d.month, d.day, expected[i].slot)
                                         : std::string();
            EXPECT_EQ(list[i].path, name);
        }
    }
}

TEST(DayIndex, SearchRangeSelectsSlotsAndStopsAtTheEndOfTheDay)
{
    ZoneScope zone("Europe/Berlin");
    cloud_test::TempFolder folder;
    const std::string path = qn_cloud::DayIndexFileName(folder.Folder(), 2024, 7, 15);
    // The slots start at 11:59:50, 12:00:00, 12:00:10, 12:00:20, 22:00:00 and 23:59:50, so the
    // first and the fourth lie just outside the first range below.
    WriteFixture("day", path, "Europe/Berlin", "20240715", "4319=80 4320=80 4321=01 4322=80 7920=80 8639=80");

    const struct {
        int64_t start;
        int64_t end;
        int count;
    } ranges[] = {
        // 12:00:00 to 12:00:10: both ends included.
        {LocalTime(2024, 7, 15, 12, 0, 0), LocalTime(2024, 7, 15, 12, 0, 10), 2},
        // 22:00 to 02:00 of the next day stops at 23:59:59 and so keeps 23:59:50.
        {LocalTime(2024, 7, 15, 22, 0, 0), LocalTime(2024, 7, 16, 2, 0, 0), 2},
        // An end before the start searches the start instant alone.
        {LocalTime(2024, 7, 15, 12, 0, 0), LocalTime(2024, 7, 15, 11, 0, 0), 1},
    };
    for (const auto& range : ranges) {
        std::vector<DayIndexEntry> list;
        EXPECT_EQ(qn_cloud::parse_day_index_file(list, range.start, range.end, folder.Folder()), range.count);
    }
    EXPECT_EQ(qn_cloud::ClampToStartDay(LocalTime(2024, 7, 15, 22, 0, 0), LocalTime(2024, 7, 16, 2, 0, 0)),
              LocalTime(2024, 7, 15, 23, 59, 59));
    // The clamp must also hold where the next day is in another year.
    EXPECT_EQ(qn_cloud::ClampToStartDay(LocalTime(2024, 12, 31, 22, 0, 0), LocalTime(2025, 1, 1, 0, 0, 0)),
              LocalTime(2024, 12, 31, 23, 59, 59));

    std::vector<qn_cloud::SegmentListEntry> segments;
    // Three set slots lie in this hour, but 4321 has flags 01 and starts no segment. Slot 4322 is
    // the third of its minute, hence the 02 in the second name.
    EXPECT_EQ(qn_cloud::ListDaySegments(segments, LocalTime(2024, 7, 15, 12, 0, 0), LocalTime(2024, 7, 15, 13, 0, 0),
                                        folder.Folder()),
              2);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].path, folder.Folder() + "corvul_20240715_12_00_00.264");
    EXPECT_EQ(segments[1].path, folder.Folder() + "corvul_20240715_12_00_02.264");
}

TEST(DayIndex, RefusesMissingOrForeignFilesAndReadsOneDayAtMost)
{
    ZoneScope zone("Asia/Shanghai");
    cloud_test::TempFolder folder;
    const int64_t start = LocalTime(2024, 7, 15, 0, 0, 0);
    const int64_t end = LocalTime(2024, 7, 15, 23, 59, 59);
    std::vector<DayIndexEntry> list;
    EXPECT_EQ(qn_cloud::parse_day_index_file(list, start, end, folder.Folder()), -1);

    const std::string path = qn_cloud::DayIndexFileName(folder.Folder(), 2024, 7, 15);
    cloud_test::WriteFile(path, "");
    EXPECT_EQ(qn_cloud::parse_day_index_file(list, start, end, folder.Folder()), -1);
    // The size is that of a whole day, 16 + 8640 bytes, so it is the first letter that gets the
    // file refused.
    cloud_test::WriteFile(path, "X1610" + std::string(8651, '\x80'));
    EXPECT_EQ(qn_cloud::parse_day_index_file(list, start, end, folder.Folder()), -1);
    // A header cut after five characters is still an index, only one without slots: 0 and not -1.
    cloud_test::WriteFile(path, "V1610");
    EXPECT_EQ(qn_cloud::parse_day_index_file(list, start, end, folder.Folder()), 0);

    // A day of set slots followed by 20000 more bytes yields one day of slots.
    cloud_test::WriteFile(path, "V1610" + std::string(11, '0') + std::string(8640 + 20000, '\x80'));
    // The range runs to noon of the next day, so neither its end nor the extra bytes may add
    // slots: 86400 / 10 = 8640 is the limit.
    EXPECT_EQ(qn_cloud::parse_day_index_file(list, start, LocalTime(2024, 7, 16, 12, 0, 0), folder.Folder()), 8640);
    EXPECT_EQ(list.back().start, LocalTime(2024, 7, 15, 23, 59, 50));
}

TEST(DayIndex, MinuteIndexesAgreeWithPythonWithDaylightSavingOff)
{
    for (const char* zoneName : {"Asia/Shanghai", "Europe/Berlin"}) {
        SCOPED_TRACE(zoneName);
        ZoneScope zone(zoneName);
        cloud_test::TempFolder folder;
        const std::string path = folder.File("minutes.index");
        // Six slots, four entries: a minute index reports only slots with bit 7 set, which drops
        // 1=07 and 60=78.
        const std::vector<Expected> expected =
            WriteFixture("minute", path, zoneName, "20240715", "0=80 1=07 59=81 60=78 600=87 1439=80");
        ASSERT_EQ(expected.size(), 4u);
        const std::string bytes = cloud_test::ReadFile(path);
        const auto* buffer = reinterpret_cast<const uint8_t*>(bytes.data());
        // Any instant of the day will do; the slot times are expected to count from the start of
        // its local date.
        const int64_t dayTime = LocalTime(2024, 7, 15, 15, 30, 0);

        std::vector<MinuteIndexEntry> list;
        ASSERT_EQ(qn_cloud::parse_day_index_buffer(list, buffer, bytes.size(), dayTime), 4);
        MinuteIndexEntry chain[3];
        // The array has room for three of the four entries, so the count returned is what was
        // written and not what the index holds.
        ASSERT_EQ(qn_cloud::parse_day_index_minutes(chain, 3, buffer, bytes.size(), dayTime), 3);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("slot " + std::to_string(expected[i].slot));
            EXPECT_EQ(list[i].start, expected[i].start);
            EXPECT_EQ(list[i].end, expected[i].start + 60);
            EXPECT_EQ(list[i].sum, expected[i].sum);
            if (i < 3) {
                EXPECT_EQ(chain[i].start, expected[i].start);
            }
        }
    }
}

TEST(DayIndex, MinuteIndexEdges)
{
    const std::string header = "V1660" + std::string(10, '0') + "1";
    std::vector<MinuteIndexEntry> list;
    // The pointer is good only as long as the string it came from, so each call below passes a
    // named string and no temporary.
    const auto bytes = [](const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); };
    EXPECT_EQ(qn_cloud::parse_day_index_buffer(list, bytes(header), header.size(), 0), 0);
    // One byte short of the 16-byte header is no refusal either: the index simply has no slots.
    EXPECT_EQ(qn_cloud::parse_day_index_buffer(list, bytes(header), 15, 0), 0);
    const std::string foreign = "W" + header.substr(1) + "\x80";
    EXPECT_EQ(qn_cloud::parse_day_index_buffer(list, bytes(foreign), foreign.size(), 0), -1);
    // Past 1440 slots nothing more is read.
    const std::string longer = header + std::string(3000, '\x80');
    // 1440 is a day of minutes, 86400 / 60.
    EXPECT_EQ(qn_cloud::parse_day_index_buffer(list, bytes(longer), longer.size(), 0), 1440);
}

TEST(DayIndex, ClearsRangesAndKeepsTheCompletionMark)
{
    ZoneScope zone("Asia/Shanghai");
    cloud_test::TempFolder folder;
    const std::string path = folder.File("day.index");
    // The header is 16 bytes long and its last one, at index 15, is the completion mark, here '0'.
    cloud_test::WriteFile(path, "V1610" + std::string(10, '0') + "0" + std::string(8640, '\x80'));
    const int64_t dayStart = LocalTime(2024, 7, 15, 0, 0, 0);

    // A mark that is not set reads as -1, the same answer as for a missing file.
    EXPECT_EQ(qn_cloud::ReadDayIndexCompletionMark(path), -1);
    EXPECT_EQ(qn_cloud::SetDayIndexCompletionMark(path), 1);
    EXPECT_EQ(qn_cloud::ReadDayIndexCompletionMark(path), 1);

    // 00:00:15 to 00:00:41 clears slots 1 to 4.
    EXPECT_TRUE(qn_cloud::ClearDayIndexRange(dayStart + 15, dayStart + 41, path, dayStart));
    const std::string bytes = cloud_test::ReadFile(path);
    ASSERT_EQ(bytes.size(), 16u + 8640u);
    // Both ends are rounded down to a slot and included: 15 / 10 = 1 and 41 / 10 = 4, so slots 0
    // and 5 keep their flags. The length 6 is needed because the expected text holds zero bytes.
    EXPECT_EQ(bytes.substr(16, 6), std::string("\x80\0\0\0\0\x80", 6));
    EXPECT_EQ(bytes[15], '1');

    const struct {
        int64_t from, to;
    } refused[] = {{-1, 10}, {86400, 86401}, {100, 100}, {100, 50}, {0, 86401}};
    for (const auto& r : refused)
        EXPECT_FALSE(qn_cloud::ClearDayIndexRange(dayStart + r.from, dayStart + r.to, path, dayStart));

    // A header that names slots of zero seconds or no header length.
    const std::string zeroSlots = folder.File("zero.index");
    cloud_test::WriteFile(zeroSlots, "V1600" + std::string(11, '0') + std::string(100, '\x80'));
    EXPECT_FALSE(qn_cloud::ClearDayIndexRange(dayStart, dayStart + 10, zeroSlots, dayStart));
    const std::string noHeader = folder.File("nohead.index");
    // The byte where the mark usually stands is '1', so the -1 below comes from the header length
    // of 00 and not from the mark.
    cloud_test::WriteFile(noHeader, "V0010" + std::string(11, '1'));
    EXPECT_EQ(qn_cloud::ReadDayIndexCompletionMark(noHeader), -1);
    EXPECT_EQ(qn_cloud::SetDayIndexCompletionMark(noHeader), -1);
    EXPECT_EQ(qn_cloud::ReadDayIndexCompletionMark(folder.File("missing.index")), -1);
}

} // namespace
