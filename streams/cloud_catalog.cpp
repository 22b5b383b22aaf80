// The cloud player's catalog: folders, credentials, the day index and the
// segment downloads, and the calls that set them up.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Depend/qn_folders.h"
#include "Depend/qn_log.h"
#include "formats/QnMp4Helper/qn_mp4_coder.h"
#include "formats/day_index.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "streams/cloud_player.h"
#include "vqSDK/VlrNetSDK/cloud/curl_transfer.h"
#include "vqSDK/VlrNetSDK/cloud/storage_download.h"

namespace streams {

namespace {

// Pads with zeros, as the store's object names need: 2024, 3, 7 gives "20240307".
std::string DateText(int year, int month, int day)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
    return text;
}

// A segment name from the index becomes a local path: nothing that leaves
// the camera's folder or carries control characters.
bool SafeFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
    // negative there and count as control characters.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string Lower(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// The folder is made on the first SetFolder or the first transfer, never at
// construction.
CloudPlayer::CloudPlayer() = default;

// A null folder, or one of at most two characters such as "C:", selects the application data
// folder. "Cloud/" is appended in either case, so "/data" becomes "/data/Cloud/". The lock is
// taken only to store the result, not while directories are made.
int CloudPlayer::SetFolder(const char* folder)
{
    std::string base;
    if (folder != nullptr && std::strlen(folder) > 2) {
        base = folder;
    } else {
        wchar_t data[1024] = {};
        if (QNGetAppDataPath(data, 1024) == 1) base = platform::WideToUtf8(data);
        // Before the program's start-up has named it, the same folder from the environment.
        if (base.empty() && !platform::UserDataHome().empty()) base = platform::UserDataHome() + "/OstrelS";
    }
    base = platform::NormalizePath(base);
    // An empty base gets no slash; otherwise the result would be "/Cloud/" at the file system's
    // root instead of a relative "Cloud/".
    if (!base.empty() && base.back() != '/') base += '/';
    base += "Cloud/";
    platform::MakeDirectories(base);
    std::lock_guard<std::mutex> hold(lock_);
    cloudFolder_ = base;
    return 0;
}

std::string CloudPlayer::CloudFolder() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return cloudFolder_;
}

// Call this without holding lock_: CloudFolder and SetFolder each take it, and a std::mutex must
// not be locked twice by one thread. ParseIndex therefore calls it before its own lock.
std::string CloudPlayer::CameraFolder(int32_t camera)
{
    if (CloudFolder().empty()) SetFolder(nullptr);
    const std::string folder = CloudFolder() + std::to_string(camera) + "/";
    platform::MakeDirectories(folder);
    return folder;
}

// Keeps the whole account and, from text, only the first six characters in lower case: "AbCdEfGh"
// is kept as "abcdef". SetDefaultKeys builds its keys from both.
void CloudPlayer::SetAccount(const char* account, const char* text)
{
    std::lock_guard<std::mutex> hold(lock_);
    account_ = account != nullptr ? account : "";
    accountPrefix_ = Lower(std::string(text != nullptr ? text : "").substr(0, 6));
}

// Replaces the list rather than adding to it, so SetDefaultKeys finds only the camera set last.
void CloudPlayer::SetDevice(const CloudDevice& device)
{
    std::lock_guard<std::mutex> hold(lock_);
    devices_.assign(1, device);
}

// Returns the answer of qnSetSecurityKey, not one of the kCloud result codes. Null is stored as an
// empty password.
int CloudPlayer::SetCustomPassword(const char* password)
{
    std::lock_guard<std::mutex> hold(lock_);
    customPassword_ = password != nullptr ? password : "";
    return qnSetSecurityKey(keys_, customPassword_.c_str(), "custom");
}

// Fills the "default" slot with a prefix followed by the camera's number, cut to 30 characters:
// prefix "abcdef" and camera 1234 give "abcdef1234". The "default_old" slot is filled only when
// setting the first one does not return 1. An unknown camera is logged and treated as one of the
// account's own.
void CloudPlayer::SetDefaultKeys(int32_t camera)
{
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = std::find_if(devices_.begin(), devices_.end(),
                                    [camera](const CloudDevice& d) { return d.cameraId == camera; });
    CloudDevice device;
    if (found == devices_.end()) {
        QNLogPrint("Cloud: Device null\n");
    } else {
        device = *found;
    }
    std::string prefix = accountPrefix_;
    // A shared camera takes its prefix from the text behind the '@': "cam@Sharer99" gives
    // "sharer". With no '@', or nothing behind it, both slots stay as they were.
    if (device.shared) {
        const std::size_t at = device.ownerAccount.find('@');
        if (at == std::string::npos || at + 1 >= device.ownerAccount.size()) return;
        prefix = Lower(device.ownerAccount.substr(at + 1, 6));
    }
    // Formed at run time only, never stored.
    const std::string key = (prefix + std::to_string(camera)).substr(0, 30);
    if (qnSetSecurityKey(keys_, key.c_str(), "default") == 1) return;
    const std::string old = (prefix + (device.shared ? device.deviceText : account_)).substr(0, 30);
    qnSetSecurityKey(keys_, old.c_str(), "default_old");
}

