// The client against a store that hangs: a transfer on which nothing comes
// for the quiet limit fails then, while one that keeps moving has its whole
// time-out, and an abort from another thread ends the transfers of its
// tickets at once (within the bound of the program's exit), in flight or yet
// to begin. libcurl waits on the real
// clock, so the quiet limit is waited for, bounded from both sides.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Depend/give_up.h"
#include "platform/clock.h"
#include "status_server_suite.h"
#include "support/cloud_test_support.h"
#include "support/wait_until.h"
#include "vqSDK/VlrNetSDK/cloud/corvul_cs_server.h"
#include "vqSDK/VlrNetSDK/cloud/curl_transfer.h"
#include "vqSDK/VlrNetSDK/cloud/transfer_abort.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"

namespace {

using qn_cloud::kStallSeconds;
using qn_cloud::kTransferAborted;
using qn_cloud::kTransferStalled;
using qn_cloud::TransferAbort;

constexpr int64_t kStallMs = kStallSeconds * 1000;
// A hung peer is told within this.
constexpr int64_t kToldWithinMs = 15000;

struct Timed {
    int result = 0;
    int64_t startedMs = 0;
    int64_t endedMs = 0;
    int64_t Took() const { return endedMs - startedMs; }
};

class HangingStore : public cloud_test::StatusServerSuite {
protected:
    // A download of `path` with the default 30 s time-out.
    Timed Download(const std::string& path,
                   std::shared_ptr<const depend::GiveUp> ticket = depend::GiveUp::Never()) const
    {
        qn_cloud::corvul_cs_server client;
        client.SetAbort(std::move(ticket));
        Timed timed;
        timed.startedMs = platform::MonotonicMs();
        timed.result = Run(client, Operation(qn_cloud::kCloudDownloadFile, path, local_.File(Name(path))));
        timed.endedMs = platform::MonotonicMs();
        return timed;
    }

    // The flat call, whose codes stay its four.
    Timed FlatDownload(const std::string& path) const
    {
        const std::string endpoint = Endpoint();
        Timed timed;
        timed.startedMs = platform::MonotonicMs();
        timed.result = QN_NET_Clond_Storage_Download_Aws(7, endpoint.c_str(), "cn-north-1", "s3",
                                                         local_.File("flat").c_str(), path.c_str(), "object.264",
                                                         "ASIAFIXTURE", "fixture-secret", "fixture-token", 0, 30);
        timed.endedMs = platform::MonotonicMs();
        return timed;
    }

    // The requests the server holds without answering.
    static int HeldRequests()
    {
        const std::string path = ServerFile("silent.log");
        if (!cloud_test::fs::exists(path)) return 0;
        const std::string log = cloud_test::ReadFile(path);
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }

    static std::string Name(std::string path)
    {
        for (char& c : path) {
            if (c == '/') c = '_';
        }
        return path;
    }
};

// The rows wait for more than the limit each, so they run side by side.
TEST_F(HangingStore, OnlyATransferThatStopsMovingFailsAtTheQuietLimit)
{
    struct Row {
        const char* path;
        bool flat;
        int result;
    };
    const Row rows[] = {
        {"silent/answers", false, kTransferStalled}, // takes the request and never answers
        {"stall/4096", false, kTransferStalled},     // stops in the middle of its body
        {"silent/flat", true, -1},                   // the flat call: a failure like any other
        {"trickle/4/4000", false, 0},                // one byte every 4 s for 12 s: slow, never quiet
    };
    std::vector<std::future<Timed>> runs;
    for (const Row& row : rows) {
        runs.push_back(std::async(std::launch::async,
                                  [this, row] { return row.flat ? FlatDownload(row.path) : Download(row.path); }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Row& row = rows[i];
        const Timed timed = runs[i].get();
        SCOPED_TRACE(row.path);
        std::printf("%-16s result %5d after %lld ms\n", row.path, timed.result, static_cast<long long>(timed.Took()));
        EXPECT_EQ(timed.result, row.result);
        if (row.result == 0) {
            EXPECT_GE(timed.Took(), 3 * 4000) << "the trickle's own time";
        } else {
            EXPECT_GE(timed.Took(), kStallMs) << "failed before the peer was quiet for the limit";
            EXPECT_LT(timed.Took(), kToldWithinMs) << "a hung peer was told late";
        }
    }
    EXPECT_FALSE(cloud_test::fs::exists(local_.File(Name("stall/4096")))) << "a partial download was left";
}

TEST_F(HangingStore, AnAbortEndsItsTicketsTransfersAtOnceAndNoLaterOnes)
{
    TransferAbort abort("the test's transfers");
    const std::shared_ptr<const depend::GiveUp> ticket = abort.Take();
    const int heldBefore = HeldRequests();
    constexpr int kHeld = 3;
    std::vector<std::future<Timed>> held;
    for (int i = 0; i < kHeld; ++i) {
        held.push_back(std::async(std::launch::async,
                                  [this, ticket, i] { return Download("silent/" + std::to_string(i), ticket); }));
    }
    ASSERT_TRUE(testing_support::WaitUntil([&] { return HeldRequests() == heldBefore + kHeld; }))
        << HeldRequests() - heldBefore << " requests reached the store";
    const int64_t abortedMs = platform::MonotonicMs();
    abort.AbortAll();
    for (std::future<Timed>& run : held) {
        const Timed timed = run.get();
        std::printf("held transfer ended %lld ms after the abort\n", static_cast<long long>(timed.endedMs - abortedMs));
        EXPECT_EQ(timed.result, kTransferAborted);
        // Far below the quiet limit: the abort ended it, not a time-out.
        EXPECT_LT(timed.endedMs - abortedMs, testing_support::kGiveUpBoundMs);
    }

    // A transfer begun later on a ticket taken before the abort ends before its request.
    EXPECT_EQ(Download("silent/late", ticket).result, kTransferAborted);
    EXPECT_EQ(HeldRequests(), heldBefore + kHeld) << "an aborted ticket's transfer reached the store";
    // A ticket taken after the abort is untouched by it.
    EXPECT_EQ(Download("status/200", abort.Take()).result, 0);
}

} // namespace
