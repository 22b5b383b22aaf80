/*
 * Moves live frames from a bound queue to an output callback at a paced rate. input puts a frame
 * in the queue and sets the event for its kind; the video and audio loops each read a frame,
 * output it, release it and then sleep. The loops meet through the last frame numbers kept under
 * state_, from which each works out its lag behind the other. Modes and pause or stop requests are
 * bits of one atomic word, set before the matching event so that a woken thread sees them. Play
 * needs a bound queue and an output callback first, and a new bind stops playing.
 */
#include "vqSDK/VlrRealplay/stream_real_ctrl.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Depend/qn_log.h"
#include "vqSDK/VlrRealplay/live_pacing.h"

using namespace realplay;

namespace {

// Serves two waits of the video thread: the poll step while paused, and the short gap between
// frames while only key frames are shown.
constexpr int64_t kVideoIdleMs = 10;
constexpr int64_t kAudioPausedMs = 3;
constexpr int64_t kAudioRetryMs = 10;

// What a bind keeps of the control word; the rest starts over as at construction.
constexpr uint32_t kKeptOnBind =
    QN_STREAM_REAL_CTRL::kHoldForKey | QN_STREAM_REAL_CTRL::kAwaitingKey |
    (((1u << QN_STREAM_REAL_CTRL::kRunOverBits) - 1u) << QN_STREAM_REAL_CTRL::kRunOverShift);

} // namespace

// Starts out stopped and not initialised, so input and Play are refused until a bind succeeds.
QN_STREAM_REAL_CTRL::QN_STREAM_REAL_CTRL(const platform::Clock& clock)
    : clock_(clock), control_(kStopped | kCompensate | kHoldForKey | kAwaitingKey), frameRate_(kStartFrameRate)
{
    QNThreadInit(&video_);
    QNThreadInit(&audio_);
}

QN_STREAM_REAL_CTRL::~QN_STREAM_REAL_CTRL() { Release(); }

int QN_STREAM_REAL_CTRL::SetMsgCallBack(QN_STREAM_MSG_CALLBACK callback, void* user, int32_t userValue)
{
    callbacks_.SetMessage(callback, user, userValue);
    return 1;
}

int QN_STREAM_REAL_CTRL::SetOutCallBack(QN_STREAM_OUT_CALLBACK callback, void* user, int32_t userValue)
{
    callbacks_.SetOutput(callback, user, userValue);
    return 1;
}

void QN_STREAM_REAL_CTRL::WakeReaders()
{
    videoQueued_.Set();
    audioQueued_.Set();
}

// The caller resets the event, finds the queue empty and then comes here. A stop or pause after
// that reset leaves the event set, so the wait returns at once; one before it has already set its
// bit, which the check below catches.
void QN_STREAM_REAL_CTRL::WaitForWork(platform::Event& queued, uint32_t pausedBit)
{
    // A pause or stop that came before the reset set the bit first.
    if (Stopping() || (control_.load() & pausedBit) != 0) return;
    clock_.WaitUntilSet(queued);
}

// The stop bit goes up before the events, or a woken thread could find no reason to end and sleep
// again. Both events are needed, because a thread may be in a timed wait on wake_ or asleep on its
// empty queue. As the threads are joined, this must not run on either of them, for instance out of
// an output callback.
void QN_STREAM_REAL_CTRL::StopThreads()
{
    control_.fetch_or(kStopped);
    control_.fetch_and(~kVideoPaused);
    wake_.Set();
    WakeReaders();
    QNThreadStop(&audio_, kStopWarnMs);
    QNThreadStop(&video_, kStopWarnMs);
}

int QN_STREAM_REAL_CTRL::BindQueue(streams::StreamQueue* queue)
{
    std::lock_guard<std::mutex> life(lifecycle_);
    if (queue == nullptr) return callbacks_.Fail("StreamQueue is null");
    StopThreads();
    uint32_t word = control_.load();
    // The exchange is retried until no other thread has changed the word in between, so a setinfo
    // at the same moment is not lost. Initialised, both pause bits and the byte fill drop to zero
    // here; a bind that fails below therefore leaves the controller stopped and uninitialised,
    // while a null queue changed nothing.
    while (!control_.compare_exchange_weak(word, (word & kKeptOnBind) | kStopped | kCompensate)) {
    }
    {
        std::lock_guard<std::mutex> hold(state_);
        frameRate_ = kStartFrameRate;
        debtMs_ = lastVideo_ = lastAudio_ = 0;
        rates_.Allocate();
    }
    if (!queue_.Bind(queue)) return callbacks_.Fail("Base resouce locked by other model");
    control_.fetch_or(kInitialised);
    return 1;
}

