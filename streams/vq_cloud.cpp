/*
 * A flat set of functions drives one shared cloud player, which vqCloudCreate makes and
 * vqCloudDestroy ends. Most calls fetch the current player under the lock, then forward their
 * arguments to it with the lock released. Without a player they do nothing beyond returning a
 * fixed value, which is kNoObject for some and 0 for others. The clock and host lookup are kept
 * outside the player, so they can be set before one exists and carry over to the next.
 */
#include "streams/vq_cloud.h"

#include <memory>
#include <mutex>
#include <utility>

#include "platform/text.h"
#include "streams/camera_entry.h"

namespace streams {

namespace {

// Guards the three variables below, not the work done inside the player.
std::mutex g_lock;
std::unique_ptr<CloudPlayer> g_player;
const platform::Clock* g_clock = nullptr;
std::shared_ptr<const platform::HostLookup> g_lookup;

constexpr int kNoObject = 7;
constexpr int kNullPage = 5;

// Splits a player's code in two: the code itself goes to result, if given, and the return value
// only says whether it was nonzero. Code 12 is stored as 12 and returned as 1. The early returns
// for a missing player or page bypass this and leave result unwritten.
int Answer(int code, int* result)
{
    if (result != nullptr) *result = code;
    return code != 0 ? 1 : 0;
}

} // namespace

void cloudSetClock(const platform::Clock* clock)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_clock = clock;
    // A player already running gets the new clock at once; a later one receives it in
    // vqCloudCreate.
    if (g_player) g_player->SetClock(clock);
}

void cloudSetHostLookup(std::shared_ptr<const platform::HostLookup> lookup)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_lookup = std::move(lookup);
    // Passes g_lookup, since the parameter was emptied by the move above.
    if (g_player) g_player->SetHostLookup(g_lookup);
}

// The pointer is borrowed: g_player keeps ownership, and it must not be used once vqCloudDestroy
// has run.
CloudPlayer* CloudPlayerObject()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_player.get();
}

} // namespace streams

using streams::CloudPlayerObject;

int vqCloudCreate()
{
    std::lock_guard<std::mutex> hold(streams::g_lock);
    // A second call keeps the existing player with its settings and also returns 0.
    if (!streams::g_player) {
        streams::g_player = std::make_unique<streams::CloudPlayer>();
        // Both are set before the lock is released, so no other caller can fetch a player that
        // still lacks them.
        streams::g_player->SetClock(streams::g_clock);
        streams::g_player->SetHostLookup(streams::g_lookup);
    }
    return 0;
}

void vqCloudDestroy()
{
    std::unique_ptr<streams::CloudPlayer> player;
    {
        std::lock_guard<std::mutex> hold(streams::g_lock);
        // Only the handover happens under the lock. If the player were destroyed while it was
        // held, a thread being joined that called CloudPlayerObject would wait for the lock while
        // the destructor waited for that thread.
        player = std::move(streams::g_player);
    }
    // Its destructor stops and joins every thread.
    player.reset();
}

int vqCloudSetFolder(const char* folder)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    return player != nullptr ? player->SetFolder(folder) : streams::kNoObject;
}

void vqCloudSetAccount(const char* account, const char* text)
{
    if (streams::CloudPlayer* player = CloudPlayerObject()) player->SetAccount(account, text);
}

void vqCloudAddDevice(QnCameraEntry entry)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    if (player == nullptr) return;
    streams::CloudDevice device;
    device.cameraId = entry.cameraId;
    // The field's size goes along as the bound for reading it; sizeof gives that size only while
    // the field is an array, not a pointer.
    device.deviceText = platform::FieldText(entry.deviceText, sizeof entry.deviceText);
    device.ownerAccount = platform::FieldText(entry.name, sizeof entry.name);
    device.shared = entry.shared != 0;
    player->SetDevice(device);
}

