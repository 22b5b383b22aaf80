// The program on a network whose name server does not answer (it takes every
// query and answers none, as a laptop meets a network without a working name
// server), with the program's servers given by host name as a real
// installation gives them: the real OstrelS on a private Xvfb against the
// demo service, behind a silent name server of the test's own. Whichever
// names wait on it (the login host's, the web server's, the time servers',
// the object store's, or the name of the proxy that the environment's
// http_proxy and https_proxy give, with every server by address):
//   - the window answers its pings from the end of the start-up's steps on
//     (within the hang tests' bound);
//   - a program whose login host answers signs itself in, within 15 s of its
//     start, however the other names wait;
//   - closed while the lookups wait, it ends within 2 s of its window going,
//     and its daily log names each lookup it gave up;
//   (a sanitizer's build, several times slower, is not held to the 15 s and
//   the 2 s: a case tells how long it took, and the run's skips list it);
//   - started again right after its window went, it starts: a copy on its
//     way out is no second copy.
// Each case prints a "name server | ..." line with what it measured.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "program_exit.h"
#include "program_hangs.h"
#include "support/process_threads.h"
#include "support/silent_name_server.h"
#include "support/skipped_checks.h"
#include "support/window_pings.h"

namespace {

using namespace program_test;

// The names the program is given; the silent server answers none of them.
constexpr char kLoginName[] = "login.name-server.test";
constexpr char kWebName[] = "web.name-server.test";
constexpr char kTimeName[] = "time.name-server.test";
constexpr char kStoreName[] = "store.name-server.test";
constexpr char kProxyName[] = "proxy.name-server.test";
// A program whose login host answers is signed in within this of its start.
constexpr int64_t kSignedInWithinMs = 15000;
// How long the test waits for an exit's steps, or for a name to be asked.
constexpr int kBoundMs = 20000;

struct NameCase {
    const char* name;
    bool login; // the login host by name
    bool web;   // the web server
    bool time;  // the time server
    bool store; // the object store of the cameras' cloud records
    bool proxy; // the HTTP proxy of the environment
};

const NameCase kCases[] = {
    {"LoginHost", true, false, false, false, false},  {"WebServer", false, true, false, false, false},
    {"TimeServer", false, false, true, false, false}, {"LoginWebAndTime", true, true, true, false, false},
    {"CloudStore", false, false, false, true, false}, {"ProxyByName", false, false, false, false, true},
};

std::vector<std::string> NamesOf(const NameCase& c)
{
    std::vector<std::string> names;
    if (c.login) names.push_back(kLoginName);
    if (c.web) names.push_back(kWebName);
    if (c.time) names.push_back(kTimeName);
    if (c.store) names.push_back(kStoreName);
    if (c.proxy) names.push_back(kProxyName);
    return names;
}

// The host of "http://host:port" or "host:port" in `value` replaced by `name`.
std::string WithHost(const std::string& value, const std::string& name)
{
    const std::size_t start = value.find("//") == std::string::npos ? 0 : value.find("//") + 2;
    const std::size_t end = value.find(':', start);
    return value.substr(0, start) + name + (end == std::string::npos ? "" : value.substr(end));
}

// Whether a line of `log` says that a give-up cut the wait for `name`'s address.
bool GaveUpTheLookupOf(const std::string& log, const std::string& name)
{
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("gave up waiting for") != std::string::npos &&
            line.find("the address of " + name) != std::string::npos)
            return true;
    return false;
}

