// The facade's account side: sign-in and sign-out, the camera list, the
// feature checks by connection kind, and the per-camera calls through the hub.
#include <algorithm>
#include <cstring>

#include "Depend/qn_log.h"
#include "app/camera_entry_fill.h"
#include "app/facade_rules.h"
#include "app/qnNetAPI.h"
#include "platform/text.h"

namespace {

// The talk volume's byte in the record the camera takes.
constexpr int kSetVolumeByte = 9;
constexpr int32_t kSetVolumeFirstWord = 0x20000;

} // namespace

// Once the hub accepts the login, this sets the state other calls test: with noAccount_ cleared,
// GetCameras asks the hub and the plays install default keys. A refusal leaves the earlier login
// id and account key as they were.
int qnNetAPI::SignIn(const vqAccount* account, uint32_t* loginId)
{
    int result = 0;
    if (account == nullptr) {
        lastError_ = VQ_ERR_ILLEGAL_PARAM;
    } else if (!initialised_.load()) {
        lastError_ = VQ_ERR_LOGIN_FAILURE;
    } else {
        // The field may be full with no terminator, so its array size bounds the length.
        const std::string accountName(account->account, strnlen(account->account, sizeof(account->account)));
        std::string sdkKey;
        {
            // The key is copied out so that camerasMutex_ is not held while the hub's login waits.
            std::lock_guard<std::mutex> hold(camerasMutex_);
            sdkKey = sdkKey_;
        }
        const std::optional<std::string> name = facade::LoginName(sdkKey, accountName);
        if (!name) {
            // Cut, it would sign in to another account.
            lastError_ = VQ_ERR_ILLEGAL_PARAM;
        } else {
            QN_NET_LOGIN_INFO info{};
            // The length is LoginName's alone: a name it returns must fit info.account. The zeroed
            // record ends a shorter one.
            std::memcpy(info.account, name->data(), name->size());
            std::memcpy(info.password, account->password, strnlen(account->password, sizeof(account->password)));
            info.value1 = 0;
            info.value2 = static_cast<uint16_t>(account->loginValue);
            info.value3 = static_cast<uint32_t>(sdkCode_.load());
            platform::CopyBounded(info.terminal, sizeof(info.terminal), "error token");
            uint32_t address = 0;
            uint32_t id = 0;
            if (hub_.Login(&info, &address, &id) == 1) {
                loginId_ = id;
                if (loginId != nullptr) *loginId = id;
                // With the no-server mode off, ConnectionKindOf judges cameras by the list again.
                serverConnected_ = 0;
                noServerMode_ = 0;
                {
                    std::lock_guard<std::mutex> hold(camerasMutex_);
                    // Made from the account name as given, not from the login name built with the
                    // SDK key; KeyText starts the default keys with it.
                    accountKey_ = facade::AccountKey(accountName);
                }
                // Cleared only after accountKey_ is stored, so a play that sees an account also
                // finds its key.
                noAccount_ = 0;
                result = 1;
            }
        }
    }
    QNLogPrint("%s(%d) _bInit:%d _sdkCode:%d\n", __FUNCTION__, __LINE__, initialised_.load(), sdkCode_.load());
    return result;
}

int qnNetAPI::SignOut()
{
    if (!noAccount_.load()) {
        // A key may sit in any of the three modules, since SendKey picks one by mode, so each of
        // them gets both commands.
        for (const char* key : {"security_custom", "security_default"}) {
            realplay_.SendCtrl(key, "", nullptr);
            ipcRcd_.SendCtrl(key, "", nullptr);
            filePlay_.SendCtrl(key, "", nullptr);
        }
        hub_.Logout(loginId_);
        hub_.MgrDisConnect();
        serverConnected_ = 0;
    }
    // Taken after the hub calls, so none of them runs under the lock. The list empties even when
    // no account was signed in.
    std::lock_guard<std::mutex> hold(camerasMutex_);
    cameras_.clear();
    return 1;
}

int64_t qnNetAPI::GetLastError() const
{
    return lastError_.load();
}

// Without an account this succeeds with a count of 0; a failed hub query returns 0 and keeps the
// cached list. A null `entries` still refreshes the cache and the count, otherwise the array needs
// room for kVqCameraListCapacity entries.
int qnNetAPI::GetCameras(vqCameraEntry* entries, int* count)
{
    if (count == nullptr) return 0;
    *count = 0;
    if (noAccount_.load()) return 1;
    std::vector<VLR_CAMERA_ENTRY> listed(kVqCameraListCapacity + 1);
    int listedCount = 0;
    if (hub_.GetCameraList("all", listed.data(), static_cast<int>(listed.size()), &listedCount, 0) != 1) return 0;
    // Holds the hub's count to what the caller's array takes; a negative count becomes an empty
    // list.
    listedCount = std::clamp(listedCount, 0, kVqCameraListCapacity);
    std::vector<vqCameraEntry> cameras;
    for (int i = 0; i < listedCount; ++i) {
        const QN_NET_DEVICE_INFO& device = listed[i].device;
        cameras.push_back(MakeCameraEntry(listed[i], GetCameraType(std::string_view(device.model, sizeof(device.model)))));
    }
    if (entries != nullptr) std::copy(cameras.begin(), cameras.end(), entries);
    *count = listedCount;
    std::lock_guard<std::mutex> hold(camerasMutex_);
    cameras_ = std::move(cameras);
    return 1;
}

// Returns a copy, so the caller can go on using the entry after GetCameras or SignOut replaces the
// list. An id not listed gives `known` false.
qnNetAPI::CameraFacts qnNetAPI::FindCamera(int32_t camera)
{
    std::lock_guard<std::mutex> hold(camerasMutex_);
    for (const vqCameraEntry& entry : cameras_) {
        if (entry.cameraId == camera) return {true, entry};
    }
    return {};
}

