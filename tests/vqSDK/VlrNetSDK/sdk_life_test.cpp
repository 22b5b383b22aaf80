/*
 * Checks the life cycle behind the flat QN_NET calls: what is refused before QN_NET_Init, what a
 * second init leaves alone, and what ends with QN_NET_Cleanup or outlives it. The tests share
 * process-wide state such as the last error, the session, the ports and the callbacks, so those
 * that initialise also clean up, and changed ports and callbacks are put back. Internal qn_net
 * functions read that state or set it directly, which lets a test pose as signed in without a
 * server.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/text_pattern.h"
#include "support/this_process.h"
#include "vqSDK/VlrNetSDK/process_recv.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_report.h"
#include "vqSDK/VlrNetSDK/sdk_state.h"
#include "vqSDK/VlrNetSDK/session/sdk_objects.h"

namespace {

// Reading the code has to succeed too, even before QN_NET_Init, so each use checks that call as
// well.
int32_t CheckedLastError()
{
    int32_t code = 0;
    EXPECT_EQ(QN_NET_GetLastError(&code), 1);
    return code;
}

// Global because the trace callback receives only the text and no user pointer.
std::vector<std::string> g_traces;
void KeepTrace(const char* text) { g_traces.emplace_back(text); }

TEST(NetSdkLife, CallsBeforeInitAndBadAddressesAreRefused)
{
    EXPECT_EQ(QN_NET_SetRealDataCallBack(nullptr, 0), 0);
    EXPECT_EQ(CheckedLastError(), QN_NET_ERR_NOT_INIT);
    EXPECT_EQ(QN_NET_GetDeviceList(nullptr, nullptr), 0);
    EXPECT_EQ(CheckedLastError(), QN_NET_ERR_NOT_INIT);
    EXPECT_EQ(QN_NET_Logout(7), 0);
    EXPECT_EQ(CheckedLastError(), QN_NET_ERR_NOT_INIT);

    EXPECT_EQ(QN_NET_Init(nullptr), 0);
    EXPECT_EQ(CheckedLastError(), QN_NET_ERR_ILLEGAL_PARAM);
    // A host name is refused with the same code as null.
    EXPECT_EQ(QN_NET_Init("login.example"), 0);
    EXPECT_EQ(CheckedLastError(), QN_NET_ERR_ILLEGAL_PARAM);
    // A refused init must leave nothing half started, neither the flag nor the receive thread.
    EXPECT_FALSE(qn_net::IsInitialised());
    EXPECT_FALSE(qn_net::session()->receiver.running());
}

TEST(NetSdkLife, InitTwiceKeepsStateAndCleanupReturnsToTheThreadBaseline)
{
    // Measured before the init, so the comparisons hold however many threads the test runner
    // already has.
    const int baseline = testing_support::ThreadCount();
    ASSERT_EQ(QN_NET_Init("127.0.0.1"), 1);
    EXPECT_EQ(qn_net::global_set().local_udp_port.load(), 18050);
    // Moves the port off its starting value; a second init that reset the state would show 18050
    // again.
    EXPECT_EQ(qn_net::advance_local_udp_port(), 18051);
    EXPECT_EQ(QN_NET_Init("127.0.0.2"), 1);
    EXPECT_EQ(qn_net::global_set().local_udp_port.load(), 18051) << "a second init changes nothing";
    EXPECT_EQ(qn_net::login_server_text(), "127.0.0.1");
    EXPECT_GT(testing_support::ThreadCount(), baseline);

    // A failure's code outlives later successes.
    EXPECT_EQ(QN_NET_Logout(0), 0);
    EXPECT_EQ(CheckedLastError(), QN_NET_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(QN_NET_SetRealDataCallBack(nullptr, 3), 1);
    EXPECT_EQ(CheckedLastError(), QN_NET_ERR_ILLEGAL_PARAM);

    ASSERT_EQ(QN_NET_Cleanup(), 1);
    EXPECT_EQ(testing_support::ThreadCount(), baseline);
    // A second round shows that cleanup leaves the SDK ready for another init and that no thread
    // is left over per round.
    ASSERT_EQ(QN_NET_Init("127.0.0.1"), 1);
    ASSERT_EQ(QN_NET_Cleanup(), 1);
    EXPECT_EQ(testing_support::ThreadCount(), baseline);
}

// A login of one session must not sign in the next one: the login server,
// the login's answer and the last id end with QN_NET_Cleanup.
TEST(NetSdkLife, WhatALoginAnsweredEndsWithItsSession)
{
    ASSERT_EQ(QN_NET_Init("127.0.0.1"), 1);
    // Each field gets a value other than its resting one, so a field that survives the cleanup is
    // noticed. At rest user_id is 0xFFFFFFFF and the others are 0.
    qn_net::login_values login;
    login.user_id = 42;
    login.mgr_ipv4 = 0x0100007Fu;
    login.mgr_port = 7000;
    login.login_number = 9;
    login.token[0] = 'k';
    qn_net::store_login_values(login);
    qn_net::set_last_id(17);
    ASSERT_EQ(qn_net::last_login().mgr_port, 7000);
    ASSERT_EQ(QN_NET_Cleanup(), 1);

    ASSERT_EQ(QN_NET_Init("127.0.0.2"), 1);
    const qn_net::login_values next = qn_net::last_login();
    EXPECT_EQ(next.user_id, 0xFFFFFFFFu);
    EXPECT_EQ(next.mgr_ipv4, 0u);
    EXPECT_EQ(next.mgr_port, 0);
    EXPECT_EQ(next.login_number, 0u);
    EXPECT_EQ(next.token[0], 0);
    EXPECT_EQ(qn_net::last_id(), 0u);
    EXPECT_EQ(qn_net::login_server_text(), "127.0.0.2");
    ASSERT_EQ(QN_NET_Cleanup(), 1);
    qn_net::global_set().user_id.store(0xFFFFFFFFu);
}

TEST(NetSdkLife, CleanupIsRefusedWhileSignedInAndLogoutNeedsAConnection)
{
    ASSERT_EQ(QN_NET_Init("127.0.0.1"), 1);
    EXPECT_EQ(QN_NET_Logout(5001), 0);
    EXPECT_EQ(CheckedLastError(), QN_NET_ERR_NO_LINK);

    // As a local connection that is on line.
    qn_net::set_current(*qn_net::session_hold(), qn_net::current_kind::local);
    qn_net::connection_state().store(qn_net::conn_state::local_online);
    EXPECT_EQ(QN_NET_Cleanup(), 0);
    EXPECT_TRUE(qn_net::session()->receiver.running());
    EXPECT_TRUE(qn_net::IsInitialised());
    EXPECT_EQ(QN_NET_Logout(5001), 1);
    EXPECT_EQ(QN_NET_Cleanup(), 1);
    EXPECT_FALSE(qn_net::session()->receiver.running());
}

TEST(NetSdkLife, TracesCarryTheLocalTimeAndTheCallsCourse)
{
    g_traces.clear();
    QN_NET_SetDebugCallBack(&KeepTrace);
    platform::CivilTime before = platform::LocalNow();
    QN_NET_Logout(1);
    QN_NET_SetDebugCallBack(nullptr);
    // The callback is already removed, so this call must add nothing to the two traces of the
    // first one.
    QN_NET_Logout(1);
    ASSERT_EQ(g_traces.size(), 2u);
    const testing_support::TextPattern line(
        R"((\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})  QN_NET_Logout (start|failed\(use QN_NET_Init first\))\n)");
    const auto match = line.Match(g_traces[0]);
    ASSERT_FALSE(match.empty()) << g_traces[0];
    // Only year and month are compared, as the finer fields may have moved on since the time was
    // taken.
    EXPECT_EQ(std::stoi(match[1]), before.year);
    EXPECT_EQ(std::stoi(match[2]), before.month);
    // The time takes 19 characters and two spaces follow, so the text begins at 21.
    EXPECT_EQ(g_traces[1].substr(21), "QN_NET_Logout failed(use QN_NET_Init first)\n");

    // Very long texts are cut, still ending in a line feed.
    g_traces.clear();
    QN_NET_SetDebugCallBack(&KeepTrace);
    qn_net::Trace("%s", std::string(2000, 'x').c_str());
    QN_NET_SetDebugCallBack(nullptr);
    ASSERT_EQ(g_traces.size(), 1u);
    EXPECT_EQ(g_traces[0].size(), 511u);
    EXPECT_EQ(g_traces[0].back(), '\n');
}

struct EventLog {
    std::vector<int32_t> codes;
    static void OnEvent(void*, int32_t code, int32_t, int32_t, void* user)
    {
        static_cast<EventLog*>(user)->codes.push_back(code);
    }
};

TEST(NetSdkLife, EventsGoToTheRegisteredCallbackOnlyAndSurviveCleanup)
{
    qn_net::RaiseEvent(nullptr, QN_NET_EVENT_SERVER_LOST, 0, 0);  // nobody listens: dropped
    EventLog log;
    ASSERT_EQ(QN_NET_SetMsgCallBack(&EventLog::OnEvent, nullptr, &log), 1);
    ASSERT_EQ(QN_NET_Init("127.0.0.1"), 1);
    ASSERT_EQ(QN_NET_Cleanup(), 1);
    qn_net::RaiseEvent(nullptr, QN_NET_EVENT_SERVER_LOST, 0, 0);
    qn_net::ReportByteCount(100);  // no companion registered
    // Exactly one code: the event raised before registration is not delivered later, and init and
    // cleanup raise none. The list is read without waiting, so RaiseEvent must have called back
    // before it returns.
    EXPECT_EQ(log.codes, std::vector<int32_t>{QN_NET_EVENT_SERVER_LOST});
    // The log is a local object, so its callback is removed before it goes out of scope.
    QN_NET_SetMsgCallBack(nullptr, nullptr, nullptr);
}

TEST(NetSdkLife, ServicePortsAndTheLocalUdpRange)
{
    const uint16_t loginPort = qn_net::ports().login.load();
    // Set before the init, which takes the first port of the range as its starting port. Both ends
    // belong to the range: 30010, 30011, 30012, then 30010 again.
    EXPECT_EQ(QN_NET_SetServicePorts(0, 30010, 30012), 1);
    EXPECT_EQ(qn_net::ports().login.load(), loginPort) << "0 keeps the current value";
    ASSERT_EQ(QN_NET_Init("127.0.0.1"), 1);
    EXPECT_EQ(qn_net::global_set().local_udp_port.load(), 30010);
    EXPECT_EQ(qn_net::advance_local_udp_port(), 30011);
    EXPECT_EQ(qn_net::advance_local_udp_port(), 30012);
    EXPECT_EQ(qn_net::advance_local_udp_port(), 30010) << "wraps to the first";
    EXPECT_EQ(QN_NET_SetServicePorts(0, 40000, 30000), 0);
    EXPECT_EQ(CheckedLastError(), QN_NET_ERR_ILLEGAL_PARAM);
    QN_NET_Cleanup();
    // Restores the range whose first port, 18050, another test expects after its init.
    QN_NET_SetServicePorts(0, 18050, 18100);
}

} // namespace
