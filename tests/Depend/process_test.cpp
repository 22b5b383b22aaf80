// Start-up, second copies, the logs and the system report, in whole processes
// of a copy of the utility layer's driver. Each test names its copy like the
// program plus its own number, so that copies of other test runs on the same
// machine never count as second copies.
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/text_pattern.h"

#include "platform/clock.h"
#include "platform/processes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Chomp;
using testing_support::RunCommand;
using testing_support::TextPattern;

// Gives each test a private copy of the driver and an empty APPDATA folder, both in a temporary
// folder that goes with the test. Run starts the copy there, and the tests judge it by its exit
// code, its output and the files it leaves.
class ProgramProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(appFolder_);
        fs::create_directories(dataHome_);
        fs::copy_file(DEPEND_CLI_PATH, program_);
    }

    // Runs the copy with APPDATA in the temporary folder; the environment
    // prefix may add variables or a wrapper such as faketime.
    testing_support::CommandResult Run(const std::string& args, const std::string& prefix = "")
    {
        // The prefix follows the assignments of env, so it may hold further assignments and then a
        // wrapper command. The arguments reach the shell as they are, so a caller quotes them
        // itself; error output is merged in, to show up in failure messages.
        return RunCommand(Env() + prefix + " '" + program_ + "' " + args + " 2>&1");
    }
    std::string Env() const
    {
        // libfaketime goes in before the sanitizer runtime; tell it not to mind.
        return "env APPDATA='" + dataHome_ + "' ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 ";
    }
    // A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
    // comparison.
    std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string DataFolder() const { return dataHome_ + "/OstrelS"; }
    std::string LogFolder() const { return DataFolder() + "/Log/"; }
    std::string Today() { return Chomp(RunCommand("date +%Y%m%d").output); }
    // Waits until pgrep counts `copies` processes of the copy's name.
    // Far beyond any wait of the test, which ends its copies itself.
    static constexpr int kHoldSeconds = 600;
    void WaitForCopies(const std::string& copies)
    {
        // The outcome of the wait is dropped: when the time runs out this returns like any other
        // time, so callers check the count themselves afterwards.
        testing_support::WaitUntil([&] { return Chomp(RunCommand("pgrep -xc " + name_).output) == copies; },
                                   testing_support::kEventBoundMs, 10);
    }

    // The order of these members matters, since each initializer uses members above it: the
    // folders need dir_, and program_ needs appFolder_ and name_.
    testing_support::TempFolder dir_;
    std::string appFolder_ = dir_.Path() + "/app";
    std::string dataHome_ = dir_.Path() + "/roaming";
    // pgrep -x compares the kernel's process name, which is cut at 15 characters; seven letters
    // and a process id of up to seven digits stay within that.
    std::string name_ = "OstrelS" + std::to_string(platform::CurrentProcessId());
    std::string program_ = appFolder_ + "/" + name_;
};

