// The demo service (scripts/demo-service.sh) as a newcomer's client meets it:
// the data folder's endpoint section leads to the login server and the web
// tables, the account signs in and lists its fisheye cameras, one of them
// plays live round after round with the private panorama SEI the lens table
// names, ffprobe decodes what arrived, and Ctrl-C leaves no process behind.
// In a data folder kept from an earlier run it sets its values in the
// settings files as the program's ini engine does, keeping everything else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/camera_tables.h"
#include "app/http_get.h"
#include "app/ntp_query.h"
#include "app/text_scramble.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "streams/private_sei.h"
#include "support/demo_service.h"
#include "support/held_peer.h"
#include "support/peer_process.h"
#include "support/process_looks.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/text_pattern.h"
#include "support/wait_until.h"
#include "vqSDK/VlrNetSDK/media/frame_sink.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/session/play_session.h"
#include "vqSDK/VlrNetSDK/session/play_state.h"

namespace {

using media_test::DeliveredFrame;

const auto Text = testing_support::FileText;
const auto Member = testing_support::JsonMember;

std::vector<std::string> TextsIn(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> texts;
    for (const auto& match : testing_support::TextPattern(pattern).SearchAll(text)) texts.push_back(match[1]);
    return texts;
}

std::vector<int> NumbersIn(const std::string& text, const std::string& pattern)
{
    std::vector<int> numbers;
    for (const std::string& number : TextsIn(text, pattern)) numbers.push_back(std::stoi(number));
    return numbers;
}

// Ended ones that were not yet reaped are not running.
bool Running(int pid)
{
    const char state = testing_support::ProcessState(pid);
    return state != '?' && state != 'Z';
}

// The processes the service started, from its info file.
std::vector<int> PeerPids(const std::string& facts)
{
    const auto at = facts.find("\"peers\"");
    if (at == std::string::npos) return {};
    const std::string peers = facts.substr(at, facts.find('}', at) - at);
    return NumbersIn(peers, "\": (\\d+)");
}


// The access units of the clip the peers stream, as their manifest cut it.
struct ClipUnit {
    std::size_t offset, length;
};

std::vector<ClipUnit> ClipUnits(const std::string& manifest)
{
    std::vector<ClipUnit> units;
    const testing_support::TextPattern entry(R"re("frame": (\d+), "type": \d+, "offset": (\d+), "length": (\d+))re");
    for (const auto& match : entry.SearchAll(manifest)) units.push_back({std::stoul(match[2]), std::stoul(match[3])});
    return units;
}

// The private panorama SEI of a key frame, parsed.
bool FindPanoramaSei(const std::string& frame, streams::QnLensSeiInfo* info)
{
    const std::string mark("\0\0\0\1\x06\xf0", 6);
    const auto at = frame.find(mark);
    if (at == std::string::npos) return false;
    const auto* unit = reinterpret_cast<const uint8_t*>(frame.data() + at);
    return streams::ParseLensSei(unit, frame.size() - at, info) == 1 && info->Valid();
}

class DemoService : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A short clip of small pictures, so that a few seconds of play go
        // round more than once; the lifetime bounds the service should the
        // test end early. The fourth camera is the PTZ dome.
        service_ = std::make_unique<testing_support::DemoService>(
            folder_.Path(), "--cameras 4 --picture-size 256 --clip-seconds 2 " + testing_support::kServiceLifetime);
        ASSERT_TRUE(service_->Ready()) << service_->Output();
        facts_ = service_->Facts();
    }
    void TearDown() override
    {
        // An early failure still stops the service, as Ctrl-C would.
        service_.reset();
    }

    testing_support::TempFolder folder_;
    std::string facts_;
    std::unique_ptr<testing_support::DemoService> service_;
};

