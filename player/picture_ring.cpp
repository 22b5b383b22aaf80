/*
 * Hands pictures from a writer to a drawer through slots that each have a mutex and a busy flag.
 * Both `put` overloads go through putInto, which fills a slot and stamps it with a rising sequence
 * number. takeForDrawing returns with the slot's mutex still held, so the same thread must call
 * releaseDrawn, with `picture` or takeDrawn in between.
 */
#include "picture_ring.h"

#include "qn_imageprocess.h"

PictureRing::PictureRing() = default;

PictureRing::~PictureRing() { clear(); }

bool PictureRing::putInto(int width, int height, const std::function<void()>& clearRing,
                          const std::function<bool(FramePicture&)>& fill)
{
    // A size of 0 means not known yet, so the first picture clears nothing. The clear comes before
    // the search because clear() locks each slot itself.
    if ((width != width_ || height != height_) && width_ != 0 && height_ != 0) {
        if (clearRing)
            clearRing();
        else
            clear();
    }
    width_ = width;
    height_ = height;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = slots_[i];
        if (!slot.lock.try_lock()) continue;
        // The slot written last is passed over, so a newer picture does not overwrite it.
        if (slot.busy || i == lastWritten_) {
            slot.lock.unlock();
            continue;
        }
        slot.busy = true;
        if (!fill(slot.picture)) {
            // Free again, so that the next frame tries it once more.
            slot.busy = false;
            slot.lock.unlock();
            continue;
        }
        lastWritten_ = i;
        slot.sequence = nextSequence_++;
        slot.busy = false;
        slot.lock.unlock();
        return true;
    }
    return false;
}

bool PictureRing::put(FramePicture picture, const std::function<void()>& clearRing)
{
    if (!picture) return false;
    // The size is read before the lambda moves the picture away.
    const int width = picture.screen().width, height = picture.screen().height;
    return putInto(width, height, clearRing, [&](FramePicture& slot) {
        slot = std::move(picture);
        return true;
    });
}

bool PictureRing::put(const _vm_screen& picture, const std::function<void()>& clearRing)
{
    // Slots hold the decoder's format; any other picture could not be copied in.
    if (picture.format != VM_FMT_YUV420 || picture.width <= 0 || picture.height <= 0) return false;
    return putInto(picture.width, picture.height, clearRing, [&](FramePicture& slot) {
        // A picture kept from before a forgotten size would take a copy of the
        // wrong size, and one a drawer still holds must not be written.
        if (!slot || !slot.writable() || slot.screen().width != picture.width || slot.screen().height != picture.height)
            slot = FramePicture::allocate(picture.width, picture.height);
        // The slot is tested again in case the allocation gave no picture.
        return slot && qnChangeFormat(&picture, &slot.screen()) == QN_IMG_OK;
    });
}

int PictureRing::takeForDrawing()
{
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = slots_[i];
        if (!slot.lock.try_lock()) continue;
        // The comparison allows equality because after a clear the first picture has number 0,
        // equal to `lastDrawnSequence_`. The slot drawn last is excluded by its index instead.
        if (slot.picture && !slot.busy && slot.sequence >= lastDrawnSequence_ && i != lastDrawn_) {
            slot.busy = true;
            lastDrawn_ = i;
            lastDrawnSequence_ = slot.sequence;
            return i;
        }
        slot.lock.unlock();
    }
    return -1;
}

FramePicture PictureRing::takeDrawn(int slot)
{
    if (slot < 0 || slot >= kSlots) return {};
    return std::move(slots_[slot].picture);
}

void PictureRing::releaseDrawn(int slot)
{
    if (slot < 0 || slot >= kSlots) return;
    // The flag is a plain bool guarded by the mutex, so it must be cleared before the unlock.
    slots_[slot].busy = false;
    slots_[slot].lock.unlock();
}

const _vm_screen* PictureRing::picture(int slot) const
{
    if (slot < 0 || slot >= kSlots || !slots_[slot].picture) return nullptr;
    return &slots_[slot].picture.screen();
}

// The calling thread must not hold a slot from takeForDrawing, as it would lock the same mutex
// twice.
void PictureRing::clear()
{
    for (Slot& slot : slots_) {
        std::lock_guard<std::mutex> hold(slot.lock);
        slot.picture.reset();
        slot.sequence = 0;
        slot.busy = false;
    }
    // Numbering and the drawer's mark restart together; otherwise new pictures would count from 0
    // below the old mark and not be drawn.
    nextSequence_ = 0;
    lastWritten_ = -1;
    lastDrawn_ = -1;
    lastDrawnSequence_ = 0;
}

bool PictureLooksEmpty(const _vm_screen& picture)
{
    if (!vm_is_planar(picture.format) || picture.planar.plane[0] == nullptr) return false;
    const uint8_t* luma = picture.planar.plane[0];
    // With a stride of 640 and 480 rows, `end` is 307200 and the scan starts at 153600. Row
    // padding is scanned too.
    size_t end = size_t(picture.planar.stride[0]) * picture.height;
    // A real picture may have bytes that cancel out; only all-zero samples mean "no picture yet".
    for (size_t i = end / 2; i < end; i += 4)
        if (luma[i] != 0) return false;
    return true;
}
