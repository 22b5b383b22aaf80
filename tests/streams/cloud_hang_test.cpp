// Cloud play against a store that hangs: it takes the connection and never
// answers. A status server that holds every request stands for it where no
// recording has to arrive, a relay in front of moto_server that stops
// forwarding where the play must first show real pictures. A stop answers
// at once, a new play does not wait for the old one's transfer, a start
// given up at any moment of its transfer makes no request or ends at once,
// a hung segment or day index is told once the quiet limit has passed, and
// once the store answers again the next play plays. libcurl waits on the
// real clock: the quiet limit is waited for and bounded from both sides.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "Depend/give_up.h"
#include "cloud_play_fixture.h"
#include "formats/day_index.h"
#include "platform/net_socket.h"
#include "platform/paths.h"
#include "streams/vq_cloud.h"
#include "support/child_process.h"
#include "support/cloud_day_fixture.h"
#include "support/held_lookup.h"
#include "support/loopback_sockets.h"
#include "support/moto_store_fixture.h"
#include "support/this_process.h"
#include "support/wait_until.h"
#include "vqSDK/VlrNetSDK/cloud/curl_transfer.h"

namespace {

using cloud_test::Quote;
using testing_support::WaitUntil;

constexpr int32_t kCamera = streams_test::kCloudCamera;
constexpr int kFrames = cloud_test::kSegmentFrames;
constexpr int kSlot = 3600; // 10:00:00
constexpr int64_t kQuietMs = qn_cloud::kStallSeconds * 1000;
// A hung store is told within this.
constexpr int64_t kToldWithinMs = 15000;
// Far below the quiet limit: what an abort, not a time-out, ends within.
constexpr int64_t kAtOnceMs = testing_support::kGiveUpBoundMs;

const cloud_test::CloudDate kHeldDay{2026, 4, 1};  // no segment reaches the player
const cloud_test::CloudDate kLocalDay{2026, 4, 2}; // its index and segment on disk
const cloud_test::CloudDate kStoreDay{2026, 4, 3}; // three segments in moto

VQ_CLOUD_TIME PlayFrom(const cloud_test::CloudDate& date)
{
    return streams::PackCloudTime({date.year, date.month, date.day, 10, 0, 10, 59});
}

int64_t Since(int64_t startMs) { return platform::MonotonicMs() - startMs; }

class CloudHang : public streams_test::CloudPlayerFixture {
protected:
    static void SetUpTestSuite()
    {
        suite_ = new cloud_test::TempFolder;
        holder_ = new cloud_test::PeerProcess("/usr/bin/python3 " +
                                                  Quote(cloud_test::SourcePath("tools/cloudsim/status_server.py")) +
                                                  " " + Quote(suite_->Folder()),
                                              suite_->File("port.txt"), 30);
        const cloud_test::CloudDayFixture fixture(*suite_);
        segmentsMade_ = fixture.MakeTone();
        for (int k = 0; k < 3 && segmentsMade_; ++k) {
            segmentsMade_ = fixture.MakeSegment(k, cloud_test::PackedSeiTime(kStoreDay, 10, 0, 10 * k));
        }
        if (!segmentsMade_ || !cloud_test::MotoServer::Installed() || cloud_test::MotoServer::Get() == nullptr) return;
        const cloud_test::Store& store = *cloud_test::MotoServer::Get();
        storeDayPut_ = fixture.PutDayIndex(store, kStoreDay, {kSlot, kSlot + 1, kSlot + 2});
        for (int k = 0; k < 3 && storeDayPut_; ++k) {
            storeDayPut_ = fixture.PutSegment(store, kStoreDay, kSlot + k, "seg" + std::to_string(k) + ".264");
        }
    }
    static void TearDownTestSuite()
    {
        delete holder_;
        delete suite_;
        holder_ = nullptr;
        suite_ = nullptr;
    }

