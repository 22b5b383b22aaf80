// The TF-card play module against the simulated camera service: the camera's
// card behind the management server on one of the two play routes (the LAN
// camera, or the video server that relays the camera), the hub signed in,
// which learnt the route from a live play, as the client shows a camera live
// before its card, and the module's owner, which keeps what it receives.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "support/hold_ups.h"
#include "support/this_process.h"
#include "support/wait_until.h"
#include "vqSDK/VlrIPCRcd/vlr_ipc_rcd.h"
#include "vqSDK/VlrNetSDK/camsim_peer.h"
#include "vqSDK/VlrNetSDK/media/media_peer.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_state.h"
#include "vqSDK/VlrRealplay/mont_frame_info.h"
#include "vqSDK/VlrRealplay/mont_stream_head.h"
#include "vqSDK/VlrSystem/hub_sign_in.h"
#include "vqSDK/VlrSystem/resource_pack.h"
#include "vqSDK/VlrSystem/vlr_system.h"

namespace ipc_rcd_test {

// What the module's owner receives, its video written out as a decoder would
// be fed: each key frame behind the stream head that precedes it.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    VlrIPCRcd* module = nullptr;
    std::string video;
    std::vector<uint32_t> numbers;
    // When each picture reached the owner, read first thing in the callback,
    // and how long the thread that handed it over had waited for a processor
    // by then (see RunQueueWaitMs).
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    std::vector<double> runQueueMs;
    std::vector<uint32_t> frameRates;
    int keyFrames = 0;
    int decrypted = 0;
    int withSyncId = 0;
    int audioFrames = 0;
    // The sound's bytes as they came, the number of the picture each block
    // went with, and when and after how long a wait for a processor each
    // block came, as for the pictures.
    std::string audio;
    std::vector<uint32_t> audioNumbers;
    std::vector<std::chrono::steady_clock::time_point> audioArrivals;
    std::vector<double> audioRunQueueMs;

    static int OnFrame(uint8_t* data, int32_t length, const MontFrameInfo* info, void* user, int32_t)
    {
        const auto arrived = std::chrono::steady_clock::now();
        const double waited = testing_support::RunQueueWaitMs();
        auto* self = static_cast<Received*>(user);
        if (!(info->flags & realplay::kFrameVideo)) {
            std::lock_guard<std::mutex> lock(self->mutex);
            ++self->audioFrames;
            if (data != nullptr && length > 0) self->audio.append(reinterpret_cast<const char*>(data), length);
            self->audioNumbers.push_back(info->frameNumber);
            self->audioArrivals.push_back(arrived);
            self->audioRunQueueMs.push_back(waited);
            self->changed.notify_all();
            return 1;
        }
        std::string head;
        if (info->flags & realplay::kFrameKey) {
            const MontStreamHead* current = self->module->GetStreamHead();
            if (current != nullptr)
                head.assign(reinterpret_cast<const char*>(current->store), realplay::HeadUsed(*current));
        }
        std::lock_guard<std::mutex> lock(self->mutex);
        self->video += head;
        self->video.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        self->numbers.push_back(info->frameNumber);
        self->arrivals.push_back(arrived);
        self->runQueueMs.push_back(waited);
        self->frameRates.push_back(info->frameRate);
        if (info->flags & realplay::kFrameKey) ++self->keyFrames;
        if (info->flags & realplay::kFrameDecrypted) ++self->decrypted;
        // The sync id's level (bits 16-25 of word 1) is the queue's cache
        // level, 20 and up in steps of 10; its fills (flags bits 2-11 and
        // 12-21) are per mille.
        const uint32_t level = info->queueWord >> 16 & 0x3FF;
        const uint32_t byteFill = info->flags >> 2 & 0x3FF;
        const uint32_t entryFill = info->flags >> 12 & 0x3FF;
        if (level >= 20 && level <= 80 && level % 10 == 0 && byteFill <= 1000 && entryFill <= 1000 &&
            (info->flags & 0xFF000000u) == 0)
            ++self->withSyncId;
        self->changed.notify_all();
        return 1;
    }
    // Forgets what came, for another play.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        video.clear();
        numbers.clear();
        arrivals.clear();
        runQueueMs.clear();
        frameRates.clear();
        keyFrames = decrypted = withSyncId = audioFrames = 0;
        audio.clear();
        audioNumbers.clear();
        audioArrivals.clear();
        audioRunQueueMs.clear();
    }
    template <typename Done>
    bool WaitFor(Done done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return done(*this); });
    }
    std::string Numbers()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string text;
        for (uint32_t n : numbers) text += std::to_string(n) + " ";
        return text;
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return numbers.size();
    }
};

