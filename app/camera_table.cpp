/*
 * Keeps up to 60 camera records under a recursive mutex, with each slot's camera id, online state
 * and query flags packed into one atomic word beside its record. A list enters through Fill,
 * SetOnline marks the cameras that want a query, CamerasToQuery lists them, and StoreQueryResult
 * writes the answers back and settles the queried flag. State changes use compare-and-exchange
 * instead of the lock, so they go on while another thread holds it. Copies handed out merge the
 * record with its state word, which holds the current values.
 */
#include "camera_table.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/text.h"

namespace {

// The text of a fixed field: up to its first zero, never past its end.
std::string_view FieldText(const char* field, int size)
{
    if (field == nullptr || size <= 0) return {};
    const void* zero = std::memchr(field, 0, static_cast<std::size_t>(size));
    // Without a zero the whole field is text: 32 filled bytes give length 32.
    const std::size_t length = zero != nullptr ? static_cast<const char*>(zero) - field : static_cast<std::size_t>(size);
    return {field, length};
}

// Reads a decimal number as "%d" does (leading blanks and a sign allowed)
// from a zero-ended text; false when there is none or it does not fit.
bool ReadNumber(const char*& at, long* value)
{
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(at, &end, 10);
    // Where long has 64 bits, strtol accepts values that an int cannot hold, so the int limits are
    // checked as well as ERANGE. On failure `at` and `value` stay as they were.
    if (end == at || errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
    *value = number;
    at = end;
    return true;
}

} // namespace

// "X_V3.8.10" gives 3 x 1000 + 8 x 100 + 10 = 3810, for which FeaturesOf sets a and b but not c.
// The parts have no upper limit of their own, so "_V3.7.110" gives 3810 too.
int FirmwareVersion(const char* text, int size)
{
    // strtol needs a zero at the end, which the field need not have.
    const std::string terminated(FieldText(text, size));
    // The first "_V" decides; when no number follows it, the result is 0 even if another marker
    // comes later.
    const std::size_t marker = terminated.find("_V");
    if (marker == std::string::npos) return 0;
    const char* at = terminated.c_str() + marker + 2;
    long numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // The dot must follow the number directly. "_V3.8" ends here with 0, because the third
            // number has no dot before it; text after the third number is ignored.
            if (*at != '.') return 0;
            ++at;
        }
        if (!ReadNumber(at, &numbers[i])) return 0;
    }
    if (numbers[0] == 0) return 0;
    // The sum is taken in long long because a first number near INT_MAX times 1000 would overflow
    // a 32-bit long.
    const long long version = numbers[0] * 1000LL + numbers[1] * 100LL + numbers[2];
    if (version < INT_MIN || version > INT_MAX) return 0;
    return static_cast<int>(version);
}

FeatureFlags FeaturesOf(int version)
{
    FeatureFlags flags;
    flags.a = version > 3710 ? 1 : 0;
    flags.b = version > 3809 ? 1 : 0;
    flags.c = version > 4570 ? 1 : 0;
    return flags;
}

bool IsHMarked(const char* model, int size)
{
    // "C6-HY2" passes and so does "-HY", whose first part is empty; "A-B-HY" fails on its second
    // dash. H and Y may stand in either order, anywhere in the second part.
    const std::string_view text = FieldText(model, size);
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return false;
    const std::string_view second = text.substr(dash + 1);
    if (second.find('-') != std::string_view::npos) return false;
    return second.find('H') != std::string_view::npos && second.find('Y') != std::string_view::npos;
}

CameraTable::CameraTable() = default;

CameraTable::StateWord CameraTable::NewSlot(int32_t cameraId)
{
    // Casting the id to unsigned first keeps a negative id from spreading its sign into the state
    // bits. Id 5 gives 0x4FF00000005: in use, online 255, both query flags clear.
    return kInUseBit | (StateWord{static_cast<uint8_t>(kCameraStateUnknown)} << kOnlineShift) |
           static_cast<uint32_t>(cameraId);
}

bool CameraTable::Holds(StateWord word, int32_t cameraId)
{
    // A free slot's word is 0, which would match camera id 0 without the in-use test.
    return (word & kInUseBit) != 0 && static_cast<uint32_t>(word & kIdMask) == static_cast<uint32_t>(cameraId);
}

int32_t CameraTable::OnlineOf(StateWord word)
{
    return static_cast<int32_t>((word & kOnlineMask) >> kOnlineShift);
}

