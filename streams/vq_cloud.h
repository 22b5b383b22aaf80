// Cloud play through flat functions on one process-wide player. Results
// through the out argument: 0 success, -2 no credentials or a storage path
// that does not split, -5 a local day index that cannot be read or an empty
// span (for the file list: nothing found), else the download's code. Return
// values: 1 when that code is not 0, else 0; 5 a null page pointer; 7 no
// player object.
#pragma once

#include <cstdint>
#include <memory>

#include "Depend/give_up.h"
#include "platform/hosts.h"
#include "streams/cloud_player.h"

namespace platform {
class Clock;
}

struct QnCameraEntry;

int vqCloudCreate();
void vqCloudDestroy();
int vqCloudSetFolder(const char* folder);
void vqCloudSetAccount(const char* account, const char* text);
// Keeps the camera id, the device text, the owner-account text and the shared flag.
void vqCloudAddDevice(QnCameraEntry entry);
int vqCloudSetCustomPwd(int32_t camera, const char* password);
int vqCloudSetEventCallback(vqEventCallback callback, void* user, int value);
int vqCloudSetMsgCallback(vqCloudMsgCallback callback, void* user, int value);
int vqCloudSetVideoCallback(vqFrameCallback callback, void* user, int value);
int vqCloudSetAudioCallback(vqFrameCallback callback, void* user, int value);
void vqCloudSetRecordCallback(vqCloudRecordCallback callback, void* user, int value);
// `request` is the give-up of the request a search, a download or a play
// serves (the user asks for something else): a call whose request was given
// up before it began makes no transfer, and one under way ends at once. With
// none, only vqCloudAbortTransfers and the stops reach a call, and only once
// it has begun.
using vqCloudRequest = std::shared_ptr<const depend::GiveUp>;
int vqCloudSearchFile(int32_t camera, VQ_CLOUD_TIME time, int* result, const vqCloudRequest& request = nullptr);
int vqCloudGetFileList(int32_t camera, int restart, VQ_CLOUD_FILE** page, int* count, int* result);
int vqCloudDownFile(int32_t camera, VQ_CLOUD_TIME time, int* result, const vqCloudRequest& request = nullptr);
int vqCloudStartPlay(int32_t camera, VQ_CLOUD_TIME time, int* result, const vqCloudRequest& request = nullptr);
// Both stops abort the transfers in flight, a search's or a play's start
// included (which then fail with -1), and return once the threads they stop
// have ended.
int vqStopPlayCloud();
int vqCloudStopDown();
// Cuts a search's or a start's transfers short from another thread, and the
// play's segment downloads too when `downloads` is set; waits for nothing.
// A call that has not yet reached its transfers is reached through its
// request's give-up.
void vqCloudAbortTransfers(bool downloads);
int vqCloudRecord(const char* fileName);
int vqCloudStopRecord();
int vqCloudGetPanoParam(VQ_PANO_PARAM* param);

namespace streams {
// The clock pacing and "today" come from from the next play; null for the system clock.
void cloudSetClock(const platform::Clock* clock);
// What looks the store's host name up from now on; null for the system's resolver.
void cloudSetHostLookup(std::shared_ptr<const platform::HostLookup> lookup);
// The player, or null before vqCloudCreate; for watching its progress.
CloudPlayer* CloudPlayerObject();
} // namespace streams
