/*
 * Moves frame records between a free list and a doubly linked queue sorted by frame number. A
 * record comes from take_record, is queued by put, leaves through take_next and goes back by
 * return_record or release_record. The free list and the queue have a mutex each, and put and
 * reset release records while they hold the queue's. Locks therefore nest in the order
 * queueMutex_, poolMutex_, buffer_mutex, which a change must keep to avoid a deadlock.
 */
#include "vqSDK/VlrNetSDK/frame_pool.h"

#include <cstdlib>

namespace qn_net {

frame_pool::frame_pool(const platform::Clock& clock) : clock_(clock), records_(new frame_record[kRecords])
{
    // Pushed from last to first, so that the first record handed out is records_[0].
    for (int i = kRecords - 1; i >= 0; --i) {
        records_[i].poolNext = free_;
        free_ = &records_[i];
    }
}

frame_pool::~frame_pool()
{
    // Frees the queued frames' buffers and clears their pointers, so the loop below frees only
    // what other records still hold.
    reset();
    for (int i = 0; i < kRecords; ++i) free_buffer(records_[i].buffer);
}

std::size_t frame_pool::buffer_class(std::size_t length)
{
    for (std::size_t size = 256; size <= 4096; size *= 2) {
        if (length <= size) return size;
    }
    // Leaves at least one spare byte: 4097 gives 8192, and 8192 gives 12288.
    return (length + 4096) / 4096 * 4096;
}

uint8_t* frame_pool::allocate_buffer(std::size_t length)
{
    return static_cast<uint8_t*>(std::malloc(buffer_class(length)));
}

void frame_pool::free_buffer(void* buffer) { std::free(buffer); }

frame_record* frame_pool::take_record()
{
    std::lock_guard<std::mutex> lock(poolMutex_);
    frame_record* record = free_;
    if (record == nullptr) return nullptr;
    free_ = record->poolNext;
    record->poolNext = nullptr;
    ++handedOut_;
    std::lock_guard<std::mutex> bufferLock(record->buffer_mutex);
    record->buffer = nullptr;
    return record;
}

void frame_pool::return_record(frame_record* record)
{
    if (record == nullptr) return;
    {
        std::lock_guard<std::mutex> bufferLock(record->buffer_mutex);
        record->buffer = nullptr;
    }
    record->queuePrev = record->queueNext = nullptr;
    std::lock_guard<std::mutex> lock(poolMutex_);
    record->poolNext = free_;
    free_ = record;
    --handedOut_;
}

void frame_pool::release_record(frame_record* record)
{
    if (record == nullptr) return;
    uint8_t* buffer = nullptr;
    {
        std::lock_guard<std::mutex> bufferLock(record->buffer_mutex);
        buffer = record->buffer;
        record->buffer = nullptr;
    }
    free_buffer(buffer);
    // A record without a buffer goes back too, or the pool would drain.
    return_record(record);
}

int frame_pool::put(frame_record* record)
{
    if (record == nullptr) return -1;
    std::lock_guard<std::mutex> lock(queueMutex_);
    const uint32_t number = record->frame_number;
    // Skipping a gap moves lastDelivered_ past it, so its frames are late if they still come: once
    // 9 was taken after 5, 7 is refused.
    if (lastDelivered_ != 0 && number <= lastDelivered_) {
        release_record(record);
        return -1;
    }
    if (keyNumber_ == -1 && !is_key(record->type) && queued_ >= kHoldWithoutKey) {
        release_record(record);
        return -1;
    }
    // Searched from the tail, so a frame newer than all queued ones is placed without a walk. With
    // 4, 5 and 7 queued, 6 stops at 5.
    frame_record* before = tail_;
    while (before != nullptr && before->frame_number > number) before = before->queuePrev;
    if (before != nullptr && before->frame_number == number) {
        release_record(record);
        return -1;
    }
    record->queuePrev = before;
    record->queueNext = before == nullptr ? head_ : before->queueNext;
    if (record->queueNext != nullptr) {
        record->queueNext->queuePrev = record;
    } else {
        tail_ = record;
    }
    if (before != nullptr) {
        before->queueNext = record;
    } else {
        head_ = record;
    }
    ++queued_;
    if (is_key(record->type)) {
        ++keyCount_;
        keyNumber_ = number;
    }
    return 0;
}

frame_record* frame_pool::take_next(int64_t* skip_at_ms)
{
    if (skip_at_ms != nullptr) *skip_at_ms = kNoSkip;
    std::lock_guard<std::mutex> lock(queueMutex_);
    frame_record* candidate = head_;
    // keyNumber_ stays set until reset, so only the wait for the first key frame ends here.
    if (candidate == nullptr || keyNumber_ == -1) return nullptr;
    const int64_t now = clock_.MonotonicMs();
    const uint32_t number = candidate->frame_number;
    if (keyNumber_ > 0 && lastDelivered_ != 0) {
        // A key frame at the head needs nothing before it.
        if (candidate->type == 0) lastDelivered_ = number - 1;
        // A key frame waits behind the gap: the missing frames would not
        // decode anyway.
        if (lastDelivered_ != 0 && lastDelivered_ != number - 1 && keyCount_ != 0) lastDelivered_ = number - 1;
        // Counted from the last delivery, not from when the gap appeared. Setting lastDelivered_
        // to number - 1 makes the head the expected frame for the test below.
        if (lastDelivered_ != 0 && number != lastDelivered_ + 1 && now - lastDeliveryMs_ > kGapWaitMs) {
            lastDelivered_ = number - 1;
        }
    }
    if (lastDelivered_ != 0 && number != lastDelivered_ + 1) {
        // One more than the wait, as the test above is strict: after a delivery at 10000 the skip
        // comes at 15000.
        if (skip_at_ms != nullptr && keyNumber_ > 0) *skip_at_ms = lastDeliveryMs_ + kGapWaitMs + 1;
        return nullptr;
    }

    if (is_key(candidate->type)) --keyCount_;
    head_ = candidate->queueNext;
    if (head_ != nullptr) {
        head_->queuePrev = nullptr;
    } else {
        tail_ = nullptr;
    }
    candidate->queuePrev = candidate->queueNext = nullptr;
    --queued_;
    lastDelivered_ = number;
    // The first frame after a reset has no delivery before it, so its delay is 0.
    candidate->delay = delivered_ ? now - lastDeliveryMs_ : 0;
    lastDeliveryMs_ = now;
    delivered_ = true;
    return candidate;
}

void frame_pool::reset()
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    lastDelivered_ = 0;
    keyNumber_ = -1;
    keyCount_ = 0;
    lastDeliveryMs_ = 0;
    delivered_ = false;
    while (head_ != nullptr) {
        frame_record* record = head_;
        head_ = record->queueNext;
        release_record(record);
    }
    tail_ = nullptr;
    queued_ = 0;
}

int frame_pool::handed_out() const
{
    std::lock_guard<std::mutex> lock(poolMutex_);
    return handedOut_;
}

int frame_pool::queued() const
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    return queued_;
}

uint32_t frame_pool::last_delivered() const
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    return lastDelivered_;
}

} // namespace qn_net
