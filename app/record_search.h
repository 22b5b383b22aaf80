// The facade's TF-card record searches: the camera's record index of a day
// (sent back in packets), the camera's file list through the hub, and a scan
// of a local folder holding a copy of a card. All fill 164-byte file records.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Depend/give_up.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"

class VLR_SYSTEM;

// One index packet as the hub hands it on (204 bytes, little-endian).
inline constexpr std::size_t kIndexPacketBytes = 204;
inline constexpr std::size_t kIndexPacketData = 180;
inline constexpr int kIndexSlots = 20;
inline constexpr std::size_t kIndexJoinLimit = 1500;
inline constexpr int kRemoteFileLimit = 1440;

// Keeps, in order, each record that starts no earlier than the end of the
// last one kept; the count kept.
int KeepNonOverlapping(QN_NET_REMOTE_FILE* files, int count);

// Cameras without the record index list each file's end as a time of day
// only, its date left 0. Such an end takes the start's date, or the next
// day's when that time of day comes before the start's (a file that ran past
// midnight). An end that carries a date, and one whose start names no day of
// the calendar, stay as they are.
void DateListedEnd(QN_NET_REMOTE_FILE* file);

// The packets of one index search, kept by their index until the last one
// came. Packets come from the network: every field is checked before use.
class IndexPackets {
public:
    void Begin(int64_t dayStart);
    // True when the packet was taken and is the last one.
    bool Take(const uint8_t* packet, std::size_t length);
    // The data of slots 0 to the last in order, at most 1500 bytes; a missing
    // slot counts as 180 zero bytes, so the later ones keep their times.
    std::vector<uint8_t> Join() const;
    int64_t DayStart() const { return dayStart_; }

private:
    int64_t dayStart_ = 0;
    int32_t lastIndex_ = -1;
    std::array<std::array<uint8_t, kIndexPacketBytes>, kIndexSlots> slots_{};
    std::array<bool, kIndexSlots> filled_{};
};

class RecordSearch {
public:
    // A give-up of `owner` (the program's end) ends an index search under
    // way at once, as one that timed out, and refuses every later one.
    RecordSearch(VLR_SYSTEM& hub, std::shared_ptr<const depend::GiveUp> owner,
                 const platform::Clock& clock = platform::Clock::System());

    // The record index of the local day `day` (year, month, day used): asks
    // the hub and waits up to `waitMs` for the last packet, or until the
    // owner or `request` (the user asked for something else) is given up.
    // 1 with the spans as records; 0 with count 0 on refusal, time-out or
    // give-up.
    int SearchRemoteIndexFile(int32_t camera, const QN_NET_TIME6& day, QN_NET_REMOTE_FILE* files, int capacity,
                              int* count, int waitMs, const std::shared_ptr<const depend::GiveUp>& request = nullptr);
    // An index packet from the hub's network event 17 (any thread).
    void AddFileList(const void* packet, std::size_t length);

    // The camera's files of the span, their ends dated, without overlaps. 1/0.
    int SearchRemoteFile(int32_t camera, const QN_NET_TIME6& start, const QN_NET_TIME6& end, QN_NET_REMOTE_FILE* files,
                         int capacity, int* count);

    // Minute files "<folder><y>-<mm>-<dd>/<hh>/<mm>.h264" of at least 100
    // bytes; `folder` ends in its separator. 1.
    static int SearchLocalFile(const std::string& folder, const QN_NET_TIME6& day, QN_NET_REMOTE_FILE* files,
                               int capacity, int* count);

private:
    VLR_SYSTEM& hub_;
    const std::shared_ptr<const depend::GiveUp> owner_;
    const platform::Clock& clock_;
    std::mutex mutex_;
    platform::Event lastArrived_{true, false};
    bool searching_ = false;
    int64_t searchStart_ = 0;
    IndexPackets packets_;
};