TEST_F(DemoService, ANewcomerSignsInListsFisheyeCamerasPlaysOneLiveAndCtrlCLeavesNothingBehind)
{
    // The endpoint section is all the client is told.
    const std::string config = Member(facts_, "config");
    EXPECT_EQ(config, Member(facts_, "appdata") + "/OstrelS/Config.ini");
    const auto host = platform::ReadIniValue(config, "Service", "LoginHost");
    const auto port = platform::ReadIniValue(config, "Service", "LoginPort");
    const auto web = platform::ReadIniValue(config, "Service", "WebServer");
    // Local UDP ports of this service's own, free when it started.
    const auto udpFirst = platform::ReadIniValue(config, "Service", "UdpPortFirst");
    const auto udpLast = platform::ReadIniValue(config, "Service", "UdpPortLast");
    ASSERT_TRUE(host && port && web && udpFirst && udpLast) << Text(config);
    EXPECT_EQ(std::stoi(*udpLast) - std::stoi(*udpFirst), 39) << Text(config);
    EXPECT_EQ(*host, "127.0.0.1");
    EXPECT_EQ(*port, Member(facts_, "login"));
    // The time server is the service's own, and answers with this machine's clock.
    const std::string timePort = Member(facts_, "time");
    EXPECT_EQ(platform::ReadIniValue(config, "Service", "TimeServers"), "127.0.0.1:" + timePort) << Text(config);
    const auto served = AskNtpTime("127.0.0.1", static_cast<uint16_t>(std::stoi(timePort)), 5000);
    ASSERT_TRUE(served) << "the time server did not answer";
    EXPECT_NEAR(static_cast<double>(*served), static_cast<double>(platform::WallNow().seconds), 60);
    EXPECT_EQ(Text(Member(facts_, "time_requests")), "1");
    const auto region = platform::ReadIniValue(config, "Config", "LOCA");
    ASSERT_TRUE(region) << Text(config);

    // The web tables, fetched and cached as the client does.
    CameraTables tables;
    tables.LoadCameraTypeFile("", Member(facts_, "appdata") + "/OstrelS");
    ASSERT_TRUE(platform::MakeDirectories(Member(facts_, "appdata") + "/OstrelS/User"));
    ASSERT_TRUE(tables.FetchCameraTypes(*web));
    ASSERT_TRUE(tables.FetchLens(*web));
    ASSERT_EQ(tables.CameraTypes().size(), 1u);
    EXPECT_STREQ(tables.CameraTypes()[0].cameraType, "QNF1");
    // The lens table corrects the PTZ dome's lens; the fisheyes name theirs
    // in their streams.
    const std::vector<std::string> codes = TextsIn(facts_, "\"type_code\": \"(\\d+)\"");
    ASSERT_EQ(codes.size(), 4u) << facts_;
    ASSERT_EQ(tables.LensBinaries().size(), 1u);
    EXPECT_EQ(tables.LensBinaries()[0].length, 96u);
    EXPECT_EQ(std::to_string(tables.LensBinaries()[0].panoType), codes[3]);
    // The start-up's region look-up gets an answer, and the version check
    // finds nothing newer.
    std::string reply;
    EXPECT_EQ(HttpGet(*web + "/Index/GetUrlPrefix?code=CN", &reply), 1);
    EXPECT_EQ(reply, *region);
    int newer = 0, second = 0;
    EXPECT_EQ(tables.GetVersion(*web, 1001, 20007, &newer, &second), -1);

    // Sign-in and the camera list through the SDK.
    play_test::EventLog events;
    media_test::FrameSink live;
    ASSERT_EQ(
        QN_NET_SetServicePorts(static_cast<uint16_t>(std::stoi(*port)), static_cast<uint16_t>(std::stoi(*udpFirst)),
                               static_cast<uint16_t>(std::stoi(*udpLast))),
        1);
    QN_NET_SetMsgCallBack(&play_test::EventLog::On, nullptr, &events);
    ASSERT_EQ(QN_NET_Init(host->c_str()), 1);
    ASSERT_EQ(QN_NET_SetRealDataCallBack(&media_test::FrameSink::OnData, live.Value()), 1);
    QN_NET_LOGIN_INFO login{};
    std::strcpy(login.account, Member(facts_, "account").c_str());
    std::strcpy(login.password, Member(facts_, "password").c_str());
    std::strcpy(login.terminal, "demo-service-test");
    uint32_t address = 0, user = 0;
    ASSERT_EQ(QN_NET_Login(&login, &address, &user), 1);
    QN_NET_DEVICE_LIST_REQUEST request{1, 0, 0, QN_NET_DEVICE_PAGE, 2, 0};
    auto list = std::make_unique<QN_NET_DEVICE_LIST>();
    ASSERT_EQ(QN_NET_GetDeviceList(&request, list.get()), 1);
    ASSERT_EQ(list->count, 4);
    const std::vector<int> ids = NumbersIn(facts_, "\"id\": (\\d+)");
    ASSERT_EQ(ids.size(), 4u);
    for (int i = 0; i < list->count; ++i) {
        const QN_NET_DEVICE_INFO& device = list->devices[i];
        EXPECT_EQ(device.device_id, static_cast<uint32_t>(ids[i]));
        EXPECT_NE(facts_.find(std::string("\"name\": \"") + device.name + "\""), std::string::npos) << device.name;
        // Panoramic: every camera type but 2 (PTZ, the dome) and 3.
        EXPECT_EQ(GetCameraType(device.model), i == 3 ? 2 : 1) << device.model;
        // In the client's region, so that playing it asks for no server switch.
        EXPECT_EQ(std::string(device.short_text, ::strnlen(device.short_text, sizeof device.short_text)), *region);
    }

    // Live play of a camera other than the first (the wall camera, whose
    // clip is its own), past the clip's end.
    const int32_t camera = ids[1];
    const std::string manifest = Text(folder_.Path() + "/service/lan_camera.manifest." + std::to_string(camera));
    const std::vector<std::string> clips = TextsIn(facts_, "\"clip\": \"([^\"]+)\",\\s*\"type_code\"");
    ASSERT_EQ(clips.size(), 4u) << facts_;
    const std::string clip = Text(clips[1]);
    const std::vector<ClipUnit> units = ClipUnits(manifest);
    ASSERT_EQ(units.size(), 50u) << "two seconds at 25 frames a second";
    ASSERT_EQ(QN_NET_Base_connect(1, 0, 0, 0), 1);
    int32_t route = -1;
    ASSERT_EQ(QN_NET_StartRealPlay(camera, &route), 1);
    const uint32_t last = static_cast<uint32_t>(units.size()) + 30;
    EXPECT_TRUE(live.WaitVideo(
        [&](const std::vector<DeliveredFrame>& frames) {
            return std::any_of(frames.begin(), frames.end(), [&](const DeliveredFrame& f) { return f.number >= last; });
        },
        testing_support::kEventBoundMs));
    EXPECT_EQ(QN_NET_StopRealPlay(camera), 1);
    EXPECT_EQ(QN_NET_Logout(user), 1);
    EXPECT_EQ(QN_NET_Cleanup(), 1);
    QN_NET_SetMsgCallBack(nullptr, nullptr, nullptr);

    // The LAN camera served this camera too: its route won, or took over
    // from the public one (whose first frames may still come in between, under
    // the same numbers, as a camera's own two streams would).
    EXPECT_TRUE(route == qn_net::play::kLocalRoute || !events.Of(QN_NET_EVENT_LOCAL_ROUTE).empty());

    // Each frame is the clip's access unit of its place in the round; every
    // key frame carries the panorama SEI of the lens table's type.
    const auto video = live.Video();
    ASSERT_GE(video.size(), static_cast<std::size_t>(last));
    int keyFrames = 0;
    for (const DeliveredFrame& frame : video) {
        ASSERT_GE(frame.number, 1u);
        const ClipUnit& unit = units[(frame.number - 1) % units.size()];
        ASSERT_TRUE(frame.data == clip.substr(unit.offset, unit.length)) << "frame " << frame.number;
        if (frame.type != QN_NET_FRAME_KEY) continue;
        ++keyFrames;
        streams::QnLensSeiInfo sei{};
        ASSERT_TRUE(FindPanoramaSei(frame.data, &sei)) << "frame " << frame.number;
        // A panorama record of a type the stream platform takes over: the
        // square picture's inscribed circle, on a wall.
        EXPECT_EQ(sei.Kind(), 3);
        EXPECT_EQ(std::to_string(sei.panoTypeEx), codes[1]);
        EXPECT_EQ(sei.panoTypeEx & 0xF, 2u);
        EXPECT_EQ(sei.width, 256u);
        EXPECT_EQ(sei.height, 256u);
        EXPECT_FLOAT_EQ(sei.centerX, 128);
        EXPECT_FLOAT_EQ(sei.centerY, 128);
        EXPECT_FLOAT_EQ(sei.radius, 128);
        EXPECT_FLOAT_EQ(sei.tilt, 0);
    }
    EXPECT_GE(keyFrames, 3) << "a key frame a second, in more than one round";

    // The stream as it runs on, from the key frame that begins its last
    // ordered stretch, decodes whole.
    std::size_t from = video.size() - 1;
    while (from > 0 && video[from - 1].number < video[from].number) --from;
    while (from < video.size() && video[from].type != QN_NET_FRAME_KEY) ++from;
    ASSERT_LT(from, video.size());
    std::string written;
    for (std::size_t i = from; i < video.size(); ++i) written += video[i].data;
    EXPECT_GE(video.size() - from, 25u);
    const std::string out = folder_.Path() + "/live.h264";
    ASSERT_TRUE(platform::WriteWholeFile(out, written));
    EXPECT_EQ(testing_support::RunCommand("ffprobe -v error -show_frames " + out + " 2>&1 >/dev/null").output, "")
        << "ffprobe reported decoding errors";
    const auto count = testing_support::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                                   "stream=nb_read_frames -of csv=p=0 " + out);
    EXPECT_EQ(testing_support::Chomp(count.output), std::to_string(video.size() - from));

    // Ctrl-C: the script ends every process it started, then itself.
    std::vector<int> pids = PeerPids(facts_);
    ASSERT_EQ(pids.size(), 5u) << facts_;
    pids.push_back(std::stoi(Member(facts_, "pid")));
    for (int pid : pids) EXPECT_TRUE(Running(pid)) << pid;
    ASSERT_EQ(testing_support::RunCommand("kill -INT " + Member(facts_, "pid")).exitCode, 0);
    for (int pid : pids) EXPECT_TRUE(testing_support::WaitUntil([&] { return !Running(pid); }, 20000, 50)) << pid;
    EXPECT_NE(Text(folder_.Path() + "/out.txt").find("The simulated camera service stopped."), std::string::npos);
}