int QN_STREAM_REAL_CTRL::Release()
{
    std::lock_guard<std::mutex> life(lifecycle_);
    // The threads are joined before the rates are freed and the queue is closed, since they may
    // still be reading from that queue.
    StopThreads();
    {
        std::lock_guard<std::mutex> hold(state_);
        rates_.Free();
    }
    queue_.Close();
    control_.fetch_and(~kInitialised);
    return 1;
}

// A known name with a value that does not parse falls through the whole chain and ends in the same
// failure report as an unknown name.
int QN_STREAM_REAL_CTRL::setinfo(const char* name, const char* value)
{
    if (name == nullptr) return callbacks_.Fail("real ctrl setinfo(%s) error!", "");
    bool yes = false;
    uint32_t percent = 0;
    streams::StreamQueue* queue = queue_.Get();
    if (std::strcmp(name, "level_timeinter") == 0 && ParseYesNo(value, &yes)) {
        yes ? control_.fetch_or(kCompensate) : control_.fetch_and(~kCompensate);
        std::lock_guard<std::mutex> hold(state_);
        // Time owed under the old setting must not shorten or stretch sleeps under the new one.
        debtMs_ = 0;
        return 1;
    }
    if (std::strcmp(name, "p_is_key") == 0 && ParseYesNo(value, &yes)) {
        yes ? control_.fetch_or(kHoldForKey) : control_.fetch_and(~kHoldForKey);
        return 1;
    }
    if (std::strcmp(name, "audio_run_over") == 0 && ParseClamped(value, 100, &percent)) {
        StoreBits(control_, kRunOverShift, kRunOverBits, percent);
        return 1;
    }
    if (std::strcmp(name, "clear_all") == 0) {
        // After a clear the next delta frame may have lost the frames it builds on, so with
        // kHoldForKey on, video is held until a key frame comes.
        control_.fetch_or(kAwaitingKey);
        if (queue != nullptr && queue->Command(kQueueOwner, "clear_all", "")) return 1;
    } else if (std::strcmp(name, "need_cache") == 0) {
        // Dropping the cache may make queued frames readable.
        if (queue != nullptr && queue->Command(kQueueOwner, "need_cache", value)) {
            WakeReaders();
            return 1;
        }
    }
    return callbacks_.Fail("real ctrl setinfo(%s) error!", name);
}

int QN_STREAM_REAL_CTRL::input(const uint8_t* data, uint32_t length, const streams::StreamFrameHead& head, int kind)
{
    const uint32_t word = control_.load();
    streams::StreamQueue* queue = queue_.Get();
    if ((word & kInitialised) == 0 || queue == nullptr) return callbacks_.Fail("Not be initialized");
    if ((word & kStopped) != 0) return callbacks_.Fail("Not be playing");
    if (kind != 1 && kind != 2 && kind != 3) return callbacks_.Fail("Non-support command");
    const int64_t now = clock_.MonotonicMs();
    {
        // Bytes are counted before the put, so a frame the queue refuses still counts towards the
        // rate.
        std::lock_guard<std::mutex> hold(state_);
        if (kind == 2)
            rates_.AddSecond(length, now);
        else
            rates_.AddFirst(length, now);
    }
    streams::StreamQueueStats stats;
    if (!queue->Put(kQueueOwner, data, length, head, kind, &stats)) return callbacks_.Fail("Input stream error");
    (kind == 2 ? audioQueued_ : videoQueued_).Set();
    // Copies bits 6 to 15 of the queue's status word into the control word's fill field: a status
    // word of 0x8040 gives 0x201, that is 513.
    StoreBits(control_, kByteFillShift, kByteFillBits, static_cast<uint32_t>(stats.word >> 6) & 0x3FFu);
    return 1;
}

int QN_STREAM_REAL_CTRL::Play()
{
    std::lock_guard<std::mutex> life(lifecycle_);
    if ((control_.load() & kInitialised) == 0) return callbacks_.Fail("Not be initialized");
    if (!callbacks_.HaveOutput()) return callbacks_.Fail("Not set stream call back");
    // On a controller that is already playing, this is all Play does: it acts as a resume and
    // keeps the running threads.
    control_.fetch_and(~(kVideoPaused | kAudioPaused));
    if ((control_.load() & kStopped) != 0) {
        {
            std::lock_guard<std::mutex> hold(state_);
            debtMs_ = lastVideo_ = lastAudio_ = 0;
        }
        control_.fetch_or(kAwaitingKey);
        // wake_ is still set from the last stop; left so, each timed wait of the new threads would
        // end at once. It is reset before the stop bit is cleared and before the threads start.
        wake_.Reset();
        control_.fetch_and(~kStopped);
        if (!QNThreadStart(&audio_, &QN_STREAM_REAL_CTRL::prc_OutAudioThread, this) ||
            !QNThreadStart(&video_, &QN_STREAM_REAL_CTRL::prc_OutVideoThread, this)) {
            // Audio may already be running when the video thread fails to start, so both are
            // stopped.
            StopThreads();
            return callbacks_.Fail("Create thread error");
        }
    }
    return 1;
}