class ProgramNameServer : public ProgramExits, public testing::WithParamInterface<NameCase> {
protected:
    // The store file of the cameras' cloud records, its store by name.
    std::string StoreFile() const
    {
        const std::string file = dir_.Path() + "/store.txt";
        std::ofstream(file) << "endpoint=http://" << kStoreName << ":9000\nregion=us-east-1\nbucket=records\n"
                            << "prefix=cameras\naccess_key=AKIAEXAMPLEKEY000001\nsecret_key=example\ntoken=t\n";
        return file;
    }
    // The "Service" section with the case's servers by name.
    void NameTheServers(const NameCase& c)
    {
        const std::string config = data_ + "/Config.ini";
        const auto rename = [&](const char* key, const char* name) {
            const auto value = platform::ReadIniValue(config, "Service", key);
            ASSERT_TRUE(value) << "the demo's data folder names no " << key;
            ASSERT_TRUE(platform::WriteIniValue(config, "Service", key, WithHost(*value, name)));
        };
        const struct {
            bool named;
            const char* key;
            const char* name;
        } servers[] = {
            {c.login, "LoginHost", kLoginName}, {c.web, "WebServer", kWebName}, {c.time, "TimeServers", kTimeName}};
        for (const auto& server : servers) {
            if (!server.named) continue;
            ASSERT_NO_FATAL_FAILURE(rename(server.key, server.name));
        }
    }
    // The program asks its name server for each name.
    ::testing::AssertionResult Asked(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            if (!WaitUntil([&] { return dns_->asked(name); }, kBoundMs))
                return ::testing::AssertionFailure() << name << " was never looked up\n" << LastLines(dailyLog(), 25);
        return ::testing::AssertionSuccess();
    }
    // The copy of `program` ends within the exit's bound of its window going,
    // and names the lookups it gave up; `whenGone` runs as the window goes.
    void ClosesSoon(const ProgramCopy& program, const std::string& mine, const WindowBox& main,
                    const std::vector<std::string>& names, const char* which,
                    const std::function<void()>& whenGone = {})
    {
        ExitSeen seen;
        ASSERT_TRUE(closeAndWatch(program, mine, main, seen, kBoundMs, whenGone)) << program.output();
        std::printf(
            "name server | %s | %s copy | the window went %.1f s after the answer | ended %.2f s after it "
            "(its own %.2f s)\n",
            GetParam().name, which, double(seen.wentMs) / 1000, double(seen.end.tookMs) / 1000,
            double(seen.end.ownMs()) / 1000);
        ASSERT_TRUE(seen.went) << "the window stayed\n" << LastLines(seen.log, 25);
        ASSERT_TRUE(seen.end.ended) << "the program did not end\n"
                                    << ThreadStates(program.pid()) << LastLines(seen.log, 25);
        const testing_support::Verdict verdict = seen.end.against(kEndsAfterWindowMs);
        if (verdict != testing_support::Verdict::Within) {
            const std::string check = "the end within " + std::to_string(kEndsAfterWindowMs) + " ms";
            const std::string late = "the " + std::string(which) + " copy ended " +
                                     seen.end.inWords("its window went") + ", its names unanswered";
            if (verdict == testing_support::Verdict::Unknowable)
                skipped_.Skip(check, "the machine left it impossible to judge: " + late);
            else if (testing_support::kSanitizedBuild)
                skipped_.Skip(check, "in a sanitizer's build, " + late);
            else
                ADD_FAILURE() << late << "; the exit's daily log:\n" << LastLines(seen.log, 40);
        }
        for (const std::string& name : names)
            EXPECT_TRUE(GaveUpTheLookupOf(seen.log, name))
                << "the exit of the " << which << " copy named no lookup of " << name << " it gave up:\n"
                << LastLines(seen.log, 40);
    }

    std::unique_ptr<testing_support::SilentNameServer> dns_;
    std::unique_ptr<testing_support::DemoService> service_;
    std::unique_ptr<ProgramCopy> program_; // the first copy
    testing_support::SkippedChecks skipped_;
};

