// The exit while one peer of the demo service hangs, as a person meets it on
// a weak network or a half-dead server: the real OstrelS on a private Xvfb,
// a call of it waiting on the hung peer when the person closes the program
// and says yes. The program must end within two seconds of its window going
// (a sanitizer's build only notes a later end), whichever peer hangs and
// however (it takes the connection and goes silent, or a connection to it
// never completes), and its daily log names the wait on the hung peer that
// the exit gave up. One program start per case; each prints an "exit | ..."
// line with what it measured.
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "program_exit.h"
#include "support/held_peer.h"
#include "support/sanitized_build.h"
#include "support/skipped_checks.h"
#include "support/unanswered_listeners.h"

namespace {

using namespace program_test;
using testing_support::Hang;
using testing_support::HeldPeer;

// The card holds one file a day, at 10:00 (the demo's "--card-index 600").
constexpr int kCardHour = 10;
// From the window going to the process's end. The instrumented program of a
// sanitizer's build also checks its memory on the way, over the view tables a
// play left (seconds on a busy machine): there a later end is noted as not
// checked, and the normal build checks it.
constexpr int64_t kEndsWithinMs = 2000;
// How long the test waits for the window to go, and then for the end, before
// it takes the exit as one that never came.
constexpr int kExitBoundMs = 20000;

// What waits on the hung peer when the person closes the program.
enum class UnderWay {
    SignIn,     // a sign-in by hand, on the login server
    TableFetch, // the camera-type table of the start, from the web server
    TimeQuery,  // the day's time, from the time server
    CardSearch, // the day's records on the camera's card, through the management server
    LiveStart,  // the first live play's start, on the camera's media peer
};

const char* UnderWayName(UnderWay underWay)
{
    switch (underWay) {
        case UnderWay::SignIn: return "the sign-in";
        case UnderWay::TableFetch: return "the table fetch";
        case UnderWay::TimeQuery: return "the time query";
        case UnderWay::CardSearch: return "a card search";
        case UnderWay::LiveStart: return "a live start";
    }
    return "?";
}

// The peer hangs from before the start, except for the card search, which
// needs a camera chosen by a play: its peer hangs once the camera's records
// were found once. (A play's first picture has the video window prepare its
// views' look-up tables, seconds of work on a busy machine that the exit
// waits for: the exit here comes after they are made.)
bool HeldFromStart(UnderWay underWay) { return underWay != UnderWay::CardSearch; }

// Waits for many seconds: the exit meets it under way whatever the machine's load.
bool OutlastsTheStops(UnderWay underWay)
{
    return underWay == UnderWay::SignIn || underWay == UnderWay::TableFetch || underWay == UnderWay::CardSearch;
}

// How the program's log names the waits on the peer of the call under way,
// the peer's port `port` (see PortOf).
std::vector<std::string> OwnWaits(UnderWay underWay, int port)
{
    switch (underWay) {
        // Its first request, or the connection to it.
        case UnderWay::SignIn: return {"getsalt", "connect to 127.0.0.1:" + std::to_string(port)};
        case UnderWay::TableFetch: return {"GET http://127.0.0.1:" + std::to_string(port) + "/Index/"};
        // The search's requests to the management server, and the card's index it relays.
        case UnderWay::CardSearch: return {"get restorage", "remotefile", "the card index of camera "};
        default: return {};
    }
}

// Whether a line of `log` says that a give-up cut one of `waits` short.
bool GaveUpOneOf(const std::string& log, const std::vector<std::string>& waits)
{
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t cut = line.find(" gave up waiting for ");
        if (cut == std::string::npos) continue;
        for (const std::string& wait : waits)
            if (line.find(wait, cut) != std::string::npos) return true;
    }
    return false;
}

struct ExitCase {
    const char* name;    // the test's name
    const char* peer;    // in the messages
    const char* member;  // the demo's process (see DemoService::Pid)
    const char* options; // the demo's
    UnderWay underWay;
};

const ExitCase kCases[] = {
    {"ManagementServer", "management server", "mgr", "--cameras 1 --card-index 600", UnderWay::CardSearch},
    {"LanCamera", "LAN camera", "lan_camera", "--cameras 1 --route lan-camera", UnderWay::LiveStart},
    {"VideoServer", "video server", "video_server", "--cameras 1 --route video-server", UnderWay::LiveStart},
    {"LoginServer", "login server", "login", "--cameras 1", UnderWay::SignIn},
    {"WebServer", "web server", "pid", "--cameras 1", UnderWay::TableFetch},
    {"TimeServer", "time server", "time_server", "--cameras 1", UnderWay::TimeQuery},
};