CloudDay CloudPlayer::TimeOf(const VQ_CLOUD_TIME* time) const
{
    const platform::WallTime now = Clock().WallNow();
    return ReadCloudTime(time, platform::ToLocalTime(now.seconds));
}

void CloudPlayer::MakeCurrent(int32_t camera)
{
    std::lock_guard<std::mutex> hold(lock_);
    camera_ = camera;
    // Tells "no camera yet" from camera number 0, which is also camera_'s initial value; Search
    // relies on the difference.
    haveCamera_ = true;
}

// Must run before ParseIndex, which only appends. Both lists, their counters and the generation
// change under one lock, so a reader holding it never sees files_ and segments_ out of step.
void CloudPlayer::ClearList()
{
    downloadIdle_ = true;
    playPaused_ = true;
    {
        std::lock_guard<std::mutex> hold(lock_);
        files_.clear();
        segments_.clear();
        cursor_ = 0;
        downloaded_ = 0;
        played_ = 0;
        lostSegment_ = -1;
        ++listGeneration_;
    }
    // After the new generation: a download pass that took its ticket before
    // this sees either the new list or its transfer aborted.
    listTransfers_.AbortAll();
}

std::size_t CloudPlayer::SegmentCount() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return files_.size();
}

void CloudPlayer::SetHostLookup(std::shared_ptr<const platform::HostLookup> lookup)
{
    std::lock_guard<std::mutex> hold(lock_);
    lookup_ = std::move(lookup);
}

std::shared_ptr<const platform::HostLookup> CloudPlayer::HostLookup() const
{
    std::lock_guard<std::mutex> hold(lock_);
    // Handing out a shared pointer keeps the lookup alive for a transfer that is still using it
    // when SetHostLookup replaces it.
    return lookup_ ? lookup_ : platform::HostLookup::System();
}

// Only finds out whether credentials can be had: the copy is zeroed at once, and later steps ask
// signs_ again.
int CloudPlayer::Credentials(int32_t camera, bool refresh)
{
    QN_NET_CLOUD_SIGN sign{};
    const int got = signs_.Get(camera, Clock().WallNow().seconds, refresh, &sign);
    std::memset(&sign, 0, sizeof sign);
    return got == 1 ? kCloudOk : kCloudNoCredentials;
}

// Downloads one object with the camera's credentials and zeroes its copies afterwards. Besides the
// kCloud codes it can return the transfer's own, such as kTransferStalled, which DownloadIndex
// translates for its callers.
int CloudPlayer::Fetch(int32_t camera, const std::string& objectName, const std::string& localPath,
                       const std::shared_ptr<const depend::GiveUp>& abort)
{
    QN_NET_CLOUD_SIGN sign{};
    if (signs_.Get(camera, Clock().WallNow().seconds, false, &sign) != 1) return kCloudNoCredentials;
    std::string bucket;
    if (!SplitCloudStoragePath(sign, &bucket, nullptr)) {
        std::memset(&sign, 0, sizeof sign);
        return kCloudNoCredentials;
    }
    QN_NET_CLOUD_DOWNLOAD request{};
    // When the request cannot be made up, the call fails here without touching the network.
    const bool fits = MakeCloudDownload(sign, bucket, localPath, objectName, &request);
    const int result = fits ? qn_cloud::DownloadFile(camera, request, abort, HostLookup()) : kCloudDownloadFailed;
    std::memset(&request, 0, sizeof request);
    std::memset(&sign, 0, sizeof sign);
    return result;
}

int CloudPlayer::DownloadIndex(int32_t camera, const CloudDay& day, const std::shared_ptr<const depend::GiveUp>& abort)
{
    QN_NET_CLOUD_SIGN sign{};
    if (signs_.Get(camera, Clock().WallNow().seconds, false, &sign) != 1) return kCloudNoCredentials;
    std::string prefix;
    const bool split = SplitCloudStoragePath(sign, nullptr, &prefix);
    std::memset(&sign, 0, sizeof sign);
    if (!split) return kCloudNoCredentials;
    const std::string date = DateText(day.year, day.month, day.day);
    // For 7 March 2024 and prefix "p" this is "p/20240307/corvul_day_20240307.index".
    const std::string objectName = prefix + "/" + date + "/corvul_day_" + date + ".index";
    const std::string localPath = qn_cloud::DayIndexFileName(CameraFolder(camera), day.year, day.month, day.day);
    const int result = Fetch(camera, objectName, localPath, abort);
    if (result == qn_cloud::kTransferStalled) {
        QNLogPrint("Cloud: day index %s not fetched (the store sent nothing for %d s)\n", date.c_str(),
                   qn_cloud::kStallSeconds);
    } else if (result == qn_cloud::kTransferAborted) {
        QNLogPrint("Cloud: day index %s not fetched (stopped)\n", date.c_str());
    }
    // To the callers a store that hangs, or a stop, is a failed download.
    if (result == qn_cloud::kTransferStalled || result == qn_cloud::kTransferAborted) return kCloudDownloadFailed;
    if (result != 0) return result;
    // An index fetched after its day ended is complete; mark it so that it
    // answers later searches without the network.
    if (IsPastDay(day, platform::ToLocalTime(Clock().WallNow().seconds))) {
        qn_cloud::SetDayIndexCompletionMark(localPath);
    }
    return kCloudOk;
}