    // Signs in with a store that holds every request it is sent.
    void StartWithHoldingStore()
    {
        ASSERT_TRUE(holder_->Ready()) << "the status server did not start";
        ASSERT_TRUE(segmentsMade_) << "the segments were not made (ffmpeg with libx264, the fixture tools)";
        const std::string store = local_.File("holding_store.txt");
        cloud_test::WriteFile(store, "endpoint=http://127.0.0.1:" + cloud_test::ReadFile(suite_->File("port.txt")) +
                                         "\nregion=us-east-1\nbucket=silent\nprefix=held\n"
                                         "access_key=AKIAEXAMPLEKEY000001\nsecret_key=example\ntoken=t\n");
        ASSERT_NO_FATAL_FAILURE(StartPlayer(store));
        // The held day's segment is listed on disk; the local day is there
        // whole, with the first of the store day's segments.
        ASSERT_TRUE(platform::MakeDirectories(CameraFolder()));
        for (const cloud_test::CloudDate& day : {kHeldDay, kLocalDay}) {
            cloud_test::WriteFile(qn_cloud::DayIndexFileName(CameraFolder(), day.year, day.month, day.day),
                                  streams_test::CompleteDayIndex({kSlot}));
        }
        cloud_test::WriteFile(CameraFolder() + cloud_test::SegmentName(kLocalDay, kSlot),
                              cloud_test::ReadFile(suite_->File("seg0.264")));
    }

    // The requests the store holds (and has held) without answering.
    static int Held()
    {
        const std::string path = suite_->File("silent.log");
        if (!platform::PathExists(path)) return 0;
        const std::string log = cloud_test::ReadFile(path);
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }
    // Waits until the store holds one request more than `before`.
    static bool HoldsOneMore(int before)
    {
        return WaitUntil([before] { return Held() == before + 1; });
    }