struct ExitParam {
    ExitCase what;
    Hang hang;
};

std::ostream& operator<<(std::ostream& out, const ExitParam& param)
{
    return out << param.what.name << "_" << testing_support::HangName(param.hang);
}

class ProgramExit : public ProgramExits, public testing::WithParamInterface<ExitParam> {
protected:
    // The demo's TCP port that the program reaches the peer on: the login
    // server's, or the web server's ("http://host:port").
    int PortOf(UnderWay underWay) const
    {
        if (underWay == UnderWay::SignIn) {
            const std::string facts = service_->Facts();
            return std::atoi(testing_support::JsonMember(facts.substr(facts.find("\"ports\"")), "login").c_str());
        }
        const std::string web = service_->Member("web");
        return std::atoi(web.substr(web.rfind(':') + 1).c_str());
    }

    // Starts what waits on the peer, where the person starts it, and waits
    // until it is under way.
    ::testing::AssertionResult StartUnderWay(UnderWay underWay)
    {
        const auto loggedMore = [this](const std::string& text) {
            const std::size_t before = logged(text);
            return [this, text, before] { return logged(text) > before; };
        };
        switch (underWay) {
            case UnderWay::SignIn: {
                // The program signs in once as it starts. On a busy machine
                // that attempt may have begun before the test could look,
                // part of its wait spent: once it has failed, the person
                // signs in again by hand, and that attempt is watched from
                // its start.
                const int pid = std::atoi(program_->pid().c_str()), port = PortOf(underWay);
                if (!WaitUntil([&] { return logged("MainView::loginOverSlot(") > 0; }, kStartBoundMs))
                    return ::testing::AssertionFailure() << "the sign-in of the start never ended";
                WindowBox account;
                if (!openAccountDialog(account)) return ::testing::AssertionFailure() << "no account dialog";
                typeSignIn(account, service_->Member("account"), service_->Member("password"), true);
                if (WaitUntil([&] { return testing_support::ConnectionUnderWay(pid, port); }, kStartBoundMs))
                    return ::testing::AssertionSuccess();
                return ::testing::AssertionFailure() << "the sign-in by hand never reached port " << port;
            }
            case UnderWay::TableFetch: {
                const int pid = std::atoi(program_->pid().c_str()), port = PortOf(underWay);
                const auto connecting = [&] { return testing_support::ConnectionUnderWay(pid, port); };
                // An attempt that has just begun, its whole wait ahead of it.
                if (WaitUntil([&] { return !connecting(); }, kStartBoundMs) && WaitUntil(connecting, kStartBoundMs))
                    return ::testing::AssertionSuccess();
                return ::testing::AssertionFailure() << "the program never reached port " << port;
            }
            case UnderWay::TimeQuery:
                // The queries go on, a second apart, until a score of them failed.
                if (WaitUntil([&] { return logged("GetTime Failed:") > 0; }, kStartBoundMs))
                    return ::testing::AssertionSuccess();
                return ::testing::AssertionFailure() << "no time query failed";
            case UnderWay::CardSearch: {
                // The live mode, and the record mode again: the day is searched anew.
                const auto left = loggedMore("WorkMode:0 m_iLastMode:");
                click(main_, ModeX(0), kModeY);
                const auto taken = loggedMore("WorkMode:1 m_iLastMode:");
                if (WaitUntil(left)) click(main_, ModeX(1), kModeY);
                if (WaitUntil(taken)) return ::testing::AssertionSuccess();
                return ::testing::AssertionFailure() << "the record mode was not taken";
            }
            case UnderWay::LiveStart:
                // Once the list shows the camera.
                if (WaitUntil(
                        [&] {
                            const auto taken = loggedMore("MainView::itemDBClickSlot(");
                            click(main_, kListWidth / 2, kFirstCardY, "click --repeat 2 --delay 80 1");
                            return WaitUntil(taken, 2000);
                        },
                        kStartBoundMs, 0))
                    return ::testing::AssertionSuccess();
                return ::testing::AssertionFailure() << "the double click was not taken";
        }
        return ::testing::AssertionFailure() << "unknown call";
    }

    std::unique_ptr<testing_support::DemoService> service_;
    std::unique_ptr<ProgramCopy> program_;
};

