// The facade's plays: live, TF-card record and local file, the bound video
// window and its requests, recording and capture.
#include <string>

#include "Depend/qn_log.h"
#include "app/facade_rules.h"
#include "app/qnNetAPI.h"
#include "player/QNPlayer.h"
#include "player/qnTouchPoints.h"

uint64_t qnNetAPI::Bind(QNPlayer* player)
{
    std::lock_guard<std::recursive_mutex> hold(playerMutex_);
    if (player_ != nullptr && player_ != player) player_->setMsgCallback(nullptr, nullptr);
    player_ = player;
    if (player_ != nullptr) player_->setMsgCallback(&qnNetAPI::vqPlayerWidgetMsgCB, this);
    return ++binding_;
}

uint64_t qnNetAPI::Unbind()
{
    std::lock_guard<std::recursive_mutex> hold(playerMutex_);
    if (player_ != nullptr) player_->setMsgCallback(nullptr, nullptr);
    player_ = nullptr;
    return ++binding_;
}

void qnNetAPI::StopBoundPlayer()
{
    // A plain lock: every caller holds no lock of its own here, and a
    // try-lock would leave the window playing whenever a frame is being
    // handed over at that moment.
    std::lock_guard<std::recursive_mutex> hold(playerMutex_);
    if (player_ != nullptr) player_->stop();
}

bool qnNetAPI::StartBoundPlayer(QNPlayer* player)
{
    return player == nullptr || player->play();
}

void qnNetAPI::SetPlayUser(int32_t value)
{
    std::lock_guard<std::mutex> hold(userValueMutex_);
    playUser_ = value;
}

int32_t qnNetAPI::PlayUser()
{
    std::lock_guard<std::mutex> hold(userValueMutex_);
    return playUser_;
}

void qnNetAPI::ClearPanoInfo()
{
    if (hub_.SetInfo("play_info_set", "clear", "pano_info") == 1) hub_.SetInfo("opengl", "pano_info_ready", "n");
}

uint64_t qnNetAPI::AttachPlayer(QNPlayer* player)
{
    std::lock_guard<std::recursive_mutex> hold(playerMutex_);
    const uint64_t binding = Bind(player);
    if (StartBoundPlayer(player)) return binding;
    Unbind();
    return 0;
}

void qnNetAPI::DetachPlayer()
{
    std::lock_guard<std::recursive_mutex> hold(playerMutex_);
    StopBoundPlayer();
    Unbind();
}

int qnNetAPI::StartRealPlay(int32_t camera, int32_t playUser, QNPlayer* player)
{
    // Opened even when the window could not start: the play's facts are
    // set all the same, and the play refused.
    if (OpenRealPlay(camera, playUser, AttachPlayer(player)) == 1) return 1;
    StopBoundPlayer();
    return 0;
}

int qnNetAPI::OpenRealPlay(int32_t camera, int32_t playUser, uint64_t binding)
{
    playType_ = VQ_PLAY_LIVE;
    const bool changed = camera != previousCamera_;
    previousCamera_ = camera;
    playingCamera_ = camera;
    if (binding == 0) return 0;
    // The module's commands go without the player lock: the module's own
    // threads take that lock to hand over frames, so holding it while
    // waiting on the module would put the two locks in both orders.
    if (changed) realplay_.SendCtrl("no_security", nullptr, nullptr);
    if (!noAccount_.load() && !(InstallDefaultKey(camera, 0, true) && InstallDefaultKey(camera, 0, false))) return 0;
    const std::string id = std::to_string(camera);
    if (realplay_.LockCamera(id.c_str()) != 1) return 0;
    Admit(VQ_PLAY_LIVE, binding);
    realplay_.SetFrameCallBack(&qnNetAPI::OnFrame, this, VQ_PLAY_LIVE);
    int32_t route = 0;
    if (realplay_.SendCtrl("start", nullptr, &route) == 1) {
        hub_.SetInfo("enable_ptz_ctrl", "y", "");
        SetPlayUser(playUser);
        playType_ = VQ_PLAY_LIVE;
        return 1;
    }
    realplay_.SendCtrl("stop", nullptr, nullptr);
    realplay_.UnlockCamera();
    return 0;
}

int qnNetAPI::StopRealPlay(int32_t camera)
{
    if (CloseRealPlay(camera) != 1) return 0;
    DetachPlayer();
    return 1;
}

int qnNetAPI::CloseRealPlay(int32_t)
{
    if (playType_.load() != VQ_PLAY_LIVE) return 0;
    realplay_.SendCtrl("stop", nullptr, nullptr);
    realplay_.UnlockCamera();
    SetPlayUser(0);
    ClearPanoInfo();
    return 1;
}

int qnNetAPI::StartPlayBack(int32_t camera, const QN_NET_REMOTE_FILE* start, int32_t playUser, QNPlayer* player)
{
    // Refused before the window is touched, as the play itself would refuse.
    if (start == nullptr || !Allows(camera, facade::kFeatureRecordPlay)) return 0;
    if (OpenPlayBack(camera, start, playUser, AttachPlayer(player)) == 1) return 1;
    StopBoundPlayer();
    return 0;
}

