// The facade's daemon thread, and the thread beside it that fetches the web
// server's tables, pace their retries on the facade's clock, and a clean-up
// or the exit's give-up ends both at once: a clock that never moves on must
// not hold the stop. Without a web server neither the region nor the tables
// ever come, so every try fails and both threads keep waiting.
#include <gtest/gtest.h>

#include "app/qnNetAPI.h"
#include "support/manual_clock.h"
#include "support/this_process.h"
#include "support/wait_until.h"

namespace {

TEST(NetApiDaemon, ACleanUpOrTheExitsGiveUpEndsTheRetriesWithoutWaitingOutThePause)
{
    const struct {
        const char* name;
        void (*end)(qnNetAPI&);
        bool joins; // the threads are gone when it returns
    } ends[] = {
        {"a clean-up", [](qnNetAPI& api) { EXPECT_EQ(api.CleanUp(), 1); }, true},
        // The start-up is given up with the facade's peers: its threads end
        // by themselves, and the clean-up joins them later.
        {"the exit's give-up", [](qnNetAPI& api) { api.GiveUpPeers(); }, false},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        const int before = testing_support::SettledThreadCount();
        testing_support::ManualClock clock;
        {
            qnNetAPI api(clock);
            // The modules keep threads of their own while the facade lives.
            const int withModules = testing_support::SettledThreadCount();
            ASSERT_EQ(api.Init(""), 1);
            // The first tries failed once both threads wait on the clock.
            ASSERT_TRUE(clock.Settle(2));
            EXPECT_EQ(api.IsInit(), 0);
            end.end(api);
            const auto startUpEnded = [&] { return testing_support::ThreadCount() == withModules; };
            EXPECT_TRUE(end.joins ? startUpEnded() : testing_support::WaitUntil(startUpEnded))
                << testing_support::ThreadCount() << " threads, " << withModules << " before the start-up";
            // A new start after a clean-up runs new threads, which the facade ends as it goes.
            EXPECT_EQ(api.CleanUp(), 1);
            ASSERT_EQ(api.Init(""), 1);
        }
        EXPECT_EQ(testing_support::ThreadCount(), before);
    }
}

} // namespace