// A peer made to hang (its process stopped) takes what is sent to it and
// answers nothing; once it goes on, it answers again. A test that ends while
// it holds one lets it go on, however it ends: here a copy of this test,
// told the peer's pid, holds the service's time server and aborts.
constexpr char kHoldAndAbort[] = "OSTRELS_TEST_HOLD_AND_ABORT";

TEST(DemoServicePeers, AHeldPeerAnswersOnlyOnceItGoesOnAndATestThatEndsLetsItGoOn)
{
    if (const auto pid = platform::GetEnv(kHoldAndAbort)) {
        testing_support::HeldPeer peer("time server", std::atoi(pid->c_str()));
        std::abort();
    }
    testing_support::TempFolder folder;
    testing_support::DemoService service(
        folder.Path(), "--cameras 1 --picture-size 256 --clip-seconds 1 " + testing_support::kServiceLifetime);
    ASSERT_TRUE(service.Ready()) << service.Output();
    const auto port = static_cast<uint16_t>(std::stoi(service.Member("time")));
    const std::string pid = service.Member("time_server");
    const auto answers = [&] { return AskNtpTime("127.0.0.1", port, 5000).has_value(); };
    ASSERT_TRUE(answers());
    {
        testing_support::HeldPeer peer("time server", std::stoi(pid));
        ASSERT_TRUE(peer.held());
        EXPECT_FALSE(AskNtpTime("127.0.0.1", port, 1000).has_value()) << "a held peer answered";
    }
    EXPECT_TRUE(answers()) << "the peer did not go on";

    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto child = testing_support::RunCommand(std::string(kHoldAndAbort) + "=" + pid + " '" + self +
                                                   "' --gtest_filter=" + test->test_suite_name() + "." + test->name() +
                                                   " >/dev/null 2>&1");
    EXPECT_NE(child.exitCode, 0) << "the copy that holds the peer did not abort";
    EXPECT_TRUE(answers()) << "the peer stayed stopped after the test that held it ended";
}