TEST_P(ProgramExit, EndsSoonAfterTheWindowGoes)
{
    const ExitCase& what = GetParam().what;
    const Hang hang = GetParam().hang;
    testing_support::SkippedChecks skipped;
    std::unique_ptr<HeldPeer> held;
    const auto hold = [&] {
        held = std::make_unique<HeldPeer>(what.member, service_->Pid(what.member), hang);
        ASSERT_TRUE(held->held()) << "the " << what.peer << " could not be held: " << held->error();
    };
    const bool fromStart = HeldFromStart(what.underWay);
    ASSERT_NO_FATAL_FAILURE(startOnDemo(
        service_, program_, what.name,
        std::string("--picture-size 512 --clip-seconds 2 ") + what.options + " " + testing_support::kServiceLifetime,
        [&] {
            if (fromStart) hold();
        }));
    if (!fromStart) {
        ASSERT_TRUE(playsFirstCameraLive("live")) << program_->output();
        ASSERT_TRUE(WaitUntil([&] { return logged("look-up tables prepared") > 0; }))
            << "the video window never made its look-up tables\n"
            << LastLines(dailyLog(), 25);
        click(main_, ModeX(1), kModeY);
        ASSERT_TRUE(WaitUntil([&] { return timeLineShowsFile(main_, kCardHour); })) << "the card search found nothing";
        ASSERT_NO_FATAL_FAILURE(hold());
    }
    ASSERT_TRUE(StartUnderWay(what.underWay)) << LastLines(dailyLog(), 25);

    ExitSeen seen;
    ASSERT_TRUE(closeAndWatch(*program_, mine_, main_, seen, kExitBoundMs)) << program_->output();
    std::printf(
        "exit | %s | %s | %s under way | the window went %.1f s after the answer | the program ended %.2f s "
        "after it (its own %.2f s)\n",
        what.peer, testing_support::HangName(hang), UnderWayName(what.underWay), double(seen.wentMs) / 1000,
        double(seen.end.tookMs) / 1000, double(seen.end.ownMs()) / 1000);
    const std::string& exitLog = seen.log;
    ASSERT_TRUE(seen.went) << "the window stayed\n" << LastLines(exitLog, 25);
    ASSERT_TRUE(seen.end.ended) << "the program did not end\n"
                                << ThreadStates(program_->pid()) << LastLines(exitLog, 25);
    const testing_support::Verdict verdict = seen.end.against(kEndsWithinMs);
    if (verdict != testing_support::Verdict::Within) {
        const std::string check = "the end within " + std::to_string(kEndsWithinMs) + " ms";
        const std::string late =
            "the program ended " + seen.end.inWords("its window went") + ", with the " + what.peer + " hung";
        if (verdict == testing_support::Verdict::Unknowable)
            skipped.Skip(check, "the machine left it impossible to judge: " + late);
        else if (testing_support::kSanitizedBuild)
            skipped.Skip(check, "in a sanitizer's build, " + late);
        else
            ADD_FAILURE() << late << "; the exit's daily log:\n" << LastLines(exitLog, 40);
    }
    // A call that waits longer than the exit's stops may take names its wait
    // on the hung peer among what the exit cut short. (A live start's waits
    // are a second or two, a time query's half a second: either may be over
    // by then. The instrumented program of a sanitizer's build may come to
    // its exit after the call ran out its own time.)
    if (OutlastsTheStops(what.underWay) && !GaveUpOneOf(exitLog, OwnWaits(what.underWay, PortOf(what.underWay)))) {
        const std::string none = "the exit did not say it gave up the wait on the hung " + std::string(what.peer);
        if (testing_support::kSanitizedBuild)
            skipped.Skip("what the exit gave up on", "in a sanitizer's build, " + none);
        else
            ADD_FAILURE() << none << "; its daily log:\n" << LastLines(exitLog, 40);
    }
}

std::vector<ExitParam> AllParams()
{
    std::vector<ExitParam> params;
    for (const ExitCase& what : kCases)
        for (const Hang hang : {Hang::Silent, Hang::Unreachable}) params.push_back({what, hang});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Peer, ProgramExit, testing::ValuesIn(AllParams()),
                         [](const testing::TestParamInfo<ExitParam>& info) {
                             return std::string(info.param.what.name) + "_" +
                                    testing_support::HangName(info.param.hang);
                         });

} // namespace