int qnNetAPI::OpenPlayBack(int32_t camera, const QN_NET_REMOTE_FILE* start, int32_t playUser, uint64_t binding)
{
    // Without a start time the hub reports a card play that never sends.
    if (start == nullptr || !Allows(camera, facade::kFeatureRecordPlay)) return 0;
    playingCamera_ = camera;
    if (binding == 0) return 0;
    if (!noAccount_.load() && !(InstallDefaultKey(camera, 1, false) && InstallDefaultKey(camera, 1, true))) {
        ipcRcd_.UnlockCamera();
        return 0;
    }
    const std::string id = std::to_string(camera);
    cardPictures_.Restart();
    if (ipcRcd_.LockCamera(id.c_str()) != 1) return 0;
    Admit(VQ_PLAY_RECORD, binding);
    ipcRcd_.SetFrameCallBack(&qnNetAPI::OnFrame, this, VQ_PLAY_RECORD);
    if (ipcRcd_.SendCtrl("start", nullptr, const_cast<QN_NET_REMOTE_FILE*>(start)) == 1) {
        hub_.SetInfo("enable_ptz_ctrl", "n", "");
        SetPlayUser(playUser);
        playType_ = VQ_PLAY_RECORD;
        return 1;
    }
    ipcRcd_.UnlockCamera();
    return 0;
}

int qnNetAPI::StopPlayBack(int32_t camera)
{
    if (ClosePlayBack(camera) != 1) return 0;
    DetachPlayer();
    return 1;
}

int qnNetAPI::ClosePlayBack(int32_t camera)
{
    if (!Allows(camera, facade::kFeatureRecordPlay)) return 0;
    if (playType_.load() != VQ_PLAY_RECORD) return 0;
    ipcRcd_.SendCtrl("stop", nullptr, nullptr);
    ClearPanoInfo();
    ipcRcd_.UnlockCamera();
    SetPlayUser(0);
    return 1;
}

int qnNetAPI::Repos(int32_t camera, int32_t position)
{
    if (!Allows(camera, facade::kFeatureRecordPlay)) return 0;
    return ipcRcd_.SendCtrl("repos", std::to_string(position).c_str(), nullptr);
}

int qnNetAPI::StartPlayFile(const char* path, int32_t playUser, QNPlayer* player)
{
    if (path == nullptr) return 0;
    const uint64_t binding = AttachPlayer(player);
    if (binding == 0) return 0;
    Admit(VQ_PLAY_FILE, binding);
    filePlay_.SetFrameCallBack(&qnNetAPI::OnFrame, this, VQ_PLAY_FILE);
    // The play type changes only with a file that plays: a failed start
    // must leave a live or card play that still runs stoppable. Frames
    // arriving before the start returns are relayed by their own module.
    if (filePlay_.SendCtrl("start_file", path, nullptr) != 1) {
        StopBoundPlayer();
        return 0;
    }
    playType_ = VQ_PLAY_FILE;
    SetPlayUser(playUser);
    return 1;
}

int qnNetAPI::StopPlayFile(QNPlayer* player)
{
    const int result = filePlay_.SendCtrl("stop_file", nullptr, nullptr);
    std::lock_guard<std::recursive_mutex> hold(playerMutex_);
    if (player != nullptr) player->stop();
    if (player == player_) {
        SetPlayUser(0);
        Unbind();
    }
    return result == 1 ? 1 : 0;
}

int qnNetAPI::StartRecordMP4(const char* path)
{
    if (path == nullptr) return 0;
    switch (playType_.load()) {
    case VQ_PLAY_LIVE: return realplay_.SendCtrl("start_record", path, nullptr);
    case VQ_PLAY_FILE: return 0; // a local file is already a recording
    default: return ipcRcd_.SendCtrl("start_record", path, nullptr);
    }
}

int qnNetAPI::StopRecordMP4()
{
    int result = 0;
    switch (playType_.load()) {
    case VQ_PLAY_LIVE: result = realplay_.SendCtrl("stop_record", nullptr, nullptr); break;
    case VQ_PLAY_FILE: break;
    default: result = ipcRcd_.SendCtrl("stop_record", nullptr, nullptr); break;
    }
    return result == 1 ? 0 : -1;
}

int qnNetAPI::Capture(const char* path)
{
    if (path == nullptr) return 0;
    QNPlayer* player = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(playerMutex_);
        player = player_;
    }
    // The window writes the picture it decodes next, and it decodes on the
    // frame relay, which takes the player lock: waiting under that lock
    // would hold back the very frame the capture waits for. The window
    // itself stays: the controller captures and closes windows on its one
    // GUI thread.
    return player != nullptr && player->capture(path) ? 1 : 0;
}

int qnNetAPI::SwitchOriModel()
{
    return hub_.SendCtrl("switch_ori_model", nullptr, nullptr);
}

void qnNetAPI::SetLensToPlayer(QNPlayer* player)
{
    if (player == nullptr) return;
    for (const LensBinary& lens : tables_.LensBinaries()) {
        player->addLensRecord(lens.data, static_cast<int>(lens.length), lens.panoType, 0);
    }
}

void qnNetAPI::vqPlayerWidgetMsgCB(int type, int64_t record, void* user)
{
    auto* self = static_cast<qnNetAPI*>(user);
    if (self == nullptr) return;
    switch (type) {
    case 0: {
        // The hub's pack data serves every picture size alike.
        if (record == 0) return;
        *reinterpret_cast<const void**>(record) = self->hub_.GetSourcePackData();
        return;
    }
    case 1: self->hub_.IsSourcePackSet(); return;
    case 4: self->hub_.SetInfo("opengl", "switch_perspect", ""); return;
    case 6: {
        const auto* points = reinterpret_cast<const qnTouchPoints*>(record);
        if (points == nullptr) return;
        self->hub_.CheckInput(points->count, &points->points[0], &points->points[1]);
        self->Call(self->refresh_, 1);
        return;
    }
    default: return;
    }
}
