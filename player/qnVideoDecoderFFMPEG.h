// The video window's H.264 decoder: one access unit in, one planar 4:2:0
// picture out, shared with the decoder's picture pool rather than copied, and
// JPEG snapshots of the next decoded picture on request.
#ifndef OSTRELS_PLAYER_QNVIDEODECODERFFMPEG_H
#define OSTRELS_PLAYER_QNVIDEODECODERFFMPEG_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "frame_picture.h"
#include "platform/event.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class qnVideoDecoderFFMPEG {
public:
    // Longest capture path, in bytes; a longer one is refused, never cut.
    static constexpr int kMaxCapturePath = 126;
    static constexpr int kCaptureWaitMs = 2000;

    qnVideoDecoderFFMPEG();
    ~qnVideoDecoderFFMPEG();
    qnVideoDecoderFFMPEG(const qnVideoDecoderFFMPEG&) = delete;
    qnVideoDecoderFFMPEG& operator=(const qnVideoDecoderFFMPEG&) = delete;

    bool start();
    // Waits for a decode in progress; later decodes give none. Always true.
    bool stop();
    // The picture the unit completes (format 273), held by reference: the
    // decoder never writes into it again. Empty when no picture came out.
    FramePicture decode(const uint8_t* data, int length);
    // Asks for the next decoded picture as a JPEG file and waits for it; true
    // only when this request's file was written. A request that timed out is
    // withdrawn, so no file appears later.
    bool capture(const char* path);

private:
    void releaseCodec();
    void serveCapture(const _vm_screen& picture);

    AVCodecContext* audio_ = nullptr;  // A-law, kept as the window's audio companion
    AVCodecContext* video_ = nullptr;
    AVFrame* spare_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int refusedFormat_ = -1; // the picture layout the log last said is not shown
    std::atomic<bool> stopped_{true};
    // One capture at a time; the request itself is handed to the decoding
    // thread under requestMutex_, which the write holds until it is done.
    std::mutex captureMutex_;
    std::mutex requestMutex_;
    bool capturePending_ = false;
    char capturePath_[kMaxCapturePath + 2] = {};
    platform::Event captureEvent_{false, false};
    std::mutex decodeMutex_;
};

#endif
