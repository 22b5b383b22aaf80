// The controller's table of the account's cameras. The sign-in worker fills
// it from the device list and completes each record with the per-device
// queries; SDK threads change online states; the GUI thread reads copies.
//
// The record fields that SDK threads write (online, queried, queryWanted)
// live beside the records as atomics, so a state change never waits for the
// lock that a slow device query may hold. Everything else is written under
// the table's lock, which every holder keeps only briefly: the network calls
// of a query run outside it and their results are stored afterwards.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "views/camera_record.h"

// The version number a.b.c of a firmware text "..._Va.b.c...", as
// a x 1000 + b x 100 + c; 0 when the marker or a number is missing, a is 0
// or a number is too large to count. Reads at most `size` bytes, up to the
// first zero; the text need not end in one.
int FirmwareVersion(const char* text, int size);

// The feature flags of a version number.
struct FeatureFlags {
    int32_t a = 0; // above 3710
    int32_t b = 0; // above 3809: the record storage location can be read
    int32_t c = 0; // above 4570
};
FeatureFlags FeaturesOf(int version);

// A model text "X-HY..." split at "-" into exactly two parts (empty ones
// count) whose second holds both "H" and "Y". Reads at most `size` bytes, up
// to the first zero.
bool IsHMarked(const char* model, int size);

// What the per-device queries found out about one camera.
struct DeviceQueryResult {
    bool wifiRead = false;          // configuration record of type 15
    uint8_t wifiInfo[116] = {};
    bool tfRead = false;            // configuration record of type 16
    int32_t tfInfo[kTfFieldCount] = {};
    int32_t storageLocation = 0;
    int32_t locationSetting = -1;
};

// What a state change did.
struct OnlineChange {
    bool known = false;   // the camera is in the table
    bool changed = false; // emit the state change
    bool wantsQuery = false; // on line and not (yet) queried
};

class CameraTable {
public:
    static constexpr int kCapacity = 60;

    CameraTable();

    // Replaces the table with the device list: every record starts not
    // queried, with no state yet, the given region and country codes and
    // its hMarked flag. More than kCapacity entries are cut.
    void Fill(const QnCameraEntry* entries, int count, const char* region, const char* country);
    // Empties the table (sign-out, clean-up).
    void Clear();

    int Count() const;
    // Index of a camera id, -1 when not in the table.
    int Find(int32_t cameraId) const;
    // A copy of a camera's record with its current state; false when the
    // camera is not in the table.
    bool Snapshot(int32_t cameraId, QnCameraRecord* record) const;
    std::vector<QnCameraRecord> SnapshotAll() const;
    std::vector<int32_t> CameraIds() const;
    bool AnyOfType(int32_t cameraType) const;

    // From SDK threads, without waiting for the lock: message 0 (off line)
    // and 1 (on line). Going off line clears `queried`; coming on line
    // unqueried sets `queryWanted`.
    OnlineChange SetOnline(int32_t cameraId, bool on);
    int32_t Online(int32_t cameraId) const; // 255 when unknown or not in the table

    // The cameras the query pass should ask, in table order: on line, not
    // queried and wanted.
    std::vector<int32_t> CamerasToQuery() const;
    // A shared camera needs no queries.
    bool IsShared(int32_t cameraId) const;
    void MarkQueried(int32_t cameraId);
    // Stores a query's results: the wifi record (its level word -1 when it
    // could not be read) with the feature flags of its firmware text, the
    // card record, the storage and location values; `queried` when both
    // records were read and the camera is still on line (a camera that went
    // off line meanwhile is asked again when it comes back).
    void StoreQueryResult(int32_t cameraId, const DeviceQueryResult& result);

    void SetThumbnail(int32_t cameraId, bool has);
    void SetCloudFlag(int32_t cameraId, int32_t cloud);
    void SetCloudOrder(int32_t cameraId, const QN_NET_CLOUD_TIME& order);
    // Keeps a video key that worked: the binding account's text when
    // `account`, else the custom key (cut on a character boundary to fit).
    void SetAcceptedKey(int32_t cameraId, bool account, const std::string& text);

    // Where the camera keeps its records and the user's stored choice.
    void SetStorage(int32_t cameraId, int32_t storageLocation, int32_t locationSetting);

private:
    // A slot's state word: the camera id, `online`, `queried`, `queryWanted`
    // and whether the slot is in use, changed as one, so that a state change
    // racing with a new list never lands on another camera's slot.
    using StateWord = uint64_t;
    static constexpr StateWord kIdMask = 0xffffffffu;
    static constexpr int kOnlineShift = 32;
    static constexpr StateWord kOnlineMask = StateWord{0xff} << kOnlineShift;
    static constexpr StateWord kQueriedBit = StateWord{1} << 40;
    static constexpr StateWord kQueryWantedBit = StateWord{1} << 41;
    static constexpr StateWord kInUseBit = StateWord{1} << 42;

    static StateWord NewSlot(int32_t cameraId);
    static bool Holds(StateWord word, int32_t cameraId);
    static int32_t OnlineOf(StateWord word);
    // Finds the camera's slot and changes its state word with `change`, which
    // returns the new word; false when the camera is not in the table.
    template <typename Change>
    bool ChangeState(int32_t cameraId, Change change);
    int FindLocked(int32_t cameraId) const;
    void CopyWithState(int index, QnCameraRecord* record) const;

    mutable std::recursive_mutex lock_;
    std::array<QnCameraRecord, kCapacity> records_{};
    std::atomic<int> count_{0};
    std::array<std::atomic<StateWord>, kCapacity> states_{};
};
