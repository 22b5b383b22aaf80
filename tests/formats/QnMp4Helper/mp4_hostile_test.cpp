// Hostile MP4 files, made small or sparse: each is refused when it is opened,
// before its tables or its frames cost memory, naming the box or table that
// was wrong. A FIFO given as a file is refused at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "formats/QnMp4Helper/mp4_file_reader.h"
#include "formats/QnMp4Helper/mp4_lite_api.h"
#include "formats/QnMp4Helper/mp4_v2_api.h"
#include "support/claimed_mp4.h"
#include "support/daily_log.h"
#include "support/started_data_folder.h"
#include "support/temp_folder.h"
#include "support/this_process.h"
#include "support/unreadable_file.h"

namespace {

using mp4_test::ClaimedFile;
using mp4_test::ClaimedTrack;
using qn_mp4::Mp4FileReader;

// Widened to 64 bits before the shift, since 2 << 30 does not fit a 32-bit signed int. The value,
// 2147483648, is the file size that the second refusal spells out.
constexpr uint64_t kTwoGiB = uint64_t{2} << 30;

// Counts what the reader reports through its event callback; the object itself travels as the user
// pointer. The counters are atomic so that they hold whichever thread makes the call.
struct Events {
    std::atomic<int> openFailed{0}, ended{0};
    static void On(int code, int, void* user)
    {
        auto* self = static_cast<Events*>(user);
        if (code == MP4_EVENT_OPEN_FAILED) ++self->openFailed;
        if (code == MP4_EVENT_READ_END) ++self->ended;
    }
};

// The reads in these tests are expected not to start, so this only has to fit the callback type.
int TakeFrame(uint8_t*, int, int, QnMp4ReadTime*, void*) { return 1; }

TEST(Mp4HostileFiles, AreRefusedAtOpenWithoutTheirCostAndSayWhy)
{
    testing_support::TempFolder folder;
    const std::string path = folder.Path() + "/hostile.mp4";
    struct Case {
        const char* name;
        ClaimedFile file;
        const char* problem; // what the refusal names
    };
    // The numbers make one limit trip at a time. Four times 16 Mi is 67108864 samples, above the
    // limit of 4194304. Four times 1 Mi is exactly that limit and passes it, but 1 Mi samples of
    // 1024 bytes are 1 GiB per track, so four tracks claim 4 GiB of a 2 GiB file. The single 2 GiB
    // sample gets a file 4096 bytes larger, so the file's size alone does not rule it out.
    const Case cases[] = {
        {"four tracks of 16 Mi samples, each as large as the file",
         {kTwoGiB, std::vector<ClaimedTrack>(4, ClaimedTrack{1u << 24, 128})},
         "moov: the tracks hold 67108864 samples together, more than the 4194304 read"},
        {"four tracks of 1 Mi samples, each half as large as the file",
         {kTwoGiB, std::vector<ClaimedTrack>(4, ClaimedTrack{1u << 20, 1024})},
         "moov: the tracks' samples take 4294967296 bytes together, the file has 2147483648"},
        {"one sample of 2 GiB",
         {kTwoGiB + 4096, {ClaimedTrack{1, 0, {0x80000000u}}}},
         "moov/trak[1]/mdia/minf/stbl/stsz: sample 1 is 2147483648 bytes, above the largest frame"},
        {"every sample larger than a frame",
         {kTwoGiB, {ClaimedTrack{100, 8u << 20}}},
         "moov/trak[1]/mdia/minf/stbl/stsz: every sample is 8388608 bytes, above the largest frame"},
        {"a size table that claims more entries than it holds",
         {1 << 20, {ClaimedTrack{1000, 0, {10, 10}}}},
         "moov/trak[1]/mdia/minf/stbl/stsz: 1000 sample sizes, but room for 2"},
        {"300 boxes in front of the movie",
         {1 << 20, {ClaimedTrack{1, 10}}, mp4_test::FreeBoxes(300)},
         "more than 256 boxes at the top level"},
        {"a fragmented movie, told by its movie box",
         {1 << 20, {ClaimedTrack{}}, {}, {}, true},
         "moov/mvex: a fragmented movie"},
        {"a fragmented movie, told by a fragment",
         {1 << 20, {ClaimedTrack{}}, {}, mp4_test::MovieFragment()},
         "a fragmented movie (\"moof\" at "},
    };
    // A peak never falls, so one reading before the loop and one after it bound the cost of all
    // the cases together.
    const long before = testing_support::PeakMemoryKiB();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mp4_test::WriteClaimedFile(path, c.file);
        Mp4FileReader reader;
        ASSERT_EQ(reader.Open(path), Mp4FileReader::OpenResult::kDamaged);
        EXPECT_NE(reader.Problem().find(c.problem), std::string::npos) << reader.Problem();

        // The recording readers refuse it the same way.
        EXPECT_EQ(qn_MP4V2CheckFile(path.c_str()), -2);
        uint8_t* frame = nullptr;
        int length = 0;
        EXPECT_EQ(qn_MP4ReadFirstIFrame(path.c_str(), &frame, &length), -2);
        EXPECT_EQ(frame, nullptr);
        // Made anew for each case, so that exactly one failed open and no end of reading are
        // counted per file.
        Events events;
        EXPECT_FALSE(qn_MP4V2StarRead(path.c_str(), &TakeFrame, nullptr, &Events::On, &events));
        EXPECT_EQ(events.openFailed.load(), 1);
        EXPECT_EQ(events.ended.load(), 0);
    }
    // The tables these files claim would take gigabytes.
    EXPECT_LT(testing_support::PeakMemoryKiB() - before, 64 * 1024);
}

