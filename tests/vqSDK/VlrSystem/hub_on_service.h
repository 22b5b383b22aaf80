// The hub signed in to the simulated camera service (tools/camsim): a
// management and a login server on loopback, the start-up steps run, the
// account signed in and the management server connected. Failure reports and
// network events are collected.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/wait_until.h"
#include "vqSDK/VlrNetSDK/camsim_peer.h"
#include "vqSDK/VlrSystem/hub_sign_in.h"
#include "vqSDK/VlrSystem/vlr_system.h"

namespace hub_test {

// Gathers the hub's failure reports. The lock lets reports arrive on another thread while the test
// reads them.
struct Reports {
    std::mutex mutex;
    std::vector<std::pair<int32_t, std::string>> texts;
    static void On(int32_t code, int32_t, const char* text, void* user, int32_t)
    {
        auto* self = static_cast<Reports*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->texts.emplace_back(code, text);
    }
    // Hands over the reports so far and empties the list, so a second call returns only what came
    // in between.
    std::vector<std::pair<int32_t, std::string>> Taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto taken = texts;
        texts.clear();
        return taken;
    }
};

// Keeps the latest block for each kind of event; a later event of the same kind replaces the
// earlier one.
struct NetEvents {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int32_t, std::vector<uint8_t>> blocks;
    static void On(int32_t kind, void* data, int32_t, void* user, int32_t)
    {
        auto* self = static_cast<NetEvents*>(user);
        // The length is fixed by the kind and not taken from the arguments, so a block that isn't
        // null must have at least this many readable bytes.
        const std::size_t size = kind == VLR_NET_NOTICE_20374 ? VLR_NOTICE_20374_BYTES : 32;
        std::lock_guard<std::mutex> lock(self->mutex);
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Null data is stored as an empty block, so the event still counts as arrived.
        self->blocks[kind] = bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
        self->changed.notify_all();
    }
    std::vector<uint8_t> Wait(int32_t kind)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked before waiting, so an event that came earlier is returned at
        // once. It isn't removed: a second wait for the same kind gets the same block.
        changed.wait_for(lock, std::chrono::milliseconds(testing_support::kEventBoundMs),
                         [&] { return blocks.count(kind) != 0; });
        // Empty means either that the time ran out or that the event carried no data.
        return blocks.count(kind) != 0 ? blocks[kind] : std::vector<uint8_t>();
    }
};

class HubOnService : public ::testing::Test {
protected:
    void Start(const std::string& mgrOptions, const std::string& loginOptions)
    {
        // The management server starts first because the login server is given its port.
        mgr_ = std::make_unique<netsdk_test::CamsimServer>("mgr", mgrOptions);
        ASSERT_NE(mgr_->Port(), 0) << "the simulated management server did not start";
        login_ = std::make_unique<netsdk_test::CamsimLogin>("--account demo:secret --mgr-port " +
                                                            std::to_string(mgr_->Port()) + " " + loginOptions);
        ASSERT_NE(login_->Port(), 0) << "the simulated login server did not start";
        ASSERT_EQ(QN_NET_SetServicePorts(login_->Port(), 0, 0), 1);
        hub_ = std::make_unique<VLR_SYSTEM>();
        hub_->SetMsgCallBack(&Reports::On, &reports_, 0);
        hub_->SetNetEventCallBack(&NetEvents::On, &events_, 0);
        // Not ready before the SDK is up.
        EXPECT_EQ(hub_->GetSourcePack("file_play"), nullptr);
        for (const char* step : {"data_base", "opengl_init", "panoex", "init_netsdk", "net_event_reg"}) {
            ASSERT_EQ(hub_->Init(step, "127.0.0.1"), 1) << step;
        }
        ASSERT_EQ(hub_->State() & VLR_STATE_READY, VLR_STATE_READY);
        ASSERT_NE(hub_->GetSourcePack("file_play"), nullptr);
        // A fatal failure inside the helper would end only the helper; this wrapper makes it end
        // `Start` too.
        ASSERT_NO_FATAL_FAILURE(hub_test::SignInAsDemo(*hub_, "hub-test", &user_));
    }
    void TearDown() override
    {
        // Also runs when `Start` broke off early, so the hub may be missing or not signed in. The
        // servers go last, so that the logout still finds them running.
        if (hub_) {
            if (hub_->State() & VLR_STATE_SIGNED_IN) hub_->Logout(user_);
            hub_->Init("clean_up", nullptr);
            hub_.reset();
        }
        mgr_.reset();
        login_.reset();
    }

    // The hub holds plain pointers to these two, so they stay declared above it and outlive it.
    Reports reports_;
    NetEvents events_;
    uint32_t user_ = 0;
    std::unique_ptr<VLR_SYSTEM> hub_;
    std::unique_ptr<netsdk_test::CamsimServer> mgr_;
    std::unique_ptr<netsdk_test::CamsimLogin> login_;
};

} // namespace hub_test
