/*
 * Compares a start code scan with Python's byte search and with the units ffmpeg reads, and checks
 * which paths a file reader accepts. The scan is first tried on small and random byte strings,
 * then used to walk an encoded stream from unit to unit, naming each by its header byte. The
 * reader test opens a missing path, a folder, a FIFO and a regular file with one reader. It then
 * follows the refusals into the daily log and the reader's thread to its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "stream_fixture.h"
#include "streams/h264_file_reader.h"
#include "support/daily_log.h"
#include "support/started_data_folder.h"
#include "support/temp_folder.h"
#include "support/this_process.h"
#include "support/wait_until.h"

namespace {

using streams::FindH264StartCode;

TEST(H264StartCodeScan, AgreesWithPythonsFind)
{
    // The arguments are the start of the range, its end counted from the start of the data, and
    // the data. The result counts from the start of the range.
    EXPECT_EQ(FindH264StartCode(0, 4, std::vector<uint8_t>{0, 0, 0, 1}.data()), 0u);
    EXPECT_EQ(FindH264StartCode(0, 3, std::vector<uint8_t>{0, 0, 1}.data()), 0u);
    // A start code reaching past the end of the range is not one.
    std::vector<uint8_t> cut = {7, 7, 0, 0, 1};
    // The range holds 7, 7, 0, 0, so the 1 that would complete the code lies outside it. Nothing
    // found gives the range's length, here 4.
    EXPECT_EQ(FindH264StartCode(0, 4, cut.data()), 4u);
    // Zeros are three choices in five, so start codes and near misses are frequent even in strings
    // under 24 bytes. The script takes the earlier of the two forms: in 0 0 0 1 the short form
    // matches at 1 and the long at 0, so 0 is expected.
    auto cases = testing_support::RunCommand(
        "python3 -c \"import random\nr = random.Random(7)\nfor _ in range(300):\n"
        "    b = bytes(r.choice([0, 0, 0, 1, 5]) for _ in range(r.randrange(1, 24)))\n"
        "    s = r.randrange(len(b))\n    seg = b[s:]\n"
        "    found = [i for i in (seg.find(bytes([0, 0, 1])), seg.find(bytes([0, 0, 0, 1]))) if i >= 0]\n"
        "    print(b.hex(), s, min(found) if found else len(seg))\"");
    ASSERT_EQ(cases.exitCode, 0) << cases.output;
    std::istringstream lines(cases.output);
    int count = 0;
    for (std::string hex, start, expected; lines >> hex >> start >> expected; ++count) {
        auto bytes = streams_test::FromHex(hex);
        EXPECT_EQ(FindH264StartCode(std::stoul(start), bytes.size(), bytes.data()), std::stoul(expected)) << hex;
    }
    // The loop ends quietly at the first line it cannot read, so the count shows that all 300
    // cases were compared.
    EXPECT_EQ(count, 300);
}

TEST(H264StartCodeScan, WalksTheUnitsFfmpegReads)
{
    testing_support::TempFolder temp;
    // 0.4 seconds at 25 pictures a second is ten pictures, with a key picture at least every five,
    // so the walk meets several kinds of unit.
    const std::string path = streams_test::MakeStream(
        temp.Path(), "v", "-f lavfi -i testsrc=size=160x120:rate=25:duration=0.4 -c:v libx264 -g 5");
    ASSERT_FALSE(path.empty());
    auto listed = testing_support::RunCommand("python3 " OSTRELS_SOURCE_DIR "/tools/cloudsim/segment_fixture.py nal-types " +
                                              path);
    ASSERT_EQ(listed.exitCode, 0);
    std::string expected;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        // The name is asked here with the bare type and in the walk below with the whole header
        // byte, so 7 and 0x67 must give the same name.
        expected += streams::NalTypeName(static_cast<uint8_t>(std::stoi(line))) + std::string(" ");
    }
    auto data = streams_test::ReadFile(path);
    std::string walked;
    for (std::size_t at = FindH264StartCode(0, data.size(), data.data()); at < data.size();) {
        // A 1 in the third byte means the three-byte start code, otherwise the code has four
        // bytes; the header byte follows it.
        std::size_t header = at + (data[at + 2] == 1 ? 3 : 4);
        walked += streams::NalTypeName(data[header]) + std::string(" ");
        streams::TraceNalUnit(1, 2, 3, data[header]);
        // The scan's result is relative to the header, so the header is added back. With no
        // further start code it is the remaining length, which puts the position at the end of the
        // data and stops the loop.
        at = header + FindH264StartCode(header, data.size(), data.data());
    }
    EXPECT_EQ(walked, expected);
    EXPECT_NE(expected.find("SPS PPS SEI IDR SLICE"), std::string::npos);
    // The two bits above the five type bits decide: 0x67 has 3 there and 0x01 has 0.
    EXPECT_STREQ(streams::NalImportanceName(0x67), "HIGHEST");
    EXPECT_STREQ(streams::NalImportanceName(0x01), "DISPOS");
    EXPECT_STREQ(streams::NalTypeName(13), "");
}

TEST(H264FileReader, OpensOnceRefusesWhatIsNoRegularFileWithItsReasonAndLeavesNoThread)
{
    const std::string& data = testing_support::StartedDataFolder();
    ASSERT_FALSE(data.empty()) << "start-up failed";
    testing_support::TempFolder temp;
    // Counted before any reader exists, as the level the process must come back to once the reader
    // is gone.
    const int threadsBefore = testing_support::SettledThreadCount();
    const std::string file = temp.Path() + "/a.h264", fifo = temp.Path() + "/fifo.h264";
    streams_test::WriteFile(file, {0, 0, 0, 1, 0x67});
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        streams::H264FileReader reader;
        EXPECT_EQ(reader.Open(platform::Utf8ToWide(temp.Path() + "/missing.h264").c_str()), 0);
        EXPECT_EQ(reader.Open(platform::Utf8ToWide(temp.Path()).c_str()), 0);
        // Refused at once: opening a FIFO for reading would wait for a writer.
        EXPECT_EQ(reader.Open(platform::Utf8ToWide(fifo).c_str()), 0);
        // Each refusal is in the daily log with its reason.
        const std::string log = testing_support::DailyLogText(data);
        for (const std::string& refusal :
             {temp.Path() + "/missing.h264 refused: missing", temp.Path() + " refused: a folder, not a regular file",
              fifo + " refused: a FIFO, not a regular file"})
            EXPECT_NE(log.find(refusal), std::string::npos) << refusal << "\n" << log;
        EXPECT_EQ(reader.Thread().run, 0);
        EXPECT_FALSE(reader.IsOpen());
        ASSERT_EQ(reader.Open(platform::Utf8ToWide(file).c_str()), 1);
        EXPECT_TRUE(reader.IsOpen());
        EXPECT_EQ(reader.Path(), platform::Utf8ToWide(file));
        // The thread record still says running, so a second open is refused.
        EXPECT_EQ(reader.Open(platform::Utf8ToWide(file).c_str()), 0);
        // The thread must end by itself after the five-byte file, while the reader still exists.
        EXPECT_TRUE(testing_support::WaitUntil([&] { return reader.Thread().exited == 1; }));
    }
    EXPECT_TRUE(testing_support::WaitUntil([&] { return testing_support::ThreadCount() <= threadsBefore; }));
}

} // namespace
