/*
 * Checks how a TF card's folder is read: the names on it, its rec_info file, its newest years, and
 * the day maps and date flags that searches return. The name and rec_info rules run on plain
 * strings, the rest on cards built in a temporary folder. The fixture shares a source clip, a card
 * path and one TfCardFolder; a test must fill the card before Open, and Open must succeed before
 * Search can answer. The day map is held against what find and ls report, so the expectation does
 * not come from the code under test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "streams/tf_card_folder.h"
#include "streams/tf_card_layout.h"
#include "support/daily_log.h"
#include "support/started_data_folder.h"
#include "support/temp_folder.h"
#include "support/unreadable_file.h"
#include "tf_card_fixture.h"

namespace {

using namespace streams;

TEST(TfCardNames, FollowTheCardsRules)
{
    EXPECT_EQ(TfDayFolderDate("2024-05-01"), 20240501);
    // Each name breaks one rule. "2024-5-011" is ten characters long like a good name, so a check
    // of the length alone would let it through.
    for (const char* name : {"2024-05-01 copy", "2024_05_01", "2024-13-01", "2024-05-00", "24-05-01", "2024-5-011"}) {
        EXPECT_EQ(TfDayFolderDate(name), -1) << name;
    }
    EXPECT_EQ(TfSegmentMinute("07.h264"), 7);
    EXPECT_EQ(TfSegmentMinute("59.h264"), 59);
    for (const char* name : {"60.h264", "7.h264", "07.h265", "07.h2645", "a7.h264"}) {
        EXPECT_EQ(TfSegmentMinute(name), -1) << name;
    }
    struct Snap {
        const char* name;
        bool valid;
        int minute, second;
        // The letter picks the bit: M 1, H 2, C 4, S 8. An unknown letter such as X does not make
        // the name invalid; it counts as bit 1.
        uint8_t bit;
    } cases[] = {{"05-30_M.jpg", true, 5, 30, 1}, {"05-30_H.jpg", true, 5, 30, 2}, {"59-59_C.jpg", true, 59, 59, 4},
                 {"00-00_S.jpg", true, 0, 0, 8},  {"05-30_X.jpg", true, 5, 30, 1}, {"05-60_S.jpg", false, 0, 0, 0},
                 {"05-30_S.png", false, 0, 0, 0}, {"05-30S.jpg", false, 0, 0, 0}};
    for (const auto& c : cases) {
        TfSnapshotName snap;
        ASSERT_EQ(ParseTfSnapshotName(c.name, &snap), c.valid) << c.name;
        if (!c.valid) continue;
        EXPECT_EQ(snap.minute, c.minute) << c.name;
        EXPECT_EQ(snap.second, c.second) << c.name;
        EXPECT_EQ(snap.kindBit, c.bit) << c.name;
    }
}

TEST(TfCardRecInfo, NeedsTwoLineEndsAndKeepsTheIdInsideItsFolder)
{
    // The second line end decides completeness: "1\n1234" has one, so its number is dropped and
    // the device stays 0. In the id, letters become capitals and each dot or slash an underscore,
    // so "../../etc/x" gives "______ETC_X" and cannot name another folder.
    struct Case {
        std::string text;
        bool complete;
        uint32_t device;
        const char* id;
    } cases[] = {
        {"1\n1234\nabc123xyz\n", true, 1234, "ABC123XYZ"},
        {"1\r\n77\r\ncam-01_x", true, 77, "CAM-01_X"},
        {"1\n1234", false, 0, ""},
        {"1\n5\n../../etc/x\n", true, 5, "______ETC_X"},
        {"1\n5\n" + std::string(80, 'k'), true, 5, nullptr},
    };
    for (const auto& c : cases) {
        TfRecInfo info = ParseTfRecInfo(c.text);
        EXPECT_EQ(info.complete, c.complete) << c.text;
        EXPECT_EQ(info.deviceNumber, c.device) << c.text;
        // A null id marks the long text, whose id is checked after the loop: of 64 bytes, "1\n5\n"
        // takes 4, which leaves 60 letters.
        if (c.id != nullptr) {
            EXPECT_EQ(info.deviceId, c.id) << c.text;
        }
    }
    // Only the first 64 bytes count.
    EXPECT_EQ(ParseTfRecInfo("1\n5\n" + std::string(80, 'k')).deviceId, std::string(60, 'K'));
}

// A FIFO in the card's place of a file would block whoever opened it until
// a writer came: it counts as missing, without being waited on, and the
// daily log says what it was.
TEST(TfCardRecInfo, AFifoCountsAsMissingIsNeverWaitedOnAndIsLogged)
{
    const std::string& data = testing_support::StartedDataFolder();
    ASSERT_FALSE(data.empty()) << "start-up failed";
    testing_support::TempFolder temp;
    const std::string card = temp.Path() + "/card/";
    std::filesystem::create_directories(card + "2024-05-01/10");
    ASSERT_EQ(::mkfifo((card + "rec_info").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((card + "2024-05-01/10/00.h264").c_str(), 0600), 0);
    TfCardFolder folder;
    VQ_TF_CARD_INFO info{};
    ASSERT_EQ(folder.Open(card.c_str(), &info, "account"), kTfOk);
    EXPECT_FALSE(folder.RecInfo().present);
    EXPECT_EQ(info.deviceNumber, 0u);
    EXPECT_EQ(info.years[0], 2024);
    // A minute has six slots of ten seconds, so 10:00, minute 600, starts at slot 3600. It stays 0
    // because the FIFO is no recording.
    EXPECT_EQ(folder.DayMap(2024, 5, 1).slots[600 * 6], 0);
    const std::string log = testing_support::DailyLogText(data);
    EXPECT_NE(log.find(card + "rec_info not read: a FIFO, not a regular file"), std::string::npos) << log;
}

// A "rec_info" whose read fails is no short or empty file: it counts as
// missing (the module plays device 2, the summary says 0), and the daily
// log says why.
TEST(TfCardRecInfo, AReadErrorCountsAsMissingAndIsLogged)
{
    const std::string& data = testing_support::StartedDataFolder();
    ASSERT_FALSE(data.empty()) << "start-up failed";
    const auto unreadable = testing_support::UnreadableRegularFile();
    if (!unreadable) GTEST_SKIP() << "this system has no regular file whose read fails (sysfs)";
    // The expected text is taken from the same file's own failure, so the test does not fix which
    // error the system gives.
    const std::string error = testing_support::ReadErrorText(*unreadable);
    ASSERT_FALSE(error.empty());
    testing_support::TempFolder temp;
    const std::string card = temp.Path() + "/card/";
    std::filesystem::create_directories(card + "2024-05-01/10");
    std::filesystem::create_symlink(*unreadable, card + "rec_info");
    TfCardFolder folder;
    VQ_TF_CARD_INFO info{};
    ASSERT_EQ(folder.Open(card.c_str(), &info, "account"), kTfOk);
    EXPECT_FALSE(folder.RecInfo().present);
    EXPECT_EQ(folder.PlayDeviceNumber(), kTfDeviceWithoutRecInfo);
    EXPECT_EQ(info.deviceNumber, 0u);
    EXPECT_EQ(info.years[0], 2024);
    const std::string log = testing_support::DailyLogText(data);
    EXPECT_NE(log.find(card + "rec_info not read: its read failed (" + error + ")\n"), std::string::npos) << log;
}

TEST(TfCardYears, KeepsTheTenNewestOnce)
{
    int16_t years[kTfCardYears] = {};
    // The first ten years fill the array. Then 2017 pushes out 2011, the second 2020 changes
    // nothing, and 2023 pushes out 2012.
    for (int year : {2015, 2013, 2020, 2011, 2024, 2012, 2019, 2016, 2018, 2014, 2017, 2020, 2023}) {
        AddTfCardYear(years, year);
    }
    const int16_t expected[kTfCardYears] = {2024, 2023, 2020, 2019, 2018, 2017, 2016, 2015, 2014, 2013};
    EXPECT_EQ(std::memcmp(years, expected, sizeof years), 0);
}

// SetUp makes only the source clip; card_ is just a path until the test creates something there. A
// fatal failure in SetUp keeps the test body from running.
class TfCardFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source_ = streams_test::MakeTfSource(temp_.Path());
        ASSERT_FALSE(source_.video.empty());
        ASSERT_FALSE(source_.alaw.empty());
        card_ = temp_.Path() + "/card";
    }
    // Runs inside the card, so the paths listed begin with the day folder. The fixed columns that
    // DayMapMatchesAnOutsideListing cuts out depend on that.
    std::string Listing(const std::string& command)
    {
        return testing_support::RunCommand("cd " + card_ + " && " + command).output;
    }
    testing_support::TempFolder temp_;
    streams_test::TfSource source_;
    std::string card_;
    TfCardFolder folder_;
};

TEST_F(TfCardFolderTest, DayMapMatchesAnOutsideListing)
{
    // The snapshot at 10:02:00 falls in a minute without a recording, so it must leave no mark in
    // the map.
    ASSERT_NE(streams_test::LayOutTfCard(source_, card_, "2024-05-01", "10:00,10:01,10:03,23:59",
                                         "snap=10:01:15:H,10:01:16:C,10:02:00:S,23:59:59:M"),
              "");
    // Minutes at the size limit and below it are not recorded.
    ASSERT_NE(streams_test::LayOutTfCard(source_, card_, "2024-05-01", "11:00", "pad=0 rec_info=none"), "");
    // Cut to exactly the limit, which still counts as not recorded: a segment has to be larger.
    std::filesystem::resize_file(card_ + "/2024-05-01/11/00.h264", kTfMinSegmentBytes);
    ASSERT_NE(streams_test::LayOutTfCard(source_, card_, "2024-05-01", "12:00", "pad=1000 rec_info=none"), "");

    VQ_TF_CARD_INFO info{};
    ASSERT_EQ(folder_.Open(card_.c_str(), &info, "account"), kTfOk);
    EXPECT_EQ(info.deviceNumber, 2u);
    EXPECT_EQ(info.years[0], 2024);
    EXPECT_EQ(info.years[1], 0);
    VQ_TF_DAY_MAP map{};
    ASSERT_EQ(folder_.Search("2024_5_1", &map, sizeof map - 1), kTfBufferTooSmall);
    ASSERT_EQ(folder_.Search("2024_5_1", &map, sizeof map), kTfOk);
    // The date is packed into one number: the year in the low bits, the month from bit 23, the day
    // from bit 27.
    EXPECT_EQ(map.date, 2024u | 5u << 23 | 1u << 27);

    std::set<int> recorded;
    std::istringstream minutes(Listing("find 2024-05-01 -name '??.h264' -size +100k"));
    for (std::string line; std::getline(minutes, line);) {
        // In "2024-05-01/10/03.h264" the hour is at column 11 and the minute at 14, giving 10 * 60
        // + 3 = 603.
        recorded.insert(std::stoi(line.substr(11, 2)) * 60 + std::stoi(line.substr(14, 2)));
    }
    // Guards the comparison below: with an empty listing, an empty map would pass as correct.
    ASSERT_EQ(recorded.size(), 4u);
    uint8_t expected[kTfDaySlots] = {};
    for (int minute : recorded) std::memset(expected + minute * 6, kTfSlotRecorded, 6);
    std::istringstream snaps(Listing("ls 2024-05-01/*/*.jpg"));
    const std::string kinds = "MHCS";
    for (std::string line; std::getline(snaps, line);) {
        // A snapshot adds its second at column 17 and its kind at column 20. 10:01:15 gives 601 *
        // 6 + 15 / 10 = slot 3607.
        int slot = (std::stoi(line.substr(11, 2)) * 60 + std::stoi(line.substr(14, 2))) * 6 +
                   std::stoi(line.substr(17, 2)) / 10;
        // The letter's place in "MHCS" is the bit number. Slots of unrecorded minutes stay 0,
        // whatever snapshots they have.
        if (expected[slot] != 0) expected[slot] |= 1 << kinds.find(line[20]);
    }
    EXPECT_EQ(std::memcmp(map.slots, expected, sizeof expected), 0);
    // Seconds 15 and 16 share one slot, so the H and C bits are joined there with the recorded
    // bit.
    EXPECT_EQ(map.slots[(10 * 60 + 1) * 6 + 1], 0x80 | 2 | 4);
    EXPECT_EQ(map.slots[(23 * 60 + 59) * 6 + 5], 0x81);
    EXPECT_EQ(map.slots[(10 * 60 + 2) * 6], 0);
    for (uint8_t byte : map.reserved) EXPECT_EQ(byte, 0);
}

