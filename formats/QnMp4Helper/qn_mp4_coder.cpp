/*
 * Puts state checks and an error code in front of the single recording and the single reading of
 * the qn_MP4V2 functions. Recording calls run under `lock_` and reading calls under `readLock_`,
 * so neither side waits for the other. A start must succeed before frames, pauses or a stop are
 * accepted. Events and frames come back through the two static forward functions, which find the
 * object in `user` and pass them to the registered target.
 */
#include "formats/QnMp4Helper/qn_mp4_coder.h"

#include "Depend/qn_log.h"
#include "formats/QnMp4Helper/mp4_v2_api.h"
#include "platform/text.h"

namespace {

// Holds the flag true for one scope and clears it on every way out, early returns included.
struct BusyScope {
    explicit BusyScope(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = false; }
    std::atomic<bool>& flag_;
};

} // namespace

QnMp4Coder::QnMp4Coder() { qn_MP4V2SetWriteEvent(&QnMp4Coder::forwardEvent, this); }

QnMp4Coder* QnMp4Coder::getInstance()
{
    // Lives until the process ends: reader threads may still call into it.
    static QnMp4Coder* instance = new QnMp4Coder;
    return instance;
}

bool QnMp4Coder::startWrite(const char* fileName)
{
    QNLogPrint("%s(%d) filename:%s\n", __func__, __LINE__, fileName != nullptr ? fileName : "");
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (writeState_ != 0) {
        lastError_ = kWrongState;
        return false;
    }
    // Set only after the state check, so a refused start does not make a running recording drop
    // frames.
    BusyScope busy(busy_);
    if (fileName == nullptr || !qn_MP4V2StartWrite(fileName)) {
        lastError_ = kWriteStartFailed;
        return false;
    }
    writtenFrames_ = 0;
    keyFrameWritten_ = false;
    fileName_ = fileName;
    // The writer keeps one event target; registering again puts this object back if another caller
    // has taken the place.
    qn_MP4V2SetWriteEvent(&QnMp4Coder::forwardEvent, this);
    writeState_ = 1;
    return true;
}

bool QnMp4Coder::writeFrame(const uint8_t* data, int length, int code, const QnMp4FrameInfo* info)
{
    // Looked at before the lock, so a stream thread does not queue up behind a slow start or stop.
    // A frame that slips past just before a stop waits for the lock and is then turned away by the
    // state check.
    if (busy_) {
        lastError_ = kWrongState;
        return false;
    }
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (writeState_ == 0) {
        lastError_ = kWrongState;
        return false;
    }
    // False is not always a failure: the writer also returns it for an SPS or PPS it has kept
    // while the video track does not exist yet. `lastError_` is left as it was.
    if (!qn_MP4V2WriteFrame(data, length, code, info)) return false;
    // The count starts at the first key frame: P, I, P, P gives 3. Sound and parameter sets do not
    // count.
    if (code == QN_MP4_STREAM_FRAME_TYPE_I && !keyFrameWritten_) {
        keyFrameWritten_ = true;
        writtenFrames_ = 1;
    } else if (keyFrameWritten_ && (code == QN_MP4_STREAM_FRAME_TYPE_I || code == QN_MP4_STREAM_FRAME_TYPE_P)) {
        ++writtenFrames_;
    }
    return true;
}

int QnMp4Coder::stopWrite()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (writeState_ == 0) {
        lastError_ = kWrongState;
        return -1;
    }
    BusyScope busy(busy_);
    int result = writtenFrames_;
    if (!qn_MP4V2StopWrite()) {
        lastError_ = kWriteCloseFailed;
        result = -2;
    } else if (qn_MP4V2CheckFile(fileName_.c_str()) != 0) {
        lastError_ = kWriteCloseFailed;
        result = -3;
    }
    fileName_.clear();
    // Back to 0 even after a failed close, so the next recording can start.
    writeState_ = 0;
    return result;
}

bool QnMp4Coder::startRead(const char* path)
{
    std::lock_guard<std::recursive_mutex> hold(readLock_);
    if (readState_ != 0) {
        lastError_ = kWrongState;
        return false;
    }
    if (!qn_MP4V2StarRead(path, &QnMp4Coder::forwardFrame, this, &QnMp4Coder::forwardEvent, this)) {
        lastError_ = kReadStartFailed;
        return false;
    }
    readState_ = 2;
    return true;
}

bool QnMp4Coder::stopRead()
{
    std::lock_guard<std::recursive_mutex> hold(readLock_);
    // Stopping when nothing runs returns true, yet still leaves kWrongState as the last error.
    if (readState_ == 0) {
        lastError_ = kWrongState;
        return true;
    }
    // Waits for the reader's threads with `readLock_` held, so their callbacks must not call the
    // read controls of this object.
    bool stopped = qn_MP4V2StopRead();
    readState_ = 0;
    if (!stopped) lastError_ = kReadStopFailed;
    return stopped;
}

bool QnMp4Coder::pauseRead()
{
    std::lock_guard<std::recursive_mutex> hold(readLock_);
    if (readState_ == 0) {
        lastError_ = kWrongState;
        return false;
    }
    return qn_MP4V2PauseRead();
}

bool QnMp4Coder::resumeRead()
{
    std::lock_guard<std::recursive_mutex> hold(readLock_);
    if (readState_ == 0) {
        lastError_ = kWrongState;
        return false;
    }
    return qn_MP4V2ResumeRead();
}

int QnMp4Coder::readFirstIFrame(const char* path, uint8_t** data, int* length)
{
    return qn_MP4ReadFirstIFrame(path, data, length);
}

void QnMp4Coder::setEventCallback(QnMp4EventCallback callback, void* user)
{
    std::lock_guard<std::mutex> hold(callbacksLock_);
    eventCallback_ = callback;
    eventUser_ = user;
}

void QnMp4Coder::setFrameCallback(QnMp4FrameCallback callback, void* user)
{
    std::lock_guard<std::mutex> hold(callbacksLock_);
    frameCallback_ = callback;
    frameUser_ = user;
}

void QnMp4Coder::setSpeed(float factor) { qn_MP4V2SetSpeed(factor); }

bool QnMp4Coder::getFileName(char* buffer, int size)
{
    // A stop on another thread frees the name.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // A name of two characters or fewer is not copied and the result is still true, so the caller
    // should set the buffer beforehand.
    if (buffer != nullptr && size > 0 && fileName_.size() > 2) platform::CopyBounded(buffer, std::size_t(size), fileName_);
    return true;
}

void QnMp4Coder::forwardEvent(int code, int value, void* user)
{
    auto* self = static_cast<QnMp4Coder*>(user);
    QnMp4EventCallback callback;
    void* target;
    {
        std::lock_guard<std::mutex> hold(self->callbacksLock_);
        callback = self->eventCallback_;
        target = self->eventUser_;
    }
    // Called after the lock is released, because the callback may register a new target and this
    // mutex is not recursive.
    if (callback != nullptr) callback(code, value, target);
}

int QnMp4Coder::forwardFrame(uint8_t* data, int length, int code, QnMp4ReadTime* time, void* user)
{
    auto* self = static_cast<QnMp4Coder*>(user);
    QnMp4FrameCallback callback;
    void* target;
    {
        std::lock_guard<std::mutex> hold(self->callbacksLock_);
        callback = self->frameCallback_;
        target = self->frameUser_;
    }
    // 1 counts as taken; with 0 the reader would offer the same sample over and over.
    if (callback == nullptr) return 1;
    return callback(data, length, code, time, target);
}
