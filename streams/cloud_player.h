// Cloud play: for one camera and one day the player fetches temporary
// storage credentials, downloads the day index, lists the recorded segments,
// downloads them one after another into the camera's local folder and plays
// them through the SDK's segment reader into a small frame queue, from which
// a video and an audio output thread hand frames to the controller.
//
// Four threads: download (at most one segment ahead of play), play (reads
// the segments at their pictures' own rate), video output and audio output. Stopping
// play leaves the download thread running, idle; each thread is joined when
// it is stopped. A stop, and a new list of segments, abort the transfers in
// flight at once rather than waiting for their time-outs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Depend/give_up.h"
#include "Depend/qn_thread.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/hosts.h"
#include "streams/cloud_file.h"
#include "streams/cloud_sign_cache.h"
#include "streams/cloud_time.h"
#include "streams/frame_pacer.h"
#include "streams/key_slots.h"
#include "streams/qn_tf.h"
#include "streams/stream_queue.h"
#include "vqSDK/VlrNetSDK/cloud/stream_reader.h"
#include "vqSDK/VlrNetSDK/cloud/transfer_abort.h"

// The recording callback, called with 11 once per key frame recorded.
using vqCloudRecordCallback = void (*)(int code, void* user, int value);
using vqCloudMsgCallback = void (*)(void* message, void* user, int value);

namespace streams {

// Event codes. A segment's end carries the number of listed segments still
// to play: 0 says the play has come to its end.
enum : int {
    kCloudEventSegmentEnd = 11,
    kCloudEventNoFrame = 12,
    kCloudEventAllDownloaded = 13,
    kCloudEventPassword = 14,
    // A listed segment could not be fetched: the play stops before it. The
    // value is its start as a second of the day, the text its local path.
    kCloudEventSegmentLost = 15,
    // Every picture read so far has been let out and the next segment is
    // still being fetched: the play waits for pictures, and the next one
    // ends the wait. Told once per wait, the first picture's included.
    kCloudEventWaitingForPictures = 16,
};

// Result codes of the search, download and play calls.
enum : int {
    kCloudOk = 0,
    kCloudDownloadFailed = -1,
    kCloudNoCredentials = -2,
    kCloudNoSegment = -3,
    kCloudBadIndex = -5,
};

struct CloudDevice {
    int32_t cameraId = 0;
    std::string deviceText;
    std::string ownerAccount;
    bool shared = false;
};

template <typename F>
struct CloudCallback {
    F function = nullptr;
    void* user = nullptr;
    int value = 0;
};

class CloudPlayer {
public:
    static constexpr int kQueueOwner = 1;
    static constexpr int kPageSize = 1000;

    CloudPlayer();
    ~CloudPlayer();
    CloudPlayer(const CloudPlayer&) = delete;
    CloudPlayer& operator=(const CloudPlayer&) = delete;

    // Folders and the account.
    int SetFolder(const char* folder);
    std::string CloudFolder() const;
    void SetAccount(const char* account, const char* text);
    void SetDevice(const CloudDevice& device);
    int SetCustomPassword(const char* password);

    void SetEventCallback(vqEventCallback function, void* user, int value);
    void SetMessageCallback(vqCloudMsgCallback function, void* user, int value);
    void SetVideoCallback(vqFrameCallback function, void* user, int value);
    void SetAudioCallback(vqFrameCallback function, void* user, int value);
    void SetRecordCallback(vqCloudRecordCallback function, void* user, int value);
    // Pacing and "now" from this clock from the next play; null for the system clock.
    void SetClock(const platform::Clock* clock) { clock_ = clock; }
    // What looks the store's host name up; null for the system's resolver.
    void SetHostLookup(std::shared_ptr<const platform::HostLookup> lookup);

    // The calls answer with a result code. `request` is the give-up of the
    // request a call serves: a call whose request was given up before it
    // began makes no transfer, and one under way ends at once.
    using Request = std::shared_ptr<const depend::GiveUp>;
    int Search(int32_t camera, const VQ_CLOUD_TIME* time, const Request& request = nullptr);
    int DownloadOnly(int32_t camera, const VQ_CLOUD_TIME* time, const Request& request = nullptr);
    int StartPlay(int32_t camera, const VQ_CLOUD_TIME* time, const Request& request = nullptr);
    // The next page of at most 1000 entries, owned by the player until the next page.
    int FileList(bool restart, VQ_CLOUD_FILE** page, int* count);
    void StopPlay();
    int StopDownload();
    // Ends the transfers of a search or a start under way on another thread
    // at once (the call then fails with -1), and those of the download
    // thread too when `downloads`; waits for nothing, so that the window's
    // thread may call it when the user leaves what the call was for. A call
    // not yet begun, or begun but not yet at its transfers, is reached
    // through its request's give-up.
    void AbortTransfers(bool downloads);
    int StartRecord(const char* fileName);
    int StopRecord();
    bool PanoParam(VQ_PANO_PARAM* param) const;