// Reads the stored index into a local list first, so a failed parse leaves the player's lists and
// span_ unchanged. An index without entries still gives kCloudOk; FileList then answers
// kCloudBadIndex.
int CloudPlayer::ParseIndex(int32_t camera, const CloudDay& day)
{
    const auto span = LocalSpan(day);
    if (!span) return kCloudBadIndex;
    std::vector<qn_cloud::DayIndexEntry> entries;
    if (qn_cloud::parse_day_index_file(entries, span->start, span->end, CameraFolder(camera)) < 0) {
        return kCloudBadIndex;
    }
    std::lock_guard<std::mutex> hold(lock_);
    for (const qn_cloud::DayIndexEntry& entry : entries) {
        // Skipped for both lists, so that one index means the same segment in segments_ and
        // files_.
        if (entry.path.empty()) continue;
        // The full path is kept here because the name field of VQ_CLOUD_FILE holds only 108 bytes;
        // DownloadSegment works from this copy.
        segments_.push_back({entry.path, entry.start, entry.end, entry.sum});
        VQ_CLOUD_FILE file{};
        platform::CopyBounded(file.name, sizeof file.name, entry.path.c_str());
        file.start = static_cast<int32_t>(entry.start);
        file.end = static_cast<int32_t>(entry.end);
        file.sum = entry.sum;
        files_.push_back(file);
    }
    span_ = *span;
    return kCloudOk;
}

// Here kCloudBadIndex may just mean that no complete index is stored; Prepare and DownloadOnly
// then turn to the network.
int CloudPlayer::LocalIndexAnswers(int32_t camera, const CloudDay& day)
{
    const std::string path = qn_cloud::DayIndexFileName(CameraFolder(camera), day.year, day.month, day.day);
    // Only an index that was complete when it was stored; one fetched while
    // its day was still running misses what was recorded later.
    if (qn_cloud::ReadDayIndexCompletionMark(path) != 1) return kCloudBadIndex;
    return ParseIndex(camera, day);
}

// Fills the list from the stored index or, failing that, from the store. Pass allowLocal as true
// only when the camera is already current: the local answer returns before MakeCurrent, and
// DownloadSegment takes its camera from camera_.
int CloudPlayer::Prepare(int32_t camera, const CloudDay& day, bool allowLocal,
                         const std::shared_ptr<const depend::GiveUp>& abort)
{
    const bool past = IsPastDay(day, platform::ToLocalTime(Clock().WallNow().seconds));
    if (allowLocal && past && LocalIndexAnswers(camera, day) == kCloudOk) return kCloudOk;
    MakeCurrent(camera);
    if (Credentials(camera, false) != kCloudOk) return kCloudNoCredentials;
    const int downloaded = DownloadIndex(camera, day, abort);
    if (downloaded != kCloudOk) return downloaded;
    return ParseIndex(camera, day);
}

int CloudPlayer::Search(int32_t camera, const VQ_CLOUD_TIME* time, const Request& request)
{
    const std::shared_ptr<const depend::GiveUp> abort = callTransfers_.Take(request);
    ClearList();
    const CloudDay day = TimeOf(time);
    bool sameCamera;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Read before Prepare, whose MakeCurrent would make the comparison true in any case. A
        // search for another camera thus goes to the store even for a past day.
        sameCamera = haveCamera_ && camera_ == camera;
    }
    return Prepare(camera, day, sameCamera, abort);
}