void CameraTable::Fill(const QnCameraEntry* entries, int count, const char* region, const char* country)
{
    // A null list counts as an empty one, so it clears the table rather than leaving the old
    // cameras in place.
    if (entries == nullptr || count < 0) count = 0;
    count = std::min(count, kCapacity);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // State changes find nothing while the slots are rewritten.
    count_.store(0);
    // The loop covers the full capacity, not just the new list, so that records and keys of a
    // longer earlier list do not linger behind it.
    for (int i = 0; i < kCapacity; ++i) {
        QnCameraRecord& record = records_[i];
        record = QnCameraRecord{};
        if (i >= count) {
            states_[i].store(0);
            continue;
        }
        record.entry = entries[i];
        record.online = kCameraStateUnknown;
        platform::CopyBounded(record.regionCode, sizeof record.regionCode, region != nullptr ? region : "");
        platform::CopyBounded(record.countryCode, sizeof record.countryCode, country != nullptr ? country : "");
        record.hMarked = IsHMarked(record.entry.model, sizeof record.entry.model) ? 1 : 0;
        states_[i].store(NewSlot(record.entry.cameraId));
    }
    // Raising the count last lets Find see the slots only when every state word is in place.
    count_.store(count);
}

void CameraTable::Clear()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    count_.store(0);
    for (int i = 0; i < kCapacity; ++i) {
        records_[i] = QnCameraRecord{};
        states_[i].store(0);
    }
}

int CameraTable::Count() const
{
    return count_.load();
}

// Takes no lock, so a new list can make the index stale at once; callers either hold lock_ or test
// the slot's id again. With duplicate ids the first slot wins.
int CameraTable::Find(int32_t cameraId) const
{
    const int count = count_.load();
    for (int i = 0; i < count; ++i) {
        if (Holds(states_[i].load(), cameraId)) return i;
    }
    return -1;
}

int CameraTable::FindLocked(int32_t cameraId) const
{
    return Find(cameraId);
}

void CameraTable::CopyWithState(int index, QnCameraRecord* record) const
{
    *record = records_[index];
    // One load serves all three fields, so they belong to the same moment even while an SDK thread
    // changes the word.
    const StateWord word = states_[index].load();
    record->online = OnlineOf(word);
    record->queried = (word & kQueriedBit) != 0 ? 1 : 0;
    record->queryWanted = (word & kQueryWantedBit) != 0 ? 1 : 0;
}

bool CameraTable::Snapshot(int32_t cameraId, QnCameraRecord* record) const
{
    if (record == nullptr) return false;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int index = FindLocked(cameraId);
    if (index < 0) return false;
    CopyWithState(index, record);
    return true;
}

std::vector<QnCameraRecord> CameraTable::SnapshotAll() const
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Fill and Clear change the count under this lock, so it stays equal to the vector's size
    // during the copying.
    std::vector<QnCameraRecord> records(static_cast<std::size_t>(count_.load()));
    for (std::size_t i = 0; i < records.size(); ++i) CopyWithState(static_cast<int>(i), &records[i]);
    return records;
}

std::vector<int32_t> CameraTable::CameraIds() const
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::vector<int32_t> ids;
    const int count = count_.load();
    for (int i = 0; i < count; ++i) ids.push_back(records_[i].entry.cameraId);
    return ids;
}

bool CameraTable::AnyOfType(int32_t cameraType) const
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int count = count_.load();
    for (int i = 0; i < count; ++i) {
        if (records_[i].entry.cameraType == cameraType) return true;
    }
    return false;
}

// `change` can run several times before an exchange succeeds, so it must work from the word it is
// given and set any outputs afresh on each run. After four lost slots the result is false, the
// same as for an unknown camera.
template <typename Change>
bool CameraTable::ChangeState(int32_t cameraId, Change change)
{
    // A new list may move the camera between the look-up and the change; the
    // exchange only succeeds on the slot that still holds it.
    for (int tries = 0; tries < 4; ++tries) {
        const int index = Find(cameraId);
        if (index < 0) return false;
        StateWord word = states_[index].load();
        // A failed exchange reloads `word`, which may by now belong to another camera; then the
        // outer loop looks the id up again.
        while (Holds(word, cameraId)) {
            if (states_[index].compare_exchange_weak(word, change(word))) return true;
        }
    }
    return false;
}

OnlineChange CameraTable::SetOnline(int32_t cameraId, bool on)
{
    OnlineChange result;
    const int32_t state = on ? 1 : 0;
    result.known = ChangeState(cameraId, [&](StateWord word) {
        // The first report also counts as a change, since 255 differs from both 0 and 1.
        result.changed = OnlineOf(word) != state;
        result.wantsQuery = false;
        if (result.changed) word = (word & ~kOnlineMask) | (StateWord{static_cast<uint8_t>(state)} << kOnlineShift);
        // Dropping the queried flag makes the next on-line message ask for a query again. A
        // repeated off-line message leaves the word as it is.
        if (!on) return result.changed ? word & ~kQueriedBit : word;
        // Every answer that finds it on line asks again for a camera whose
        // query failed: it would otherwise wait for "Obtaining..." until it
        // went off line.
        if ((word & kQueriedBit) == 0) {
            result.wantsQuery = true;
            word |= kQueryWantedBit;
        }
        return word;
    });
    // An attempt that lost its slot may have set the other fields already; an unknown camera must
    // report no change and no query.
    if (!result.known) result = OnlineChange{};
    return result;
}

