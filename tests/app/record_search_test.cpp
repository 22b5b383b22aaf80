// The TF-card record searches: the record index against the simulated camera
// service (packets out of order, duplicated, of another day, missing), the
// camera's file list through the hub, and a local folder made by Python.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "Depend/give_up.h"
#include "app/record_search.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "views/record_file.h"
#include "vqSDK/VlrSystem/hub_on_service.h"

namespace {

constexpr int32_t kCamera = 77;
// Only the date matters to the searches that take this value; its time of day is zero.
const QN_NET_TIME6 kDay{2026, 12, 10, 0, 0, 0};

// A record time as text, for comparisons that say what differed.
std::string Text(const QN_NET_TIME6& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// Runs a RecordSearch against a hub and a simulated camera. The camera logs the spans it decoded
// from its own index, and the tests compare those with what the search returned, so two separate
// decoders must agree.
class RecordSearchOnService : public hub_test::HubOnService {
protected:
    // May be called several times in one test, with a TearDown between the calls. Each call makes
    // a new owner, because one that has given up would refuse the searches of the next round.
    void StartWithIndex(const std::string& indexOptions)
    {
        indexOut_ = folder_.Path() + "/spans.jsonl";
        // The index marks 3 + 1 + 31 + 1 = 36 minutes, among them the first and last of the day;
        // each becomes a record of its own, even where minutes adjoin.
        Start("--card-index 0-2,59,600-630,1439 --card-files 40 --index-out " + indexOut_ + " " + indexOptions, "");
        owner_ = depend::GiveUp::Make("the test's facade");
        search_ = std::make_unique<RecordSearch>(*hub_, owner_);
        // The hub gets a bare pointer to the search, so the callback must be removed before the
        // search is replaced or destroyed.
        hub_->SetNetEventCallBack(&RecordSearchOnService::OnEvent, search_.get(), 0);
    }
    static void OnEvent(int32_t kind, void* data, int32_t, void* user, int32_t)
    {
        // Other notices also arrive here, and their data must not be read as a file list.
        if (kind == VLR_NET_NOTICE_20374) static_cast<RecordSearch*>(user)->AddFileList(data, VLR_NOTICE_20374_BYTES);
    }
    void TearDown() override
    {
        // The callback goes first, so no notice reaches the search while the base class shuts
        // down. Tests that call TearDown themselves have it run once more by gtest, hence the
        // check of hub_.
        if (hub_) hub_->SetNetEventCallBack(nullptr, nullptr, 0);
        HubOnService::TearDown();
    }
    // The spans the simulated camera's own decoder found for its last answer.
    std::vector<std::pair<int64_t, int64_t>> PythonSpans() const
    {
        std::ifstream in(indexOut_);
        // The log grows by a line per answer, so only the last line belongs to the latest search.
        std::string line, last;
        while (std::getline(in, line)) last = line;
        std::vector<std::pair<int64_t, int64_t>> spans;
        std::size_t at = last.find("\"spans\"");
        if (at == std::string::npos) return spans;
        std::string numbers;
        // Blanking everything but digits turns a list such as [[1, 2], [3, 4]] into "1 2 3 4",
        // which is then read in pairs. It relies on no other numbers following the spans on that
        // line, and on no negative ones.
        for (char c : last.substr(at)) numbers += (c >= '0' && c <= '9') ? c : ' ';
        std::istringstream read(numbers);
        for (int64_t start, end; read >> start >> end;) spans.emplace_back(start, end);
        return spans;
    }
    static std::vector<std::pair<int64_t, int64_t>> Spans(const std::vector<QN_NET_REMOTE_FILE>& files, int count)
    {
        std::vector<std::pair<int64_t, int64_t>> spans;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(RecordValid(files[i]), 1);
            auto seconds = [](const QN_NET_TIME6& t) {
                platform::CivilTime c;
                c.year = t.year;
                c.month = t.month;
                c.day = t.day;
                c.hour = t.hour;
                c.minute = t.minute;
                c.second = t.second;
                // The record carries no daylight-saving flag; -1 leaves it to the conversion to
                // work out.
                c.isDst = -1;
                // The result is dereferenced unchecked, so the records passed in need dates that
                // exist.
                return *platform::FromLocalTime(c);
            };
            spans.emplace_back(seconds(RecordStart(files[i])), seconds(RecordEnd(files[i])));
        }
        return spans;
    }

    testing_support::TempFolder folder_;
    std::string indexOut_;
    // Shared with the search, so that a test can give up on its behalf.
    std::shared_ptr<depend::GiveUp> owner_;
    std::unique_ptr<RecordSearch> search_;
};

TEST_F(RecordSearchOnService, IndexPacketsInAnyOrderGiveThePythonSpans)
{
    // Each packet carries 180 bytes, and minute 0 sits at byte 16 of the joined index: packet 3
    // starts at byte 540, which is minute 524. Packet 0 thus holds the 16 leading bytes, and
    // losing it leaves no spans at all, while losing packet 3 costs 31 minutes and leaves 36 - 31
    // = 5.
    struct Case {
        const char* faults;
        std::size_t spans;
    } cases[] = {{"", 36}, {"--index-fault shuffle --index-fault duplicate --index-fault wrong-day", 36},
                 {"--index-fault drop:0", 0}, {"--index-fault drop:3 --index-fault shuffle", 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        StartWithIndex(c.faults);
        // A day has 1440 minutes, so 1500 entries cannot cut the result short.
        std::vector<QN_NET_REMOTE_FILE> files(1500);
        int count = -1;
        // An incomplete index still counts as an answer: the search returns 1 even where a dropped
        // packet leaves no records.
        ASSERT_EQ(search_->SearchRemoteIndexFile(kCamera, kDay, files.data(), 1500, &count, 10000), 1);
        const auto expected = PythonSpans();
        EXPECT_EQ(Spans(files, count), expected);
        // drop:3 zeroes minutes 524 to 703 of the index: 600-630 are lost.
        EXPECT_EQ(expected.size(), std::string(c.faults).find("drop:3") != std::string::npos ? 5u : c.spans);
        // Ends this case's service so that the next one starts with its own faults.
        TearDown();
    }
}

TEST_F(RecordSearchOnService, IndexOfAnotherDayEndsByTimeOutWithNoRecords)
{
    StartWithIndex("--index-fault all-wrong-day");
    std::vector<QN_NET_REMOTE_FILE> files(4);
    // Starts at an impossible value to show that a failed search also sets the count.
    int count = 99;
    EXPECT_EQ(search_->SearchRemoteIndexFile(kCamera, kDay, files.data(), 4, &count, 1500), 0);
    EXPECT_EQ(count, 0);
    // The capacity bounds what is copied.
    TearDown();
    StartWithIndex("");
    // Of the 36 records only four are copied. The search still returns 1, and the count is the
    // number copied, not the number found.
    EXPECT_EQ(search_->SearchRemoteIndexFile(kCamera, kDay, files.data(), 4, &count, 10000), 1);
    EXPECT_EQ(count, 4);
}

// A search waiting for the last packet of its day ends at once (within the
// bound of the program's exit), as one that timed out, when the program ends
// (its owner gives up) or when the user asks for another search (its
// request gives up). After the program's end a later search is refused
// without asking the camera; after a request's, the next request asks again.
TEST_F(RecordSearchOnService, AGiveUpEndsTheIndexSearchUnderWay)
{
    // The camera logs one line per answer, so the number of line ends tells how often it was
    // asked. A log that cannot be opened counts as 0.
    const auto searches = [&] {
        std::ifstream in(indexOut_);
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    };
    // Far beyond the bound that "at once" is held to.
    const int ownTimeOutMs = 3 * testing_support::kEventBoundMs;
    for (const bool programEnds : {false, true}) {
        SCOPED_TRACE(programEnds ? "the program ends" : "another search is asked for");
        StartWithIndex("--index-fault all-wrong-day");
        // The camera's answers of each start add to the same list.
        const int before = searches();
        // A request ends only the search it was passed to; the owner ends every search of this
        // RecordSearch.
        const std::shared_ptr<depend::GiveUp> request = depend::GiveUp::Make("the test's search");
        std::vector<QN_NET_REMOTE_FILE> files(4);
        int count = 99;
        // The search blocks, so it runs on a thread of its own, writing to files and count. The
        // future is declared after them and its destructor waits for the thread, so a failed
        // ASSERT cannot leave it writing to variables that are gone.
        std::future<int> searching = std::async(std::launch::async, [&] {
            return search_->SearchRemoteIndexFile(kCamera, kDay, files.data(), 4, &count, ownTimeOutMs, request);
        });
        // The camera answered with another day's packets: the search waits on.
        ASSERT_TRUE(testing_support::WaitUntil([&] { return searches() == before + 1; }));
        // Taken before the give-up, so the measured time includes waking the searching thread.
        const int64_t givenUpMs = platform::MonotonicMs();
        (programEnds ? owner_ : request)->Give();
        // Waiting with a bound before get() tells a give-up from a search that merely reached its
        // own, three times longer, time-out.
        ASSERT_EQ(searching.wait_for(std::chrono::milliseconds(testing_support::kEventBoundMs)),
                  std::future_status::ready);
        EXPECT_EQ(searching.get(), 0);
        EXPECT_EQ(count, 0);
        EXPECT_LT(platform::MonotonicMs() - givenUpMs, testing_support::kGiveUpBoundMs);

        // The next search, for a request of its own, which the test gives up
        // once the camera was asked.
        const std::shared_ptr<depend::GiveUp> next = depend::GiveUp::Make("the test's next search");
        std::future<int> again = std::async(std::launch::async, [&] {
            return search_->SearchRemoteIndexFile(kCamera, kDay, files.data(), 4, &count, ownTimeOutMs, next);
        });
        if (programEnds) {
            EXPECT_EQ(again.get(), 0);
            // An unchanged count shows that the refusal came before anything was sent.
            EXPECT_EQ(searches(), before + 1) << "the camera was asked again";
        } else {
            EXPECT_TRUE(testing_support::WaitUntil([&] { return searches() == before + 2; }))
                << "the camera was not asked";
            // The camera still answers with the wrong day, so without this the search would last
            // its whole time-out.
            next->Give();
            EXPECT_EQ(again.get(), 0);
        }
        TearDown();
    }
}

TEST_F(RecordSearchOnService, FileListKeepsBackToBackFilesInOrder)
{
    StartWithIndex("");
    std::vector<QN_NET_REMOTE_FILE> files(1500);
    int count = -1;
    ASSERT_EQ(search_->SearchRemoteFile(kCamera, QN_NET_TIME6{2026, 12, 10, 0, 0, 0},
                                        QN_NET_TIME6{2026, 12, 10, 23, 59, 59}, files.data(), 1500, &count),
              1);
    // Must hold before the loop, which reads as many entries as the count says.
    ASSERT_EQ(count, 40);
    for (int i = 0; i < count; ++i) {
        // File i starts in minute i and ends at second 30 of minute i + 1, the minute in which the
        // next one starts. A filter that took neighbours for overlapping would lose files here.
        EXPECT_EQ(RecordStart(files[i]).minute, i) << i;
        // The camera names only the end's time of day; the list dates it.
        char end[32];
        std::snprintf(end, sizeof end, "2026-12-10 00:%02d:30", i + 1);
        EXPECT_EQ(Text(RecordEnd(files[i])), end);
    }
}

// Each wall-clock reading after the first is 21 s later: every packet comes
// after the search's window.
class LateClock : public platform::Clock {
public:
    // The increment yields the old count, so the first reading is 1796900000 and all later ones
    // 1796900021.
    platform::WallTime WallNow() const override { return platform::WallTime{1796900000 + 21 * (reads_++ > 0), 0}; }

private:
    // WallNow is const yet counts its calls, hence mutable; atomic keeps the count right if
    // several threads read the clock.
    mutable std::atomic<int> reads_{0};
};

TEST_F(RecordSearchOnService, PacketsAfterTheSearchWindowAreIgnored)
{
    StartWithIndex("");
    LateClock late;
    RecordSearch search(*hub_, depend::GiveUp::Make("the test's facade"), late);
    // Moves the notices from the fixture's search to the local one.
    hub_->SetNetEventCallBack(&RecordSearchOnService::OnEvent, &search, 0);
    std::vector<QN_NET_REMOTE_FILE> files(4);
    int count = 99;
    // The packets are complete and of the right day; only their lateness makes the search end with
    // 0.
    EXPECT_EQ(search.SearchRemoteIndexFile(kCamera, kDay, files.data(), 4, &count, 1500), 0);
    EXPECT_EQ(count, 0);
    // The local search is destroyed at the end of this body, before TearDown runs, so the hub must
    // drop its pointer here.
    hub_->SetNetEventCallBack(nullptr, nullptr, 0);
}

// Builds an index packet: six 32-bit words (24 bytes) with the day, the last slot's number, this
// slot's number and the claimed data length, then the fill byte to the end. The length is written
// as given, so a test can claim more than the packet holds.
std::vector<uint8_t> Packet(int64_t day, int32_t last, int32_t index, int32_t length, uint8_t fill)
{
    std::vector<uint8_t> packet(kIndexPacketBytes, fill);
    const int32_t words[6] = {77, 0, static_cast<int32_t>(day), last, index, length};
    std::memcpy(packet.data(), words, sizeof words);
    return packet;
}

TEST(IndexPacketIntake, UntrustedFieldsNeverReachPastTheSlotsOrThePacket)
{
    IndexPackets packets;
    packets.Begin(1000);
    // These four are refused in turn for a negative slot, a slot past the table, a packet one byte
    // short and a foreign day. None may leave a trace, so Join stays empty.
    EXPECT_FALSE(packets.Take(Packet(1000, 2, -1, 180, 1).data(), kIndexPacketBytes));
    EXPECT_FALSE(packets.Take(Packet(1000, 20, 20, 180, 1).data(), kIndexPacketBytes));
    EXPECT_FALSE(packets.Take(Packet(1000, 2, 0, 180, 1).data(), kIndexPacketBytes - 1));
    EXPECT_FALSE(packets.Take(Packet(999, 0, 0, 180, 1).data(), kIndexPacketBytes));
    EXPECT_TRUE(packets.Join().empty());
    // Slot 0 claims more data than a packet holds; slot 1 is missing.
    EXPECT_FALSE(packets.Take(Packet(1000, 2, 0, 100000, 7).data(), kIndexPacketBytes));
    // Take returns true for the packet whose slot equals the last one, although slot 1 never came.
    EXPECT_TRUE(packets.Take(Packet(1000, 2, 2, 10, 9).data(), kIndexPacketBytes));
    const std::vector<uint8_t> joined = packets.Join();
    // The claimed 100000 bytes are cut to 180, the missing slot 1 is filled with 180 zeros so that
    // later slots keep their offsets, and slot 2 adds its 10 bytes from offset 360.
    ASSERT_EQ(joined.size(), 180u + 180u + 10u);
    EXPECT_EQ(joined[0], 7);
    EXPECT_EQ(joined[179], 7);
    EXPECT_EQ(joined[180], 0);
    EXPECT_EQ(joined[359], 0);
    EXPECT_EQ(joined[360], 9);
    // Nine full slots and more are cut at 1500 bytes.
    packets.Begin(1000);
    // Twelve slots of 180 bytes would make 2160.
    for (int i = 0; i < 12; ++i) packets.Take(Packet(1000, 11, i, 180, 3).data(), kIndexPacketBytes);
    EXPECT_EQ(packets.Join().size(), kIndexJoinLimit);
}

TEST(RecordFilter, OverlappingRecordsAreDroppedAndTouchingOnesKept)
{
    auto file = [](int h1, int m1, int s1, int h2, int m2, int s2, int day = 10, int month = 12) {
        return MakeRecordFile(0, "f", 0, QN_NET_TIME6{2026, month, day, h1, m1, s1},
                              QN_NET_TIME6{2026, month, day, h2, m2, s2});
    };
    // The third record starts at 01:01:30, before the second ends at 01:02:00, and is dropped. The
    // fourth starts at 01:02:00 and is kept, because it is compared with the last record kept, not
    // with the dropped one ending at 01:03:00. The fifth has an earlier time of day but a later
    // date, so it stays.
    std::vector<QN_NET_REMOTE_FILE> files = {file(1, 0, 0, 1, 1, 0), file(1, 1, 0, 1, 2, 0), file(1, 1, 30, 1, 3, 0),
                                             file(1, 2, 0, 1, 4, 0), file(0, 0, 0, 0, 1, 0, 11)};
    // The kept records move to the front of the array in place; the vector keeps its five entries,
    // and only the first four count.
    const int kept = KeepNonOverlapping(files.data(), static_cast<int>(files.size()));
    ASSERT_EQ(kept, 4);
    EXPECT_EQ(RecordStart(files[2]).minute, 2);
    EXPECT_EQ(RecordStart(files[3]).day, 11);
    // Padding or a new field that changes the record's size stops the build here.
    static_assert(sizeof(QN_NET_REMOTE_FILE) == 164);
    // The 200-character name is cut to leave room for the terminator, and the size field beside it
    // must stay intact.
    const QN_NET_REMOTE_FILE named = MakeRecordFile(321, std::string(200, 'x'), 1, {}, {});
    EXPECT_EQ(RecordName(named).size(), kRecordNameCapacity - 1);
    EXPECT_EQ(RecordSize(named), 321u);
}

TEST(ListedRecordEnd, TakesTheStartsDateOrTheNextDaysAndKeepsADateItHas)
{
    // An end without a date takes the start's, or the next day's if its time is earlier: 23:59:30
    // to 00:00:30 moves to the 11th, while equal times stay on the same day. Any date part, even a
    // year alone, leaves the end as it is. A start whose date does not exist, such as 29 February
    // 2026, gives nothing to count from, so the end stays undated.
    struct Case {
        const char* name;
        QN_NET_TIME6 start, end, dated;
    } cases[] = {
        {"the same day", {2026, 12, 10, 0, 0, 30}, {0, 0, 0, 0, 1, 30}, {2026, 12, 10, 0, 1, 30}},
        {"no time at all", {2026, 12, 10, 10, 0, 0}, {0, 0, 0, 10, 0, 0}, {2026, 12, 10, 10, 0, 0}},
        {"past midnight", {2026, 12, 10, 23, 59, 30}, {0, 0, 0, 0, 0, 30}, {2026, 12, 11, 0, 0, 30}},
        {"into the new year", {2026, 12, 31, 23, 30, 0}, {0, 0, 0, 0, 10, 0}, {2027, 1, 1, 0, 10, 0}},
        {"into a leap day", {2028, 2, 28, 23, 59, 0}, {0, 0, 0, 0, 1, 0}, {2028, 2, 29, 0, 1, 0}},
        {"a date of its own", {2026, 12, 10, 23, 0, 0}, {2026, 12, 12, 1, 0, 0}, {2026, 12, 12, 1, 0, 0}},
        {"a year alone", {2026, 12, 10, 23, 0, 0}, {2026, 0, 0, 1, 0, 0}, {2026, 0, 0, 1, 0, 0}},
        {"a start of no month", {2026, 13, 10, 1, 0, 0}, {0, 0, 0, 2, 0, 0}, {0, 0, 0, 2, 0, 0}},
        {"a start past its month", {2026, 2, 29, 1, 0, 0}, {0, 0, 0, 2, 0, 0}, {0, 0, 0, 2, 0, 0}},
        {"a start of no date", {0, 0, 0, 1, 0, 0}, {0, 0, 0, 2, 0, 0}, {0, 0, 0, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        QN_NET_REMOTE_FILE file = MakeRecordFile(0, "rec", 0, c.start, c.end);
        DateListedEnd(&file);
        EXPECT_EQ(Text(RecordEnd(file)), Text(c.dated)) << c.name;
        EXPECT_EQ(Text(RecordStart(file)), Text(c.start)) << c.name;
    }
}

TEST(LocalRecordSearch, PythonMadeFolderGivesItsMinuteFilesOfAtLeast100Bytes)
{
    testing_support::TempFolder folder;
    // Python writes the folder and prints what a scan must find.
    const std::string script =
        "import os,sys\n"
        "root=sys.argv[1]\n"
        "files={(0,0):100,(0,59):4000,(7,30):99,(23,59):250,(12,5):0}\n"
        "for (h,m),size in files.items():\n"
        "  d=os.path.join(root,'2026-12-10','%02d'%h); os.makedirs(d,exist_ok=True)\n"
        "  open(os.path.join(d,'%02d.h264'%m),'wb').write(b'x'*size)\n"
        "for (h,m),size in sorted(files.items()):\n"
        "  if size>=100: print('%s/2026-12-10/%02d/%02d.h264 %d %02d:%02d'%(root,h,m,size,h,m))\n";
    // The script lies beside the day's folder, so the scan must also pass over a file that is no
    // record.
    platform::WriteWholeFile(folder.Path() + "/make.py", script);
    const auto made = testing_support::RunCommand("/usr/bin/python3 " + folder.Path() + "/make.py " + folder.Path());
    ASSERT_EQ(made.exitCode, 0);
    std::vector<QN_NET_REMOTE_FILE> files(1500);
    int count = -1;
    // The folder is passed with its closing slash, and the names found must equal Python's paths,
    // which have a single slash there.
    EXPECT_EQ(RecordSearch::SearchLocalFile(folder.Path() + "/", kDay, files.data(), 1500, &count), 1);
    std::string found;
    for (int i = 0; i < count; ++i) {
        const QN_NET_TIME6 start = RecordStart(files[i]);
        const QN_NET_TIME6 end = RecordEnd(files[i]);
        // A minute file covers its own minute only, ending at second 59 rather than at the next
        // minute's start.
        EXPECT_EQ(end.hour * 60 + end.minute, start.hour * 60 + start.minute);
        EXPECT_EQ(end.second, 59);
        char line[200];
        // Uses the same layout as the script's print, so one comparison of the whole text catches
        // a missing, extra or misplaced file. The buffer holds 199 characters; a longer temporary
        // path would be cut and fail the comparison.
        std::snprintf(line, sizeof line, "%s %u %02d:%02d\n", RecordName(files[i]).c_str(), RecordSize(files[i]),
                      start.hour, start.minute);
        found += line;
    }
    EXPECT_EQ(found, made.output);
}

} // namespace
