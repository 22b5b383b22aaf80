// One segment of a day's cloud file list, as the cloud player lists it.
#pragma once

#include <cstdint>

// One listed segment: the local path the day index names, its start and end
// (seconds since 1970) and the index's flag sum.
struct VQ_CLOUD_FILE {
    char name[108];
    int32_t start;
    int32_t end;
    int32_t sum;
};
static_assert(sizeof(VQ_CLOUD_FILE) == 120);
