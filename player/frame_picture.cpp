/*
 * Wraps one owned AVFrame together with a screen record whose planes and strides refer to that
 * frame's buffers. takeFrom moves a reference out of an existing frame and allocate makes new
 * buffers; both end in the private constructor, which fills the record. The two members are moved
 * and cleared together, so an empty picture has a null frame and a blank record.
 */
#include "frame_picture.h"

#include <utility>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

bool Planar420(const AVFrame& frame)
{
    return (frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P) && frame.width > 0 &&
           frame.height > 0 && frame.data[0] && frame.data[1] && frame.data[2];
}

} // namespace

FramePicture::FramePicture(AVFrame* frame) : frame_(frame)
{
    screen_.width = frame->width;
    screen_.height = frame->height;
    screen_.format = VM_FMT_YUV420;
    for (int p = 0; p < 3; ++p) {
        screen_.planar.plane[p] = frame->data[p];
        screen_.planar.stride[p] = frame->linesize[p];
    }
}

FramePicture::~FramePicture() { reset(); }

// Emptying the source leaves one owner, so the frame is freed once.
FramePicture::FramePicture(FramePicture&& other) noexcept
    : frame_(std::exchange(other.frame_, nullptr)), screen_(std::exchange(other.screen_, _vm_screen{}))
{}

FramePicture& FramePicture::operator=(FramePicture&& other) noexcept
{
    if (this != &other) {
        reset();
        frame_ = std::exchange(other.frame_, nullptr);
        screen_ = std::exchange(other.screen_, _vm_screen{});
    }
    return *this;
}

FramePicture FramePicture::takeFrom(AVFrame& frame)
{
    if (!Planar420(frame)) return {};
    AVFrame* held = av_frame_alloc();
    if (!held) return {};
    av_frame_move_ref(held, &frame);
    return FramePicture(held);
}

FramePicture FramePicture::allocate(int width, int height)
{
    if (width <= 0 || height <= 0) return {};
    AVFrame* frame = av_frame_alloc();
    if (!frame) return {};
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    // Alignment 0 lets FFmpeg choose, so strides may exceed the width.
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return {};
    }
    return FramePicture(frame);
}

bool FramePicture::writable() const { return frame_ && av_frame_is_writable(frame_); }

void FramePicture::reset()
{
    // av_frame_free accepts a null frame and nulls the pointer, so repeated resets do nothing
    // more.
    av_frame_free(&frame_);
    screen_ = _vm_screen{};
}
