// The camera-type and lens tables against a real HTTP server on loopback
// (tools/cloudsim/status_server.py serving fixed files), through libcurl.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "Depend/give_up.h"
#include "app/camera_entry_fill.h"
#include "app/camera_tables.h"
#include "app/http_get.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/net_socket.h"
#include "support/daily_log.h"
#include "support/held_lookup.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scoped_env.h"
#include "support/started_data_folder.h"
#include "support/temp_folder.h"
#include "support/this_process.h"
#include "support/wait_until.h"

namespace {

namespace fs = std::filesystem;

class CameraTablesWeb : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        state_ = new testing_support::TempFolder;
        fs::create_directories(Files());
        const std::string command = "exec /usr/bin/python3 " OSTRELS_SOURCE_DIR "/tools/cloudsim/status_server.py " +
                                    state_->Path() + " " + Files();
        peer_ = new testing_support::PeerProcess(command, state_->Path() + "/port.txt", 30);
    }
    static void TearDownTestSuite()
    {
        delete peer_;
        delete state_;
    }
    void SetUp() override
    {
        ASSERT_TRUE(peer_->Ready()) << "the HTTP server did not start";
        fs::create_directories(data_.Path() + "/User");
    }

    static std::string Files() { return state_->Path() + "/files"; }
    static std::string Base() { return "http://127.0.0.1:" + *platform::ReadWholeFile(state_->Path() + "/port.txt"); }
    // A site of its own for each case: "<base>/<site>/Index/<name>".
    static std::string Serve(const std::string& site, const std::string& name, const std::string& body)
    {
        fs::create_directories(Files() + "/" + site + "/Index");
        platform::WriteWholeFile(Files() + "/" + site + "/Index/" + name, body);
        return Base() + "/" + site;
    }
    std::string Cache(const char* name) const { return data_.Path() + "/User/" + name; }
    // The requests the server holds without an answer, so far.
    static int SilentRequests()
    {
        const std::optional<std::string> log = platform::ReadWholeFile(state_->Path() + "/silent.log");
        return log ? static_cast<int>(std::count(log->begin(), log->end(), '\n')) : 0;
    }

    static testing_support::TempFolder* state_;
    static testing_support::PeerProcess* peer_;
    testing_support::TempFolder data_;
};
testing_support::TempFolder* CameraTablesWeb::state_ = nullptr;
testing_support::PeerProcess* CameraTablesWeb::peer_ = nullptr;

const char kTypes[] = "[{\"camera_type\":\"QNP2\",\"series\":\"3\"},{\"camera_type\":\"bad\",\"series\":\"10\"},"
                      "{\"camera_type\":\"none\",\"series\":\"\"},{\"camera_type\":\"QNY\",\"series\":\"9\"}]";