TEST_P(ProgramNameServer, AnswersSignsInEndsSoonAndStartsAgainWhileItsNamesWait)
{
    const NameCase& c = GetParam();
    const std::vector<std::string> names = NamesOf(c);
    dns_ = std::make_unique<testing_support::SilentNameServer>(dir_.Path());
    if (!dns_->ready()) GTEST_SKIP() << "no silent name server: " << dns_->error();
    const std::string behind = dns_->launcher(ProgramOnX::program_, "behind_the_name_server");
    const std::string proxy = "http://" + std::string(kProxyName) + ":3128";
    const std::string launcher =
        c.proxy ? withProxyVariables(behind, {{"http_proxy", proxy}, {"https_proxy", proxy}}, "behind") : behind;
    const std::string options = "--cameras 1 --picture-size 512 --clip-seconds 2 " +
                                (c.store ? "--cloud-only --cloud-store " + StoreFile() + " " : std::string()) +
                                testing_support::kServiceLifetime;
    int64_t startedMs = 0; // the program's, after the demo service's
    std::vector<int64_t> busyAtStart;
    ASSERT_NO_FATAL_FAILURE(startOnDemo(
        service_, program_, c.name, options,
        [&] {
            NameTheServers(c);
            startedMs = platform::MonotonicMs();
            busyAtStart = testing_support::ProcessorsBusyNs();
        },
        [&] { return launcher; }));
    testing_support::WindowPings pings(xvfb_->display(), uint32_t(main_.id), std::stoi(program_->pid()));
    // The start-up's last steps run on the window's thread by design, the
    // system report the last of them; the window is judged from there on.
    ASSERT_TRUE(WaitUntil([&] { return !ReadText(data_ + "/Log/report.txt").empty(); }, kBoundMs))
        << "the start-up wrote no system report";
    const int64_t pingedFromMs = platform::MonotonicMs();

    if (!c.login) {
        // The program's threads from their start to the sign-in: of their
        // waits for a processor, what other processes took is not its own.
        testing_support::ProcessThreads threads(std::stoi(program_->pid()),
                                                testing_support::ProcessThreads::From::ThreadStart, busyAtStart);
        ASSERT_TRUE(WaitUntil(
            [&] {
                threads.look();
                return logged("bValue:1 LoginMsg:") > 0;
            },
            kBoundMs))
            << "the program did not sign itself in\n"
            << LastLines(dailyLog(), 25);
        const int64_t signedInMs = platform::MonotonicMs() - startedMs;
        const testing_support::ProcessShare share = threads.share();
        const int64_t ownMs = signedInMs - share.machineMs(signedInMs);
        const int64_t unsureMs = share.unsureMs(signedInMs);
        const int64_t startUpMs = pingedFromMs - startedMs;
        std::printf(
            "name server | %s | signed in %.1f s after the start (its own %.1f s), its start-up's steps %.1f s "
            "of it\n",
            c.name, double(signedInMs) / 1000, double(ownMs) / 1000, double(startUpMs) / 1000);
        const testing_support::Verdict verdict = testing_support::Judge(ownMs, unsureMs, kSignedInWithinMs);
        if (verdict != testing_support::Verdict::Within) {
            const std::string check = "the sign-in within " + std::to_string(kSignedInWithinMs) + " ms";
            const std::string late = "signed in " + std::to_string(signedInMs) + " ms after the start (its own " +
                                     std::to_string(ownMs) + " ms, " + std::to_string(unsureMs) +
                                     " ms of it unsure: " + share.inWords() + "), " + std::to_string(startUpMs) +
                                     " ms of it the start-up's steps";
            // A sanitizer's build runs the start-up's steps several times slower.
            if (verdict == testing_support::Verdict::Unknowable)
                skipped_.Skip(check, "the machine left it impossible to judge: " + late);
            else if (testing_support::kSanitizedBuild)
                skipped_.Skip(check, "in a sanitizer's build, " + late);
            else
                ADD_FAILURE() << late << "; the daily log:\n" << LastLines(dailyLog(), 25);
        }
    }
    if (c.store) {
        // A cloud record search of the camera a live play chose. (The play's
        // first picture has the video window make its views' look-up
        // tables, seconds of work on a busy machine that no give-up ends and
        // an exit waits for: the exit here comes after they are made.)
        ASSERT_TRUE(playsFirstCameraLive("live")) << program_->output();
        ASSERT_TRUE(WaitUntil([&] { return logged("look-up tables prepared") > 0; }, kBoundMs))
            << "the video window never made its look-up tables\n"
            << LastLines(dailyLog(), 25);
        ASSERT_TRUE(chooseMode(1, [&] { return logged("WorkMode:1 m_iLastMode:") > 0; }));
    }
    ASSERT_TRUE(Asked(names));

    // The window meanwhile, and a little longer, while the lookups wait.
    const int64_t settledMs = platform::MonotonicMs();
    ASSERT_TRUE(WaitUntil([&] { return pings.answeredSince(settledMs) || !pings.error().empty(); }, kBoundMs, 20));
    const int64_t untilMs = platform::MonotonicMs();
    const testing_support::WindowStall longest = pings.longestSince(pingedFromMs, untilMs);
    const testing_support::WindowStall stall = pings.longestOwnSince(pingedFromMs, untilMs);
    const std::string words = stall.inWords(pingedFromMs, "the start-up's last step");
    std::printf("name server | %s | longest stall %lld ms | judged %s\n", c.name,
                static_cast<long long>(longest.longestMs), words.c_str());
    const testing_support::Verdict verdict = stall.against(kMostStallMs);
    if (verdict == testing_support::Verdict::Unknowable)
        skipped_.Skip("the window's stalls within " + std::to_string(kMostStallMs) + " ms",
                      "the machine left it impossible to judge: the window stalled " + words);
    EXPECT_NE(verdict, testing_support::Verdict::Past) << "the window stalled " << words;

    // Closed while the names wait, and started again as soon as its window went.
    std::unique_ptr<ProgramCopy> again;
    ASSERT_NO_FATAL_FAILURE(ClosesSoon(*program_, mine_, main_, names, "first",
                                       [&] { again = start(std::string(c.name) + "_again", launcher); }));
    ASSERT_TRUE(again) << "the second copy was not started";
    const std::string againMine = "--pid " + again->pid();
    WindowBox againMain;
    const bool came = waitForWindow(againMine, againMain, 1024, 672);
    if (!came && !windows(againMine + " --name '^Warning$'").empty())
        FAIL() << "the copy started right after the first one's window went was refused as a second copy";
    ASSERT_TRUE(came) << "the copy started right after the first one's window went did not come up\n"
                      << again->output();
    ASSERT_NO_FATAL_FAILURE(ClosesSoon(*again, againMine, againMain, {}, "second"));
}

INSTANTIATE_TEST_SUITE_P(Names, ProgramNameServer, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

} // namespace
