// The controller's worker threads: the sign-in worker that waits on its eight
// events, the online-state poller, the capture worker and the play-time clock.
// None of them touches a widget: results go out as queued signals.
#include "MainView.h"
#include "MainView_notices.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "Depend/device_file_name.h"
#include "Depend/qn_folders.h"
#include "Depend/qn_log.h"
#include "app/ProjectDef.h"
#include "app/device_queries.h"
#include "app/qn_net_api.h"
#include "app/settings_files.h"
#include "app/text_scramble.h"
#include "platform/text.h"

namespace {

constexpr int64_t kConnectPollMs = 100;
constexpr int kConnectPolls = 1000;
constexpr int64_t kSettleMs = 1000;
constexpr int64_t kQueryGapMs = 20;
constexpr int64_t kOnlineCheckGapMs = 10;
// The online-state walk's period while signed in. One wait on the stop
// event a period, rather than a tick every 10 ms counted to 500: the stop
// still answers at once, and a playing program is not woken 100 times a
// second for nothing.
constexpr int64_t kPollerWalkMs = 5000;
constexpr int64_t kPollerGapMs = 100;
constexpr int64_t kClockIdleMs = 100;
constexpr int64_t kClockStepMs = 200;
// How long a card play's last picture stays on screen before the play that
// it ends stops: longer than a picture's time, and a step of the clock.
constexpr int64_t kLastPictureShownMs = kClockStepMs;
constexpr int kVersionSerial = 1001;
constexpr int kOwnVersion = 20007;

} // namespace

bool MainView::pause(platform::Event& stop, int64_t ms) const { return clock_.WaitFor(stop, ms); }

void MainView::startWorkers()
{
    if (workersStarted_) return;
    workersStarted_ = true;
    stopWorkers_ = false;
    pollStop_.Reset();
    clockStop_.Reset();
    QNThreadStart(&asyncThread_, &MainView::asyncThreadMain, this);
    QNThreadStart(&pollThread_, &MainView::pollThreadMain, this);
    QNThreadStart(&captureThread_, &MainView::captureThreadMain, this);
    QNThreadStart(&clockThread_, &MainView::clockThreadMain, this);
}

void MainView::askWorkersToStop()
{
    if (!workersStarted_) return;
    stopWorkers_ = true;
    stopAll_ = true;
    for (QNThread* worker : {&clockThread_, &pollThread_, &asyncThread_, &captureThread_}) worker->run = 0;
    clockStop_.Set();
    pollStop_.Set();
    asyncEvents_[kStopAsync].Set();
    captureEvents_[kStopCapture].Set();
}

void MainView::joinWorkers()
{
    if (!workersStarted_) return;
    askWorkersToStop();
    workersStarted_ = false;
    QNThreadStop(&clockThread_, 1000);
    QNThreadStop(&pollThread_, 1000);
    QNThreadStop(&asyncThread_, 1000);
    QNThreadStop(&captureThread_, 1000);
    stopAll_ = false;
}

void MainView::asyncThreadMain(void* self) { static_cast<MainView*>(self)->runAsync(); }
void MainView::pollThreadMain(void* self) { static_cast<MainView*>(self)->runPoller(); }
void MainView::captureThreadMain(void* self) { static_cast<MainView*>(self)->runCapture(); }
void MainView::clockThreadMain(void* self) { static_cast<MainView*>(self)->runClock(); }

void MainView::runAsync()
{
    platform::EventSet events;
    for (auto& event : asyncEvents_) events.Add(event);
    while (asyncThread_.run.load() != 0) {
        const int fired = events.WaitAny(platform::Event::kInfinite);
        if (fired < 0 || fired >= kAsyncEventCount) break;
        switch (fired) {
        case kConnect: asyncConnect(); break;
        case kSignIn: asyncSignIn(); break;
        case kDeviceList: asyncFillList(); break;
        case kQueryDevices: asyncQueryDevices(); break;
        case kOnlineCheck: asyncOnlineCheck(); break;
        case kReplay:
            if (!pause(asyncEvents_[kStopAsync], 100)) Q_EMIT replayCameraSignal(replayCameraId_.load());
            break;
        default: break;
        }
        if (fired == kStopAsync || stopWorkers_.load()) break;
        // The stop event resets itself: a stop that ends this pause ends the worker.
        if (pause(asyncEvents_[kStopAsync], 10)) break;
    }
}