// Opening a FIFO to read normally blocks until a writer comes, and none does here, so a reader
// that opened it plainly would hang the test instead of failing it.
TEST(Mp4HostileFiles, AFifoIsRefusedAtOnceAsAFileThatCannotBeOpenedAndTheLogSaysWhy)
{
    const std::string& data = testing_support::StartedDataFolder();
    ASSERT_FALSE(data.empty()) << "start-up failed";
    testing_support::TempFolder folder;
    const std::string fifo = folder.Path() + "/fifo.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Mp4FileReader reader;
    EXPECT_EQ(reader.Open(fifo), Mp4FileReader::OpenResult::kCannotOpen);
    EXPECT_EQ(reader.Problem(), "a FIFO, not a regular file");
    // The same reader is used again: its problem text has to be that of the latest Open.
    EXPECT_EQ(reader.Open(folder.Path() + "/missing.mp4"), Mp4FileReader::OpenResult::kCannotOpen);
    EXPECT_EQ(reader.Problem(), "missing");
    EXPECT_FALSE(mp4CheckIsV2File(fifo.c_str()));
    // A file that cannot be opened gives -1, where the damaged files above gave -2.
    EXPECT_EQ(qn_MP4V2CheckFile(fifo.c_str()), -1);
    uint8_t* frame = nullptr;
    int length = 0;
    EXPECT_EQ(qn_MP4ReadFirstIFrame(fifo.c_str(), &frame, &length), -1);
    Events events;
    EXPECT_FALSE(qn_MP4V2StarRead(fifo.c_str(), &TakeFrame, nullptr, &Events::On, &events));
    const std::string log = testing_support::DailyLogText(data);
    EXPECT_NE(log.find(fifo + " refused: a FIFO, not a regular file"), std::string::npos) << log;
}

// A box header that cannot be read is no end of the file: the file is
// refused, saying where the read failed and the system's reason, not taken
// for one without a movie.
TEST(Mp4HostileFiles, AReadErrorAmongTheBoxesIsAnError)
{
    const auto unreadable = testing_support::UnreadableRegularFile();
    if (!unreadable) GTEST_SKIP() << "this system has no regular file whose read fails (sysfs)";
    // The reason is taken by reading the same file, so the test does not fix the system's wording.
    const std::string error = testing_support::ReadErrorText(*unreadable);
    ASSERT_FALSE(error.empty());
    Mp4FileReader reader;
    EXPECT_EQ(reader.Open(*unreadable), Mp4FileReader::OpenResult::kDamaged);
    // Eight bytes are a box's size and type; a failure at 0 means that not even the first box was
    // seen.
    EXPECT_EQ(reader.Problem(), "the box header at 0 cannot be read: reading 8 bytes at 0 failed: " + error);
}

} // namespace
