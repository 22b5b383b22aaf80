// The judges of a window's stall and of a program's end (window_stalls.h,
// process_end.h) against a program of the test's own (judged_program.cpp),
// pinned with sched_setaffinity to processors the test may use: faults of
// the program's own that each judge must catch, whatever its own busy
// threads (named as Qt Quick's and the software rasteriser's) did to the
// processors, and the busy threads of another process on the same
// processors, whose load each judge forgives, never more than they ran. A
// case the machine left impossible to judge (the test's own looks kept
// waiting by other processes) is the test's skip, with what was seen.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "support/child_process.h"
#include "support/process_end.h"
#include "support/processor_share.h"
#include "support/skipped_checks.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "support/window_pings.h"
#include "support/x_test_support.h"

namespace {

using testing_support::Verdict;
using testing_support::WaitUntil;

// The bounds the program tests hold a window's stall and a program's end
// after its window to (tests/app/program_hangs.h).
constexpr int64_t kStallBoundMs = 500;
constexpr int64_t kEndBoundMs = 2000;
// How long a starved machine may take over an act of a few seconds.
constexpr int kActBoundMs = 60000;

// The processors the judged program and the other process share: the
// first two this test may use (the one, where it may use only one).
std::string SharedProcessors()
{
    const std::vector<int> allowed = testing_support::AllowedProcessors(0);
    std::string list;
    for (std::size_t at = 0; at < allowed.size() && at < 2; ++at)
        list += (list.empty() ? "" : ",") + std::to_string(allowed[at]);
    return list;
}

// `count` thread names: "llvmpipe-0,llvmpipe-1,..." for the prefix "llvmpipe-".
std::string Names(const std::string& prefix, int count)
{
    std::string names;
    for (int at = 0; at < count; ++at) names += (names.empty() ? "" : ",") + prefix + std::to_string(at);
    return names;
}

// A run of the judged program, what it printed kept in a folder of its own.
class Judged {
public:
    explicit Judged(const std::string& args, const std::string& environment = {})
        : out_(folder_.Path() + "/out"),
          child_((environment.empty() ? "" : "env " + environment + " ") + JUDGED_PROGRAM_PATH + " " + args + " >'" +
                 out_ + "' 2>&1")
    {}
    int pid() const { return child_.Pid(); }
    bool ended() const { return child_.Ended(); }
    std::string output() const
    {
        std::ifstream in(out_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Once its threads run: the id of its window (0 without one).
    bool ready(uint64_t& window) const
    {
        return WaitUntil([&] {
            std::istringstream lines(output());
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("ready ", 0) == 0) return (window = std::stoull(line.substr(6))), true;
            return false;
        });
    }
    bool acted() const { return output().find("acted\n") != std::string::npos; }

private:
    testing_support::TempFolder folder_;
    std::string out_;
    testing_support::ChildProcess child_;
};

// Another process's busy threads on `processors`.
std::unique_ptr<Judged> OthersBusy(int threads, const std::string& processors)
{
    if (threads == 0) return nullptr;
    return std::make_unique<Judged>("--cpus " + processors + " --busy " + Names("outside-", threads));
}

// A case of the program's own fault is past the bound, another process's
// load within it; where the machine left the case impossible to judge, the
// case is skipped with what was seen.
void ExpectVerdict(Verdict verdict, bool ownFault, const std::string& words, testing_support::SkippedChecks& skipped)
{
    if (verdict == Verdict::Unknowable) {
        skipped.Skip("the judgement", "the machine left it impossible to judge: " + words);
        return;
    }
    if (ownFault)
        EXPECT_EQ(verdict, Verdict::Past) << "a fault of the program's own was forgiven: " << words;
    else
        EXPECT_EQ(verdict, Verdict::Within) << "another process's load was not forgiven: " << words;
}

struct JudgedCase {
    const char* name;
    const char* act;
    int ms;
    std::string ownBusy; // the program's busy threads, by name
    int othersBusy;      // another process's
    bool ownFault;       // the program's own doing, which the judge must catch
};

void PrintTo(const JudgedCase& c, std::ostream* out) { *out << c.name; }

std::string CaseName(const testing::TestParamInfo<JudgedCase>& info) { return info.param.name; }

std::string Options(const JudgedCase& c, const std::string& processors)
{
    return "--cpus " + processors + (c.ownBusy.empty() ? "" : " --busy " + c.ownBusy) + " --act " + c.act + " --ms " +
           std::to_string(c.ms);
}

const std::string kRenderers = "QSGRenderThread," + Names("llvmpipe-", 5);

// The window's thread, from the cue, does the act and goes on answering pings.
const JudgedCase kWindowCases[] = {
    {"ASleepBesideItsOwnRenderers", "sleep", 1000, kRenderers, 0, true},
    {"ASleepBesideOthers", "sleep", 1000, "", 6, true},
    {"ATimedWaitBesideItsOwnRenderers", "timed-wait", 1000, Names("llvmpipe-", 6), 0, true},
    {"AWaitOnItsSleepingThreadBesideItsOwnRenderers", "await-sleeping", 1000, Names("llvmpipe-", 6), 0, true},
    {"ComputingBesideItsOwnRenderers", "compute", 400, Names("llvmpipe-", 4), 0, true},
    {"ComputingBesideOthers", "compute", 300, "", 6, false},
    {"AWaitOnItsComputingRendererBesideItsOwn", "await-computing", 400, Names("llvmpipe-", 4), 0, true},
    {"AWaitOnItsComputingRendererBesideOthers", "await-computing", 300, "", 6, false},
};

class WindowStallJudge : public testing::TestWithParam<JudgedCase> {};

TEST_P(WindowStallJudge, CatchesTheProgramsOwnStallsAndForgivesOthersLoad)
{
    const JudgedCase& c = GetParam();
    testing_support::SkippedChecks skipped;
    ddshow_test::XvfbServer xvfb("640x480x24");
    ASSERT_TRUE(xvfb.running()) << xvfb.error();
    const std::string processors = SharedProcessors();
    const auto others = OthersBusy(c.othersBusy, processors);
    uint64_t window = 0;
    if (others) {
        ASSERT_TRUE(others->ready(window)) << others->output();
    }
    Judged program("--window " + Options(c, processors), "DISPLAY=" + xvfb.display() + " QT_QPA_PLATFORM=xcb");
    ASSERT_TRUE(program.ready(window) && window != 0) << program.output();
    testing_support::WindowPings pings(xvfb.display(), uint32_t(window), program.pid());
    const auto answeredSince = [&](int64_t sinceMs) {
        return WaitUntil([&] { return pings.answeredSince(sinceMs) || !pings.error().empty(); }, kActBoundMs);
    };
    ASSERT_TRUE(answeredSince(platform::MonotonicMs())) << "no ping was answered\n" << program.output();

    const int64_t cueMs = platform::MonotonicMs();
    ASSERT_EQ(::kill(program.pid(), SIGUSR1), 0);
    ASSERT_TRUE(WaitUntil([&] { return program.acted(); }, kActBoundMs)) << program.output();
    ASSERT_TRUE(answeredSince(platform::MonotonicMs())) << "no ping was answered after the act";
    ASSERT_TRUE(pings.error().empty()) << pings.error();
    const testing_support::WindowStall stall = pings.longestOwnSince(cueMs, platform::MonotonicMs());
    const std::string words = stall.inWords(cueMs, "the cue");
    std::printf("%s: %s\n", c.name, words.c_str());
    if (!c.ownFault) {
        EXPECT_GT(stall.longestMs, kStallBoundMs) << "the others' load did not hold the window: " << words;
    }
    ExpectVerdict(stall.against(kStallBoundMs), c.ownFault, words, skipped);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowStallJudge, testing::ValuesIn(kWindowCases), CaseName);

// The main thread, from the cue, does the act and ends the program.
const JudgedCase kEndCases[] = {
    {"HeldByItsOwnTimeOutBesideFourOfItsOwn", "timed-wait", 3000, Names("llvmpipe-", 4), 0, true},
    {"HeldByItsOwnTimeOutBesideEightOfItsOwn", "timed-wait", 3000, kRenderers + ",llvmpipe-5,llvmpipe-6", 0, true},
    {"HeldByItsOwnTimeOutBesideOthers", "timed-wait", 3000, "", 4, true},
    {"ComputingBesideItsOwn", "compute", 2000, Names("llvmpipe-", 4), 0, true},
    {"ComputingBesideOthers", "compute", 1200, "", 8, false},
    {"AWaitOnItsComputingThreadBesideOthers", "await-computing", 1200, "", 8, false},
};

class ProcessEndJudge : public testing::TestWithParam<JudgedCase> {};

TEST_P(ProcessEndJudge, CatchesTheProgramsOwnHoldsAndForgivesOthersLoad)
{
    const JudgedCase& c = GetParam();
    testing_support::SkippedChecks skipped;
    const std::string processors = SharedProcessors();
    const auto others = OthersBusy(c.othersBusy, processors);
    uint64_t window = 0;
    if (others) {
        ASSERT_TRUE(others->ready(window)) << others->output();
    }
    Judged program(Options(c, processors));
    ASSERT_TRUE(program.ready(window)) << program.output();

    const int64_t cueMs = platform::MonotonicMs();
    ASSERT_EQ(::kill(program.pid(), SIGUSR1), 0);
    const testing_support::ProcessEnd end = testing_support::WatchProcessEnd(
        program.pid(), cueMs, [&] { return program.ended(); }, kActBoundMs);
    ASSERT_TRUE(end.ended) << program.output();
    const std::string words = end.inWords("the cue");
    std::printf("%s: %s\n", c.name, words.c_str());
    if (!c.ownFault) {
        EXPECT_GT(end.tookMs, kEndBoundMs) << "the others' load did not hold the end: " << words;
    }
    ExpectVerdict(end.against(kEndBoundMs), c.ownFault, words, skipped);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessEndJudge, testing::ValuesIn(kEndCases), CaseName);

} // namespace
