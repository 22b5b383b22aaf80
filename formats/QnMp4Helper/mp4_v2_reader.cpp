// The reader of mp4_v2_api.h: two threads pace the audio and the video
// samples out to the frame callback.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Depend/qn_log.h"
#include "formats/QnMp4Helper/annexb.h"
#include "formats/QnMp4Helper/mp4_box_builder.h"
#include "formats/QnMp4Helper/mp4_file_reader.h"
#include "formats/QnMp4Helper/mp4_lite_api.h"
#include "formats/QnMp4Helper/mp4_read_clock.h"
#include "formats/QnMp4Helper/mp4_v2_api.h"
#include "formats/QnMp4Helper/sample_read_log.h"
#include "platform/errors.h"
#include "platform/event.h"
#include "platform/files.h"

namespace {

using qn_mp4::FourCC;

// A paused thread sleeps in steps of this length, so a resume takes effect after at most about 50
// ms.
constexpr int64_t kPausePollMs = 50;

// The state of the one reading, shared by the API calls and both reader threads. While the threads
// run, only `stop`, `paused` and `speed` are changed; the fields they read besides those are set
// before they start.
struct V2Reader {
    std::string path;
    qn_mp4::Mp4FileReader file;
    // Both point into the movie information of `file`, so they are good only until it is closed.
    const qn_mp4::TrackInfo* video = nullptr;
    const qn_mp4::TrackInfo* audio = nullptr;
    platform::Event stop{true, false};
    std::atomic<bool> paused{false};
    std::atomic<float> speed{1.0f};
    std::thread audioThread, videoThread;
    QnMp4FrameCallback frameCallback = nullptr;
    void* frameUser = nullptr;
    QnMp4EventCallback eventCallback = nullptr;
    void* eventUser = nullptr;
    bool ownVariant = false; // the own variant's reader is the active one
    bool active = false;
};

V2Reader& Reader()
{
    static V2Reader reader;
    return reader;
}

// Multiplies before dividing, to keep the part below a second, and rounds down: 3600 units at a
// scale of 90000 give 40 ms, 1024 at 8000 give 128 ms. A scale of zero gives 0 instead of a
// division by zero.
int32_t ToMs(uint64_t units, uint32_t timeScale)
{
    return timeScale == 0 ? 0 : int32_t(units * 1000 / timeScale);
}

// Hands the samples of one track out, each after the one before has had its
// own duration (times the speed factor).
void ReadTrack(V2Reader& r, const qn_mp4::TrackInfo& track, bool isVideo)
{
    const platform::Clock& clock = qn_mp4::ReadClock();
    QnMp4ReadTime time{ToMs(track.duration, track.timeScale), 0};
    std::vector<uint8_t> sample;
    std::string unread;
    qn_mp4::SampleReadLog failures(__func__, __LINE__, r.path, isVideo ? "video sample" : "audio sample");
    // The loop head does not advance: a pause or a refused sample comes back to the same index.
    for (std::size_t index = 0; index < track.samples.size();) {
        if (r.stop.IsSet()) return;
        if (r.paused) {
            clock.WaitFor(r.stop, kPausePollMs);
            continue;
        }
        const qn_mp4::SampleRef& ref = track.samples[index];
        int32_t sampleMs = ToMs(ref.duration, track.timeScale);
        // Counted before the callback runs, so the time it sees includes the sample in hand: with
        // 40 ms samples the first call reports 40.
        time.elapsedMs += sampleMs;
        // Stays 1 when the callback is not reached, so an unreadable or empty sample is stepped
        // over and cannot hold the loop for good.
        int taken = 1;
        // A sample that cannot be read is passed over, and the log says why.
        const bool read = r.file.ReadSample(track, index, sample, &unread);
        if (!read) failures.Failed(index, unread);
        if (read && !sample.empty()) {
            int code = QN_MP4_STREAM_FRAME_TYPE_AAC;
            if (isVideo) {
                qn_mp4::ReorderSampleForReading(sample);
                code = ref.sync ? QN_MP4_STREAM_FRAME_TYPE_I : QN_MP4_STREAM_FRAME_TYPE_P;
            }
            if (r.frameCallback != nullptr) {
                taken = r.frameCallback(sample.data(), int(sample.size()), code, &time, r.frameUser);
            }
        }
        // A callback that returns 0 has not taken the sample. Its time is taken back, and after
        // the usual wait the same sample is read and offered again.
        if (taken == 0) {
            time.elapsedMs -= sampleMs;
        } else {
            ++index;
        }
        // The factor stretches the wait: 40 ms becomes 80 at 2.0 and 20 at 0.5. The wait is on the
        // stop event, so a stop need not sit out a long sample.
        if (sampleMs >= 1) clock.WaitFor(r.stop, int64_t(double(sampleMs) * r.speed.load()));
    }
    // Reached only when the samples have run out, since a stop returns from inside the loop. The
    // video thread alone reports the end, so one reading gives one event.
    if (isVideo && r.eventCallback != nullptr) r.eventCallback(MP4_EVENT_READ_END, 0, r.eventUser);
}

// Goes through the whole list, so of several tracks with this handler the last one wins; null when
// there is none.
const qn_mp4::TrackInfo* LastTrack(const qn_mp4::MovieInfo& movie, uint32_t handler)
{
    const qn_mp4::TrackInfo* found = nullptr;
    for (const qn_mp4::TrackInfo& track : movie.tracks) {
        if (track.handler == handler) found = &track;
    }
    return found;
}

enum class EndMarker { kPresent, kAbsent, kUnreadable };

// Whether the file ends in the marker. A file that cannot be opened has
// none; one that opens but whose end cannot be read is no file without it:
// that is logged with the system's reason (`caller` and `line` say where).
EndMarker ReadEndMarker(const char* path, const char* caller, int line)
{
    if (path == nullptr) return EndMarker::kAbsent;
    platform::FileHandle file = platform::OpenRegularFile(path);
    if (!file) return EndMarker::kAbsent;
    std::string unread;
    off_t end = -1;
    if (fseeko(file.get(), 0, SEEK_END) == 0) end = ftello(file.get());
    uint8_t tail[8];
    if (end < 0) {
        unread = "its size cannot be read: " + platform::ErrorText(platform::LastError());
    } else if (end <= 499) {
        // Shorter files count as unmarked, which also keeps `end - 8` below from going under zero.
        return EndMarker::kAbsent;
    } else if (qn_mp4::ReadBytesAt(file.get(), uint64_t(end) - 8, 8, tail, &unread)) {
        // The last four bytes are read lowest byte first: C8 00 00 00 gives 200, which just
        // passes, while C7 00 00 00 gives 199 and does not.
        const bool marked =
            tail[0] == 0 && tail[1] == 0 && tail[2] == 0xFE && tail[3] == 0xEF &&
            (uint32_t(tail[4]) | uint32_t(tail[5]) << 8 | uint32_t(tail[6]) << 16 | uint32_t(tail[7]) << 24) >= 200;
        return marked ? EndMarker::kPresent : EndMarker::kAbsent;
    }
    QNLogPrint("%s(%d) %s: its end marker cannot be read: %s\n", caller, line, path, unread.c_str());
    return EndMarker::kUnreadable;
}

// Opens a file with the end marker; a refusal is logged with what was wrong.
bool OpenMarkedFile(const char* path, qn_mp4::Mp4FileReader& file, const char* caller, int line)
{
    if (file.Open(path) == qn_mp4::Mp4FileReader::OpenResult::kOpened) return true;
    QNLogPrint("%s(%d) %s refused: %s\n", caller, line, path, file.Problem().c_str());
    return false;
}

} // namespace

