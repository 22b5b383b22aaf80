#include "qnVideoDecoderFFMPEG.h"

#include <cstring>

#include "Depend/qn_log.h"
#include "imageprocess/jpeg_file.h"
#include "video_codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

qnVideoDecoderFFMPEG::qnVideoDecoderFFMPEG() = default;

qnVideoDecoderFFMPEG::~qnVideoDecoderFFMPEG()
{
    stop();
    captureEvent_.Close();
}

bool qnVideoDecoderFFMPEG::start()
{
    std::lock_guard<std::mutex> lock(decodeMutex_);
    releaseCodec();
    const AVCodec* alaw = avcodec_find_decoder(AV_CODEC_ID_PCM_ALAW);
    const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    QNLogPrint("%s(%d)\n", "qnVideoDecoderFFMPEG::start", __LINE__);
    refusedFormat_ = -1;
    if (alaw && h264) {
        audio_ = avcodec_alloc_context3(alaw);
        video_ = qn_player::open_h264_decoder(h264);
        spare_ = av_frame_alloc();
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    if (!audio_ || !video_ || !spare_ || !frame_ || !packet_) {
        releaseCodec();
        return false;
    }
    stopped_ = false;
    return true;
}

bool qnVideoDecoderFFMPEG::stop()
{
    std::lock_guard<std::mutex> lock(decodeMutex_);
    stopped_ = true;
    releaseCodec();
    return true;
}

void qnVideoDecoderFFMPEG::releaseCodec()
{
    avcodec_free_context(&audio_);
    avcodec_free_context(&video_);
    av_frame_free(&spare_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

FramePicture qnVideoDecoderFFMPEG::decode(const uint8_t* data, int length)
{
    std::lock_guard<std::mutex> lock(decodeMutex_);
    if (stopped_ || !video_ || !data || length <= 0) return {};
    if (!qn_player::decode_access_unit(video_, packet_, frame_, data, length)) return {};
    const int format = frame_->format;
    FramePicture picture = FramePicture::takeFrom(*frame_);
    // A picture of another layout (4:2:2, high bit depth) is not shown; the
    // log says so once for each layout, else the window would stay blank unexplained.
    av_frame_unref(frame_);
    const bool planar420 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    if (!picture && !planar420 && format != refusedFormat_) {
        refusedFormat_ = format;
        const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
        QNLogPrint("%s(%d) pictures of the layout %s are not shown\n", "qnVideoDecoderFFMPEG::decode", __LINE__,
                   name ? name : "unknown");
    }
    if (picture) serveCapture(picture.screen());
    return picture;
}

void qnVideoDecoderFFMPEG::serveCapture(const _vm_screen& picture)
{
    std::lock_guard<std::mutex> request(requestMutex_);
    if (!capturePending_) return;
    capturePending_ = false;
    if (qn_player::write_jpeg_file(picture, capturePath_, qn_player::kBestJpegQuality)) captureEvent_.Set();
}

bool qnVideoDecoderFFMPEG::capture(const char* path)
{
    if (!path || !*path || std::strlen(path) > size_t(kMaxCapturePath)) return false;
    std::lock_guard<std::mutex> lock(captureMutex_);
    {
        std::lock_guard<std::mutex> request(requestMutex_);
        std::strcpy(capturePath_, path);
        capturePending_ = true;
        // A signal left over from an earlier request must not answer this one.
        captureEvent_.Reset();
    }
    if (captureEvent_.Wait(kCaptureWaitMs) == platform::Event::kSignalled) return true;
    // Either nobody took the request, or a write is under way and this lock
    // waits for it; in the second case its signal is this request's answer.
    std::lock_guard<std::mutex> request(requestMutex_);
    capturePending_ = false;
    const bool written = captureEvent_.IsSet();
    captureEvent_.Reset();
    return written;
}
