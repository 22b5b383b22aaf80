// The program's give-up on its peers as it ends: each kind of wait of the SDK
// on a peer that never answers ends at once (within the bound of the
// program's exit), one under way as well as one begun after, as a peer that
// never answered would end it, and the daily log names it. The next session
// waits again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/net_socket.h"
#include "support/daily_log.h"
#include "support/loopback_sockets.h"
#include "support/started_data_folder.h"
#include "support/unanswered_listeners.h"
#include "support/wait_until.h"
#include "vqSDK/VlrNetSDK/net_utils.h"
#include "vqSDK/VlrNetSDK/pending_request.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_session.h"
#include "vqSDK/VlrNetSDK/sdk_state.h"

namespace {

using namespace qn_net;
using testing_support::kEventBoundMs;

// Each wait's own time-out: far beyond the bound that "at once" is held to,
// so that a busy machine cannot blur the two.
constexpr int64_t kOwnTimeOutMs = 3 * kEventBoundMs;

class NetSdkGiveUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testing_support::StartedDataFolder().empty());
        // The one listener of the process while the queue is filled: a
        // connection to it never completes.
        full_ = testing_support::ListenLoopback(platform::NetFamily::IPv4, 0, 1);
        ASSERT_GE(full_, 0);
        filled_ = std::make_unique<testing_support::UnansweredListeners>(::getpid());
        ASSERT_EQ(filled_->error(), "");
        // Takes every connection (the kernel does) and answers none.
        silent_ = testing_support::ListenLoopback(platform::NetFamily::IPv4, 0, 16);
        ASSERT_GE(silent_, 0);
        ASSERT_EQ(QN_NET_SetServicePorts(platform::LocalPort(silent_), 0, 0), 1);
        global_set().login_timeout_ms.store(static_cast<int32_t>(kOwnTimeOutMs));
    }
    void TearDown() override
    {
        QN_NET_Cleanup();
        global_set().login_timeout_ms.store(kDefaultLoginTimeoutMs);
        filled_.reset();
        platform::CloseSocket(silent_);
        platform::CloseSocket(full_);
    }
    // The waits as the calls make them: true when the call ended as on a
    // peer that never answered.
    bool AwaitAnAnswer()
    {
        pending_list list;
        pending_request record("remotefile");
        list.add(7, 20100, &record);
        return await_reply(list, record, kOwnTimeOutMs) == wait_outcome::timed_out;
    }
    bool ConnectToAFullQueue()
    {
        const int socket = utils::instance().connect_with_timeout("127.0.0.1", platform::LocalPort(full_),
                                                                  static_cast<int>(kOwnTimeOutMs / 1000), 0);
        platform::CloseSocket(socket);
        return socket < 0;
    }
    bool SignInToASilentServer()
    {
        QN_NET_LOGIN_INFO info{};
        std::snprintf(info.account, sizeof info.account, "%s", "demo");
        std::snprintf(info.password, sizeof info.password, "%s", "secret");
        std::snprintf(info.terminal, sizeof info.terminal, "%s", "error token");
        uint32_t address = 0, user = 0;
        if (QN_NET_Login(&info, &address, &user) == 1) return false;
        // Given up before its connection was made, it was never made.
        int32_t code = 0;
        QN_NET_GetLastError(&code);
        return code == QN_NET_ERR_TIMEOUT || code == QN_NET_ERR_LOGIN_CONNECT;
    }
    std::string LogSince(std::size_t offset) const
    {
        const std::string log = testing_support::DailyLogText(testing_support::StartedDataFolder());
        return log.size() > offset ? log.substr(offset) : std::string();
    }

    int full_ = platform::kNoSocket;
    int silent_ = platform::kNoSocket;
    std::unique_ptr<testing_support::UnansweredListeners> filled_;
};

TEST_F(NetSdkGiveUp, EveryWaitOnAPeerEndsAtOnceWhetherUnderWayOrBegunAfter)
{
    const auto connectTo = [](int listener) {
        return "connect to 127.0.0.1:" + std::to_string(platform::LocalPort(listener));
    };
    const struct {
        const char* name;
        std::function<bool()> wait;
        std::vector<std::string> logged; // how the log may name it
    } cases[] = {
        {"an answer awaited", [this] { return AwaitAnAnswer(); }, {"remotefile"}},
        {"a connection being made", [this] { return ConnectToAFullQueue(); }, {connectTo(full_)}},
        {"the login server's answer", [this] { return SignInToASilentServer(); }, {"getsalt", connectTo(silent_)}},
    };
    for (const auto& c : cases) {
        for (const bool underWay : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (underWay ? ", under way" : ", begun after"));
            // A session of its own: the last one's give-up ended with it.
            QN_NET_Cleanup();
            ASSERT_EQ(QN_NET_Init("127.0.0.1"), 1);
            ASSERT_FALSE(session()->give_up->Given());
            const std::size_t logged = testing_support::DailyLogText(testing_support::StartedDataFolder()).size();
            if (!underWay) {
                EXPECT_EQ(QN_NET_GiveUpWaits(), 1);
            }
            int64_t givenUpMs = platform::MonotonicMs();
            std::future<bool> waiting = std::async(std::launch::async, c.wait);
            if (underWay) {
                ASSERT_TRUE(testing_support::WaitUntil([] { return session()->give_up->WaitsUnderWay() > 0; }))
                    << "it never waited";
                givenUpMs = platform::MonotonicMs();
                EXPECT_EQ(QN_NET_GiveUpWaits(), 1);
            }
            ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kEventBoundMs)), std::future_status::ready)
                << "it waited on";
            EXPECT_TRUE(waiting.get()) << "it did not end as on a peer that never answered";
            EXPECT_LT(platform::MonotonicMs() - givenUpMs, testing_support::kGiveUpBoundMs);
            const std::string log = LogSince(logged);
            bool named = false;
            for (const std::string& name : c.logged) {
                const std::string line = underWay ? "gave up waiting for " + name : name + " not waited for";
                named = named || log.find(line) != std::string::npos;
            }
            EXPECT_TRUE(named) << log;
        }
    }
}

} // namespace
