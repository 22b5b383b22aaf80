/*
 * Gathers one camera's state through a row of separate calls, each of which may fail alone: its
 * flag or value is then left at the default and the next call still runs. The Wi-Fi record comes
 * first because the firmware version inside it decides whether the storage location is asked for.
 */
#include "device_queries.h"

#include <cstring>

#include "Depend/qn_log.h"
#include "app/qn_net_api.h"
#include "app/settings_files.h"

DeviceQueryResult QueryDevice(int32_t cameraId)
{
    DeviceQueryResult result;
    vqConfigRecord record{};
    static_assert(sizeof record.bytes == sizeof result.wifiInfo);
    if (vqGetConfig(cameraId, VQ_CONFIG_WIFI, &record) == 1) {
        result.wifiRead = true;
        std::memcpy(result.wifiInfo, record.bytes, sizeof result.wifiInfo);
    }

    // Cleared before reuse so that bytes of the former answer cannot pass for this one.
    record = vqConfigRecord{};
    static_assert(sizeof result.tfInfo <= sizeof record.bytes);
    if (vqGetConfig(cameraId, VQ_CONFIG_TF_INFO, &record) == 1) {
        result.tfRead = true;
        std::memcpy(result.tfInfo, record.bytes, sizeof result.tfInfo);
    }

    record = vqConfigRecord{};
    if (vqGetConfig(cameraId, VQ_CONFIG_VOICE_VOLUME_TALK, &record) == 1)
        QNLogPrint("%s(%d) CameraID:%d talk volume:%d\n", __FUNCTION__, __LINE__, cameraId,
                   record.bytes[kVqTalkVolumeByte]);
    else
        QNLogPrint("%s(%d) CameraID:%d talk volume not read\n", __FUNCTION__, __LINE__, cameraId);

    // Without a Wi-Fi record the version is 0.
    const int version = result.wifiRead ? FirmwareVersion(reinterpret_cast<const char*>(result.wifiInfo) +
                                                              kWifiFirmwareAt, kWifiFirmwareSize)
                                        : 0;
    if (FeaturesOf(version).b != 0) {
        int32_t location = 0;
        if (vqSetRecordStorageLocation(cameraId, &location) == 1) result.storageLocation = location;
    }
    result.locationSetting = settings::RecordLocation(cameraId);
    return result;
}