// The first argument is ignored: the password goes to the player as a whole, not to one camera.
int vqCloudSetCustomPwd(int32_t, const char* password)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    return player != nullptr ? player->SetCustomPassword(password) : 0;
}

// Unlike the clock, a callback is not remembered here: set before vqCloudCreate, it is dropped and
// kNoObject returned, so it has to be set again once the player exists. The message, video and
// audio setters below behave alike.
int vqCloudSetEventCallback(vqEventCallback callback, void* user, int value)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    if (player == nullptr) return streams::kNoObject;
    player->SetEventCallback(callback, user, value);
    return 0;
}

int vqCloudSetMsgCallback(vqCloudMsgCallback callback, void* user, int value)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    if (player == nullptr) return streams::kNoObject;
    player->SetMessageCallback(callback, user, value);
    return 0;
}

int vqCloudSetVideoCallback(vqFrameCallback callback, void* user, int value)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    if (player == nullptr) return streams::kNoObject;
    player->SetVideoCallback(callback, user, value);
    return 0;
}

int vqCloudSetAudioCallback(vqFrameCallback callback, void* user, int value)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    if (player == nullptr) return streams::kNoObject;
    player->SetAudioCallback(callback, user, value);
    return 0;
}

// Returns nothing, so a caller cannot tell here that there was no player to take the callback.
void vqCloudSetRecordCallback(vqCloudRecordCallback callback, void* user, int value)
{
    if (streams::CloudPlayer* player = CloudPlayerObject()) player->SetRecordCallback(callback, user, value);
}

int vqCloudSearchFile(int32_t camera, VQ_CLOUD_TIME time, int* result, const vqCloudRequest& request)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    if (player == nullptr) return streams::kNoObject;
    // The player gets the address of this function's own copy of the time, so any change made
    // through it does not reach the caller.
    return streams::Answer(player->Search(camera, &time, request), result);
}

// The first argument is unused, so the list is not chosen by camera here. A missing player is
// reported ahead of a null page, and any nonzero restart counts as true.
int vqCloudGetFileList(int32_t, int restart, VQ_CLOUD_FILE** page, int* count, int* result)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    if (player == nullptr) return streams::kNoObject;
    if (page == nullptr) return streams::kNullPage;
    return streams::Answer(player->FileList(restart != 0, page, count), result);
}

int vqCloudDownFile(int32_t camera, VQ_CLOUD_TIME time, int* result, const vqCloudRequest& request)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    if (player == nullptr) return streams::kNoObject;
    return streams::Answer(player->DownloadOnly(camera, &time, request), result);
}

int vqCloudStartPlay(int32_t camera, VQ_CLOUD_TIME time, int* result, const vqCloudRequest& request)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    if (player == nullptr) return streams::kNoObject;
    return streams::Answer(player->StartPlay(camera, &time, request), result);
}

int vqStopPlayCloud()
{
    streams::CloudPlayer* player = CloudPlayerObject();
    if (player == nullptr) return streams::kNoObject;
    player->StopPlay();
    return 0;
}

// Without a player this gives 0, where vqStopPlayCloud gives kNoObject.
int vqCloudStopDown()
{
    streams::CloudPlayer* player = CloudPlayerObject();
    return player != nullptr ? player->StopDownload() : 0;
}

void vqCloudAbortTransfers(bool downloads)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    if (player != nullptr) player->AbortTransfers(downloads);
}

int vqCloudRecord(const char* fileName)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    return player != nullptr ? player->StartRecord(fileName) : 0;
}

int vqCloudStopRecord()
{
    streams::CloudPlayer* player = CloudPlayerObject();
    return player != nullptr ? player->StopRecord() : 0;
}

int vqCloudGetPanoParam(VQ_PANO_PARAM* param)
{
    streams::CloudPlayer* player = CloudPlayerObject();
    // The player is asked only if there is one; no player and a refusal by it both give 0.
    return player != nullptr && player->PanoParam(param) ? 1 : 0;
}