// The one command of the README: the client started with the prepared data
// folder, the service ending with it and passing on its exit status.
TEST(DemoServiceRun, TheProgramGetsTheDataFolderAndTheServiceEndsWithIt)
{
    testing_support::TempFolder folder;
    const std::string seen = folder.Path() + "/seen.txt";
    const auto result = testing_support::RunCommand(testing_support::DemoServiceCommand(
        folder.Path(), "--cameras 1 --picture-size 256 --clip-seconds 1 --run /bin/sh -c 'printf %s \"$APPDATA\" > " +
                           seen + "; exit 3' > " + folder.Path() + "/out.txt 2>&1"));
    EXPECT_EQ(result.exitCode, 3) << Text(folder.Path() + "/out.txt");
    const std::string facts = Text(folder.Path() + "/info.json");
    EXPECT_EQ(Text(seen), Member(facts, "appdata"));
    const std::vector<int> pids = PeerPids(facts);
    EXPECT_EQ(pids.size(), 5u) << facts;
    for (int pid : pids) EXPECT_FALSE(Running(pid)) << pid;
}

// A service takes a camera's clip from a folder of made clips when that holds
// one of its mount, size and length, and makes only the others: with an
// ffmpeg that always fails first on PATH, only the made clip lets it start.
TEST(DemoServiceRun, AClipMadeBeforehandIsTakenFromTheClipFolder)
{
    testing_support::TempFolder folder;
    const std::string clips = folder.Path() + "/clips";
    ASSERT_EQ(testing_support::RunCommand("/usr/bin/python3 " OSTRELS_SOURCE_DIR "/tools/demo/fisheye_room.py clips " +
                                          clips + " 25 256:1:ceiling 2>&1")
                  .exitCode,
              0);
    const std::string failing = folder.Path() + "/failing";
    ASSERT_EQ(testing_support::RunCommand("mkdir " + failing + " && printf '#!/bin/sh\\nexit 1\\n' > " + failing +
                                          "/ffmpeg && chmod +x " + failing + "/ffmpeg")
                  .exitCode,
              0);
    struct Case {
        int clipSeconds;
        bool starts;
    };
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        const std::string out = folder.Path() + "/out" + std::to_string(c.clipSeconds) + ".txt";
        // The last --clip-folder given is the one the service takes.
        const auto result = testing_support::RunCommand(
            "export PATH=" + failing + ":$PATH; " +
            testing_support::DemoServiceCommand(folder.Path(), "--cameras 1 --picture-size 256 --clip-seconds " +
                                                                   std::to_string(c.clipSeconds) + " --clip-folder " +
                                                                   clips + " --run /bin/true > " + out + " 2>&1"));
        EXPECT_EQ(result.exitCode == 0, c.starts) << c.clipSeconds << " s: " << Text(out);
    }
}

