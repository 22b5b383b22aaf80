// The controller's camera table: the firmware version and its feature flags,
// the model's H mark, the list fill and the online state that decides which
// cameras the query pass asks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "app/camera_table.h"

namespace {

QnCameraEntry Entry(int32_t id, const std::string& model = "QNP2OW12-360", int32_t shared = 0, int32_t type = 0)
{
    QnCameraEntry entry{};
    entry.cameraId = id;
    std::memcpy(entry.model, model.data(), std::min(model.size(), sizeof entry.model));
    std::snprintf(entry.name, sizeof entry.name, "cam%d", id);
    entry.shared = shared;
    entry.cameraType = type;
    return entry;
}

// A query result whose Wi-Fi record holds `firmware` at its place; a text of
// 32 bytes or more fills the field without a zero, the rest runs on into the
// Wi-Fi name behind it.
DeviceQueryResult Answer(const std::string& firmware, bool wifi = true, bool card = true)
{
    DeviceQueryResult result;
    result.wifiRead = wifi;
    const int32_t level = 3;
    std::memcpy(result.wifiInfo + kWifiLevelWord * 4, &level, 4);
    std::memcpy(result.wifiInfo + kWifiFirmwareAt, firmware.data(),
                std::min(firmware.size(), sizeof result.wifiInfo - kWifiFirmwareAt));
    result.tfRead = card;
    for (int i = 0; i < kTfFieldCount; ++i) result.tfInfo[i] = 100 + i;
    result.storageLocation = 3;
    result.locationSetting = 1;
    return result;
}

// `count` filler bytes, then `tail`.
std::string Filled(std::size_t count, const char* tail)
{
    std::string text(count, 'F');
    text.append(tail);
    return text;
}

QnCameraRecord Record(const CameraTable& table, int32_t id)
{
    QnCameraRecord record{};
    EXPECT_TRUE(table.Snapshot(id, &record)) << id;
    return record;
}

TEST(FirmwareVersion, ReadsTheNumbersAfterTheMarker)
{
    struct Case {
        std::string text;
        int version;
        int a, b, c;
    } cases[] = {
        {"X_V3.7.10", 3710, 0, 0, 0},
        {"X_V3.7.11", 3711, 1, 0, 0},
        {"X_V3.8.9", 3809, 1, 0, 0},
        {"X_V3.8.10", 3810, 1, 1, 0},
        {"X_V4.5.70", 4570, 1, 1, 0},
        {"X_V4.5.71", 4571, 1, 1, 1},
        {"X_V0.1.2", 0, 0, 0, 0},     // first number 0
        {"X3.8.10", 0, 0, 0, 0},      // no marker
        {"X_v3.8.10", 0, 0, 0, 0},    // the marker is upper case
        {"X_V3.8", 0, 0, 0, 0},       // two numbers
        {"X_V3.8.", 0, 0, 0, 0},
        {"X_V3..10", 0, 0, 0, 0},
        {"X_V3-8-10", 0, 0, 0, 0},
        {"X_Vx3.8.10", 0, 0, 0, 0},
        {"X_V3.8.10_V1.0.0", 3810, 1, 1, 0}, // the first marker counts
        {"X_V99999999999.0.0", 0, 0, 0, 0},  // does not fit: no version
        {"X_V9999999.0.0", 0, 0, 0, 0},      // fits alone, not as a version
        {"", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FirmwareVersion(c.text.c_str(), static_cast<int>(c.text.size())), c.version);
        const FeatureFlags flags = FeaturesOf(c.version);
        EXPECT_EQ(flags.a, c.a);
        EXPECT_EQ(flags.b, c.b);
        EXPECT_EQ(flags.c, c.c);
    }
    EXPECT_EQ(FirmwareVersion(nullptr, 10), 0);
}

TEST(FirmwareVersion, NeverReadsPastTheField)
{
    // The bytes behind the field would complete the text; the size ends it.
    const char bytes[] = "AB_V3.8.1" "0";
    EXPECT_EQ(FirmwareVersion(bytes, 9), 3801);
    EXPECT_EQ(FirmwareVersion(bytes, 10), 3810);
    EXPECT_EQ(FirmwareVersion(bytes, 5), 0); // "AB_V3"
    // A zero inside the field ends the text.
    const char cut[] = {'_', 'V', '4', '.', '5', 0, '.', '7', '1'};
    EXPECT_EQ(FirmwareVersion(cut, sizeof cut), 0);
}

TEST(HMark, ExactlyTwoPartsWithHAndYInTheSecond)
{
    const struct {
        const char* model;
        bool marked;
    } cases[] = {
        {"a-HY", true}, {"a-YH", true}, {"a-xHxYx", true}, {"-HY", true},
        {"a-H", false}, {"a-Y", false}, {"a-hy", false}, {"a-HY-b", false},
        {"HY", false},  {"HY-a", false}, {"", false},   {"a-HY-", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsHMarked(c.model, static_cast<int>(std::strlen(c.model))), c.marked) << c.model;
    // Bounded: the "Y" past the size does not count.
    EXPECT_FALSE(IsHMarked("a-HY", 3));
    // A full 64-byte model without a zero.
    char model[64];
    std::memset(model, 'Y', sizeof model);
    std::memcpy(model, "a-H", 3);
    EXPECT_TRUE(IsHMarked(model, sizeof model));
}

TEST(CameraTable, FillStartsEveryRecordAfresh)
{
    CameraTable table;
    const QnCameraEntry first[] = {Entry(10, "Q-HY"), Entry(11, "Q-H", 0, 2)};
    table.Fill(first, 2, "region-code-longer-than-twenty", "CN");
    table.SetOnline(10, true);
    table.StoreQueryResult(10, Answer("X_V4.5.71"));
    table.SetThumbnail(10, true);
    table.SetCloudFlag(10, 1);
    table.SetAcceptedKey(10, false, "custom key");
    table.SetAcceptedKey(10, true, "owner@mail");
    ASSERT_EQ(table.Find(10), 0);
    ASSERT_EQ(Record(table, 10).queried, 1);
    ASSERT_STREQ(Record(table, 10).customKey, "custom key");
    ASSERT_STREQ(Record(table, 10).bindAccount, "owner@mail");
    // A key longer than its field is kept cut, ending in a zero.
    table.SetAcceptedKey(11, false, std::string(200, 'k'));
    ASSERT_EQ(std::string(Record(table, 11).customKey), std::string(127, 'k'));

    const QnCameraEntry second[] = {Entry(11), Entry(10, "Q-YH")};
    table.Fill(second, 2, "eu", "DE");
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(table.CameraIds(), (std::vector<int32_t>{11, 10}));
    EXPECT_EQ(table.Find(10), 1);
    EXPECT_EQ(table.Find(12), -1);
    const QnCameraRecord record = Record(table, 10);
    EXPECT_EQ(std::memcmp(&record.entry, &second[1], sizeof record.entry), 0);
    EXPECT_EQ(record.queried, 0);
    EXPECT_EQ(record.infoRead, 0);
    EXPECT_EQ(record.tfInfoValid, 0);
    EXPECT_EQ(record.queryWanted, 0);
    EXPECT_EQ(record.online, kCameraStateUnknown);
    EXPECT_EQ(record.featureA + record.featureB + record.featureC, 0);
    EXPECT_EQ(record.hasThumbnail, 0);
    EXPECT_EQ(record.cloudFlag, 0);
    EXPECT_EQ(record.hMarked, 1);
    EXPECT_STREQ(record.regionCode, "eu");
    EXPECT_STREQ(record.countryCode, "DE");
    EXPECT_STREQ(record.customKey, "") << "the keys that worked are forgotten with a new list";
    EXPECT_STREQ(record.bindAccount, "");
    EXPECT_EQ(Record(table, 11).hMarked, 0);
    EXPECT_FALSE(table.AnyOfType(2));

    // Codes longer than the fields are cut and still end in a zero.
    table.Fill(first, 2, "region-code-longer-than-twenty", "country-code");
    EXPECT_STREQ(Record(table, 10).regionCode, "region-code-longer-");
    EXPECT_STREQ(Record(table, 10).countryCode, "country-c");
    EXPECT_TRUE(table.AnyOfType(2));

    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Find(10), -1);
    EXPECT_TRUE(table.SnapshotAll().empty());
}

TEST(CameraTable, MoreThanSixtyCamerasAreCut)
{
    std::vector<QnCameraEntry> entries;
    for (int i = 0; i < 75; ++i) entries.push_back(Entry(1000 + i));
    CameraTable table;
    table.Fill(entries.data(), static_cast<int>(entries.size()), "", "");
    EXPECT_EQ(table.Count(), CameraTable::kCapacity);
    EXPECT_EQ(table.Find(1059), 59);
    EXPECT_EQ(table.Find(1060), -1);
    EXPECT_FALSE(table.SetOnline(1060, true).known);
    EXPECT_EQ(table.SnapshotAll().size(), 60u);
    table.Fill(entries.data(), -3, "", "");
    EXPECT_EQ(table.Count(), 0);
    table.Fill(nullptr, 5, "", "");
    EXPECT_EQ(table.Count(), 0);
}

TEST(CameraTable, QueryResultsSetTheRecord)
{
    const struct {
        std::string firmware;
        int a, b, c;
    } cases[] = {
        {"X_V3.7.10", 0, 0, 0},
        {"X_V3.8.10", 1, 1, 0},
        {"X_V4.5.71", 1, 1, 1},
        {"X_V0.1.2", 0, 0, 0},
        {"X-3.8.10", 0, 0, 0},
        {"X_V4.5", 0, 0, 0},
        // The whole field without a zero, and a version in the name behind it.
        {Filled(kWifiFirmwareSize, "_V4.5.71"), 0, 0, 0},
        // The field ends the last number: 3.8.1, not 3.8.10.
        {Filled(kWifiFirmwareSize - 7, "_V3.8.10"), 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        CameraTable table;
        const QnCameraEntry entry = Entry(5);
        table.Fill(&entry, 1, "", "");
        table.SetOnline(5, true);
        table.StoreQueryResult(5, Answer(c.firmware));
        const QnCameraRecord record = Record(table, 5);
        EXPECT_EQ(record.infoRead, 1);
        EXPECT_EQ(record.featureA, c.a);
        EXPECT_EQ(record.featureB, c.b);
        EXPECT_EQ(record.featureC, c.c);
        EXPECT_EQ(record.queried, 1);
        EXPECT_EQ(record.tfInfoValid, 1);
        EXPECT_EQ(record.tfInfo[kTfSizeMb], 102);
        EXPECT_EQ(record.storageLocation, 3);
        EXPECT_EQ(record.locationSetting, 1);
        EXPECT_EQ(WifiWord(record, kWifiLevelWord), 3);
    }
}

TEST(CameraTable, AFailedQueryLeavesTheCameraUnqueried)
{
    CameraTable table;
    const QnCameraEntry entry = Entry(5);
    table.Fill(&entry, 1, "", "");
    table.SetOnline(5, true);

    table.StoreQueryResult(5, Answer("X_V4.5.71", false, true));
    QnCameraRecord record = Record(table, 5);
    EXPECT_EQ(record.infoRead, 0);
    EXPECT_EQ(WifiWord(record, kWifiLevelWord), -1);
    EXPECT_EQ(record.featureA, 0);
    EXPECT_EQ(record.tfInfoValid, 1);
    EXPECT_EQ(record.queried, 0);
    // Still wanted: the next pass asks again.
    EXPECT_EQ(table.CamerasToQuery(), std::vector<int32_t>{5});

    table.StoreQueryResult(5, Answer("X_V4.5.71", true, false));
    record = Record(table, 5);
    EXPECT_EQ(record.infoRead, 1);
    EXPECT_EQ(record.featureC, 1);
    EXPECT_EQ(record.queried, 0);

    table.StoreQueryResult(5, Answer("X_V4.5.71"));
    EXPECT_EQ(Record(table, 5).queried, 1);
    EXPECT_TRUE(table.CamerasToQuery().empty());
}

TEST(CameraTable, OnlineStatesDecideWhichCamerasAreQueried)
{
    CameraTable table;
    const QnCameraEntry entries[] = {Entry(1), Entry(2), Entry(3, "S-1", 1)};
    table.Fill(entries, 3, "", "");
    EXPECT_EQ(table.Online(1), kCameraStateUnknown);
    EXPECT_TRUE(table.CamerasToQuery().empty());

    OnlineChange change = table.SetOnline(2, true);
    EXPECT_TRUE(change.known && change.changed && change.wantsQuery);
    change = table.SetOnline(1, true);
    EXPECT_TRUE(change.known && change.changed && change.wantsQuery);
    EXPECT_EQ(table.Online(1), 1);
    EXPECT_EQ(table.CamerasToQuery(), (std::vector<int32_t>{1, 2})); // table order
    EXPECT_EQ(Record(table, 1).queryWanted, 1);

    // The same state again is no change, but the camera is still to be asked.
    change = table.SetOnline(1, true);
    EXPECT_TRUE(change.known && change.wantsQuery);
    EXPECT_FALSE(change.changed);

    // A query that failed is made again at the next answer; one that
    // succeeded is not.
    table.StoreQueryResult(1, Answer("X_V3.8.10", false));
    EXPECT_EQ(table.CamerasToQuery(), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(table.SetOnline(1, true).wantsQuery);
    table.StoreQueryResult(1, Answer("X_V3.8.10"));
    EXPECT_EQ(table.CamerasToQuery(), std::vector<int32_t>{2});
    change = table.SetOnline(1, true);
    EXPECT_FALSE(change.changed || change.wantsQuery);

    // Off line forgets the queries; back on line asks again.
    change = table.SetOnline(1, false);
    EXPECT_TRUE(change.known && change.changed);
    EXPECT_FALSE(change.wantsQuery);
    EXPECT_EQ(Record(table, 1).queried, 0);
    EXPECT_EQ(table.Online(1), 0);
    EXPECT_EQ(table.CamerasToQuery(), std::vector<int32_t>{2});
    change = table.SetOnline(1, true);
    EXPECT_TRUE(change.wantsQuery);
    EXPECT_EQ(table.CamerasToQuery(), (std::vector<int32_t>{1, 2}));

    // A camera that went off line while it was asked is asked again.
    table.SetOnline(2, false);
    table.StoreQueryResult(2, Answer("X_V3.8.10"));
    EXPECT_EQ(Record(table, 2).queried, 0);
    table.SetOnline(2, true);
    EXPECT_EQ(table.CamerasToQuery(), (std::vector<int32_t>{1, 2}));

    // A shared camera is marked queried without asking.
    EXPECT_TRUE(table.IsShared(3));
    EXPECT_FALSE(table.IsShared(1));
    table.SetOnline(3, true);
    table.MarkQueried(3);
    EXPECT_EQ(Record(table, 3).queried, 1);
    EXPECT_EQ(table.CamerasToQuery(), (std::vector<int32_t>{1, 2}));
    // On line again while queried wants nothing.
    table.SetOnline(3, false);
    table.MarkQueried(3);
    change = table.SetOnline(3, true);
    EXPECT_TRUE(change.changed);
    EXPECT_FALSE(change.wantsQuery);
}

TEST(CameraTable, IdsNotInTheTableChangeNothing)
{
    CameraTable table;
    const QnCameraEntry entry = Entry(1);
    table.Fill(&entry, 1, "", "");
    const std::vector<QnCameraRecord> before = table.SnapshotAll();

    const OnlineChange change = table.SetOnline(99, true);
    EXPECT_FALSE(change.known || change.changed || change.wantsQuery);
    table.MarkQueried(99);
    table.StoreQueryResult(99, Answer("X_V4.5.71"));
    table.SetThumbnail(99, true);
    table.SetCloudFlag(99, 1);
    EXPECT_EQ(table.Online(99), kCameraStateUnknown);
    EXPECT_FALSE(table.IsShared(99));
    QnCameraRecord record{};
    EXPECT_FALSE(table.Snapshot(99, &record));

    const std::vector<QnCameraRecord> after = table.SnapshotAll();
    ASSERT_EQ(after.size(), 1u);
    const QnCameraRecord& a = before[0];
    const QnCameraRecord& b = after[0];
    EXPECT_EQ(std::memcmp(&a.entry, &b.entry, sizeof a.entry), 0);
    EXPECT_EQ(std::memcmp(a.wifiInfo, b.wifiInfo, sizeof a.wifiInfo), 0);
    EXPECT_EQ(std::tie(a.online, a.queried, a.queryWanted, a.infoRead, a.tfInfoValid, a.featureA, a.hasThumbnail,
                       a.cloudFlag, a.storageLocation, a.locationSetting),
              std::tie(b.online, b.queried, b.queryWanted, b.infoRead, b.tfInfoValid, b.featureA, b.hasThumbnail,
                       b.cloudFlag, b.storageLocation, b.locationSetting));

    // An emptied table knows no camera.
    table.Clear();
    EXPECT_FALSE(table.SetOnline(1, true).known);
    EXPECT_EQ(table.Online(1), kCameraStateUnknown);
}

TEST(CameraTable, ThumbnailAndCloudFlagReachTheCopies)
{
    CameraTable table;
    const QnCameraEntry entries[] = {Entry(1), Entry(2)};
    table.Fill(entries, 2, "", "");
    table.SetThumbnail(2, true);
    table.SetCloudFlag(2, 1);
    table.SetOnline(2, false);
    const std::vector<QnCameraRecord> all = table.SnapshotAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].hasThumbnail, 1);
    EXPECT_EQ(all[1].cloudFlag, 1);
    EXPECT_EQ(all[1].online, 0);
    EXPECT_EQ(all[0].hasThumbnail, 0);
    EXPECT_EQ(all[0].online, kCameraStateUnknown);
    table.SetThumbnail(2, false);
    EXPECT_EQ(Record(table, 2).hasThumbnail, 0);
}

TEST(CameraTable, StorageLocationAndChoiceReachOnlyTheirCamera)
{
    CameraTable table;
    const QnCameraEntry entries[] = {Entry(1), Entry(2)};
    table.Fill(entries, 2, "", "");
    table.SetStorage(2, 3, -1);
    table.SetStorage(77, 1, 1); // not in the table
    EXPECT_EQ(Record(table, 2).storageLocation, 3);
    EXPECT_EQ(Record(table, 2).locationSetting, -1);
    EXPECT_EQ(Record(table, 1).storageLocation, 0);
    EXPECT_EQ(Record(table, 1).locationSetting, 0);
}

} // namespace