TEST(CameraType, ModelTextsFollowTheRulesAndShortTextsNeverReadPastTheirEnd)
{
    struct Case {
        const char* model;
        int type;
    } cases[] = {
        {"ABYTXX", 2},            {"QNP2-OW-360", 0},      {"QNP2OW1-X", 0},     // first part of 7
        {"QNP2OWX-Y1", 2},        {"QNP2OW12-360", 1},     {"QNP2OW14-360", 0},  // digits at 6
        {"ABCD01111XX13", 1},     {"ABCD01111XX99", 0},    {"ABC00000", 0},      // rule 3, short text
        {"QNABCD1", 0},           {"QNABCD09X", 1},        {"ZZZZZZ01X", 0},     // rule 4
        {"QNABCD20X", 0},         {"-Y", 0},               {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GetCameraType(c.model), c.type) << c.model;
    // A model in a fixed field without a terminator ends with the field.
    const char field[9] = {'Q', 'N', 'A', 'B', 'C', 'D', '0', '9', 'X'};
    EXPECT_EQ(GetCameraType(std::string_view(field, sizeof field)), 1);
}

TEST(CameraEntry, DeviceRecordFieldsLandAtTheEntryOffsets)
{
    VLR_CAMERA_ENTRY listed{};
    listed.device.device_id = 4242;
    std::strcpy(listed.device.identity, "DEV004242");
    std::strcpy(listed.device.model, "QNP2OW12-360");
    std::strcpy(listed.device.name, "owner@sharer");
    std::strcpy(listed.device.text, "hall");
    listed.device.value = 7;
    std::memcpy(listed.device.short_text, "12345678", 8);
    listed.listKind = VLR_CAMERA_SHARED;
    const QnCameraEntry entry = MakeCameraEntry(listed, GetCameraType(listed.device.model));
    const auto* bytes = reinterpret_cast<const char*>(&entry);
    EXPECT_STREQ(bytes + 0, "DEV004242");
    EXPECT_STREQ(bytes + 64, "owner@sharer");
    EXPECT_STREQ(bytes + 96, "hall");
    EXPECT_STREQ(bytes + 160, "QNP2OW12-360");
    int32_t words[3];
    std::memcpy(words, bytes + 224, 8);
    EXPECT_EQ(words[0], 4242);
    EXPECT_EQ(words[1], 7);
    EXPECT_EQ(std::string(bytes + 232, 8), "12345678");
    std::memcpy(words, bytes + 240, 8);
    EXPECT_EQ(words[0], VLR_CAMERA_SHARED);
    EXPECT_EQ(words[1], 1);
    for (int i = 248; i < 284; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(CameraTablesWeb, CameraTypeReplyIsCachedAsReceivedAndBadEntriesAreSkipped)
{
    CameraTables tables;
    EXPECT_EQ(tables.LoadCameraTypeFile(Cache("type.json.txt"), data_.Path()), 0);
    const std::string site = Serve("types", "showCameraType", kTypes);
    ASSERT_TRUE(tables.FetchCameraTypes(site));
    EXPECT_TRUE(tables.TypeTableLoaded());
    const auto types = tables.CameraTypes();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_STREQ(types[0].cameraType, "QNP2");
    EXPECT_EQ(types[1].series, 9);
    EXPECT_EQ(testing_support::RunCommand("cmp " + Files() + "/types/Index/showCameraType " + Cache("type.json.txt"))
                  .exitCode, 0);

    // The next start reads the cache.
    CameraTables next;
    EXPECT_EQ(next.LoadCameraTypeFile(Cache("type.json.txt"), data_.Path()), 2);
    EXPECT_TRUE(next.TypeTableFromCache());
}

TEST_F(CameraTablesWeb, FailedOrUnparsableRepliesLeaveTheCachedTableInPlace)
{
    platform::WriteWholeFile(Cache("type.json.txt"), kTypes);
    const std::string notJson = Serve("notjson", "showCameraType", "<html>busy</html>");
    for (const std::string& site : {Base() + "/status/500", Base() + "/status/404", notJson, Base() + "/status/302"}) {
        CameraTables tables;
        ASSERT_EQ(tables.LoadCameraTypeFile(Cache("type.json.txt"), data_.Path()), 2);
        EXPECT_TRUE(tables.FetchCameraTypes(site)) << site;
        EXPECT_TRUE(tables.TypeTableLoaded()) << site;
        EXPECT_EQ(tables.CameraTypes().size(), 2u) << site;
        EXPECT_EQ(*platform::ReadWholeFile(Cache("type.json.txt")), kTypes) << site;
    }
    // Without a cache the step fails.
    CameraTables empty;
    EXPECT_FALSE(empty.FetchCameraTypes(notJson));
    EXPECT_FALSE(empty.TypeTableLoaded());
}

TEST_F(CameraTablesWeb, LensReplyIsMergedByTypeCodeAndTheCacheRoundTrips)
{
    CameraTables tables;
    tables.LoadLensFile(Cache("lens.txt"), data_.Path());
    const std::string site = Serve("lens", "getLensConfig",
                                   "[{\"PanoTypeEx\":\"18446744073709551615\",\"sensor\":\"s1\",\"lens\":\"l1\","
                                   "\"byte\":\"00ff10\"},"
                                   "{\"PanoTypeEx\":\"5\",\"sensor\":\"s2\",\"lens\":\"l2\",\"byte\":\"abcde\"},"
                                   "{\"PanoTypeEx\":\"18446744073709551615\",\"sensor\":\"s3\",\"lens\":\"l3\","
                                   "\"byte\":\"0A0b\"},"
                                   "{\"PanoTypeEx\":\"6\",\"sensor\":\"s4\",\"lens\":\"l4\",\"byte\":\"zz00\"}]");
    ASSERT_TRUE(tables.FetchLens(site));
    EXPECT_TRUE(tables.LensTableLoaded());
    EXPECT_EQ(tables.LensEntries().size(), 3u);
    // The entry with a non-hexadecimal pair builds no binary.
    const auto binaries = tables.LensBinaries();
    ASSERT_EQ(binaries.size(), 2u);
    EXPECT_EQ(binaries[0].panoType, UINT64_MAX);
    EXPECT_EQ(binaries[0].length, 2u);
    EXPECT_EQ(binaries[0].data[0], 0x0A);
    EXPECT_EQ(binaries[0].data[1], 0x0B);
    EXPECT_EQ(binaries[1].panoType, 5u);
    EXPECT_EQ(binaries[1].length, 2u); // "abcde": half of 5, rounded down

    // The cache holds one object per code, in the reply's order, as Python's
    // JSON reader sees it.
    const auto codes = testing_support::RunCommand(
        "/usr/bin/python3 -c 'import json, sys; print(*(entry[\"PanoTypeEx\"] for entry in "
        "json.load(open(sys.argv[1]))))' " +
        Cache("lens.txt") + " 2>&1");
    EXPECT_EQ(codes.exitCode, 0) << codes.output;
    EXPECT_EQ(testing_support::Chomp(codes.output), "18446744073709551615 5 6");
    // The binary's bytes are the hexadecimal text's, read by xxd.
    const auto expected = testing_support::RunCommand("printf 0A0b | xxd -r -p | od -An -tx1");
    EXPECT_EQ(testing_support::Chomp(expected.output), " 0a 0b");

    CameraTables next;
    EXPECT_EQ(next.LoadLensFile(Cache("lens.txt"), data_.Path()), 2);
    const auto reloaded = next.LensBinaries();
    ASSERT_EQ(reloaded.size(), binaries.size());
    for (std::size_t i = 0; i < reloaded.size(); ++i) {
        EXPECT_EQ(std::memcmp(&reloaded[i], &binaries[i], sizeof(LensBinary)), 0) << i;
    }
    // No reply keeps the binaries; without any the step fails.
    EXPECT_TRUE(next.FetchLens(Base() + "/status/503"));
    CameraTables none;
    EXPECT_FALSE(none.FetchLens(Base() + "/status/503"));
}

TEST_F(CameraTablesWeb, VersionCheckReadsTwoNumbersAndRefusesErrorPages)
{
    int first = 0, second = 0;
    EXPECT_EQ(CameraTables().GetVersion(Serve("v1", "CheckClientVesion", "31|7"), 7, 30, &first, &second), 31);
    EXPECT_EQ(first, 31);
    EXPECT_EQ(second, 7);
    EXPECT_EQ(CameraTables().GetVersion(Serve("v2", "CheckClientVesion", "-1"), 7, 30, &first, &second), -1);
    EXPECT_EQ(CameraTables().GetVersion(Serve("v3", "CheckClientVesion", "none"), 7, 30, &first, &second), -1);
    // An error page holding a "|" is no answer.
    EXPECT_EQ(CameraTables().GetVersion(Base() + "/status/500", 7, 30, &first, &second), -1);
}

// A GET ends by its own time-out, or at once (within the bound of the
// program's exit) when it is given up, whatever it waits on then: the web
// server that took the connection and never answers, or the lookup of the
// server's name, which hangs. Given up before it began, it asks nobody.
TEST_F(CameraTablesWeb, AGetEndsByItsTimeOutOrAtOnceWhenGivenUpWhateverItWaitsOn)
{
    std::string body = "old";
    HttpGetLimits limits;
    limits.totalTimeoutMs = 1500;
    EXPECT_EQ(HttpGet(Base() + "/silent/", &body, *depend::GiveUp::Never(), limits), 0);
    EXPECT_TRUE(body.empty());

    const auto lookup = std::make_shared<testing_support::HeldLookup>();
    const std::string port = *platform::ReadWholeFile(state_->Path() + "/port.txt");
    lookup->Answer("web.test", {"127.0.0.1"});
    enum class Moment { Before, Lookup, Answer };
    const struct {
        const char* name;
        Moment moment;
        std::string url;
    } rows[] = {
        {"given up before it began", Moment::Before, "http://web.test:" + port + "/silent/"},
        {"given up while the name is looked up", Moment::Lookup, "http://web.test:" + port + "/silent/"},
        {"given up while the answer is awaited", Moment::Answer, "http://web.test:" + port + "/silent/"},
    };
    // Far beyond what the give-up is held to.
    limits.totalTimeoutMs = 120000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<depend::GiveUp> giveUp = depend::GiveUp::Make("the test's GET");
        if (row.moment == Moment::Lookup) lookup->Hold();
        const int silentBefore = SilentRequests();
        const int lookupsBefore = lookup->Begun();
        const auto get = [&] { return HttpGet(row.url, &body, *giveUp, limits, lookup); };
        int result = -1;
        int64_t tookMs = 0;
        if (row.moment == Moment::Before) {
            giveUp->Give();
            const int64_t startedMs = platform::MonotonicMs();
            result = get();
            tookMs = platform::MonotonicMs() - startedMs;
            EXPECT_EQ(lookup->Begun(), lookupsBefore) << "the name was looked up";
            EXPECT_EQ(SilentRequests(), silentBefore) << "the server was asked";
        } else {
            auto run = std::async(std::launch::async, get);
            const bool reached = testing_support::WaitUntil([&] {
                return row.moment == Moment::Lookup ? lookup->Begun() > lookupsBefore : SilentRequests() > silentBefore;
            });
            ASSERT_TRUE(reached) << "the GET never got there";
            const int64_t givenUpMs = platform::MonotonicMs();
            giveUp->Give();
            result = run.get();
            tookMs = platform::MonotonicMs() - givenUpMs;
        }
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(body.empty());
        EXPECT_LT(tookMs, testing_support::kGiveUpBoundMs) << "the GET waited on after its give-up";
        lookup->Release();
    }
}

// The proxy the environment names (http_proxy, as a person's network gives
// it) carries the GET. Its name is looked up beside the GET, as the server's
// is without a proxy, so that a name server that never answers holds
// nothing up: given up meanwhile, the GET ends at once, and libcurl, which
// is handed the proxy's address, waits on no resolver of its own. The
// proxy is handed the server's name: the GET looks up no name of the
// server's. A server that no_proxy exempts is reached straight. A GET that
// fails at the proxy says in the daily log which proxy, and which variable
// named it (without the password its text may hold).
TEST_F(CameraTablesWeb, AGetGoesThroughTheEnvironmentsProxyWhoseNameIsLookedUpBesideIt)
{
    const std::string& data = testing_support::StartedDataFolder();
    ASSERT_FALSE(data.empty()) << "start-up failed";
    const std::string port = *platform::ReadWholeFile(state_->Path() + "/port.txt");
    // A port of loopback bound and never listened on: a connection to it is refused.
    const int refusing = platform::OpenSocket(platform::NetFamily::IPv4, platform::NetKind::Stream);
    ASSERT_EQ(platform::BindAny(refusing, platform::NetFamily::IPv4, 0), 0);
    const std::string refusingPort = std::to_string(platform::LocalPort(refusing));
    const std::string site = Serve("proxied", "answer", "through the proxy");
    const std::string path = site.substr(Base().size()) + "/Index/answer";
    const auto lookup = std::make_shared<testing_support::HeldLookup>();
    lookup->Answer("proxy.test", {"127.0.0.1"});
    lookup->Answer("web.test", {"127.0.0.1"});
    const auto proxied = [&] {
        const std::optional<std::string> log = platform::ReadWholeFile(state_->Path() + "/proxied.log");
        return log.value_or("");
    };
    HttpGetLimits limits;
    // Far beyond what the give-up is held to.
    limits.totalTimeoutMs = 120000;
    enum class Ends { Answered, GivenUp, NoProxy };
    const struct {
        const char* name;
        std::string proxy;
        const char* noProxy;
        std::string url;
        Ends ends;
        const char* reachedAs; // what the proxy was asked for; empty: nothing
        std::string logged;    // of the proxy in the daily log; empty: nothing
    } rows[] = {
        {"through the proxy by name", "http://proxy.test:" + port, nullptr, "http://web-beyond.test" + path,
         Ends::Answered, "web-beyond.test", ""},
        {"the proxy's name without a scheme", "proxy.test:" + port, "elsewhere.test, 10.0.0.0/8",
         "http://web-beyond.test:8080" + path, Ends::Answered, "web-beyond.test:8080", ""},
        {"the proxy's lookup given up", "http://proxy.test:" + port, nullptr, "http://web-beyond.test" + path,
         Ends::GivenUp, "", ""},
        {"a proxy whose name is not found", "http://user:secret@no-such-proxy.test:" + port, nullptr,
         "http://web-beyond.test" + path, Ends::NoProxy, "",
         "GET http://web-beyond.test" + path + " through the proxy http://no-such-proxy.test:" + port +
             " of http_proxy failed: Couldn't resolve proxy name"},
        {"a proxy that refuses the connection", "127.0.0.1:" + refusingPort, nullptr, "http://web-beyond.test" + path,
         Ends::NoProxy, "",
         "GET http://web-beyond.test" + path + " through the proxy http://127.0.0.1:" + refusingPort +
             " of http_proxy failed: Couldn't connect to server"},
        {"the server exempted by no_proxy", "http://no-such-proxy.test:" + port, "localhost,.test",
         "http://web.test:" + port + path, Ends::Answered, "", ""},
        {"the server exempted by no_proxy with blanks", "http://no-such-proxy.test:" + port, "localhost 127.0.0.1",
         "http://127.0.0.1:" + port + path, Ends::Answered, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const testing_support::ScopedEnv proxy("http_proxy", row.proxy.c_str());
        const testing_support::ScopedEnv exempt("no_proxy", row.noProxy);
        const testing_support::ScopedEnv upperExempt("NO_PROXY", nullptr);
        const std::string proxiedBefore = proxied();
        const std::size_t loggedBefore = testing_support::DailyLogText(data).size();
        const std::shared_ptr<depend::GiveUp> giveUp = depend::GiveUp::Make("the test's GET");
        std::string body = "old";
        const auto get = [&] { return HttpGet(row.url, &body, *giveUp, limits, lookup); };
        if (row.ends == Ends::GivenUp) {
            lookup->Hold();
            const int lookupsBefore = lookup->Begun();
            auto run = std::async(std::launch::async, get);
            ASSERT_TRUE(testing_support::WaitUntil([&] { return lookup->Begun() > lookupsBefore; }))
                << "the proxy's name was never looked up";
            const int64_t givenUpMs = platform::MonotonicMs();
            giveUp->Give();
            EXPECT_EQ(run.get(), 0);
            EXPECT_LT(platform::MonotonicMs() - givenUpMs, testing_support::kGiveUpBoundMs)
                << "the GET waited on after its give-up";
            lookup->Release();
        } else {
            EXPECT_EQ(get(), row.ends == Ends::Answered ? 1 : 0);
        }
        EXPECT_EQ(body, row.ends == Ends::Answered ? "through the proxy" : "");
        EXPECT_EQ(proxied(), proxiedBefore + (*row.reachedAs != '\0' ? std::string(row.reachedAs) + "\n" : ""))
            << "what the proxy was asked for";
        const std::string logged = testing_support::DailyLogText(data).substr(loggedBefore);
        if (row.logged.empty()) {
            EXPECT_EQ(logged.find("through the proxy"), std::string::npos) << logged;
        } else {
            EXPECT_NE(logged.find(row.logged), std::string::npos) << logged;
        }
        EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
    }
    platform::CloseSocket(refusing);
}

// An answer longer than its look-up justifies is no answer. An endless one
// ends as soon as it passes the limit: read on until the time-out, it would
// take gigabytes. The tables and their caches stay as they were.
TEST_F(CameraTablesWeb, AnswersLongerThanTheirLookUpJustifiesAreRefused)
{
    HttpGetLimits limits;
    limits.maxBodyBytes = 1000;
    std::string body = "old";
    EXPECT_EQ(HttpGet(Serve("fits", "answer", std::string(1000, 'a')) + "/Index/answer", &body,
                      *depend::GiveUp::Never(), limits),
              1);
    EXPECT_EQ(body.size(), 1000u);
    EXPECT_EQ(HttpGet(Serve("long", "answer", std::string(1001, 'a')) + "/Index/answer", &body,
                      *depend::GiveUp::Never(), limits),
              0);
    EXPECT_TRUE(body.empty());

    const std::string endless = Base() + "/endless";
    platform::WriteWholeFile(Cache("type.json.txt"), kTypes);
    CameraTables tables;
    ASSERT_EQ(tables.LoadCameraTypeFile(Cache("type.json.txt"), data_.Path()), 2);
    const long before = testing_support::PeakMemoryKiB();
    EXPECT_TRUE(tables.FetchCameraTypes(endless)); // the cache stands in
    EXPECT_EQ(tables.CameraTypes().size(), 2u);
    EXPECT_EQ(*platform::ReadWholeFile(Cache("type.json.txt")), kTypes);
    EXPECT_FALSE(tables.FetchLens(endless));
    int first = 0, second = 0;
    EXPECT_EQ(tables.GetVersion(endless, 7, 30, &first, &second), -1);
    EXPECT_EQ(HttpGet(endless + "/Index/GetUrlPrefix?code=CN", &body), 0);
    EXPECT_LT(testing_support::PeakMemoryKiB() - before, 64 * 1024);
}

} // namespace