TEST_F(ProgramProcess, StartUpCreatesTheTreeAndLogsTheStartMark)
{
    auto r = Run("init");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* sub : {"Capture", "Record", "Log", "User", "images", "Temp"})
        EXPECT_TRUE(fs::is_directory(DataFolder() + "/" + sub)) << sub;
    EXPECT_TRUE(fs::is_directory(appFolder_ + "/Res"));
    EXPECT_NE(r.output.find("data=1 " + DataFolder() + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("program=1 " + appFolder_ + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("images=1 " + DataFolder() + "/images/\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("temp=1 " + DataFolder() + "/Temp/\n"), std::string::npos) << r.output;

    std::string log = Read(LogFolder() + Today() + ".txt");
    // The pattern covers the log from its first character to its last, so a third line would fail
    // it. Its second line ends in a space before the line feed, which an editor that strips
    // trailing blanks would break.
    const TextPattern expected(R"(^\d{8}_\d{6} ////////////////////StartUp
\d{8}_\d{6} QNDefineInit\(273\) \xE3\x80\x90use system time\xE3\x80\x91 \d{4}-\d\d-\d\d \d\d:\d\d:\d\d 
$)");
    EXPECT_TRUE(expected.Matches(log)) << log;
}

TEST_F(ProgramProcess, ASecondCopyIsRefusedAndCreatesNothing)
{
    // The copies hold until the test ends them, whatever a busy machine
    // makes of the waits between; a failed assertion ends them too.
    const std::string pids = dir_.Path() + "/pids";
    const std::string hold = " hold " + std::to_string(kHoldSeconds);
    struct EndCopies {
        std::string pids;
        ~EndCopies() { RunCommand("kill $(cat '" + pids + "') 2>/dev/null"); }
    } endCopies{pids};
    // The copy runs in the background with its output sent away, so that it does not hold the
    // command's output open. Its process id goes to the file from which the copies are ended.
    ASSERT_EQ(RunCommand(Env() + " '" + program_ + "'" + hold + " >/dev/null 2>&1 & echo $! > '" + pids + "'").exitCode, 0);
    WaitForCopies("1");
    ASSERT_EQ(Chomp(RunCommand("pgrep -xc " + name_).output), "1");

    // The second copy gets a data home of its own, so a folder it made could not be mistaken for
    // one of the first copy.
    std::string otherHome = dir_.Path() + "/other";
    fs::create_directories(otherHome);
    auto second = RunCommand("env APPDATA='" + otherHome + "' '" + program_ + "' init 2>&1");
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.output, "init=0\n");
    EXPECT_FALSE(fs::exists(otherHome + "/OstrelS"));
    // Drivers and tests of the parts run beside copies of themselves: their
    // start-up counts no copies.
    auto beside = RunCommand("env APPDATA='" + otherHome + "' '" + program_ + "' init-beside 2>&1");
    EXPECT_EQ(beside.exitCode, 0) << beside.output;
    EXPECT_NE(beside.output.find("data=1 " + otherHome + "/OstrelS\n"), std::string::npos) << beside.output;
    EXPECT_TRUE(fs::is_directory(otherHome + "/OstrelS/Log"));

    // The count agrees with pgrep for one, two and three copies, capped at 2.
    for (int copies = 2; copies <= 3; ++copies) {
        // One copy runs already, so each round adds just one, and appends its id so that a single
        // kill ends them all.
        RunCommand("'" + program_ + "'" + hold + " >/dev/null 2>&1 & echo $! >> '" + pids + "'");
        std::string want = std::to_string(copies);
        WaitForCopies(want);
        EXPECT_EQ(Chomp(RunCommand("pgrep -xc " + name_).output), want);
        // The driver is asked under its own name, not the copy's, so the process that counts does
        // not add itself; that is also why the last count can be 0.
        EXPECT_EQ(Chomp(RunCommand(std::string(DEPEND_CLI_PATH) + " count " + name_).output), "2");
    }
    RunCommand("kill $(cat '" + pids + "') 2>/dev/null");
    WaitForCopies("0");
    ASSERT_EQ(Chomp(RunCommand("pgrep -xc " + name_).output), "0");
    EXPECT_EQ(Chomp(RunCommand(std::string(DEPEND_CLI_PATH) + " count " + name_).output), "0");
}

TEST_F(ProgramProcess, LogLinesWithoutLineFeedContinueTheLine)
{
    ASSERT_EQ(Run("log 'first part, ' 'second part\n'").exitCode, 0);
    std::string log = Read(LogFolder() + Today() + ".txt");
    // Each piece gets its own time stamp, even in the middle of a line. The leading group skips
    // what start-up logged before.
    const TextPattern expected(R"(^(.|\n)*\d{8}_\d{6} first part, \d{8}_\d{6} second part\n$)");
    EXPECT_TRUE(expected.Matches(log)) << log;
}

TEST_F(ProgramProcess, LogsCrossMidnightIntoTheNextFile)
{
    if (!testing_support::HaveCommand("faketime")) GTEST_FAIL() << "faketime is missing (Debian package faketime)";
    // The faked clock starts one second before midnight and runs on at normal speed, so the two
    // lines fall on different days. UTC keeps the file names independent of the machine's zone,
    // and the seconds of the second stamp are left open.
    auto r = Run("log-twice 2", "TZ=UTC faketime -f '@2025-03-01 23:59:59 x1'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string first = Read(LogFolder() + "20250301.txt");
    std::string second = Read(LogFolder() + "20250302.txt");
    EXPECT_NE(first.find("20250301_235959 first\n"), std::string::npos) << first;
    EXPECT_NE(second.find("20250302_0000"), std::string::npos) << second;
    EXPECT_NE(second.find(" second\n"), std::string::npos) << second;
}

TEST_F(ProgramProcess, WideLogIsUtf16LeAsIconvReadsIt)
{
    // The literal is split before the "e" because a hex escape takes every hex digit that follows
    // it, and "e" is one. This log's file name has dots in its date, unlike the other log's.
    ASSERT_EQ(Run("wlog 'Gr\xC3\xB6\xC3\x9F" "e \xE4\xB8\xAD'").exitCode, 0);
    std::string date = Chomp(RunCommand("date +%Y.%m.%d").output);
    std::string file = LogFolder() + date + ".txt";
    ASSERT_TRUE(fs::exists(file));
    std::string decoded = RunCommand("iconv -f UTF-16LE -t UTF-8 '" + file + "'").output;
    const std::string first = " wlog(7) Gr\xC3\xB6\xC3\x9F" "e \xE4\xB8\xAD narrow also w\n";
    const std::string second = " %hs(%d)\n";
    // The 30 stands for two stamps of 15 characters, eight digits, an underscore and six digits,
    // one before each line. The second line keeps its conversions written out, as the expected
    // text shows.
    ASSERT_EQ(decoded.size(), 30 + first.size() + second.size()) << decoded;
    EXPECT_TRUE(TextPattern(R"(\d{8}_\d{6})").Matches(decoded.substr(0, 15))) << decoded;
    EXPECT_EQ(decoded.substr(15, first.size()), first);
    EXPECT_EQ(decoded.substr(30 + first.size()), second);
    std::string raw = Read(file);
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(raw.substr(raw.size() - 2), std::string("\n\0", 2)); // a plain line feed unit
}

TEST_F(ProgramProcess, SystemReportIsRewrittenWithTheDateAtUtcPlusEight)
{
    if (!testing_support::HaveCommand("faketime")) GTEST_FAIL() << "faketime is missing (Debian package faketime)";
    std::string report = LogFolder() + "report.txt";
    // 16:00 UTC on the last day of the year is 00:00 on 1 January in UTC+8. The report is made
    // twice so that appending would show as four time lines instead of two, and the German locale
    // gives the country DE.
    ASSERT_EQ(Run("report", "TZ=UTC LC_ALL=de_DE.UTF-8 faketime '2024-12-31 16:00:00'").exitCode, 0);
    ASSERT_EQ(Run("report", "TZ=UTC LC_ALL=de_DE.UTF-8 faketime '2024-12-31 16:00:00'").exitCode, 0);
    std::string text = Read(report);

    // New year in UTC+8: hour 00 and the date of the next day.
    const auto timeLines = TextPattern(R"(\[2025-01-01 00:00:0\d_\d{3}\]\r\n)").SearchAll(text);
    ASSERT_FALSE(timeLines.empty()) << text;
    const std::string& first = timeLines[0][0];
    EXPECT_EQ(text.find(first), 0u);
    // A find result equal to the length of the first time line means that this block follows it
    // directly.
    EXPECT_EQ(text.find("[User]\r\n Client Path:" + appFolder_ + "\r\n[Operating System]\r\n"), first.size());
    EXPECT_NE(text.find(" ProductType:VER_NT_WORKSTATION \r\n[PROCESSOR]\r\n"), std::string::npos);
    EXPECT_NE(text.find(" NumberOfProcessors:" + Chomp(RunCommand("nproc --all").output) + "\n"), std::string::npos);
    if (Chomp(RunCommand("uname -m").output) == "x86_64") {
        EXPECT_NE(text.find(" x64 (AMD or Intel) \r\n"), std::string::npos);
        EXPECT_NE(text.find(" System Type:64 bit\n"), std::string::npos);
    }
    EXPECT_NE(text.find(" Physical Memory(MB):" + Chomp(RunCommand("free -m | awk '/Mem:/{print $2}'").output) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("Country:DE\nend report.txt\n"), std::string::npos) << text;
    // Rewritten, not appended: exactly two time lines.
    EXPECT_EQ(timeLines.size(), 2u);
    // A time line is 27 characters long with its line end, so the last 30 are enough to show that
    // the report closes with one.
    EXPECT_FALSE(TextPattern(R"(\]\r\n$)").Search(text.substr(text.size() - 30)).empty());
}

TEST_F(ProgramProcess, HostIpKeepsTheFirstTenOfTwelveAddresses)
{
    std::string hosts = dir_.Path() + "/hosts";
    {
        std::ofstream out(hosts);
        out << "127.0.0.1 localhost\n";
        for (int i = 1; i <= 12; ++i) out << "10.9.8." << i << " many.test\n";
    }
    // All steps run in one shell inside a private mount namespace, so the program and getent see
    // the same replaced hosts file, while the machine's own stays as it is.
    std::string inner = "mount --bind '" + hosts + "' /etc/hosts && " + Env() + " '" + program_ +
                        "' hostip many.test && getent ahostsv4 many.test";
    auto r = RunCommand("unshare --mount sh -c \"" + inner + "\" 2>&1");
    if (r.exitCode != 0) GTEST_SKIP() << "cannot make a private mount namespace here: " << r.output;
    std::istringstream lines(r.output);
    std::string header;
    std::getline(lines, header);
    EXPECT_EQ(header, "result=1 count=10");
    std::vector<std::string> ours(10);
    for (auto& line : ours) std::getline(lines, line);
    // getent prints a line per address and socket type; keeping the STREAM lines leaves each
    // address once, twelve in all, of which the first ten must match in order.
    std::vector<std::string> theirs;
    for (std::string line; std::getline(lines, line);)
        if (line.find("STREAM") != std::string::npos) theirs.push_back(line.substr(0, line.find(' ')));
    ASSERT_EQ(theirs.size(), 12u);
    theirs.resize(10);
    EXPECT_EQ(ours, theirs);
}

} // namespace