void MainView::asyncConnect()
{
    platform::Event& stop = asyncEvents_[kStopAsync];
    if (vqIsInit() != 1) {
        Q_EMIT reLoginSignal(3, tr("Connect server......"));
        int polls = 0;
        while (polls < kConnectPolls && vqIsInit() != 1 && !stopWorkers_.load()) {
            if (pause(stop, kConnectPollMs)) return;
            ++polls;
        }
        if (vqIsInit() == 1 && controller::SettlesAfterConnect(polls) && pause(stop, kSettleMs)) return;
    } else if (pause(stop, kSettleMs)) {
        return;
    }
    Q_EMIT reLoginSignal(1, QString());
    if (vqIsInit() == 1) {
        raiseAsync(kSignIn);
    } else {
        Q_EMIT msgBoxSignal(tr("Connecting to server, Please login latter."));
        // Ends the server switch: no sign-in follows.
        Q_EMIT reLoginSignal(2, QString());
    }
}

void MainView::asyncSignIn()
{
    platform::Event& stop = asyncEvents_[kStopAsync];
    // The start signs in while the SDK may still be coming up (its login
    // server's address looked up): as the person would, it waits for it a
    // while rather than being refused for being early.
    if (signInWaitsForStartUp_.exchange(false)) {
        for (int64_t waited = 0; vqIsInit() != 1 && waited < kAutomaticSignInWaitMs; waited += kConnectPollMs) {
            if (pause(stop, kConnectPollMs)) return;
        }
    }
    if (vqIsInit() != 1) {
        Q_EMIT loginOverSignal(false, tr(notices::kNotConnected));
        return;
    }
    const int64_t started = clock_.MonotonicMs();
    vqAccount account;
    {
        std::lock_guard<std::mutex> hold(accountLock_);
        account = account_;
    }
    uint32_t loginId = 0;
    const int result = vqSignIn(&account, &loginId);
    // The facade gives 1 for a sign-in and 0 or a negative code for a refusal.
    const bool success = result > 0;
    if (success) {
        char scrambled[sizeof account.account] = {};
        scrambleText(platform::FieldText(account.account, sizeof account.account - 1).c_str(), scrambled);
        netTime_.SetUser(scrambled);
    }
    signedIn_ = success;
    signResult_ = result;
    const int64_t spent = clock_.MonotonicMs() - started;
    if (spent < kShortestSignInMs && pause(stop, kShortestSignInMs - spent)) return;
    const int code = static_cast<int>(vqGetLastError() & 0xFFFFFFFF);
    if (reloginPending_.exchange(false) && code != 0) {
        Q_EMIT reLoginSignal(success ? 1 : 0, GetLoginErrorText(code));
    }
    if (pause(stop, 100)) return;
    QString failure;
    if (!success) {
        failure = GetLoginErrorText(code);
        // A refusal without a code of its own still tells the user something.
        if (failure.isEmpty()) failure = GetLoginErrorText(VQ_ERR_LOGIN_FAILURE);
    }
    Q_EMIT loginOverSignal(success, failure);
}

void MainView::asyncFillList()
{
    platform::Event& stop = asyncEvents_[kStopAsync];
    // A fill that succeeded after failed ones may have a re-ask of the
    // online-state walk queued behind it: the list is there already, and a
    // second fill would wipe the cameras' states the first one learnt.
    uint64_t wanted = listWanted_.load();
    if (wanted == 0) return;
    char country[settings::kCodeCapacity] = {};
    settings::CountryCode(country, sizeof country);
    if (pause(stop, 100)) return;
    QNLogPrint("%s(%d) asks for the device list\n", "MainView::asyncFillList", __LINE__);
    std::vector<vqCameraEntry> entries(CameraTable::kCapacity);
    int count = 0;
    bool answered = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        count = CameraTable::kCapacity;
        const bool listed = vqGetCameras(entries.data(), &count) == 1;
        answered = answered || listed;
        if (listed && count > 0) break;
        count = 0;
        if (attempt == 0 && pause(stop, 100)) return;
    }
    if (!answered) {
        listUnanswered();
        return;
    }
    deviceListOwed_ = false;
    // A sign-in since the ask wants its own list: it is asked for again.
    listWanted_.compare_exchange_strong(wanted, 0);
    cameras_.Fill(entries.data(), count, region_, country);
    Q_EMIT showListSignal();
}

void MainView::listUnanswered()
{
    // A list the server never gave is no account without cameras: the person
    // is told the server does not answer, once, and the online-state walk
    // asks for the list again while the sign-in stands.
    if (!signedIn_.load()) return;
    const bool toldAlready = deviceListOwed_.exchange(true);
    QNLogPrint("%s(%d) the device list did not come\n", "MainView::asyncFillList", __LINE__);
    if (!toldAlready) Q_EMIT listUnansweredSignal();
}

