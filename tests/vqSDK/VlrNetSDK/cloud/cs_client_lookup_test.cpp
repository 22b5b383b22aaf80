// The client with the store's host given by name: the name is looked up
// beside the transfer, through the lookup the client is given (here the
// test's, in place of the system's resolver), and handed to libcurl as
// found, so that libcurl never waits on a resolver of its own. An abort
// ends the wait for a lookup that hangs at once (within the bound of the
// program's exit), a lookup that never
// answers fails the transfer at the quiet limit (or the transfer's own
// time-out when that is shorter), and the answer that comes after is
// dropped. libcurl waits on the real clock: the limits are waited for,
// bounded from both sides.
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
#include "support/held_lookup.h"
#include "support/wait_until.h"
#include "vqSDK/VlrNetSDK/cloud/corvul_cs_server.h"
#include "vqSDK/VlrNetSDK/cloud/curl_transfer.h"
#include "vqSDK/VlrNetSDK/cloud/transfer_abort.h"

namespace {

using qn_cloud::kStallSeconds;
using qn_cloud::kTransferAborted;
using qn_cloud::kTransferStalled;
using qn_cloud::TransferAbort;
using testing_support::WaitUntil;

constexpr int64_t kStallMs = kStallSeconds * 1000;
// A hung peer is told within this.
constexpr int64_t kToldWithinMs = 15000;
// Far below the quiet limit: what an abort, not a time-out, ends within.
constexpr int64_t kAtOnceMs = kStallMs / 2;
constexpr char kStoreName[] = "cloud-store.test";
// libcurl's code for a host it could not resolve (6), as the client gives it.
constexpr int kNotResolved = -(6 + 2);

struct Timed {
    int result = 0;
    int64_t startedMs = 0;
    int64_t endedMs = 0;
    int64_t Took() const { return endedMs - startedMs; }
};

class StoreByName : public cloud_test::StatusServerSuite {
protected:
    void TearDown() override
    {
        // A lookup a failed test left held ends now, not at the process's end.
        lookup_->Release();
    }

    // The status server's endpoint with its host given by name.
    static std::string NamedEndpoint(const std::string& name = kStoreName)
    {
        std::string endpoint = Endpoint();
        endpoint.replace(endpoint.find("127.0.0.1"), 9, name);
        return endpoint;
    }

    // A download of `path` from `endpoint` whose host the test's lookup looks up.
    Timed Download(const std::string& endpoint, const std::string& path, int timeoutSeconds = 30,
                   std::shared_ptr<const depend::GiveUp> giveUp = depend::GiveUp::Never()) const
    {
        qn_cloud::corvul_cs_server client;
        client.SetHostLookup(lookup_);
        client.SetAbort(std::move(giveUp));
        client.SetTimeout(timeoutSeconds);
        client.SetEndpoint(endpoint, "cn-north-1", "s3");
        std::string name = path;
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        const qn_cloud::CloudOperation operation = Operation(qn_cloud::kCloudDownloadFile, path, local_.File(name));
        if (client.GET_CLOND_STORAGE_SIGN(&operation) != 0) return {1000, 0, 0};
        Timed timed;
        timed.startedMs = platform::MonotonicMs();
        timed.result = client.CORVUL_AWS_UDSever(&operation, nullptr, 0, true);
        timed.endedMs = platform::MonotonicMs();
        return timed;
    }

    std::shared_ptr<testing_support::HeldLookup> lookup_ = std::make_shared<testing_support::HeldLookup>();
};

TEST_F(StoreByName, TheNameIsLookedUpBesideTheTransferAndItsAddressesUsed)
{
    struct Row {
        const char* name;
        bool named;
        std::vector<std::string> addresses; // the lookup's answer; none: not found
        int result;
    };
    const Row rows[] = {
        {"an IPv4 address", true, {"127.0.0.1"}, 0},
        // The store listens on IPv4 alone: the IPv6 address is tried first and refused.
        {"an IPv6 address before it", true, {"::1", "127.0.0.1"}, 0},
        {"no address", true, {}, kNotResolved},
        {"an address for a host", false, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lookup_->Answer(kStoreName, row.addresses);
        const int lookupsBefore = lookup_->Begun();
        const Timed timed = Download(row.named ? NamedEndpoint() : Endpoint(), "status/200");
        EXPECT_EQ(timed.result, row.result);
        EXPECT_LT(timed.Took(), kAtOnceMs);
        // A host given as an address is connected to as it is.
        EXPECT_EQ(lookup_->Begun() - lookupsBefore, row.named ? 1 : 0);
    }
}

// The rows wait for the limits, so they run side by side on one held
// lookup, each for a name of its own (transfers to one name would share its
// lookup).
TEST_F(StoreByName, ALookupThatHangsIsLeftBehindByAnAbortAndByTheQuietLimit)
{
    lookup_->Hold();
    struct Row {
        const char* name;
        const char* host;
        int timeoutSeconds;
        bool aborted;
        int result;
        int64_t atLeastMs;
        int64_t belowMs;
    };
    const Row rows[] = {
        {"aborted", "aborted.cloud-store.test", 30, true, kTransferAborted, 0, testing_support::kGiveUpBoundMs},
        {"quiet", "quiet.cloud-store.test", 30, false, kTransferStalled, kStallMs, kToldWithinMs},
        // The transfer's own time-out counts its lookup in, as libcurl's did.
        {"timed out", "late.cloud-store.test", 3, false, -30, 3000, kStallMs},
    };
    TransferAbort abort("the test's transfers");
    const std::shared_ptr<const depend::GiveUp> ticket = abort.Take();
    std::vector<std::future<Timed>> runs;
    for (const Row& row : rows) {
        lookup_->Answer(row.host, {"127.0.0.1"});
        runs.push_back(std::async(std::launch::async, [this, row, ticket] {
            return Download(NamedEndpoint(row.host), "status/200", row.timeoutSeconds,
                            row.aborted ? ticket : depend::GiveUp::Never());
        }));
    }
    const int held = static_cast<int>(std::size(rows));
    ASSERT_TRUE(WaitUntil([&] { return lookup_->Begun() == held; })) << lookup_->Begun() << " lookups began";
    const int64_t abortedMs = platform::MonotonicMs();
    abort.AbortAll();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const Timed timed = runs[i].get();
        const int64_t tookMs = row.aborted ? timed.endedMs - abortedMs : timed.Took();
        std::printf("%-9s result %5d after %lld ms\n", row.name, timed.result, static_cast<long long>(tookMs));
        EXPECT_EQ(timed.result, row.result);
        EXPECT_GE(tookMs, row.atLeastMs);
        EXPECT_LT(tookMs, row.belowMs);
    }
    EXPECT_EQ(lookup_->Ended(), 0) << "a transfer waited for its lookup's answer";

    // The answers that come now have no one waiting for them.
    lookup_->Release();
    ASSERT_TRUE(WaitUntil([&] { return lookup_->Ended() == held; })) << lookup_->Ended() << " lookups ended";
    for (const Row& row : rows) EXPECT_EQ(Download(NamedEndpoint(row.host), "status/200").result, 0) << row.name;
}

} // namespace