bool mp4CheckIsV2File(const char* path) { return ReadEndMarker(path, __func__, __LINE__) == EndMarker::kPresent; }

// Returns 0 for a marked file that opens, -1 when its end cannot be read and -2 when it is
// refused. A file without the marker gets the result of the Lite test instead.
int qn_MP4V2CheckFile(const char* path)
{
    switch (ReadEndMarker(path, __func__, __LINE__)) {
        case EndMarker::kAbsent: return qn_MP4LiteTest(path);
        case EndMarker::kUnreadable: return -1;
        case EndMarker::kPresent: break;
    }
    qn_mp4::Mp4FileReader file;
    return OpenMarkedFile(path, file, __func__, __LINE__) ? 0 : -2;
}

bool qn_MP4V2StarRead(const char* path, QnMp4FrameCallback frameCallback, void* frameUser,
                      QnMp4EventCallback eventCallback, void* eventUser)
{
    V2Reader& r = Reader();
    if (r.active || path == nullptr) return false;
    const EndMarker marker = ReadEndMarker(path, __func__, __LINE__);
    if (marker == EndMarker::kAbsent) {
        // The Lite reader runs this file by itself. `ownVariant` then sends stop, pause and resume
        // to it, and the threads and tracks here stay unused.
        r.ownVariant = qn_MP4LiteStartRead(path, frameCallback, frameUser, eventCallback, eventUser);
        r.active = r.ownVariant;
        return r.ownVariant;
    }
    if (marker == EndMarker::kUnreadable || !OpenMarkedFile(path, r.file, __func__, __LINE__)) {
        if (eventCallback != nullptr) eventCallback(MP4_EVENT_OPEN_FAILED, 0, eventUser);
        return false;
    }
    r.video = LastTrack(r.file.Movie(), FourCC("vide"));
    // A recording of a camera that sent no sound has no sound track.
    r.audio = LastTrack(r.file.Movie(), FourCC("soun"));
    if (r.video == nullptr) {
        QNLogPrint("%s(%d) %s refused: no video track\n", __func__, __LINE__, path);
        r.file.Close();
        return false;
    }
    r.path = path;
    // The last stop left the event set; without the reset both threads would return at their first
    // check. The speed factor is not reset and carries over from one reading to the next.
    r.stop.Reset();
    r.paused = false;
    r.frameCallback = frameCallback;
    r.frameUser = frameUser;
    r.eventCallback = eventCallback;
    r.eventUser = eventUser;
    // The threads start last, because they use the fields set above without a lock. The callback
    // may run before this function returns.
    if (r.audio != nullptr) r.audioThread = std::thread([&r] { ReadTrack(r, *r.audio, false); });
    r.videoThread = std::thread([&r] { ReadTrack(r, *r.video, true); });
    // Stays true after the threads have run out of samples, so a new reading needs
    // qn_MP4V2StopRead first.
    r.active = true;
    return true;
}

