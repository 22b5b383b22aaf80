// The controller's camera record, built on the facade's camera entry. The
// controller's table fills the record; the device list reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streams/camera_entry.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"

// Online states of a record.
inline constexpr int32_t kCameraStateUnknown = 255;

// Indexes of the 32-bit words the device list reads.
inline constexpr int kWifiLevelWord = 2;   // -1 when the query failed
inline constexpr int kWifiAddressWord = 3; // IPv4 address, network byte order
// Where the type-15 record keeps its texts: the firmware text (its version
// after "_V") and the Wi-Fi network's name, each zero-ended only when shorter.
inline constexpr int kWifiFirmwareAt = 16;
inline constexpr int kWifiFirmwareSize = 32;
inline constexpr int kWifiNameAt = 48;
inline constexpr int kWifiNameSize = 64;

enum TfInfoField {
    kTfCardState = 0,
    kTfSizeValid,
    kTfSizeMb,
    kTfFree,
    kTfSecondPartition,
    kTfSecondSizeMb,
    kTfSecondFree,
    kTfFieldCount
};

struct QnCameraRecord {
    QnCameraEntry entry;
    uint8_t queried;          // the per-device queries completed (or shared)
    uint8_t infoRead;         // the configuration record of type 15 was read
    int32_t featureA, featureB, featureC;
    uint8_t wifiInfo[116];    // configuration record of type 15
    uint8_t tfInfoValid;
    int32_t tfInfo[kTfFieldCount]; // configuration record of type 16
    uint8_t queryWanted;
    int32_t online;           // 255 not reported, 0 off line, 1 on line
    uint8_t hasThumbnail;
    char regionCode[20];      // "Config"/"LOCA" at the list fill
    char countryCode[10];     // "Config"/"COUNTRY" at the list fill
    // The video keys that worked last (cleared with every device list).
    char customKey[128];      // the camera's custom encryption key
    char bindAccount[128];    // the account the camera was first bound to
    int32_t storageLocation;  // 0 none, 1 cloud, 3 cloud and memory card
    int32_t cloudFlag;
    int32_t locationSetting;
    uint8_t hMarked;
    QN_NET_CLOUD_TIME cloudOrder; // the camera's cloud-storage order, read before a cloud search
};

static_assert(kWifiNameAt + kWifiNameSize <= int(sizeof(QnCameraRecord::wifiInfo)));

// A 32-bit word of the type-15 record.
int32_t WifiWord(const QnCameraRecord& record, int index);