// The recording of the minute from 08:00 on 2026-12-10 on the camera's card,
// played from `second` to its end.
inline QN_NET_REMOTE_FILE MorningFile(int second = 0)
{
    QN_NET_REMOTE_FILE file{};
    const int32_t start[] = {2026, 12, 10, 8, 0, second};
    std::copy(std::begin(start), std::end(start), file.values + 29);
    file.values[38] = 8;
    file.values[39] = 1;
    return file;
}

enum class PlayRoute { kLanCamera, kVideoServer };

inline const char* PeerOf(PlayRoute route) { return route == PlayRoute::kLanCamera ? "lan_camera" : "video_server"; }

// The hub's live-play routes, as the live model's start reports them.
constexpr int32_t kPublicRoute = 0;
constexpr int32_t kLocalRoute = 1;

constexpr const char* kCamera = "7";

// How long the set-up waits for what it needs. The SDK gives its peers a few
// seconds, as a person would wait, which the simulated peers of a machine
// starved by other work outlast; that is the SDK's to judge, in its own
// tests, not the set-up's, which waits as long as the machine takes.
constexpr int kSetUpBoundMs = 3 * testing_support::kEventBoundMs;

// While it lives, the SDK waits for the login and management servers' every
// answer up to the suite's event bound; then the card play's own requests,
// which the tests judge, have the SDK's bounds again.
class SetUpAnswerBounds {
public:
    SetUpAnswerBounds()
        : login_(qn_net::global_set().login_timeout_ms.exchange(testing_support::kEventBoundMs)),
          camera_(qn_net::global_set().camera_timeout_ms.exchange(testing_support::kEventBoundMs))
    {}
    ~SetUpAnswerBounds()
    {
        qn_net::global_set().login_timeout_ms.store(login_);
        qn_net::global_set().camera_timeout_ms.store(camera_);
    }
    SetUpAnswerBounds(const SetUpAnswerBounds&) = delete;
    SetUpAnswerBounds& operator=(const SetUpAnswerBounds&) = delete;

private:
    const int32_t login_, camera_;
};

