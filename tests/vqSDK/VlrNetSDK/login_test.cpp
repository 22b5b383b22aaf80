/*
 * Runs the SDK's exported sign-in, device list, sharing and account calls against a simulated
 * login server on loopback. A test starts that server with options that set its account, its
 * device counts and the fault it plays, points the SDK at its port, makes its calls, and then
 * checks return values, the last error and the requests the server logged. The SDK keeps its
 * ports, session and answer time in process-wide state, so the fixture has to set that up before a
 * call and undo it afterwards. Waits are checked against real elapsed time, with bounds wide
 * enough to tell an early end from a timeout.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "camsim_peer.h"
#include "platform/clock.h"
#include "platform/net_socket.h"
#include "support/loopback_sockets.h"
#include "support/run_command.h"
#include "support/text_pattern.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_state.h"

namespace {

using netsdk_test::CamsimLogin;

// Error codes the simulated login server sends.
constexpr int32_t kBadPassword = 104;
constexpr int32_t kNotSignedIn = 10105;

// The record starts zeroed, and snprintf cuts a text that is too long for its field while still
// ending it with a zero byte.
QN_NET_LOGIN_INFO LoginRecord(const char* account, const char* password)
{
    QN_NET_LOGIN_INFO info{};
    std::snprintf(info.account, sizeof info.account, "%s", account);
    std::snprintf(info.password, sizeof info.password, "%s", password);
    // The terminal text must not be empty: QN_NET_Login refuses a record without one before it
    // sends anything.
    std::snprintf(info.terminal, sizeof info.terminal, "%s", "error token");
    return info;
}

// Returns 0 if the SDK writes no code, so a check for a particular code cannot pass by chance on
// an unset variable.
int32_t LastError()
{
    int32_t code = 0;
    QN_NET_GetLastError(&code);
    return code;
}

// The value of a field in one logged JSON line.
std::string Field(const std::string& line, const std::string& name)
{
    // The pattern takes either a quoted string or a bare value up to the next comma or brace, so a
    // line with "total": 352 gives 352. A name that is not in the line gives an empty text, the
    // same as a field whose value is empty.
    const auto match = testing_support::TextPattern("\"" + name + "\": (\"[^\"]*\"|[^,}]+)").Search(line);
    if (match.empty()) return {};
    std::string value = match[1];
    // The captured text still has its quotes; dropping the first and last character leaves the
    // value.
    if (!value.empty() && value.front() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

// Turns two hex digits at a time into one character and stops at the first zero byte, which is how
// a zero-padded field of a logged body becomes plain text. "73656300" gives "sec". A single digit
// left over at the end is ignored.
std::string HexToText(const std::string& hex)
{
    std::string text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        char c = static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        if (c == '\0') break;
        text += c;
    }
    return text;
}

// Holds the simulated server for one test and resets the SDK's global state after it. A test calls
// Start itself, because the options differ from test to test; SetUp is not used.
class NetSdkLoginServer : public ::testing::Test {
protected:
    // The default options carry the numbers other tests count on: account demo with password
    // secret, 120 own devices and 7 shared ones.
    void Start(const std::string& options = "--account demo:secret --devices 120 --shared 7")
    {
        peer_ = std::make_unique<CamsimLogin>(options);
        ASSERT_NE(peer_->Port(), 0) << "the simulated login server did not start";
        // The server's port differs from run to run, so it is handed to the SDK before Init names
        // the host. The sign-in goes to the first of the three ports; the other two are not needed
        // here.
        ASSERT_EQ(QN_NET_SetServicePorts(peer_->Port(), 0, 0), 1);
        ASSERT_EQ(QN_NET_Init("127.0.0.1"), 1);
    }
    // Also called by hand at the end of a loop round, after which the test framework calls it once
    // more. It therefore has to work twice in a row, and with no server started.
    void TearDown() override
    {
        // The SDK is shut down while the server still exists, so its connection is not cut from
        // the other side first.
        QN_NET_Cleanup();
        peer_.reset();
        // Some tests shorten or lengthen this process-wide answer time; without the reset the
        // change would carry over into the next test.
        qn_net::global_set().login_timeout_ms.store(kLoginAnswerMs);
    }
    static constexpr int32_t kLoginAnswerMs = 6000;
    // Signs in as demo and drops the address and user number. On failure the reason is still there
    // for LastError.
    bool SignIn(const char* password = "secret")
    {
        QN_NET_LOGIN_INFO info = LoginRecord("demo", password);
        uint32_t address = 0;
        uint32_t user = 0;
        return QN_NET_Login(&info, &address, &user) == 1;
    }

    std::unique_ptr<CamsimLogin> peer_;
};

TEST_F(NetSdkLoginServer, SignsInWithTheSaltedDigestAndKeepsTheAnswer)
{
    Start();
    QN_NET_LOGIN_INFO info = LoginRecord("demo", "secret");
    uint32_t address = 0;
    uint32_t user = 0;
    ASSERT_EQ(QN_NET_Login(&info, &address, &user), 1);
    EXPECT_EQ(user, 5001u);
    EXPECT_EQ(qn_net::global_set().user_id.load(), user);
    EXPECT_EQ(platform::IPv4ToText(address), "127.0.0.1");
    EXPECT_EQ(qn_net::last_login().mgr_port, 20000);
    EXPECT_EQ(qn_net::last_login().login_number, 77u);

    std::vector<std::string> frames = peer_->Frames();
    // A sign-in is two requests: one for the salt, then one with the digest. The indexes used
    // below depend on this count.
    ASSERT_EQ(frames.size(), 2u);
    // The salt request: 20 + 66 bytes, header bytes exactly as on the wire.
    EXPECT_EQ(Field(frames[0], "header"), "ccddeeff2e270000e312690056000000" "00000000");
    EXPECT_EQ(Field(frames[1], "total"), "352");
    EXPECT_EQ(Field(frames[1], "password_ok"), "true");

    // The digest again, by the command-line tool: md5(md5(password) + salt).
    const std::string salt = Field(frames[0], "salt");
    // The salt goes into the shell command below, so its length is checked before it is used.
    ASSERT_EQ(salt.size(), 16u);
    // The inner digest is passed on as 32 hex characters of text, not as 16 raw bytes. printf with
    // %s adds no line end that would be hashed too, and cut removes the name that openssl prints
    // after the digest.
    auto inner = testing_support::RunCommand("printf '%s' secret | openssl md5 -r | cut -c1-32");
    auto outer = testing_support::RunCommand("printf '%s%s' " + testing_support::Chomp(inner.output) + " " + salt +
                                             " | openssl md5 -r | cut -c1-32");
    // Two hex digits stand for one byte, so position 128 and length 128 select bytes 64 to 127 of
    // the body. The digest fills 32 of those 64 bytes, and HexToText stops at the zero after it.
    std::string sent = HexToText(Field(frames[1], "body").substr(128, 128));
    EXPECT_EQ(sent, testing_support::Chomp(outer.output));
}

TEST_F(NetSdkLoginServer, AWrongPasswordLeavesTheServersCode)
{
    Start();
    EXPECT_FALSE(SignIn("wrong"));
    EXPECT_EQ(LastError(), kBadPassword);
}

TEST_F(NetSdkLoginServer, FaultsOfTheServerEndTheSignInWithTheirCodes)
{
    // A fault is written as its kind, the message it applies to and, for an error, the code to
    // answer with. The rows show which failures keep the server's code and which end up as a
    // timeout.
    const struct {
        const char* fault;
        int32_t code;
    } cases[] = {
        {"stall:10001", QN_NET_ERR_TIMEOUT},
        {"short:10001", QN_NET_ERR_TIMEOUT},   // an answer of the wrong length is not taken
        {"error:10001:20001", 20001},          // the server's code stays
        {"error:10030:777", QN_NET_ERR_TIMEOUT},  // a refused salt is reported as not answered
        {"close:10030", QN_NET_ERR_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // A new server is started for each row, since the fault is fixed by its start options.
        Start(std::string("--account demo:secret --fault ") + c.fault);
        // Has to be set again in each round, because TearDown puts the normal answer time back.
        qn_net::global_set().login_timeout_ms.store(800);
        int64_t start = platform::MonotonicMs();
        EXPECT_FALSE(SignIn());
        EXPECT_EQ(LastError(), c.code);
        // Each of the sign-in's two waits is 800 ms here; one with the
        // default answer time alone would last longer than this.
        EXPECT_LT(platform::MonotonicMs() - start, qn_net::kDefaultLoginTimeoutMs)
            << "a wait took the default answer time, not the one set";
        TearDown();
    }
}

TEST_F(NetSdkLoginServer, AClosingServerEndsTheWaitAtOnce)
{
    Start("--account demo:secret --fault close:10001");
    // A long answer time, so that a busy machine cannot blur "at once" and "after it".
    qn_net::global_set().login_timeout_ms.store(2 * testing_support::kEventBoundMs);
    int64_t start = platform::MonotonicMs();
    EXPECT_FALSE(SignIn());
    // A closed connection and a missing answer give the same code, so the elapsed time below is
    // what tells them apart. Waiting out the full answer time would take twice the bound and fail
    // that check.
    EXPECT_EQ(LastError(), QN_NET_ERR_TIMEOUT);
    EXPECT_LT(platform::MonotonicMs() - start, testing_support::kEventBoundMs) << "well before the answer time";
}

// Listening on port 0 lets the system pick a free port. Once that listener is closed nobody
// answers there, so the connection is refused. No server is started, and peer_ stays empty.
TEST_F(NetSdkLoginServer, AnUnreachableServerGives11507)
{
    int listener = testing_support::ListenLoopback(platform::NetFamily::IPv4, 0, 1);
    ASSERT_GE(listener, 0);
    uint16_t port = platform::LocalPort(listener);
    platform::CloseSocket(listener);
    ASSERT_EQ(QN_NET_SetServicePorts(port, 0, 0), 1);
    ASSERT_EQ(QN_NET_Init("127.0.0.1"), 1);
    EXPECT_FALSE(SignIn());
    EXPECT_EQ(LastError(), QN_NET_ERR_LOGIN_CONNECT);
}

// Pages through a list as the application does: 50 at a time from index 0,
// until the total is reached or a page brings nothing.
struct Paged {
    // Turns false at the first page call that fails; ids from earlier pages are kept.
    bool ok = true;
    // Counts pages that were answered, an empty one included.
    int pages = 0;
    // The total stated by the last page received.
    uint32_t total = 0;
    std::vector<uint32_t> ids;
};

// Moves the start index on by the number of devices received, not by the page size. With 120
// devices the requests start at 0, 50 and 100, bring 50, 50 and 20, and the loop ends when the
// index reaches 120. The bound of 100 rounds keeps a server with tiny pages from holding the test
// for long.
Paged FetchAll(uint32_t kind)
{
    Paged result;
    uint16_t index = 0;
    for (int guard = 0; guard < 100; ++guard) {
        QN_NET_DEVICE_LIST_REQUEST request{1, kind, index, QN_NET_DEVICE_PAGE, 2, 0};
        auto list = std::make_unique<QN_NET_DEVICE_LIST>();
        if (QN_NET_GetDeviceList(&request, list.get()) != 1) {
            result.ok = false;
            return result;
        }
        ++result.pages;
        result.total = list->total;
        for (int i = 0; i < list->count; ++i) result.ids.push_back(list->devices[i].device_id);
        index = static_cast<uint16_t>(index + list->count);
        // An empty page leaves the index where it is, so without this check the same page would be
        // asked for again until the guard runs out.
        if (list->count == 0 || index >= list->total) break;
    }
    return result;
}

TEST_F(NetSdkLoginServer, PagesTheDeviceListsOfTheAccount)
{
    Start();
    ASSERT_TRUE(SignIn());
    Paged own = FetchAll(0);
    ASSERT_TRUE(own.ok);
    EXPECT_EQ(own.pages, 3);
    EXPECT_EQ(own.total, 120u);
    ASSERT_EQ(own.ids.size(), 120u);
    // The set drops repeats, so 120 distinct ids show that no two pages overlapped.
    EXPECT_EQ(std::set<uint32_t>(own.ids.begin(), own.ids.end()).size(), 120u);
    EXPECT_EQ(own.ids.front(), 1000u);
    EXPECT_EQ(own.ids.back(), 1119u);

    Paged shared = FetchAll(1);
    ASSERT_TRUE(shared.ok);
    EXPECT_EQ(shared.ids.size(), 7u);

    QN_NET_DEVICE_LIST_REQUEST request{1, 0, 0, QN_NET_DEVICE_PAGE, 2, 0};
    auto list = std::make_unique<QN_NET_DEVICE_LIST>();
    ASSERT_EQ(QN_NET_GetDeviceList(&request, list.get()), 1);
    // Entry 3 of the first page is device 1003, since the ids count up from 1000.
    EXPECT_STREQ(list->devices[3].identity, "DEV001003");
    EXPECT_STREQ(list->devices[3].name, "camera 3");
    EXPECT_EQ(list->devices[3].value, 3u);
}

TEST_F(NetSdkLoginServer, ADevicePageThatDoesNotAddUpFailsWith12004)
{
    for (const char* fault : {"overcount:10020", "short:10020"}) {
        SCOPED_TRACE(fault);
        Start(std::string("--account demo:secret --devices 120 --fault ") + fault);
        // The fault applies to the device list message alone, so the sign-in before it still
        // succeeds.
        ASSERT_TRUE(SignIn());
        Paged all = FetchAll(0);
        EXPECT_FALSE(all.ok);
        EXPECT_EQ(LastError(), QN_NET_ERR_NO_DATA);
        TearDown();
    }
}

// The page states a total of 120 but holds no devices. That counts as a valid answer, so the call
// succeeds and FetchAll stops after one page.
TEST_F(NetSdkLoginServer, AnEmptyPageBeforeTheTotalEndsThePaging)
{
    Start("--account demo:secret --devices 120 --fault empty:10020");
    ASSERT_TRUE(SignIn());
    Paged all = FetchAll(0);
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(all.pages, 1);
    EXPECT_EQ(all.total, 120u);
    EXPECT_TRUE(all.ids.empty());
}

// There is no sign-in after Start. The request still goes out, and the code checked is the one the
// server answers with.
TEST_F(NetSdkLoginServer, TheDeviceListWithoutASessionGivesTheServersCode)
{
    Start();
    Paged all = FetchAll(0);
    EXPECT_FALSE(all.ok);
    EXPECT_EQ(LastError(), kNotSignedIn);
}

TEST_F(NetSdkLoginServer, SharingSaltsThePasswordWithTheShareSalt)
{
    Start();
    ASSERT_TRUE(SignIn());
    // The record holds texts at bytes 0, 64 and 192; bytes 128 to 191 stay zero. The password is
    // put in as plain text, as the salting is the SDK's work.
    uint8_t record[256] = {};
    std::strcpy(reinterpret_cast<char*>(record), "demo");
    std::strcpy(reinterpret_cast<char*>(record + 64), "demo");
    std::strcpy(reinterpret_cast<char*>(record + 192), "secret");
    int32_t result = 0;
    ASSERT_EQ(QN_NET_ShareDevice(1000, record, &result), 1);
    EXPECT_EQ(result, 1);
}

TEST_F(NetSdkLoginServer, AnErrorAnswerToTheShareSaltEndsSharingAtOnce)
{
    Start("--account demo:secret --fault error:10047:555");
    ASSERT_TRUE(SignIn());
    // Raised after the sign-in, so the long answer time covers the sharing call alone.
    qn_net::global_set().login_timeout_ms.store(2 * testing_support::kEventBoundMs);
    uint8_t record[256] = {};
    int32_t result = 0;
    int64_t start = platform::MonotonicMs();
    EXPECT_EQ(QN_NET_ShareDevice(1000, record, &result), 0);
    // Unlike a refused salt during sign-in, which is reported as a timeout, this refusal keeps the
    // code the server sent.
    EXPECT_EQ(LastError(), 555);
    EXPECT_LT(platform::MonotonicMs() - start, testing_support::kEventBoundMs) << "well before the answer time";
}

// Each account call sends a request of its table size and takes in its answer.
TEST_F(NetSdkLoginServer, AccountCallsSendTheirRequestSizesAndTakeTheirAnswers)
{
    Start();
    ASSERT_TRUE(SignIn());
    // Large enough for the biggest request in the table: AddTerminal sends 792 bytes, a 20-byte
    // header and 772 bytes of data. The calls with smaller requests share the same buffer.
    uint8_t big[772] = {};
    uint8_t answer[288] = {};
    // Calls that return a value from the answer expect 4242, the others expect 1 for success.
    // requestTotal includes the 20-byte header.
    const struct {
        const char* name;
        std::function<int()> call;
        int expected;
        int requestTotal;
    } cases[] = {
        {"GetDeviceid", [&] { return QN_NET_GetDeviceid(big); }, 4242, 84},
        {"VerityAccount", [&] { return QN_NET_VerityAccount(big); }, 4242, 278},
        {"CheckVerifyCode", [&] { return QN_NET_CheckVerifyCode("a", "b"); }, 4242, 180},
        {"BindState", [&] { return QN_NET_BindState("dev", answer); }, 4242, 88},
        {"SignUp", [&] { return QN_NET_SignUp(big, 3); }, 1, 278},
        {"GetVerifyCode", [&] { return QN_NET_GetVerifyCode(big); }, 1, 84},
        {"ResetPassword", [&] { return QN_NET_ResetPassword(big); }, 1, 212},
        {"ResetPasswordEx", [&] { return QN_NET_ResetPasswordEx(big); }, 1, 212},
        {"AddTerminal", [&] { return QN_NET_AddTerminal(big); }, 1, 792},
        {"AddDevice", [&] { return QN_NET_AddDevice(big, answer); }, 1, 344},
        {"AddDeviceEx", [&] { return QN_NET_AddDeviceEx(big, answer); }, 1, 344},
        {"DeleteDevice", [&] { return QN_NET_DeleteDevice(big); }, 1, 216},
        {"GetAppVersion", [&] { return QN_NET_GetAppVersion(2, answer); }, 1, 22},
        {"ApplyTestAccount", [&] { return QN_NET_ApplyTestAccount(2, answer); }, 1, 22},
        {"DeleteApplyAccount", [&] { return QN_NET_DeleteApplyAccount(big); }, 1, 86},
        {"ModifyDevName", [&] { return QN_NET_ModifyDevName(1000, "new name"); }, 1, 60},
        {"GetDeviceVersion", [&] { return QN_NET_GetDeviceVersion(1000, answer); }, 1, 24},
        {"GetSSID", [&] { return QN_NET_GetSSID(big, answer); }, 1, 148},
        {"DelShareDevice", [&] { return QN_NET_DelShareDevice(1000, 9); }, 1, 160},
        {"ApplySendNotification", [&] { return QN_NET_ApplySendNotification(big); }, 1, 112},
        {"GetMainDeviceList", [&] { return QN_NET_GetMainDeviceList(big, answer); }, 1, 232},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log already holds the frames of the sign-in and of earlier rows, so a call is judged
        // by the one frame it adds.
        std::size_t before = peer_->Frames().size();
        EXPECT_EQ(c.call(), c.expected);
        std::vector<std::string> frames = peer_->Frames();
        ASSERT_EQ(frames.size(), before + 1);
        EXPECT_EQ(Field(frames.back(), "total"), std::to_string(c.requestTotal));
    }

    QN_NET_DEVICE_INFO device{};
    EXPECT_EQ(QN_NET_GetDeviceMsgById(1, 2, 3, &device), 1);
    EXPECT_EQ(device.device_id, 4242u);

    // Room for two entries while the server offers three: the call must stop at the capacity and
    // report the number it stored.
    QN_NET_SHARE_INFO shares[2];
    int32_t count = 0;
    ASSERT_EQ(QN_NET_GetShareDeviceInfo(1000, shares, 2, &count), 1);
    EXPECT_EQ(count, 2) << "three offered, capped by the capacity";
    uint32_t sharedWith = 0;
    // The entry is raw bytes, so the number is copied out instead of being read through a cast
    // pointer.
    std::memcpy(&sharedWith, shares[1].bytes, sizeof sharedWith);
    EXPECT_EQ(sharedWith, 901u);

    uint8_t salt[16] = {};
    ASSERT_EQ(QN_NET_MD5("demo", salt), 1);
    EXPECT_NE(salt[0], 0);
}

TEST_F(NetSdkLoginServer, MissingArgumentsAreRefusedBeforeAnythingIsSent)
{
    Start();
    uint32_t value = 0;
    EXPECT_EQ(QN_NET_Login(nullptr, &value, &value), 0);
    EXPECT_EQ(LastError(), QN_NET_ERR_ILLEGAL_PARAM);
    QN_NET_LOGIN_INFO noTerminal = LoginRecord("demo", "secret");
    noTerminal.terminal[0] = '\0';
    EXPECT_EQ(QN_NET_Login(&noTerminal, &value, &value), 0);
    EXPECT_EQ(QN_NET_GetDeviceList(nullptr, nullptr), 0);
    // This call returns a value from the server, so a refusal is -1 and not 0 as with the others.
    EXPECT_EQ(QN_NET_GetDeviceid(nullptr), -1);
    EXPECT_EQ(LastError(), QN_NET_ERR_ILLEGAL_PARAM);
    // Proves that the refusals came from argument checks in the SDK: not even a salt request
    // reached the server.
    EXPECT_TRUE(peer_->Frames().empty());
}

} // namespace