    // What the threads counted, for callers that watch progress.
    int Downloaded() const { return downloaded_; }
    int Played() const { return played_; }
    std::size_t SegmentCount() const;

private:
    // Search and downloads.
    std::string CameraFolder(int32_t camera);
    void MakeCurrent(int32_t camera);
    void ClearList();
    int Credentials(int32_t camera, bool refresh);
    int DownloadIndex(int32_t camera, const CloudDay& day, const std::shared_ptr<const depend::GiveUp>& abort);
    int ParseIndex(int32_t camera, const CloudDay& day);
    int LocalIndexAnswers(int32_t camera, const CloudDay& day);
    int Prepare(int32_t camera, const CloudDay& day, bool allowLocal,
                const std::shared_ptr<const depend::GiveUp>& abort);
    int DownloadSegment(std::size_t index, const std::shared_ptr<const depend::GiveUp>& abort);
    int Fetch(int32_t camera, const std::string& objectName, const std::string& localPath,
              const std::shared_ptr<const depend::GiveUp>& abort);
    void SetDefaultKeys(int32_t camera);
    CloudDay TimeOf(const VQ_CLOUD_TIME* time) const;
    const platform::Clock& Clock() const { return clock_ ? *clock_ : platform::Clock::System(); }
    std::shared_ptr<const platform::HostLookup> HostLookup() const;

    // Threads.
    static void DownloadThread(void* self);
    static void PlayThread(void* self);
    static void VideoThread(void* self);
    static void AudioThread(void* self);
    void RunDownload();
    void RunPlay();
    void RunVideo();
    void RunAudio();
    bool StartThread(QNThread& thread, QNThreadProc proc);
    // Aborts the calls' transfers, those of a start in progress included.
    void AbortCalls();
    // Tells once per wait that every picture read has been let out while
    // the next segment is still being fetched.
    void TellWaitingForPictures(bool& told);
    bool OpenSegment(int32_t camera);
    void SegmentLost(std::size_t index);
    // Waits until the queue holds fewer than `most` pictures the video
    // thread has not let out, or the play stops. The play's end and a lost
    // segment stop the play where they are told: they wait for every picture
    // before them. Each reading step waits for the output to come near.
    void WaitForPicturesQueuedBelow(uint64_t most);
    static int ReaderCallback(char* data, int32_t type, int32_t frameNumber, int32_t length);
    int TakeFrame(const uint8_t* data, int32_t type, int32_t length);
    void SendEvent(int code, const char* text, int value = 0);
    // Sleeps up to `ms` unless a stop wakes it.
    void Idle(platform::Event& wake, int ms);

    mutable std::mutex lock_;
    CloudCallback<vqEventCallback> event_;
    CloudCallback<vqCloudMsgCallback> message_;
    CloudCallback<vqFrameCallback> video_;
    CloudCallback<vqFrameCallback> audio_;
    CloudCallback<vqCloudRecordCallback> record_;
    const platform::Clock* clock_ = nullptr;
    std::shared_ptr<const platform::HostLookup> lookup_;

    std::vector<CloudDevice> devices_;
    std::atomic<int32_t> camera_{0};
    bool haveCamera_ = false;
    struct CloudSegment {
        std::string path;
        int64_t start = 0;
        int64_t end = 0;
        int sum = 0;
    };
    std::vector<CloudSegment> segments_; // the full local paths of files_
    std::vector<VQ_CLOUD_FILE> files_;
    std::atomic<uint32_t> listGeneration_{0};
    std::vector<VQ_CLOUD_FILE> page_;
    std::size_t cursor_ = 0;
    std::atomic<int> downloaded_{0};
    std::atomic<int> played_{0};
    std::atomic<int> lostSegment_{-1}; // the listed segment that could not be fetched
    std::atomic<bool> starting_{false};
    std::atomic<bool> downloadStop_{false};
    std::atomic<bool> playStop_{false};
    std::atomic<bool> downloadIdle_{true};
    std::atomic<bool> playPaused_{true};
    std::atomic<bool> queueFull_{false};
    std::atomic<bool> reopen_{false};
    std::atomic<bool> recording_{false};
    QNThread download_, play_, videoOut_, audioOut_;
    platform::Event playWake_{true, false};
    platform::Event downloadWake_{true, false};
    CloudSpan span_{};

    // The transfers of the calls (the day index of a search, a download or a
    // play), which a stop aborts, and those of the download thread, which a
    // stop or a new list aborts: a list made anew leaves nothing of the old
    // one to fetch.
    qn_cloud::TransferAbort callTransfers_{"the cloud's calls"};
    qn_cloud::TransferAbort listTransfers_{"the cloud's downloads"};

    CloudSignCache signs_;
    SecurityKeys keys_;
    std::string customPassword_;
    std::string account_;
    std::string accountPrefix_;
    std::string cloudFolder_;
    VQ_PANO_PARAM pano_{};
    bool panoSeen_ = false;
    std::string recordFile_;

    StreamQueue queue_{QueueCapacity::Small};
    QN_NET_STREAM_READER reader_; // the play thread's, reset only while it does not run
    QN_NET_TIME_SPAN readSpan_{};
    uint32_t videoNumber_ = 0;
    uint32_t audioNumber_ = 0;
    // Frames the play thread's segment gave; none by its end sends event 12.
    int segmentFrames_ = 0;
    // The play thread's: whether its last reading step gave a picture, and
    // the schedule of the pictures.
    bool stepGavePicture_ = false;
    FramePacer pacer_;
};

} // namespace streams