// A text as UTF-16LE with its byte-order mark.
std::string Utf16Le(const std::string& ascii)
{
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
}

// The service sets its values in the data folder's settings files as the
// program's own ini engine does, whatever a kept folder's files hold: the
// same bytes come out of both for each case.
TEST(DemoServiceFiles, SetValuesAsTheProgramsIniEngineSetsThem)
{
    struct Case {
        const char* what;
        std::string before;
        const char *section, *key;
    };
    const Case cases[] = {
        {"a new file", "", "Service", "LoginPort"},
        {"names in another case, blanks round them, the line's indentation",
         "[Setting]\nLan=2\n  [ service ]  \n  loginport = 19000\nWebServer=x\n", "Service", "LoginPort"},
        {"a key added after the section's last line, before its blank ones, ending as the file's lines do",
         "[Setting]\r\nLan=2\r\n[Service]\r\nLoginHost=a\r\n\r\n\r\n[Config]\r\nLOCA=sh\r\n", "Service", "TimeServers"},
        {"a section appended after a last line without its line end", "[Setting]\nLan=1", "Service", "LoginPort"},
        {"comments skipped, the first section and key count",
         "; LoginPort=1\n[Service]\n#LoginPort=2\nLoginPort=3\nLoginPort=4\n[Service]\nLoginPort=6\n", "Service",
         "LoginPort"},
        {"a key without a value", "[Service]\nLoginPort\n", "Service", "LoginPort"},
        {"a header without its bracket", "[Service\nLoginPort=1\n", "Service", "LoginPort"},
        {"the UTF-8 mark kept", "\xEF\xBB\xBF[Service]\nLoginPort=1\n", "Service", "LoginPort"},
        {"bytes that are no UTF-8 kept", "[Setting]\nCapture=/home/\xFF\xC3(\n[Service]\nLoginPort=1\n", "Service",
         "LoginPort"},
        {"UTF-16LE kept", Utf16Le("[Setting]\r\nLan=2\r\n"), "Service", "LoginPort"},
    };
    testing_support::TempFolder folder;
    const std::string file = folder.Path() + "/Config.ini";
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::WriteWholeFile(file, c.before)) << c.what;
        const auto result = testing_support::RunCommand(
            "/usr/bin/python3 -c 'import sys; sys.path.insert(0, \"" OSTRELS_SOURCE_DIR
            "/tools/demo\"); import profile_file; profile_file.set_values(sys.argv[1], sys.argv[2], "
            "{sys.argv[3]: \"5\"})' '" +
            file + "' '" + c.section + "' '" + c.key + "' 2>&1");
        ASSERT_EQ(result.exitCode, 0) << c.what << ": " << result.output;
        EXPECT_EQ(Text(file), platform::UpdateIniValue(c.before, c.section, c.key, "5").value_or("(refused)"))
            << c.what;
    }
}