int32_t CameraTable::Online(int32_t cameraId) const
{
    const int index = Find(cameraId);
    if (index < 0) return kCameraStateUnknown;
    const StateWord word = states_[index].load();
    // The slot may have been refilled since Find, so its id is tested on the same word that
    // supplies the state.
    return Holds(word, cameraId) ? OnlineOf(word) : kCameraStateUnknown;
}

std::vector<int32_t> CameraTable::CamerasToQuery() const
{
    std::vector<int32_t> cameras;
    const int count = count_.load();
    for (int i = 0; i < count; ++i) {
        const StateWord word = states_[i].load();
        // State 255 is skipped like 0: a camera without a report yet is not asked.
        if ((word & kInUseBit) == 0 || OnlineOf(word) != 1) continue;
        if ((word & kQueriedBit) == 0 && (word & kQueryWantedBit) != 0)
            cameras.push_back(static_cast<int32_t>(static_cast<uint32_t>(word & kIdMask)));
    }
    return cameras;
}

bool CameraTable::IsShared(int32_t cameraId) const
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int index = FindLocked(cameraId);
    return index >= 0 && records_[index].entry.shared != 0;
}

// Sets the flag whatever the online state is, unlike StoreQueryResult; the next change to off line
// clears it.
void CameraTable::MarkQueried(int32_t cameraId)
{
    ChangeState(cameraId, [](StateWord word) { return word | kQueriedBit; });
}

void CameraTable::StoreQueryResult(int32_t cameraId, const DeviceQueryResult& result)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int index = FindLocked(cameraId);
    // The list may have been replaced while the query ran; results for a camera that is gone are
    // dropped.
    if (index < 0) return;
    QnCameraRecord& record = records_[index];
    if (result.wifiRead) {
        static_assert(sizeof record.wifiInfo == sizeof result.wifiInfo);
        std::memcpy(record.wifiInfo, result.wifiInfo, sizeof record.wifiInfo);
        record.infoRead = 1;
        const FeatureFlags flags = FeaturesOf(
            FirmwareVersion(reinterpret_cast<const char*>(record.wifiInfo) + kWifiFirmwareAt, kWifiFirmwareSize));
        record.featureA = flags.a;
        record.featureB = flags.b;
        record.featureC = flags.c;
    } else {
        // Only word 2, bytes 8 to 11, is overwritten. The other bytes, infoRead and the feature
        // flags keep what an earlier successful read left there.
        const int32_t failed = -1;
        std::memcpy(record.wifiInfo + kWifiLevelWord * sizeof failed, &failed, sizeof failed);
    }
    // A failed card read keeps the previous card record and its valid flag.
    if (result.tfRead) {
        std::memcpy(record.tfInfo, result.tfInfo, sizeof record.tfInfo);
        record.tfInfoValid = 1;
    }
    record.storageLocation = result.storageLocation;
    record.locationSetting = result.locationSetting;
    const bool complete = result.wifiRead && result.tfRead;
    // The online state is tested inside the exchange, so a camera that goes off line at this very
    // moment cannot end up marked as queried. An incomplete result clears the flag, and
    // CamerasToQuery then returns the camera again while it is on line and wanted.
    ChangeState(cameraId, [&](StateWord word) {
        if (complete && OnlineOf(word) == 1) return word | kQueriedBit;
        return word & ~kQueriedBit;
    });
}

void CameraTable::SetThumbnail(int32_t cameraId, bool has)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int index = FindLocked(cameraId);
    if (index >= 0) records_[index].hasThumbnail = has ? 1 : 0;
}

void CameraTable::SetCloudFlag(int32_t cameraId, int32_t cloud)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int index = FindLocked(cameraId);
    if (index >= 0) records_[index].cloudFlag = cloud;
}

void CameraTable::SetCloudOrder(int32_t cameraId, const QN_NET_CLOUD_TIME& order)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int index = FindLocked(cameraId);
    if (index >= 0) records_[index].cloudOrder = order;
}

void CameraTable::SetAcceptedKey(int32_t cameraId, bool account, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int index = FindLocked(cameraId);
    if (index < 0) return;
    QnCameraRecord& record = records_[index];
    // One kind of key is replaced and the other kept, so a record can hold both.
    if (account) {
        platform::CopyBounded(record.bindAccount, sizeof record.bindAccount, text);
    } else {
        platform::CopyBounded(record.customKey, sizeof record.customKey, text);
    }
}

void CameraTable::SetStorage(int32_t cameraId, int32_t storageLocation, int32_t locationSetting)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int index = FindLocked(cameraId);
    if (index < 0) return;
    records_[index].storageLocation = storageLocation;
    records_[index].locationSetting = locationSetting;
}