TEST_F(TfCardFolderTest, DateFlagsRefreshTheMonthOrTheYear)
{
    // "2024-05-03 copy" must not flag May 3, and the folders of 2023 and 2012 must add nothing to
    // the flags of 2024.
    for (const char* day : {"2024-05-01", "2024-05-17", "2024-06-02", "2024-05-03 copy", "2023-05-09", "2012-01-01"}) {
        std::filesystem::create_directories(card_ + "/" + day);
    }
    std::ofstream(card_ + "/rec_info") << "1\n1234";
    VQ_TF_CARD_INFO info{};
    ASSERT_EQ(folder_.Open((card_ + "/").c_str(), &info, "account"), kTfOk);
    EXPECT_EQ(info.deviceNumber, 0u); // two lines only
    const int16_t years[kTfCardYears] = {2024, 2023, 2012};
    EXPECT_EQ(std::memcmp(info.years, years, sizeof years), 0);

    VQ_TF_DATE_FLAGS flags{};
    ASSERT_EQ(folder_.Search("2024_5_0", &flags, sizeof flags), kTfOk);
    VQ_TF_DATE_FLAGS expected{};
    // Both indexes count from zero: days[4][16] is May 17.
    expected.days[4][0] = expected.days[4][16] = 1;
    EXPECT_EQ(std::memcmp(&flags, &expected, sizeof flags), 0);

    // A month search refreshes its own row only; a year search all of them.
    std::filesystem::create_directories(card_ + "/2024-06-30");
    std::filesystem::remove(card_ + "/2024-05-17");
    ASSERT_EQ(folder_.Search("2024_6_0", &flags, sizeof flags), kTfOk);
    // May 17 stays expected although its folder is gone, because a search of June leaves May's row
    // as it was.
    expected.days[5][1] = expected.days[5][29] = 1;
    EXPECT_EQ(std::memcmp(&flags, &expected, sizeof flags), 0);
    ASSERT_EQ(folder_.Search("2024_0_0", &flags, sizeof flags), kTfOk);
    expected.days[4][16] = 0;
    EXPECT_EQ(std::memcmp(&flags, &expected, sizeof flags), 0);

    EXPECT_EQ(folder_.Search("2024_0_0", &flags, sizeof flags - 1), kTfBufferTooSmall);
    EXPECT_EQ(folder_.Search(nullptr, &flags, sizeof flags), kTfNullArgument);
    EXPECT_EQ(folder_.Open((card_ + "/missing").c_str(), &info, ""), kTfNoCard);
    // The failed Open also drops the card opened before: a search now reports no card instead of
    // answering from the old one.
    EXPECT_EQ(folder_.Search("2024_0_0", &flags, sizeof flags), kTfNoCard);
}

} // namespace
