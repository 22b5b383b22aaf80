// A planar 4:2:0 picture held by reference to FFmpeg's reference-counted
// buffers: a decoder's output handed on from the decoder to the picture ring
// and to the drawing without a copy, or a picture of its own. Moving hands
// the reference on; the buffers go back to their pool with the last holder,
// on whichever thread lets go of it.
#ifndef OSTRELS_PLAYER_FRAME_PICTURE_H
#define OSTRELS_PLAYER_FRAME_PICTURE_H

#include "vm_screen.h"

struct AVFrame;

class FramePicture {
public:
    FramePicture() = default;
    ~FramePicture();
    FramePicture(FramePicture&& other) noexcept;
    FramePicture& operator=(FramePicture&& other) noexcept;
    FramePicture(const FramePicture&) = delete;
    FramePicture& operator=(const FramePicture&) = delete;

    // Takes over the frame's reference, leaving the frame blank for the next
    // picture; empty (and the frame left as it is) unless it is planar 4:2:0
    // of a positive size.
    static FramePicture takeFrom(AVFrame& frame);
    // A picture of its own of that size, or an empty one.
    static FramePicture allocate(int width, int height);

    explicit operator bool() const { return frame_ != nullptr; }
    // Format 273 over the frame's planes, valid while this holds the
    // reference; the pixels may be written only while `writable()`.
    const _vm_screen& screen() const { return screen_; }
    _vm_screen& screen() { return screen_; }
    // Nobody else holds the buffers.
    bool writable() const;
    void reset();

private:
    explicit FramePicture(AVFrame* frame);

    AVFrame* frame_ = nullptr;
    _vm_screen screen_{};
};

#endif