void QN_STREAM_REAL_CTRL::Acknowledge(Handshake& handshake)
{
    {
        std::lock_guard<std::mutex> hold(handshake.mutex);
        ++handshake.count;
    }
    handshake.moved.notify_all();
}

void QN_STREAM_REAL_CTRL::PauseOne(uint32_t bit, Handshake& handshake, const QNThread& thread)
{
    // The count is read and the bit set under the mutex that Acknowledge takes, so an answer to
    // this pause cannot slip in before the count is noted. A second pause finds the bit set and
    // returns without waiting.
    std::unique_lock<std::mutex> hold(handshake.mutex);
    const uint64_t seen = handshake.count;
    if ((control_.fetch_or(bit) & bit) != 0) return;
    // A thread asleep on its empty queue answers once woken.
    (bit == kVideoPaused ? videoQueued_ : audioQueued_).Set();
    // A thread that has ended answers nothing; there is nothing to wait for.
    if (thread.exited != 0) return;
    // Gives up after kPauseAckMs but leaves the bit set, so a thread busy in a long callback still
    // pauses at its next pass.
    handshake.moved.wait_for(hold, std::chrono::milliseconds(kPauseAckMs), [&] { return handshake.count != seen; });
}

int QN_STREAM_REAL_CTRL::Pause()
{
    std::lock_guard<std::mutex> life(lifecycle_);
    if ((control_.load() & kInitialised) == 0) return callbacks_.Fail("Not be initialized");
    PauseOne(kVideoPaused, videoAck_, video_);
    PauseOne(kAudioPaused, audioAck_, audio_);
    return 1;
}

// Needs no event: a paused thread polls its bit and goes on within one poll step, 10 ms for video
// or 3 ms for audio.
int QN_STREAM_REAL_CTRL::Resume()
{
    if ((control_.load() & kInitialised) == 0) return callbacks_.Fail("Not be initialized");
    control_.fetch_and(~(kVideoPaused | kAudioPaused));
    return 1;
}

int QN_STREAM_REAL_CTRL::Stop()
{
    std::lock_guard<std::mutex> life(lifecycle_);
    const uint32_t word = control_.load();
    if ((word & kInitialised) == 0 || (word & kStopped) != 0) callbacks_.Fail("Not be initialized");
    StopThreads();
    return 1;
}

void QN_STREAM_REAL_CTRL::prc_OutVideoThread(void* self) { static_cast<QN_STREAM_REAL_CTRL*>(self)->VideoLoop(); }

void QN_STREAM_REAL_CTRL::prc_OutAudioThread(void* self) { static_cast<QN_STREAM_REAL_CTRL*>(self)->AudioLoop(); }

