/*
 * Turns a day's map of 10-second slots into a list of one-minute record files by walking the
 * minutes from 00:00 to 23:59, which also gives the time order. The date is copied into the
 * entries and does not select anything in the map.
 */
#include "tf_day_files.h"

#include "views/record_file.h"

std::vector<QN_NET_REMOTE_FILE> TfDayRecordFiles(const streams::VQ_TF_DAY_MAP& map, int year, int month, int day)
{
    constexpr int kSlotsPerMinute = 6;
    std::vector<QN_NET_REMOTE_FILE> files;
    for (int hour = 0; hour < 24; ++hour) {
        for (int minute = 0; minute < 60; ++minute) {
            // Snapshot kinds share the slot's low bits: the mark is the top bit alone.
            if ((map.slots[(hour * 60 + minute) * kSlotsPerMinute] & streams::kTfSlotRecorded) == 0) continue;
            if (static_cast<int>(files.size()) == kTfDayFileLimit) return files;
            files.push_back(MakeRecordFile(0, {}, 1, QN_NET_TIME6{year, month, day, hour, minute, 0},
                                           QN_NET_TIME6{year, month, day, hour, minute, 59}));
        }
    }
    return files;
}
