// The video windows' three-slot picture ring. The writer and the drawer only
// try-lock a slot and pass over a taken one, so neither waits for the other;
// a slot's busy flag marks it while it is written or drawn. The newest
// picture wins: a frame that finds no free slot is dropped.
//
// Decoded pictures travel by reference: the writer hands a slot the
// decoder's picture, and the drawer takes it out of the slot to keep it.
#ifndef OSTRELS_PLAYER_PICTURE_RING_H
#define OSTRELS_PLAYER_PICTURE_RING_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "frame_picture.h"
#include "vm_screen.h"

class PictureRing {
public:
    static constexpr int kSlots = 3;

    PictureRing();
    ~PictureRing();
    PictureRing(const PictureRing&) = delete;
    PictureRing& operator=(const PictureRing&) = delete;

    // Hands the picture to a free slot, whose earlier picture is let go. A
    // size other than the ring's (once known) clears the ring first, through
    // `clearRing` when the owner has more to do with a clear than `clear()`.
    // False when the frame was dropped.
    bool put(FramePicture picture, const std::function<void()>& clearRing = {});
    // As above for a picture that stays its owner's: copied into the slot's
    // own picture, which is made afresh when it is shared or of another size.
    bool put(const _vm_screen& picture, const std::function<void()>& clearRing = {});
    // Takes the newest undrawn slot, locked and busy, or -1 when there is none.
    int takeForDrawing();
    // Moves the picture out of a slot taken for drawing: the drawer keeps it
    // without a copy, and the writer fills the slot afresh.
    FramePicture takeDrawn(int slot);
    // Hands a slot taken for drawing back.
    void releaseDrawn(int slot);
    // Waits for each slot in turn and lets go of every picture.
    void clear();

    // The slot's picture, or null when it holds none.
    const _vm_screen* picture(int slot) const;
    int lastWritten() const { return lastWritten_; }
    int lastDrawn() const { return lastDrawn_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void forgetSize()
    {
        width_ = 0;
        height_ = 0;
    }

private:
    struct Slot {
        FramePicture picture;
        std::mutex lock;
        int sequence = 0;
        bool busy = false;
    };
    // Finds a free slot for a picture of that size and lets `fill` give it
    // its picture; a fill that fails leaves the slot free for the next frame.
    bool putInto(int width, int height, const std::function<void()>& clearRing,
                 const std::function<bool(FramePicture&)>& fill);

    Slot slots_[kSlots];
    // A clear from the owner's thread may meet a put on the stream's thread:
    // the ring's own state is atomic, so that neither reads a torn value.
    std::atomic<int> lastWritten_{-1};
    std::atomic<int> lastDrawn_{-1};
    std::atomic<int> nextSequence_{0};
    std::atomic<int> lastDrawnSequence_{0};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
};

// A picture that carries nothing yet: every fourth byte of the lower half of
// its Y plane is 0.
bool PictureLooksEmpty(const _vm_screen& picture);

#endif