// The order matters: without an account, for camera 0 or in no-server mode the list is never
// searched, so a camera missing from it raises no error then.
int32_t qnNetAPI::ConnectionKindOf(int32_t camera)
{
    if (noAccount_.load() || camera == 0) return facade::kKindOwn;
    if (noServerMode_.load()) return facade::kKindNoServer;
    const CameraFacts facts = FindCamera(camera);
    if (!facts.known) {
        RaiseError(VQ_ERROR_UNKNOWN_CAMERA);
        return -1;
    }
    return facts.entry.shared != 0 ? facade::kKindShared : facade::kKindOwn;
}

bool qnNetAPI::Allows(int32_t camera, uint32_t feature)
{
    const int32_t kind = ConnectionKindOf(camera);
    // ConnectionKindOf has already raised the unknown-camera error, so a refusal reports one
    // error, not two.
    if (kind < 0) return false;
    if (facade::IsFeatureSupported(feature, kind)) return true;
    RaiseError(VQ_ERROR_FEATURE_REFUSED);
    return false;
}

// Runs the controller's callback on the calling thread, before the refused call returns; with no
// callback set it does nothing.
void qnNetAPI::RaiseError(int32_t code)
{
    Call(error_, 0, code);
}

int qnNetAPI::GetOnLineState(int32_t camera)
{
    return hub_.OnLineState(camera);
}

// The record is written only after the hub has answered 1, so a failed or unknown request leaves
// it untouched.
int qnNetAPI::GetConfig(int32_t camera, int32_t type, vqConfigRecord* record)
{
    if (record == nullptr) return 0;
    switch (type) {
    case VQ_CONFIG_VOICE_VOLUME_TALK: {
        QN_NET_VOLUME volume{};
        if (hub_.GetVolume(camera, &volume) != 1) return 0;
        // Only the 16 bytes a talk-volume record is known to have.
        std::memset(record->bytes, 0, kVqTalkVolumeRecordBytes);
        // The camera's record keeps the talk volume where the controller reads it.
        record->bytes[kVqTalkVolumeByte] = reinterpret_cast<const uint8_t*>(&volume)[kVqTalkVolumeByte];
        return 1;
    }
    case VQ_CONFIG_WIFI: {
        QN_NET_WIFI wifi{};
        if (hub_.GetWifiValue(camera, &wifi) != 1) return 0;
        std::memcpy(record->bytes, wifi.bytes, sizeof(wifi.bytes));
        return 1;
    }
    case VQ_CONFIG_TF_INFO: {
        QN_NET_TF_INFO info{};
        if (hub_.GetTfinfo(camera, &info) != 1) return 0;
        std::memcpy(record->bytes, &info, sizeof(info));
        return 1;
    }
    default: return 0;
    }
}

int qnNetAPI::SetConfig(int32_t camera, int32_t type, const vqConfigRecord* record)
{
    if (type != VQ_CONFIG_VOICE_VOLUME_TALK || record == nullptr) return 0;
    QN_NET_VOLUME volume{};
    volume.values[0] = kSetVolumeFirstWord;
    // The volume is taken from the controller's byte kVqTalkVolumeByte and put at byte 9 of the
    // camera's record. Apart from the first word, the rest stays zero.
    reinterpret_cast<uint8_t*>(&volume)[kSetVolumeByte] = record->bytes[kVqTalkVolumeByte];
    return hub_.SetVolume(camera, &volume);
}

int qnNetAPI::SetRecordStorageLocation(int32_t camera, int32_t* location)
{
    // The camera takes no location from the client: the call reads it.
    return hub_.GetRecordStorageLocation(camera, location) == 1 ? 1 : 0;
}

int qnNetAPI::CtrlTalk(int32_t camera, int32_t on)
{
    if (!Allows(camera, facade::kFeatureTalk)) return 0;
    return hub_.TalkCtrl(camera, on != 0);
}

int qnNetAPI::GetTalkState(int32_t camera, int32_t* talking)
{
    if (!Allows(camera, facade::kFeatureTalk)) return 0;
    int32_t state = 0;
    if (hub_.GetTalkState(camera, &state) != 1) return 0;
    // Any state other than 1 is reported as not talking; the caller may pass null to learn only
    // whether the query worked.
    if (talking != nullptr) *talking = state == 1 ? 1 : 0;
    return 1;
}

int qnNetAPI::SendTalkData(int32_t camera, const char* data, int32_t length)
{
    if (!Allows(camera, facade::kFeatureTalk)) return 0;
    return hub_.SendTalkData(camera, data, length);
}

// The camera serves only the feature check, which is the talk feature's. The command itself names
// no camera and goes to the live module.
int qnNetAPI::SetQuality(int32_t camera, int32_t fluent)
{
    if (!Allows(camera, facade::kFeatureTalk)) return 0;
    return realplay_.SendCtrl("set_quality", fluent ? "fluency" : "hd", nullptr);
}

int qnNetAPI::PtzSetPosition(int32_t camera, int32_t mode, int32_t pan, int32_t tilt)
{
    // Pan and tilt are clamped for the given mode before they are sent. That mode travels in
    // values[0], while position.mode is 1 for each request.
    const facade::PtzAngles angles = facade::ClampPtzPosition(mode, pan, tilt);
    QN_NET_PTZ_POSITION position{};
    position.mode = 1;
    position.values[0] = mode;
    position.values[1] = angles.pan;
    position.values[2] = angles.tilt;
    return hub_.PTZ_SetPosition(camera, &position, 0);
}