    static inline cloud_test::TempFolder* suite_ = nullptr;
    static inline cloud_test::PeerProcess* holder_ = nullptr;
    static inline bool segmentsMade_ = false;
    static inline bool storeDayPut_ = false;
};

// Each way the controller ends a play whose segment the store holds: the
// call returns once the player's threads have ended, at once.
TEST_F(CloudHang, AStopAnswersAtOnceWhileTheStoreHoldsASegment)
{
    ASSERT_NO_FATAL_FAILURE(StartWithHoldingStore());
    const struct {
        const char* name;
        std::function<void()> stop;
        bool destroys;
    } stops[] = {
        {"stop download, then play",
         [] {
             vqCloudStopDown();
             vqStopPlayCloud();
         },
         false},
        {"stop play, then download",
         [] {
             vqStopPlayCloud();
             vqCloudStopDown();
         },
         false},
        {"destroy", [] { vqCloudDestroy(); }, true},
    };
    for (const auto& row : stops) {
        SCOPED_TRACE(row.name);
        const int before = Held();
        int result = 1;
        ASSERT_EQ(vqCloudStartPlay(kCamera, PlayFrom(kHeldDay), &result), 0);
        ASSERT_EQ(result, 0);
        ASSERT_TRUE(HoldsOneMore(before)) << "the segment's request did not reach the store";
        const int64_t stoppedAt = platform::MonotonicMs();
        row.stop();
        const int64_t tookMs = Since(stoppedAt);
        std::printf("%s: returned, its threads ended, after %lld ms\n", row.name, static_cast<long long>(tookMs));
        EXPECT_LT(tookMs, kAtOnceMs) << "the stop waited for the transfer";
        EXPECT_EQ(testing_support::SettledThreadCount(), baseline_) << "a cloud thread was left behind";
        EXPECT_EQ(got_.Count(streams::kCloudEventSegmentLost), 0) << "a stopped play told a lost segment";
        if (row.destroys) {
            ASSERT_NO_FATAL_FAILURE(MakePlayer());
        }
    }
}

// A new play asked for while the store holds the last one's segment starts
// at once: the held transfer is dropped, and nothing of it is told.
TEST_F(CloudHang, ANewPlayDoesNotWaitForTheSegmentTheStoreHoldsForTheOneBefore)
{
    ASSERT_NO_FATAL_FAILURE(StartWithHoldingStore());
    const int before = Held();
    int result = 1;
    ASSERT_EQ(vqCloudStartPlay(kCamera, PlayFrom(kHeldDay), &result), 0);
    ASSERT_TRUE(HoldsOneMore(before)) << "the segment's request did not reach the store";
    const int64_t askedAt = platform::MonotonicMs();
    ASSERT_EQ(vqCloudStartPlay(kCamera, PlayFrom(kLocalDay), &result), 0);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(WaitUntil([&] { return got_.Count(streams::kCloudEventSegmentEnd) == 1; }))
        << got_.Frames() << " pictures of the new play";
    int64_t firstPictureAfterMs;
    {
        std::lock_guard<std::mutex> hold(got_.mutex);
        firstPictureAfterMs = got_.firstPictureMs - askedAt;
        EXPECT_EQ(got_.videoFrames, kFrames);
        EXPECT_EQ(got_.segmentsLeft, std::vector<int>{0});
    }
    std::printf("the new play's first picture came %lld ms after it was asked for\n",
                static_cast<long long>(firstPictureAfterMs));
    EXPECT_LT(firstPictureAfterMs, kAtOnceMs) << "the new play waited for the old one's transfer";
    EXPECT_EQ(got_.Count(streams::kCloudEventSegmentLost), 0) << "the old play's dropped segment was told";
    EXPECT_EQ(Held(), before + 1) << "the old play's segment was asked for again";
}

// A listening socket that takes connections and never answers: a TLS
// client's handshake on it stays under way, what it sent waiting unread.
class SilentListener {
public:
    SilentListener() : socket_(testing_support::ListenLoopback(platform::NetFamily::IPv4, 0, 4))
    {
        if (socket_ != platform::kNoSocket && !platform::SetNonBlocking(socket_)) Close(socket_);
    }
    ~SilentListener()
    {
        Close(connection_);
        Close(socket_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    bool Listening() const { return socket_ != platform::kNoSocket; }
    uint16_t Port() const { return platform::LocalPort(socket_); }
    // Takes the waiting connection; true once the client sent something on it.
    bool HeardFrom()
    {
        if (connection_ == platform::kNoSocket) connection_ = testing_support::AcceptConnection(socket_);
        char byte = 0;
        return connection_ != platform::kNoSocket && platform::ReceiveBytes(connection_, &byte, 1) == 1;
    }

private:
    static void Close(int& socket)
    {
        if (socket != platform::kNoSocket) platform::CloseSocket(socket);
        socket = platform::kNoSocket;
    }

    int socket_;
    int connection_ = platform::kNoSocket;
};

// The lookup that looks the store's host name up for the player while it lives.
class PlayerLookup {
public:
    PlayerLookup() { streams::cloudSetHostLookup(lookup_); }
    ~PlayerLookup()
    {
        lookup_->Release();
        streams::cloudSetHostLookup(nullptr);
    }
    PlayerLookup(const PlayerLookup&) = delete;
    PlayerLookup& operator=(const PlayerLookup&) = delete;
    testing_support::HeldLookup& operator*() const { return *lookup_; }
    testing_support::HeldLookup* operator->() const { return lookup_.get(); }

private:
    std::shared_ptr<testing_support::HeldLookup> lookup_ = std::make_shared<testing_support::HeldLookup>();
};

// The controller gives a start up (the user asked for another play, or
// stopped) at any moment after asking for it, and the start may not yet
// have reached its transfer: before the start took its ticket, while the
// store's host name is looked up, while the connection is made (a TLS
// handshake the store never answers) and while the day index's body comes.
// Each time the start fails at once, having asked the store nothing when it
// was given up before it began, and leaves no part of the index behind.
TEST_F(CloudHang, AStartGivenUpAtAnyMomentOfItsTransferEndsAtOnce)
{
    ASSERT_TRUE(holder_->Ready()) << "the status server did not start";
    enum class Moment { BeforeTheTicket, Lookup, Connecting, Body };
    struct Row {
        const char* name;
        Moment moment;
        const char* scheme;
        const char* bucket; // the status server's answer: held, or a body that stops halfway
        const char* prefix;
    };
    const Row rows[] = {
        {"before the start took its ticket", Moment::BeforeTheTicket, "http", "silent", "held"},
        {"while the host name is looked up", Moment::Lookup, "http", "silent", "held"},
        {"while the connection is made", Moment::Connecting, "https", "silent", "held"},
        {"while the body comes", Moment::Body, "http", "stall", "8192"},
    };
    const std::string storeHost = "cloud-store.test";
    const std::string statusPort = cloud_test::ReadFile(suite_->File("port.txt"));
    const std::string storeFile = local_.File("named_store.txt");
    const auto useStore = [&](const Row& row, const std::string& port) {
        cloud_test::WriteFile(storeFile, "endpoint=" + std::string(row.scheme) + "://" + storeHost + ":" + port +
                                             "\nregion=us-east-1\nbucket=" + row.bucket + "\nprefix=" + row.prefix +
                                             "\naccess_key=AKIAEXAMPLEKEY000001\nsecret_key=example\ntoken=t\n");
    };
    const PlayerLookup lookup;
    lookup->Answer(storeHost, {"127.0.0.1"});
    cloud_test::WriteFile(storeFile, "");
    ASSERT_NO_FATAL_FAILURE(StartPlayer(storeFile));
    const VQ_CLOUD_TIME day = PlayFrom({2026, 5, 2});
    // Each row's camera is new to the player: it fetches the row's store anew.
    int32_t camera = kCamera;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++camera;
        SilentListener listener;
        ASSERT_TRUE(listener.Listening());
        useStore(row, row.moment == Moment::Connecting ? std::to_string(listener.Port()) : statusPort);
        if (row.moment == Moment::Lookup) lookup->Hold();
        const std::string index = qn_cloud::DayIndexFileName(CameraFolder(camera), 2026, 5, 2);
        const auto indexArriving = [&] {
            std::error_code error;
            for (const auto& entry : cloud_test::fs::directory_iterator(CameraFolder(camera), error)) {
                if (entry.path().string().rfind(index + ".part", 0) == 0 && entry.file_size(error) > 0) return true;
            }
            return false;
        };
        const int heldBefore = Held();
        const int lookupsBefore = lookup->Begun();
        const std::function<bool()> reached[] = {
            [] { return true; },
            [&] { return lookup->Begun() > lookupsBefore; },
            [&] { return listener.HeardFrom(); },
            indexArriving,
        };
        // The request the start serves, as the controller gives it up.
        const std::shared_ptr<depend::GiveUp> request = depend::GiveUp::Make("the test's request");
        const auto start = [request, camera, day] {
            int result = 0;
            const int answer = vqCloudStartPlay(camera, day, &result, request);
            return std::make_pair(answer, result);
        };
        const auto giveUp = [request] { request->Give(); };
        std::pair<int, int> outcome;
        int64_t tookMs = 0;
        if (row.moment == Moment::BeforeTheTicket) {
            giveUp();
            const int64_t startedAt = platform::MonotonicMs();
            outcome = start();
            tookMs = Since(startedAt);
        } else {
            auto run = std::async(std::launch::async, start);
            ASSERT_TRUE(WaitUntil(reached[static_cast<int>(row.moment)])) << "the moment did not come";
            const int64_t givenUpAt = platform::MonotonicMs();
            giveUp();
            outcome = run.get();
            tookMs = Since(givenUpAt);
        }
        std::printf("given up %s: the start ended %lld ms after\n", row.name, static_cast<long long>(tookMs));
        EXPECT_EQ(outcome, std::make_pair(1, -1));
        EXPECT_LT(tookMs, kAtOnceMs) << "the start waited for its transfer";
        if (row.moment == Moment::BeforeTheTicket) {
            EXPECT_EQ(lookup->Begun(), lookupsBefore) << "the given-up start looked the store up";
            EXPECT_EQ(Held(), heldBefore) << "the given-up start asked the store";
        }
        EXPECT_FALSE(platform::PathExists(index)) << "an index was left";
        EXPECT_FALSE(indexArriving()) << "a part of the index was left";
        // The lookup left behind answers now, to no one.
        lookup->Release();
        EXPECT_TRUE(WaitUntil([&] { return lookup->Ended() == lookup->Begun(); }));
    }
    EXPECT_EQ(got_.Count(streams::kCloudEventSegmentLost), 0);
}

// A search or a play's start whose day index the store holds fails with the
// code told as "Search failed." once the quiet limit has passed; a stop
// ends one at once.
TEST_F(CloudHang, AHeldDayIndexFailsTheSearchAtTheQuietLimitOrAtOnceOnAStop)
{
    ASSERT_NO_FATAL_FAILURE(StartWithHoldingStore());
    // No index of these days on disk.
    const VQ_CLOUD_TIME searched = PlayFrom({2026, 5, 1});
    const VQ_CLOUD_TIME started = PlayFrom({2026, 5, 2});

    int before = Held();
    auto start = std::async(std::launch::async, [&] {
        int result = 0;
        const int answer = vqCloudStartPlay(kCamera, started, &result);
        return std::make_pair(answer, result);
    });
    ASSERT_TRUE(HoldsOneMore(before)) << "the index request did not reach the store";
    const int64_t stoppedAt = platform::MonotonicMs();
    EXPECT_EQ(vqStopPlayCloud(), 0);
    const std::pair<int, int> startAnswer = start.get();
    const int64_t startEndedMs = Since(stoppedAt);
    std::printf("a held start ended %lld ms after the stop\n", static_cast<long long>(startEndedMs));
    EXPECT_EQ(startAnswer, std::make_pair(1, -1));
    EXPECT_LT(startEndedMs, kAtOnceMs) << "the stop waited for the index transfer";

    before = Held();
    const int64_t searchedAt = platform::MonotonicMs();
    int result = 0;
    EXPECT_EQ(vqCloudSearchFile(kCamera, searched, &result), 1);
    const int64_t searchMs = Since(searchedAt);
    std::printf("a held search failed after %lld ms\n", static_cast<long long>(searchMs));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Held(), before + 1) << "tried once, not again";
    EXPECT_GE(searchMs, kQuietMs) << "failed before the store was quiet for the limit";
    EXPECT_LT(searchMs, kToldWithinMs) << "a hung store was told late";
}

// The store hangs in the middle of a play (a relay in front of it stops
// forwarding): the play shows the segments fetched before, then waits for
// pictures, and once the quiet limit has passed it is told the next segment
// was lost, at its moment; retries do not multiply the wait. Once the store
// answers again, the same play plays the day whole.
TEST_F(CloudHang, AStoreThatHangsMidPlayIsToldAtItsSegmentAndPlaysOnceItIsBack)
{
    if (!cloud_test::MotoServer::Installed()) GTEST_SKIP() << "moto is not installed (bash scripts/oracles.sh)";
    ASSERT_TRUE(storeDayPut_)
        << "the day did not reach the store (ffmpeg with libx264, the fixture tools, moto_server)";
    const cloud_test::Store& store = *cloud_test::MotoServer::Get();
    const std::string portFile = local_.File("relay.port");
    const std::string stateFile = local_.File("relay.state");
    testing_support::ChildProcess relay("/usr/bin/python3 " +
                                        Quote(cloud_test::SourcePath("tools/cloudsim/store_relay.py")) + " --target " +
                                        store.endpoint.substr(store.endpoint.find("//") + 2) + " --port-file " +
                                        Quote(portFile) + " --state-file " + Quote(stateFile));
    ASSERT_TRUE(WaitUntil([&] { return platform::PathExists(portFile); })) << "the relay did not start";
    const auto relayIs = [&](const std::string& state) {
        return WaitUntil([&] { return cloud_test::ReadFile(stateFile).rfind(state, 0) == 0; });
    };
    std::string relayed = cloud_test::ReadFile(store.stateFile);
    std::string port = cloud_test::ReadFile(portFile);
    port.erase(port.find_last_not_of('\n') + 1);
    relayed.replace(relayed.find(store.endpoint), store.endpoint.size(), "http://127.0.0.1:" + port);
    cloud_test::WriteFile(local_.File("relayed_store.txt"), relayed);
    ASSERT_NO_FATAL_FAILURE(StartPlayer(local_.File("relayed_store.txt")));

    // The first picture waits until two segments are fetched and the store
    // hangs: the third is asked for of a store that does not answer.
    std::atomic<bool> firstHeld{false};
    std::atomic<bool> hung{false};
    got_.beforePicture = [&](int picture) {
        if (picture != 1) return;
        firstHeld = true;
        WaitUntil([&] { return hung.load(); });
    };
    int result = 1;
    ASSERT_EQ(vqCloudStartPlay(kCamera, PlayFrom(kStoreDay), &result), 0);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(WaitUntil([&] { return firstHeld && streams::CloudPlayerObject()->Downloaded() == 2; }))
        << streams::CloudPlayerObject()->Downloaded() << " segments fetched";
    ::kill(relay.Pid(), SIGUSR1);
    ASSERT_TRUE(relayIs("hung"));
    const int64_t hungAt = platform::MonotonicMs();
    hung = true;

    ASSERT_TRUE(WaitUntil([&] { return got_.Count(streams::kCloudEventSegmentLost) == 1; }))
        << got_.Frames() << " pictures";
    {
        std::lock_guard<std::mutex> hold(got_.mutex);
        const int64_t toldAfterMs = got_.lostMs - hungAt;
        std::printf("the lost segment was told %lld ms after the store hung\n", static_cast<long long>(toldAfterMs));
        EXPECT_GE(toldAfterMs, kQuietMs) << "told before the store was quiet for the limit";
        EXPECT_LT(toldAfterMs, kToldWithinMs) << "a hung store was told late";
        EXPECT_EQ(got_.lostSeconds, std::vector<int>{10 * 3600 + 20}) << "the third segment's moment, 10:00:20";
        EXPECT_EQ(got_.picturesAtLoss, 2 * kFrames);
        // The play waited for pictures, with every one before shown, before it was told.
        ASSERT_FALSE(got_.picturesAtWaits.empty());
        EXPECT_EQ(got_.picturesAtWaits.back(), 2 * kFrames);
        EXPECT_EQ(got_.segmentsLeft, (std::vector<int>{2, 1}));
    }

    // Back: the next play of the day plays it whole, without a new player.
    ::kill(relay.Pid(), SIGUSR2);
    ASSERT_TRUE(relayIs("forwarding"));
    got_.ForgetEvents();
    const int before = got_.Frames();
    ASSERT_EQ(vqCloudStartPlay(kCamera, PlayFrom(kStoreDay), &result), 0);
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(WaitUntil([&] { return got_.Count(streams::kCloudEventSegmentEnd) == 3; }))
        << got_.Frames() - before << " pictures after the store came back";
    EXPECT_EQ(got_.Frames() - before, 3 * kFrames);
    EXPECT_EQ(got_.Count(streams::kCloudEventSegmentLost), 0);
    EXPECT_EQ(vqStopPlayCloud(), 0);
    EXPECT_EQ(vqCloudStopDown(), 0);
}

} // namespace
