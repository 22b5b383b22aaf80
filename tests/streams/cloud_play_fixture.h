// The cloud player under test through its flat functions: what it hands
// over (pictures, sound and events) collected, the simulated management
// server that gives out the credentials of a store the test names, and the
// player made on a stepping clock with its callbacks set.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "streams/vq_cloud.h"
#include "support/cloud_test_support.h"
#include "support/stepping_clock.h"
#include "support/this_process.h"
#include "support/wait_until.h"
#include "vqSDK/VlrNetSDK/camsim_peer.h"

namespace streams_test {

constexpr int32_t kCloudCamera = 77;

// A day index as the player keeps one on disk, marked complete, whose
// ten-second `slots` each start a segment: it answers a play of a past day
// without a transfer.
inline std::string CompleteDayIndex(std::initializer_list<int> slots)
{
    std::string index = "V1610" + std::string(10, '0') + "1" + std::string(8640, '\0');
    for (int slot : slots) index[16 + slot] = static_cast<char>(0x81);
    return index;
}

struct Collected {
    std::mutex mutex;
    std::string video;
    int videoFrames = 0;
    int audioFrames = 0;
    std::vector<std::string> keyTimes;
    std::vector<int> events;
    std::vector<std::string> noFrameTexts; // of event 12
    std::vector<int> segmentsLeft;         // of event 11
    std::vector<std::string> lostTexts;    // of event 15
    std::vector<int> lostSeconds;          // of event 15
    // The pictures taken when the play's end (event 11 with none left) and
    // a lost segment (event 15) were told, and when each wait for pictures
    // (event 16) was.
    int picturesAtEnd = -1;
    int picturesAtLoss = -1;
    std::vector<int> picturesAtWaits;
    // When the first picture came and the loss was told, on the real clock.
    int64_t firstPictureMs = -1;
    int64_t lostMs = -1;
    // Called with each picture's number before it is taken, outside the
    // lock: a test holds the video thread there.
    std::function<void(int)> beforePicture;
    // Called with each event's code once it is counted, outside the lock,
    // on the thread that sent it.
    std::function<void(int)> afterEvent;

    static int OnVideo(VQ_FRAME_INFO* frame, void* user, int)
    {
        auto* self = static_cast<Collected*>(user);
        if (self->beforePicture) self->beforePicture(self->Frames() + 1);
        std::lock_guard<std::mutex> hold(self->mutex);
        self->video.append(reinterpret_cast<const char*>(frame->data), static_cast<std::size_t>(frame->length));
        if (++self->videoFrames == 1) self->firstPictureMs = platform::MonotonicMs();
        if (frame->key == 0) {
            char text[40];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", frame->year, frame->month, frame->day,
                          frame->hour, frame->minute, frame->second);
            self->keyTimes.push_back(text);
        }
        return 0;
    }
    static int OnAudio(VQ_FRAME_INFO* frame, void* user, int)
    {
        auto* self = static_cast<Collected*>(user);
        std::lock_guard<std::mutex> hold(self->mutex);
        if (frame->key == 2 && frame->length == 160) ++self->audioFrames;
        return 0;
    }
    static void OnEvent(VQ_EVENT_INFO* event, void* user, int)
    {
        auto* self = static_cast<Collected*>(user);
        {
            std::lock_guard<std::mutex> hold(self->mutex);
            self->events.push_back(event->code);
            if (event->code == streams::kCloudEventNoFrame) self->noFrameTexts.push_back(event->text);
            if (event->code == streams::kCloudEventSegmentEnd) {
                self->segmentsLeft.push_back(event->value);
                if (event->value == 0) self->picturesAtEnd = self->videoFrames;
            }
            if (event->code == streams::kCloudEventSegmentLost) {
                self->lostTexts.push_back(event->text);
                self->lostSeconds.push_back(event->value);
                self->picturesAtLoss = self->videoFrames;
                self->lostMs = platform::MonotonicMs();
            }
            if (event->code == streams::kCloudEventWaitingForPictures)
                self->picturesAtWaits.push_back(self->videoFrames);
        }
        if (self->afterEvent) self->afterEvent(event->code);
    }
    int Count(int code)
    {
        std::lock_guard<std::mutex> hold(mutex);
        return static_cast<int>(std::count(events.begin(), events.end(), code));
    }
    int Frames()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return videoFrames;
    }
    // Forgets the events of a play before the next.
    void ForgetEvents()
    {
        std::lock_guard<std::mutex> hold(mutex);
        events.clear();
        segmentsLeft.clear();
        lostTexts.clear();
        lostSeconds.clear();
        picturesAtWaits.clear();
        lostMs = -1;
    }
};