// A folder kept from an earlier run remembers the account again and keeps
// the rest of the saved sign-in's files: the program reads the account
// and its password back, and the password store stays the user's alone.
TEST(DemoServiceFiles, TheSavedSignInIsSetInPlace)
{
    testing_support::TempFolder folder;
    const std::string data = folder.Path() + "/OstrelS";
    ASSERT_TRUE(platform::MakeDirectories(data + "/User"));
    const std::string user = "[USER]\nNAME=other\nREM=0\n[CODE]\nCODE=7\n";
    const std::string registry = "[Software\\OstrelS\\Client_Ostrel]\nother=\"kept\"\n[Software\\Other]\nx=\"1\"\n";
    ASSERT_TRUE(platform::WriteWholeFile(data + "/User/user", user));
    ASSERT_TRUE(platform::ReplaceFileAtomically(data + "/registry.ini", registry, 0600));
    const auto result = testing_support::RunCommand(
        "/usr/bin/python3 -c 'import sys; sys.path.insert(0, \"" OSTRELS_SOURCE_DIR
        "/tools/demo\"); import saved_user; saved_user.write_saved_user(sys.argv[1], \"demo\", \"demo360\")' '" +
        data + "' 2>&1");
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const std::string name = scrambleText("demo");
    EXPECT_EQ(Text(data + "/User/user"), "[USER]\nNAME=" + name + "\nREM=1\n[CODE]\nCODE=7\n");
    const platform::RegistryStore store(data + "/registry.ini");
    EXPECT_EQ(store.Get("Software\\OstrelS\\Client_Ostrel", name), scrambleText("demo360"));
    EXPECT_EQ(store.Get("Software\\OstrelS\\Client_Ostrel", "other"), "kept");
    EXPECT_EQ(store.Get("Software\\Other", "x"), "1");
    EXPECT_EQ(std::filesystem::status(data + "/registry.ini").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

} // namespace
