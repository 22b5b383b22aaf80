// The record files of one day of a copied TF card, from its minute map.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/tf_day_files.h"
#include "views/record_file.h"

namespace {

// The array holds six slots a minute, so a day has 24 * 60 * 6 = 8640 of them.
constexpr int kSlotsPerMinute = 6;

// Slots lie in one flat array in time order: 23:59 slot 0 is (23 * 60 + 59) * 6 = 8634. Nothing is
// range-checked, so hour, minute and slot must stay below 24, 60 and 6. The value replaces the
// byte, so a second mark on a slot drops the first.
void Mark(streams::VQ_TF_DAY_MAP& map, int hour, int minute, int slot, uint8_t value)
{
    map.slots[(hour * 60 + minute) * kSlotsPerMinute + slot] = value;
}

struct Expected {
    int hour, minute;
};

struct Case {
    const char* name;
    std::vector<Expected> marked;        // first slot set to 0x80
    std::vector<Expected> withSnapshot;  // first slot 0x80 with a snapshot's kind bits
    std::vector<Expected> laterSlotOnly; // only a later slot of the minute marked
    std::vector<Expected> listed;
};

TEST(TfDayRecordFiles, OneEntryPerRecordedMinuteInTimeOrder)
{
    // The edges are marked last minute first, so the expected order can come only from the map and
    // not from the order of marking.
    const Case cases[] = {
        {"empty day", {}, {}, {}, {}},
        {"day's edges", {{23, 59}, {0, 0}}, {}, {}, {{0, 0}, {23, 59}}},
        {"snapshot in the first ten seconds", {{8, 0}}, {{8, 1}}, {}, {{8, 0}, {8, 1}}},
        {"a minute begun late is not listed", {{9, 30}}, {}, {{9, 31}}, {{9, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A zeroed map for each case keeps one case's marks out of the next.
        streams::VQ_TF_DAY_MAP map{};
        for (const Expected& m : c.marked) Mark(map, m.hour, m.minute, 0, streams::kTfSlotRecorded);
        // The stored byte is the recorded bit plus 0x04, so a test for equality with the recorded
        // value alone would miss this minute.
        for (const Expected& m : c.withSnapshot) Mark(map, m.hour, m.minute, 0, streams::kTfSlotRecorded | 0x04);
        // Slot 3 is the fourth of the minute; slot 0 stays zero, and that alone must keep the
        // minute off the list.
        for (const Expected& m : c.laterSlotOnly) Mark(map, m.hour, m.minute, 3, streams::kTfSlotRecorded);

        const std::vector<QN_NET_REMOTE_FILE> files = TfDayRecordFiles(map, 2026, 12, 10);
        // The loop indexes c.listed by the position in files, so the sizes must agree first. A
        // mismatch ends the whole test, later cases included.
        ASSERT_EQ(files.size(), c.listed.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            const QN_NET_TIME6 start = RecordStart(files[i]);
            const QN_NET_TIME6 end = RecordEnd(files[i]);
            const int want[] = {2026, 12, 10, c.listed[i].hour, c.listed[i].minute};
            const int gotStart[] = {start.year, start.month, start.day, start.hour, start.minute};
            const int gotEnd[] = {end.year, end.month, end.day, end.hour, end.minute};
            EXPECT_EQ(std::memcmp(want, gotStart, sizeof want), 0) << i;
            EXPECT_EQ(std::memcmp(want, gotEnd, sizeof want), 0) << i;
            EXPECT_EQ(start.second, 0);
            EXPECT_EQ(end.second, 59);
            EXPECT_EQ(RecordValid(files[i]), 1);
            EXPECT_EQ(RecordName(files[i]), "");
        }
    }
}

TEST(TfDayRecordFiles, AWholeDayFitsTheList)
{
    streams::VQ_TF_DAY_MAP map{};
    std::memset(map.slots, streams::kTfSlotRecorded, sizeof map.slots);
    const std::vector<QN_NET_REMOTE_FILE> files = TfDayRecordFiles(map, 2024, 2, 29);
    // All 8640 slots are marked, yet each minute gives one entry, so 1440 are expected.
    ASSERT_EQ(files.size(), 24u * 60u);
    EXPECT_EQ(RecordStart(files.back()).hour, 23);
    EXPECT_EQ(RecordStart(files.back()).minute, 59);
    // With no gaps the index is the minute of the day: 61 is 1 * 60 + 1, or 01:01.
    EXPECT_EQ(RecordStart(files[61]).hour, 1);
    EXPECT_EQ(RecordStart(files[61]).minute, 1);
}

} // namespace