int CloudPlayer::DownloadOnly(int32_t camera, const VQ_CLOUD_TIME* time, const Request& request)
{
    const std::shared_ptr<const depend::GiveUp> abort = callTransfers_.Take(request);
    ClearList();
    const CloudDay day = TimeOf(time);
    // Needed here because LocalIndexAnswers does not set the camera, and a local answer returns
    // without reaching Prepare.
    MakeCurrent(camera);
    const bool past = IsPastDay(day, platform::ToLocalTime(Clock().WallNow().seconds));
    if (past && LocalIndexAnswers(camera, day) == kCloudOk) return kCloudOk;
    // The stored index has just been tried where it could answer, so Prepare is told not to try it
    // again.
    const int prepared = Prepare(camera, day, false, abort);
    if (prepared != kCloudOk) return prepared;
    // Both flags are set before the thread starts, since ClearList has left the download idle and
    // an earlier stop may still be noted.
    downloadStop_ = false;
    downloadIdle_ = false;
    StartThread(download_, &CloudPlayer::DownloadThread);
    return kCloudOk;
}

// Works on a copy of the segment, so lock_ is not held during the transfer and the list may be
// replaced meanwhile. An index past the end gives kCloudNoSegment. The result of Fetch is passed
// on untranslated, unlike in DownloadIndex.
int CloudPlayer::DownloadSegment(std::size_t index, const std::shared_ptr<const depend::GiveUp>& abort)
{
    CloudSegment segment;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (index >= segments_.size()) return kCloudNoSegment;
        segment = segments_[index];
    }
    const std::size_t slash = segment.path.find_last_of("/\\");
    if (slash == std::string::npos) return kCloudBadIndex;
    const std::string name = segment.path.substr(slash + 1);
    if (!SafeFileName(name)) return kCloudBadIndex;
    // The object's folders follow the segment's own local start, not the day searched: a start at
    // 09:15 on 7 March 2024 gives "20240307/20240307_09/" below the prefix.
    const platform::CivilTime start = platform::ToLocalTime(segment.start);
    char date[16];
    char dateHour[24];
    std::snprintf(date, sizeof date, "%04d%02d%02d", start.year, start.month, start.day);
    std::snprintf(dateHour, sizeof dateHour, "%04d%02d%02d_%02d", start.year, start.month, start.day, start.hour);
    // Read once, so that credentials and folder belong to the same camera even if another becomes
    // current meanwhile.
    const int32_t camera = camera_;
    QN_NET_CLOUD_SIGN sign{};
    if (signs_.Get(camera, Clock().WallNow().seconds, false, &sign) != 1) return kCloudNoCredentials;
    std::string prefix;
    const bool split = SplitCloudStoragePath(sign, nullptr, &prefix);
    std::memset(&sign, 0, sizeof sign);
    if (!split) return kCloudNoCredentials;
    const std::string localPath = CameraFolder(camera) + name;
    // A file that can be opened counts as fetched; one that is there but cannot be opened is
    // fetched again.
    if (platform::PathExists(localPath)) {
        if (std::FILE* file = std::fopen(localPath.c_str(), "rb")) {
            std::fclose(file);
            return kCloudOk;
        }
    }
    return Fetch(camera, prefix + "/" + date + "/" + dateHour + "/" + name, localPath, abort);
}

// Hands out the list page by page from cursor_. With 2500 files the calls give 1000, 1000 and 500
// entries, then a count of 0, still with kCloudOk. Both outputs are cleared first, so a failed
// call leaves null and 0.
int CloudPlayer::FileList(bool restart, VQ_CLOUD_FILE** page, int* count)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (count != nullptr) *count = 0;
    if (page != nullptr) *page = nullptr;
    if (files_.empty()) return kCloudBadIndex;
    if (restart) cursor_ = 0;
    const std::size_t taken = cursor_ < files_.size() ? std::min<std::size_t>(kPageSize, files_.size() - cursor_) : 0;
    page_.assign(files_.begin() + static_cast<std::ptrdiff_t>(cursor_),
                 files_.begin() + static_cast<std::ptrdiff_t>(cursor_ + taken));
    cursor_ += taken;
    if (page != nullptr) *page = page_.data();
    if (count != nullptr) *count = static_cast<int>(taken);
    return kCloudOk;
}

// Returns 1 when recording has begun and 0 when not, unlike the kCloud codes. recording_ is set
// last, once the coder has accepted the file and its name is stored.
int CloudPlayer::StartRecord(const char* fileName)
{
    if (fileName == nullptr || !QnMp4Coder::getInstance()->startWrite(fileName)) return 0;
    std::lock_guard<std::mutex> hold(lock_);
    recordFile_ = fileName;
    recording_ = true;
    return 1;
}

int CloudPlayer::StopRecord()
{
    // Cleared before the coder is stopped, the reverse of the order in StartRecord.
    recording_ = false;
    const int stopped = QnMp4Coder::getInstance()->stopWrite();
    // Positive answers become 0, so callers see 0 or the coder's negative value.
    return stopped <= 0 ? stopped : 0;
}

// On false, param is left untouched.
bool CloudPlayer::PanoParam(VQ_PANO_PARAM* param) const
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!panoSeen_ || param == nullptr) return false;
    *param = pano_;
    return true;
}

} // namespace streams