class CloudPlayerFixture : public ::testing::Test {
protected:
    // Signs in with the management server answering from `store` and makes
    // the player, its callbacks set.
    void StartPlayer(const std::string& store)
    {
        ASSERT_NO_FATAL_FAILURE(SignIn(store));
        ASSERT_NO_FATAL_FAILURE(MakePlayer());
    }
    void MakePlayer()
    {
        streams::cloudSetClock(&clock_);
        ASSERT_EQ(vqCloudCreate(), 0);
        ASSERT_EQ(vqCloudSetFolder(local_.Folder().c_str()), 0);
        ASSERT_EQ(vqCloudSetVideoCallback(&Collected::OnVideo, &got_, 0), 0);
        ASSERT_EQ(vqCloudSetAudioCallback(&Collected::OnAudio, &got_, 0), 0);
        ASSERT_EQ(vqCloudSetEventCallback(&Collected::OnEvent, &got_, 0), 0);
    }
    void TearDown() override
    {
        vqCloudDestroy();
        streams::cloudSetClock(nullptr);
        if (baseline_ > 0) {
            EXPECT_EQ(testing_support::SettledThreadCount(), baseline_) << "a cloud thread was left behind";
        }
        if (user_ != 0) QN_NET_Logout(user_);
        QN_NET_Cleanup();
        mgr_.reset();
        login_.reset();
    }

    // Signs in anew with the management server answering from `store`.
    void SignIn(const std::string& store)
    {
        if (user_ != 0) QN_NET_Logout(user_);
        user_ = 0;
        QN_NET_Cleanup();
        mgr_ = std::make_unique<netsdk_test::CamsimServer>("mgr", "--cloud-store " + store);
        ASSERT_NE(mgr_->Port(), 0) << "the simulated management server did not start";
        login_ = std::make_unique<netsdk_test::CamsimLogin>("--account demo:secret --mgr-port " +
                                                            std::to_string(mgr_->Port()));
        ASSERT_NE(login_->Port(), 0) << "the simulated login server did not start";
        ASSERT_EQ(QN_NET_SetServicePorts(login_->Port(), 0, 0), 1);
        ASSERT_EQ(QN_NET_Init("127.0.0.1"), 1);
        QN_NET_LOGIN_INFO info{};
        std::strcpy(info.account, "demo");
        std::strcpy(info.password, "secret");
        std::strcpy(info.terminal, "cloud-test");
        uint32_t address = 0;
        ASSERT_EQ(QN_NET_Login(&info, &address, &user_), 1);
        ASSERT_EQ(QN_NET_Base_connect(1, 0, 0, 0), 1);
        baseline_ = testing_support::SettledThreadCount();
    }

    int CredentialRequests() const
    {
        int asked = 0;
        for (const auto& line : mgr_->Frames()) {
            if (line.find("\"sub\": 90001") != std::string::npos) ++asked;
        }
        return asked;
    }
    std::string CameraFolder(int32_t camera = kCloudCamera) const
    {
        return local_.Folder() + "Cloud/" + std::to_string(camera) + "/";
    }
    // Holds picture `number` until `told` says an event came, a second at
    // most: an event that waits for the pictures before it to be let out
    // never comes while one of them is held.
    void HoldPictureUntil(int number, std::function<bool()> told, int boundMs = kHeldPictureMs)
    {
        got_.beforePicture = [number, boundMs, told = std::move(told)](int picture) {
            if (picture == number) testing_support::WaitUntil(told, boundMs);
        };
    }
    static constexpr int kHeldPictureMs = 1000;
    std::string Delivered()
    {
        const std::string path = local_.File("delivered.h264");
        std::lock_guard<std::mutex> hold(got_.mutex);
        cloud_test::WriteFile(path, got_.video);
        return path;
    }

    cloud_test::TempFolder local_;
    testing_support::SteppingClock clock_;
    Collected got_;
    uint32_t user_ = 0;
    int baseline_ = 0;
    std::unique_ptr<netsdk_test::CamsimServer> mgr_;
    std::unique_ptr<netsdk_test::CamsimLogin> login_;
};

} // namespace streams_test