// The simulated camera on one route with its card behind the management
// server, and the hub signed in; the module is the test's, its camera locked.
class CardPlayFixture : public ::testing::Test {
protected:
    // `peerOptions` go to the route's peer, `mgrOptions` to the management
    // server, which names only that peer's route. The peer streams `media`.
    void StartService(PlayRoute route, const std::string& peerOptions, const std::string& mgrOptions = {})
    {
        threadsBefore = testing_support::SettledThreadCount();
        camera = std::make_unique<media_test::MediaPeer>(PeerOf(route), media, peerOptions);
        ASSERT_NE(camera->Port(), 0) << "the simulated " << PeerOf(route) << " did not start";
        const std::string routeOption = route == PlayRoute::kLanCamera ? "--camera-port " : "--video-port ";
        mgr = std::make_unique<netsdk_test::CamsimServer>(
            "mgr", routeOption + std::to_string(camera->Port()) + " " + mgrOptions);
        ASSERT_NE(mgr->Port(), 0);
        login = std::make_unique<netsdk_test::CamsimLogin>("--account demo:secret --mgr-port " +
                                                           std::to_string(mgr->Port()));
        ASSERT_NE(login->Port(), 0);
        const int first = 30000 + (platform::CurrentProcessId() % 700) * 40;
        ASSERT_EQ(
            QN_NET_SetServicePorts(login->Port(), static_cast<uint16_t>(first), static_cast<uint16_t>(first + 39)), 1);
        const SetUpAnswerBounds answers;
        hub = std::make_unique<VLR_SYSTEM>();
        for (const char* step : {"data_base", "init_netsdk", "net_event_reg"})
            ASSERT_EQ(hub->Init(step, "127.0.0.1"), 1);
        ASSERT_NO_FATAL_FAILURE(hub_test::SignInAsDemo(*hub, "ipc-rcd", &user));
        // The SDK learns the camera's route from a live play.
        void* live = hub->GetSourcePack("realplay");
        ASSERT_NE(live, nullptr);
        ASSERT_EQ(
            reinterpret_cast<VLR_MODEL_SET_CAMERA>(static_cast<void**>(live)[34])(RES_PACK_USER_REALPLAY, kCamera), 1);
        int32_t played = -1;
        ASSERT_NO_FATAL_FAILURE(StartLive(reinterpret_cast<VLR_MODEL_START>(static_cast<void**>(live)[36]), &played));
        ASSERT_EQ(played, route == PlayRoute::kLanCamera ? kLocalRoute : kPublicRoute) << "the live play's route";
        ASSERT_EQ(reinterpret_cast<VLR_MODEL_PLAIN>(static_cast<void**>(live)[38])(RES_PACK_USER_REALPLAY), 1);
        ASSERT_EQ(reinterpret_cast<VLR_MODEL_PLAIN>(static_cast<void**>(live)[35])(RES_PACK_USER_REALPLAY), 1);
        module = std::make_unique<VlrIPCRcd>();
        received.module = module.get();
        ASSERT_EQ(module->SetSourcePack(hub->GetSourcePack("ipc_rcd")), 1);
        ASSERT_EQ(module->SetFrameCallBack(&Received::OnFrame, &received, 0), 1);
        ASSERT_EQ(module->LockCamera(kCamera), 1);
    }
    // Starts the hub's live play with `start`, again after each refusal: the
    // SDK gives each of its routes a few seconds (see kSetUpBoundMs). `route`
    // gets the route it took.
    static void StartLive(VLR_MODEL_START start, int32_t* route)
    {
        const auto began = std::chrono::steady_clock::now();
        int refusals = 0;
        int32_t error = 0;
        const bool started = testing_support::WaitUntil(
            [&] {
                if (start(RES_PACK_USER_REALPLAY, route) == 1) return true;
                ++refusals;
                QN_NET_GetLastError(&error);
                return false;
            },
            kSetUpBoundMs, 100);
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
        if (refusals > 0)
            std::printf(
                "the live play that teaches the SDK the camera's route was refused %d times (the SDK's "
                "last error %d) and %s after %lld ms\n",
                refusals, static_cast<int>(error), started ? "started" : "given up", static_cast<long long>(tookMs));
        ASSERT_TRUE(started) << "the live play that teaches the SDK the camera's route was refused " << refusals
                             << " times in " << tookMs << " ms (the set-up waits up to " << kSetUpBoundMs
                             << " ms), the last time with the SDK's error " << error;
    }

    void TearDown() override
    {
        const auto* pack =
            hub ? static_cast<const RESPACK*>(static_cast<void**>(hub->GetSourcePack("ipc_rcd"))[0]) : nullptr;
        if (module && pack != nullptr && pack->owner == RES_PACK_USER_IPCRCD) {
            if (module->ChannelState() & IPCRCD_PLAYING) {
                EXPECT_EQ(module->SendCtrl("stop", nullptr, nullptr), 1);
            }
            EXPECT_EQ(module->UnlockCamera(), 1);
        }
        module.reset();
        if (hub) {
            hub->Logout(user);
            hub->Init("clean_up", nullptr);
            hub.reset();
        }
        login.reset();
        mgr.reset();
        camera.reset();
        if (threadsBefore != 0) {
            EXPECT_EQ(testing_support::ThreadCount(), threadsBefore) << "a thread outlived its stop";
        }
    }

    void Start(const QN_NET_REMOTE_FILE& file = MorningFile())
    {
        ASSERT_EQ(module->SendCtrl("start", nullptr, const_cast<QN_NET_REMOTE_FILE*>(&file)), 1);
        EXPECT_EQ(module->ChannelState() & IPCRCD_PLAYING, IPCRCD_PLAYING);
    }

    media_test::MediaFixture media;
    int threadsBefore = 0;
    // The route's peer: the LAN camera or the video server.
    std::unique_ptr<media_test::MediaPeer> camera;
    std::unique_ptr<netsdk_test::CamsimServer> mgr;
    std::unique_ptr<netsdk_test::CamsimLogin> login;
    std::unique_ptr<VLR_SYSTEM> hub;
    uint32_t user = 0;
    Received received;
    std::unique_ptr<VlrIPCRcd> module;
};

} // namespace ipc_rcd_test
