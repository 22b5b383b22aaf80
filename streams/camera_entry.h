// The facade's camera entry: one camera of the account as the facade hands
// it to the controller and to the cloud player.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// One camera of the account, as the facade hands it over (284 bytes). Texts
// are fixed fields that need not end in a zero.
struct QnCameraEntry {
    char deviceText[64]; // names the camera's thumbnail file
    char name[32];       // a shared camera's is "name@sharer"
    char text[64];
    char model[64]; // the model or firmware version text
    int32_t cameraId;
    int32_t value;
    char region[8];
    int32_t shared;     // non-zero: shared to this account
    int32_t cameraType; // 2: PTZ camera
    char extraText[32]; // not carried by the SDK (zero)
    int32_t extraValue; // not carried by the SDK (zero)
};
#pragma pack(pop)
static_assert(sizeof(QnCameraEntry) == 284);
static_assert(offsetof(QnCameraEntry, deviceText) == 0 && offsetof(QnCameraEntry, name) == 64);
static_assert(offsetof(QnCameraEntry, text) == 96 && offsetof(QnCameraEntry, model) == 160);
static_assert(offsetof(QnCameraEntry, cameraId) == 224 && offsetof(QnCameraEntry, value) == 228);
static_assert(offsetof(QnCameraEntry, region) == 232 && offsetof(QnCameraEntry, shared) == 240);
static_assert(offsetof(QnCameraEntry, cameraType) == 244 && offsetof(QnCameraEntry, extraText) == 248);
static_assert(offsetof(QnCameraEntry, extraValue) == 280);