void MainView::asyncQueryDevices()
{
    platform::Event& stop = asyncEvents_[kStopAsync];
    for (const int32_t camera : cameras_.CamerasToQuery()) {
        if (stopAll_.load()) return;
        if (cameras_.IsShared(camera)) {
            cameras_.MarkQueried(camera);
        } else {
            // The network calls run outside the table's lock.
            cameras_.StoreQueryResult(camera, QueryDevice(camera));
        }
        Q_EMIT updateDevSignal(camera);
        if (pause(stop, kQueryGapMs)) return;
    }
}

void MainView::asyncOnlineCheck()
{
    platform::Event& stop = asyncEvents_[kStopAsync];
    for (const int32_t camera : cameras_.CameraIds()) {
        if (stopAll_.load()) return;
        vqGetOnLineState(camera);
        if (pause(stop, kOnlineCheckGapMs)) return;
    }
}

void MainView::runPoller()
{
    while (pollThread_.run.load() != 0) {
        if (pause(pollStop_, kPollerWalkMs)) break;
        if (!signedIn_.load()) continue;
        if (deviceListOwed_.load()) raiseAsync(kDeviceList);
        pollOnce();
    }
}

void MainView::pollOnce()
{
    for (const int32_t camera : cameras_.CameraIds()) {
        if (stopAll_.load() || pollThread_.run.load() == 0) return;
        vqGetOnLineState(camera);
        if (pause(pollStop_, kPollerGapMs)) return;
    }
    if (!versionCheck_.ShouldAsk()) return;
    int32_t result = -1;
    int32_t version = 0;
    vqGetVersion(kVersionSerial, kOwnVersion, &result, &version);
    if (versionCheck_.Record(result)) Q_EMIT versionSignal(result, version);
}

void MainView::runCapture()
{
    platform::EventSet events;
    for (auto& event : captureEvents_) events.Add(event);
    while (captureThread_.run.load() != 0) {
        const int fired = events.WaitAny(platform::Event::kInfinite);
        if (fired < 0 || fired == kStopCapture) break;
        if (fired == kCaptureThumbnail) captureThumbnail();
    }
}

void MainView::captureThumbnail()
{
    const int camera = playingCamera_.load();
    QnCameraRecord record;
    if (!cameras_.Snapshot(camera, &record)) return;
    char images[260] = {};
    if (QNGetImagesPathA(images, sizeof images) != 1) return;
    const std::string path =
        std::string(images) + DeviceFileName(platform::FieldText(record.entry.deviceText, sizeof record.entry.deviceText)) + ".jpg";
    if (vqCapture(path.c_str()) == 1) {
        cameras_.SetThumbnail(camera, true);
        Q_EMIT updatePageSignal(camera);
    }
}

void MainView::runClock()
{
    int shown = -1;            // the second of the day last put on the time line
    int covered = -1;          // the card play whose pictures were told to cover its span
    int64_t coveredSince = -1; // when its pictures were first seen to cover it
    while (clockThread_.run.load() != 0) {
        if (pause(clockStop_, streamAlive_.load() ? kClockStepMs : kClockIdleMs)) break;
        const int play = cardPlayNumber_.load();
        const int start = cardPlayStart_.load();
        if (!streamAlive_.load() || playMode_.load() != kPlaybackMode || start < 0) {
            shown = -1;
            continue;
        }
        // The card's pictures say how far the play has come: a picture late
        // or missing holds the time line, and it never passes the file's end.
        const int64_t shownMs = vqGetPlayBackShownMs();
        if (shownMs < 0) continue;
        const int64_t span = (cardPlayEnd_.load() - start + kSecondsADay) % kSecondsADay;
        const int second = static_cast<int>((start + std::min<int64_t>(shownMs / 1000, span)) % kSecondsADay);
        if (second != shown) {
            shown = second;
            clockSeconds_ = second;
            Q_EMIT cardPositionSignal(second / 3600, second / 60 % 60, second % 60);
        }
        // Once they cover the span asked of the file, the play goes on, rather
        // than when the stream's keep-alive gives up on a camera that has
        // nothing more to send: a step later, so that the last picture has
        // had its time on screen before the play stops.
        if (covered == play || vqGetPlayBackCoveredMs() < span * 1000) {
            coveredSince = -1;
            continue;
        }
        const int64_t now = clock_.MonotonicMs();
        if (coveredSince < 0) coveredSince = now;
        if (now - coveredSince < kLastPictureShownMs) continue;
        covered = play;
        coveredSince = -1;
        Q_EMIT cardPlayCoveredSignal(play);
    }
}