bool qn_MP4V2StopRead()
{
    V2Reader& r = Reader();
    if (r.ownVariant) {
        qn_MP4LiteStopRead();
    } else {
        // The order matters: the threads read from `file` and its tracks, so both must have ended
        // before it is closed. A thread cannot join itself, so this must not be called from the
        // frame or event callback. With no reading under way it does nothing harmful and returns
        // true.
        r.stop.Set();
        if (r.audioThread.joinable()) r.audioThread.join();
        if (r.videoThread.joinable()) r.videoThread.join();
        r.file.Close();
        r.video = r.audio = nullptr;
    }
    r.ownVariant = false;
    r.active = false;
    return true;
}

bool qn_MP4V2PauseRead()
{
    V2Reader& r = Reader();
    if (r.ownVariant) {
        qn_MP4LitePauseRead();
    } else {
        r.paused = true;
    }
    return true;
}

bool qn_MP4V2ResumeRead()
{
    V2Reader& r = Reader();
    if (r.ownVariant) {
        qn_MP4LiteResumeRead();
    } else {
        r.paused = false;
    }
    return true;
}

void qn_MP4V2SetSpeed(float factor) { Reader().speed = factor; }

// On 0 the caller owns `*data`, which comes from malloc. -1 means no end marker, -3 no key frame,
// -4 a sample that is unreadable or empty or has no memory to go to, and -2 the other failures.
int qn_MP4ReadFirstIFrame(const char* path, uint8_t** data, int* length)
{
    if (data == nullptr || length == nullptr) return -2;
    switch (ReadEndMarker(path, __func__, __LINE__)) {
        case EndMarker::kAbsent: return -1;
        case EndMarker::kUnreadable: return -2; // as a file that cannot be opened
        case EndMarker::kPresent: break;
    }
    // A reader of its own, so a reading under way keeps its file and position.
    qn_mp4::Mp4FileReader file;
    if (!OpenMarkedFile(path, file, __func__, __LINE__)) return -2;
    const qn_mp4::TrackInfo* video = file.Movie().FindTrack(FourCC("vide"));
    if (video == nullptr) {
        QNLogPrint("%s(%d) %s refused: no video track\n", __func__, __LINE__, path);
        return -2;
    }
    long first = video->FirstSyncSample();
    if (first < 0) return -3;
    std::vector<uint8_t> sample;
    std::string unread;
    if (!file.ReadSample(*video, std::size_t(first), sample, &unread)) {
        QNLogPrint("%s(%d) %s: its first key frame (video sample %ld) cannot be read: %s\n", __func__, __LINE__, path,
                   first + 1, unread.c_str());
        return -4;
    }
    if (sample.empty()) return -4;
    // Done before the size is taken, so the buffer fits what the reordering leaves.
    qn_mp4::ReorderSampleForReading(sample);
    *data = static_cast<uint8_t*>(std::malloc(sample.size()));
    if (*data == nullptr) return -4;
    std::memcpy(*data, sample.data(), sample.size());
    *length = int(sample.size());
    return 0;
}
