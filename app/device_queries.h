// The per-device queries of one camera: its Wi-Fi record (type 15), its card
// record (type 16), the talk volume (type 9, logged only), its record storage
// location when its firmware can tell it, and the record location the user
// chose for it. The calls go through the facade and may take seconds, so the
// caller runs them outside the camera table's lock and stores the result
// afterwards (CameraTable::StoreQueryResult).
#pragma once

#include <cstdint>

#include "app/camera_table.h"

DeviceQueryResult QueryDevice(int32_t cameraId);