void QN_STREAM_REAL_CTRL::VideoLoop()
{
    bool keyFramesOnly = false;
    while (!Stopping()) {
        if ((control_.load() & kVideoPaused) != 0) {
            Acknowledge(videoAck_);
            callbacks_.OutputState("PAUSE_V");
            Wait(kVideoIdleMs);
            continue;
        }
        const int64_t start = clock_.MonotonicMs();
        // Must come before the read: a frame put after an empty read then sets the event again and
        // ends the sleep.
        videoQueued_.Reset();
        streams::StreamQueue* queue = queue_.Get();
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        streams::StreamQueueStats stats;
        if (queue == nullptr || !queue->Read(kQueueOwner, &data, &length, &stats, kVideoKind)) {
            WaitForWork(videoQueued_, kVideoPaused);
            continue;
        }
        // A gap entry is not output and does not update the frame rate, yet it is still paced, its
        // number noted and the entry released.
        const bool gap = (stats.word & 1u) != 0;
        const bool key = (stats.word & 2u) != 0;
        float frameRate;
        uint32_t lagMs;
        {
            std::lock_guard<std::mutex> hold(state_);
            if (key && !gap) {
                frameRate_ = RateAfterKeyFrame(stats.frameRate, data, length, frameRate_);
            }
            frameRate = frameRate_;
            // Uses the number of the previous video frame, as lastVideo_ moves on only after the
            // output.
            lagMs = LagMs(lastVideo_, lastAudio_, frameRate);
        }
        const VideoPace pace = NextVideoPace(lagMs, frameRate, key, keyFramesOnly);
        keyFramesOnly = pace.keyFramesOnly;
        if (!gap) {
            // The bit is cleared only while holding is on. The word is then read again, so the key
            // frame that ends the hold is itself let out.
            if (key && (control_.load() & kHoldForKey) != 0) control_.fetch_and(~kAwaitingKey);
            const uint32_t word = control_.load();
            const bool awaitingKey = (word & kHoldForKey) != 0 && (word & kAwaitingKey) != 0;
            if (!awaitingKey && (key || !keyFramesOnly)) {
                QN_STREAM_OUT_RECORD record = OutRecord(key ? "h264_I" : "h264_P", stats);
                record.frameRate = frameRate;
                callbacks_.Output(data, length, record);
            }
        }
        {
            std::lock_guard<std::mutex> hold(state_);
            lastVideo_ = stats.lastFrame;
        }
        // Comes after the callback has used the data, and runs for skipped frames too, so each
        // successful read is matched by one release.
        queue->Release(kQueueOwner, kVideoKind);
        if (keyFramesOnly) {
            Wait(kVideoIdleMs);
            continue;
        }
        // Measured from before the read, so time spent in the output callback comes off the sleep.
        const int64_t elapsed = std::max<int64_t>(clock_.MonotonicMs() - start, 0);
        VideoSleep sleep;
        {
            std::lock_guard<std::mutex> hold(state_);
            // The debt goes in and its new value comes back under the lock, because setinfo may
            // zero it meanwhile; the sleep itself runs unlocked.
            sleep = SleepAfterVideo(pace.intervalMs, static_cast<uint32_t>(std::min<int64_t>(elapsed, UINT32_MAX)),
                                    debtMs_, (control_.load() & kCompensate) != 0);
            debtMs_ = sleep.debtMs;
        }
        if (sleep.sleepMs > 0) Wait(sleep.sleepMs);
    }
    Acknowledge(videoAck_);
    callbacks_.OutputState("STOP_V");
    QNTestLog("%s(%d)\n", "prc_OutVideoThread", __LINE__);
}

void QN_STREAM_REAL_CTRL::AudioLoop()
{
    while (!Stopping()) {
        if ((control_.load() & kAudioPaused) != 0) {
            Acknowledge(audioAck_);
            callbacks_.OutputState("PAUSE_A");
            Wait(kAudioPausedMs);
            continue;
        }
        const int64_t start = clock_.MonotonicMs();
        audioQueued_.Reset();
        streams::StreamQueue* queue = queue_.Get();
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        streams::StreamQueueStats stats;
        if (queue == nullptr || !queue->Read(kQueueOwner, &data, &length, &stats, kAudioKind)) {
            WaitForWork(audioQueued_, kAudioPaused);
            continue;
        }
        uint32_t lagMs;
        {
            std::lock_guard<std::mutex> hold(state_);
            // The same measure as in the video loop with the arguments swapped: here, how far
            // audio is behind video.
            lagMs = LagMs(lastAudio_, lastVideo_, frameRate_);
        }
        const float factor = AudioFactor(lagMs);
        if ((stats.word & 1u) == 0) {
            QN_STREAM_OUT_RECORD record = OutRecord("g711a", stats);
            // Catching up is done by raising the declared sample rate: a factor of 1.25 would turn
            // 8000 into 10000.
            record.audioRate = static_cast<uint32_t>(sampleRate_ * factor);
            // An output answering 0 gets the same frame again 10 ms later, up to kAudioTries
            // times; then the frame is dropped. A stop ends the tries early.
            for (int attempt = 0; attempt < kAudioTries; ++attempt) {
                if (callbacks_.Output(data, length, record) != 0 || !Wait(kAudioRetryMs)) break;
            }
        }
        {
            std::lock_guard<std::mutex> hold(state_);
            lastAudio_ = stats.lastFrame;
        }
        queue->Release(kQueueOwner, kAudioKind);
        const uint32_t holdMs =
            AudioHoldMs(length, sampleRate_, factor, LoadBits(control_, kRunOverShift, kRunOverBits));
        const int64_t elapsed = clock_.MonotonicMs() - start;
        // Retries count as elapsed time: with a hold of 40 ms and 15 ms gone, 25 ms are left to
        // wait, subject to the cap.
        if (elapsed < holdMs) Wait(std::min<int64_t>(holdMs - elapsed, kMaxAudioSleepMs));
    }
    Acknowledge(audioAck_);
    callbacks_.OutputState("STOP_A");
    QNTestLog("%s(%d)\n", "prc_OutAudioThread", __LINE__);
}
