/*
 * Builds video frames from blocks that arrive in any order, asks for missing blocks again and
 * delivers finished frames through a callback. Incoming blocks fill a ring of slots indexed by
 * frame number; a complete frame's buffer moves to the pool, and the delivery thread takes it from
 * there. Audio takes a shorter way: the thread that inserts the first block of a new audio frame
 * delivers the previous one. mutex_ guards the shared state but is released around the data and
 * block-count callbacks, so callbacksInFlight_ tells a reset when the data callbacks have
 * returned. Where two locks are needed, lifeMutex_ or audioFlushMutex_ is taken before mutex_.
 */
#include "vqSDK/VlrNetSDK/media/frame_deck.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "Depend/qn_log.h"
#include "formats/wire_bytes.h"
#include "vqSDK/VlrNetSDK/sdk_session.h"

namespace qn_net {
namespace {

// Callbacks of this thread that are under way; a reset from inside one must
// not wait for itself.
thread_local int t_callbackDepth = 0;

// A block never asked for yet.
constexpr int64_t kNever = INT64_MIN / 4;

} // namespace

frame_deck::frame_deck(frame_pool& pool, const platform::Clock& clock)
    : pool_(pool), clock_(clock), slots_(new video_slot[kSlots]),
      audioOut_(new audio_out[kAudioPositions])
{
    for (int i = 0; i < kSlots; ++i) clear_slot(slots_[i]);
}

frame_deck::~frame_deck()
{
    // Stopping comes first, so that a joined delivery thread is finished before the slot buffers
    // are freed.
    stop();
    std::lock_guard<std::mutex> lock(mutex_);
    clear_video_locked();
}

// May be called repeatedly: a running thread is left alone with its frames, while a start after a
// stop begins with empty slots.
void frame_deck::init()
{
    std::lock_guard<std::mutex> life(lifeMutex_);
    if (thread_.joinable() && !stop_.load()) return;
    if (thread_.joinable()) {
        // Stopped from its own callback: it has ended or is about to.
        if (thread_.get_id() == std::this_thread::get_id()) return;
        thread_.join();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Made here rather than on the receive thread when the first audio
        // block comes.
        if (!audio_) audio_.reset(new audio_slot[kSlots]);
        clear_video_locked();
        clear_audio_locked();
        // Cleared before the thread starts, or run would leave its loop on the first pass.
        stop_.store(false);
    }
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // thread_ stays unjoinable here, so a later init can try again.
        stop_.store(true);
        QNLogPrint("%s(%d) delivery thread not started\n", "frame_deck::init", __LINE__);
    }
}

void frame_deck::stop()
{
    std::unique_lock<std::mutex> life(lifeMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
        value_ = 0;
    }
    // Set after stop_, so a delivery thread that is waiting wakes up and finds the flag.
    wake_.Set();
    // The delivery thread cannot wait for itself; it ends after its callback.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void frame_deck::set_data_callback(QN_NET_REAL_DATA_CALLBACK callback, int32_t value)
{
    // Called before mutex_ is taken, because init locks it itself.
    init();
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = callback;
    value_ = value;
    // A new callback starts a new play: blocks are refused until a key frame comes.
    begin_play_locked();
    wake_.Set();
}

void frame_deck::set_debug_callback(QN_NET_DEBUG_CALLBACK callback)
{
    init();
    debug_.store(callback);
}

// Arms a single report of how many blocks were requested and counted in the given time. It is
// refused while an earlier one is still running.
bool frame_deck::arm_block_count(int32_t seconds, QN_NET_BLOCK_COUNT_CALLBACK callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (timer_.armed || seconds <= 0) return false;
    timer_ = block_timer{true, seconds, clock_.MonotonicMs(), 0, 0, callback};
    wake_.Set(); // the delivery thread now has a deadline
    return true;
}

void frame_deck::set_camera(uint32_t camera)
{
    std::lock_guard<std::mutex> lock(mutex_);
    camera_ = camera;
}

void frame_deck::set_requester(block_requester* requester)
{
    std::lock_guard<std::mutex> lock(mutex_);
    requester_ = requester;
}

// Clears the pointer only if it is still this requester, so one that leaves late does not cut off
// its successor. Requests are made under the same mutex, so none is running once this returns.
void frame_deck::detach_requester(block_requester* requester)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (requester_ == requester) requester_ = nullptr;
}

int frame_deck::frames_in_progress() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (int i = 0; i < kSlots; ++i) count += slots_[i].in_use ? 1 : 0;
    return count;
}

void frame_deck::reset()
{
    std::unique_lock<std::mutex> lock(mutex_);
    nextExpected_ = 0;
    waitingForKey_ = true;
    // Cleared under the lock, so no new data callback can begin while the wait below lets go of
    // the mutex.
    callback_ = nullptr;
    firstFrame_ = 0;
    clear_video_locked();
    pool_.reset();
    clear_audio_locked();
    // On return, data callbacks begun by other threads have ended.
    wait_for_callbacks_locked(lock);
}

// --- play state -------------------------------------------------------------

void frame_deck::begin_play_locked()
{
    waitingForKey_ = true;
    nextExpected_ = 0;
    lastAudioFrame_ = 0;
    // Lets the next key frame delivered set nextExpected_, whatever its number.
    firstDelivery_ = true;
    inSequence_ = true;
}

// Used when the frame numbers fall back so far that the sender must have begun counting anew.
void frame_deck::restart_locked()
{
    // The callback stays; everything counted from the old numbering goes.
    begin_play_locked();
    firstFrame_ = 0;
    clear_video_locked();
    clear_audio_locked();
    pool_.reset();
}

void frame_deck::clear_slot(video_slot& slot)
{
    frame_pool::free_buffer(slot.buffer);
    // Ownership of the buffer ends here; a pointer left behind would be freed again at the next
    // clearing.
    slot.buffer = nullptr;
    slot.holds = slot.in_use = slot.complete = false;
    slot.frame_number = 0;
    slot.type = slot.stream = slot.count = 0;
    slot.received = slot.total = slot.first_serial = 0;
    // kNever lies so far back that the first request is never held up by the gap, yet subtracting
    // it from the clock does not overflow.
    slot.missing_stamp_ms = kNever;
    slot.got.reset();
    std::memset(slot.length, 0, sizeof slot.length);
    std::memset(slot.resends, 0, sizeof slot.resends);
    for (auto& stamp : slot.requested_ms) stamp = kNever;
}

void frame_deck::clear_video_locked()
{
    for (int i = 0; i < kSlots; ++i) clear_slot(slots_[i]);
}

void frame_deck::clear_audio_locked()
{
    if (!audio_) return;
    for (int i = 0; i < kSlots; ++i) {
        audio_slot& slot = audio_[i];
        // Frame numbers are unsigned 32-bit values compared as 64-bit ones, so -1 matches none of
        // them.
        slot.frame_number = -1;
        slot.in_use = false;
        slot.base_serial = 0;
        for (auto& position : slot.positions) {
            position.has_data = false;
            position.length = 0;
        }
    }
}

bool frame_deck::holds(const video_slot& slot, int64_t frameNumber) const
{
    // The flag is needed because a cleared slot has the number 0 and would otherwise pass for
    // frame 0.
    return slot.holds && int64_t{slot.frame_number} == frameNumber;
}

// --- video blocks -----------------------------------------------------------

bool frame_deck::prepare_slot(video_slot& slot, const media_block& block)
{
    // Frees what an older frame at the same ring position left behind. If the allocation then
    // fails, the slot stays empty.
    clear_slot(slot);
    slot.buffer = frame_pool::allocate_buffer(frame_buffer_size(block.count));
    if (slot.buffer == nullptr) return false;
    slot.holds = slot.in_use = true;
    slot.frame_number = block.frame_number;
    slot.count = block.count;
    slot.type = block.type;
    slot.stream = block.stream;
    // Derives the serial of block 0: serial 1007 at index 3 gives 1004. Missing blocks are later
    // asked for by counting up from it.
    slot.first_serial = block.serial - block.index;
    return true;
}

// Returns true only when the block was new and has been stored; late, repeated, unfitting and
// refused blocks return false.
bool frame_deck::insert_frame_blk(const media_block& block)
{
    if (block.type == kFrameTypeAudio) return false;
    if (!is_storable_video_block(block)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t number = block.frame_number;
    if (number < nextExpected_) {
        // A number slightly behind is a late block of a frame already passed; one further behind
        // than kRestartDistance means a new numbering.
        if (nextExpected_ - number <= kRestartDistance) return false;  // late
        restart_locked();
    }
    if (waitingForKey_ && block.type != kFrameTypeKey) return false;

    // The mask stands in for a modulo, which requires kSlots to be a power of two.
    video_slot& slot = slots_[number & (kSlots - 1)];
    const bool collecting = slot.in_use && slot.frame_number == number;
    // Blocks of one frame must agree on its block count and type, since the buffer was sized from
    // the first that came.
    if (collecting && (slot.count != block.count || slot.type != block.type)) return false;
    // A late copy of a block of a frame that is already complete.
    if (!slot.in_use && slot.complete && slot.frame_number == number) return false;

    if (waitingForKey_) {
        waitingForKey_ = false;
        // The lost-block check does not look behind this frame.
        firstFrame_ = number;
    }
    if (!collecting && !prepare_slot(slot, block)) return false;
    // Counted before the duplicate test, so repeated copies of a block count as well.
    if (timer_.armed) ++timer_.counted;
    if (slot.got.test(block.index)) return false;

    slot.got.set(block.index);
    ++slot.received;
    slot.length[block.index] = static_cast<uint16_t>(block.length);
    slot.total += block.length;
    if (block.index == 0) {
        WriteU32(slot.buffer, number);
        // The frame number at the start of the buffer is part of the delivered length: blocks of
        // 1000, 1000 and 200 bytes give 2204.
        slot.total += 4;
    }
    std::memcpy(slot.buffer + block_offset(block.index), block.data, block.length);

    // Must run before the hand-over, which zeroes the received count that the check works with.
    check_lost_blocks_locked(number, block.serial);
    if (slot.received == slot.count) {
        slot.complete = true;
        // Without a callback the finished frame stays in its slot until the slot is cleared or
        // reused.
        if (callback_ != nullptr) hand_over_locked(slot);
    }
    return true;
}

// Moves the buffer from the slot to a pool record and wakes the delivery thread. If the pool has
// no record left, the frame is dropped and its buffer freed.
void frame_deck::hand_over_locked(video_slot& slot)
{
    frame_record* record = pool_.take_record();
    uint8_t* buffer = slot.buffer;
    slot.buffer = nullptr;
    // The slot keeps the frame's number, type and serials, so that the lost-
    // block check knows the frame arrived and late copies are dropped.
    slot.in_use = false;
    slot.received = 0;
    if (record == nullptr) {
        frame_pool::free_buffer(buffer);
        return;
    }
    record->frame_number = slot.frame_number;
    record->block_count = slot.count;
    record->type = slot.type;
    record->total_length = static_cast<int32_t>(slot.total);
    record->stream = slot.stream;
    {
        std::lock_guard<std::mutex> bufferLock(record->buffer_mutex);
        record->buffer = buffer;
    }
    if (pool_.put(record) == 0) wake_.Set(); // a refused frame is released by the pool
}

// --- lost blocks ------------------------------------------------------------

void frame_deck::request_locked(uint32_t serial, bool firstTime)
{
    // Repeated requests for the same block are not counted again.
    if (timer_.armed && firstTime) ++timer_.requested;
    // Called with mutex_ held, so the requester must not call back into methods of the deck that
    // lock it.
    if (requester_ != nullptr) requester_->request_block(camera_, serial);
}

// Asks for the absent blocks in the range from firstSerial up to, but not including, endSerial.
// Returns the number of requests, or -1 when too much is missing to be worth repairing.
int frame_deck::resend_missing_locked(video_slot& slot, int64_t firstSerial, int64_t endSerial, int allowance,
                                      int64_t now)
{
    // With serials 100 to 109, 7 blocks received and an allowance of -1, the figure is 110 - 1 -
    // 100 - 7 = 2.
    if (endSerial + allowance - firstSerial - int64_t{slot.received} > kMaxMissingForResend) return -1;
    int requests = 0;
    for (int64_t serial = firstSerial; serial < endSerial && requests < kMaxRequestsPerCheck; ++serial) {
        const int64_t index = serial - firstSerial;
        // Keeps the index inside the per-block arrays if a serial does not fit the frame's range.
        if (index >= slot.count) break;
        if (slot.got.test(static_cast<std::size_t>(index))) continue;
        if (slot.resends[index] >= kMaxResendsPerBlock) continue;
        // A block asked for recently is given time to arrive before it is requested again.
        if (now - slot.requested_ms[index] <= kResendGapMs) continue;
        const bool firstTime = slot.resends[index] == 0;
        ++slot.resends[index];
        slot.requested_ms[index] = now;
        request_locked(static_cast<uint32_t>(serial), firstTime);
        ++requests;
    }
    return requests;
}

void frame_deck::check_lost_blocks_locked(uint32_t frameNumber, uint32_t serial)
{
    const int64_t now = clock_.MonotonicMs();
    video_slot& current = slots_[frameNumber & (kSlots - 1)];
    // Only blocks before the one just received are looked at; later ones may simply still be on
    // their way.
    resend_missing_locked(current, current.first_serial, serial, 0, now);

    // Frames just before this one: finish the nearest that arrived in part,
    // and count the ones of which nothing arrived.
    const int64_t first = firstFrame_;
    int64_t lowestWanted = current.first_serial;
    int j = 1;
    for (; j <= 4; ++j) {
        const int64_t previous = int64_t{frameNumber} - j;
        // Frames before the start of the play are not wanted; as first is not negative, the slot
        // index below stays valid too.
        if (previous < first) break;
        video_slot& slot = slots_[previous & (kSlots - 1)];
        if (holds(slot, previous)) {
            if (slot.received != 0) {
                resend_missing_locked(slot, slot.first_serial, int64_t{slot.first_serial} + slot.count, -1, now);
            }
            // The next loop begins with this same frame; blocks just requested are held back there
            // by their time stamp.
            break;
        }
        // The stamp keeps a wholly missing frame from being counted again with each block that
        // arrives within the gap.
        if (now - slot.missing_stamp_ms > kResendGapMs) {
            --lowestWanted;
            slot.missing_stamp_ms = now;
        }
    }
    // Further back, up to the last key frame.
    for (int k = j; k <= 14; ++k) {
        const int64_t previous = int64_t{frameNumber} - k;
        if (previous < first) break;
        video_slot& slot = slots_[previous & (kSlots - 1)];
        if (holds(slot, previous) && slot.received != 0) {
            resend_missing_locked(slot, slot.first_serial, int64_t{slot.first_serial} + slot.count, -1, now);
        }
        // Tested after the resend, so an incomplete key frame is still completed before the walk
        // ends.
        if (slot.holds && slot.type == kFrameTypeKey) break;
    }
    // Delivery can resume from a key frame, so older frames of which nothing arrived are not
    // requested.
    if (current.type == kFrameTypeKey) return;
    // The last block of each frame missing as a whole: its head tells the
    // frame's size, and the checks above then ask for the rest.
    int requests = 0;
    // If the current frame starts at serial 200 and two frames before it are missing, lowestWanted
    // is 198 and serials 199 and 198 are requested. The test against zero prevents a wrap in the
    // cast.
    for (int64_t wanted = int64_t{current.first_serial} - 1; wanted >= lowestWanted && wanted >= 0 &&
                                                             requests < kMaxWholeFrameRequests;
         --wanted, ++requests) {
        request_locked(static_cast<uint32_t>(wanted), true);
    }
}

// --- audio ------------------------------------------------------------------

bool frame_deck::insert_audio_blk(const media_block& block)
{
    if (block.length > kBlockData) return false;
    // Held until the callbacks have returned: it protects audioOut_, which is read after mutex_ is
    // released, and keeps two flushes from mixing.
    std::lock_guard<std::mutex> flush(audioFlushMutex_);
    int flushed = 0;
    QN_NET_REAL_DATA_CALLBACK callback = nullptr;
    int32_t value = 0;
    int64_t flushedFrame = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (block.frame_number < nextExpected_) return false;
        // A deck that was never started has none yet.
        if (!audio_) audio_.reset(new audio_slot[kSlots]);
        audio_slot& slot = audio_[block.frame_number & (kSlots - 1)];
        if (slot.frame_number != int64_t{block.frame_number}) {
            slot.frame_number = -1;
            slot.in_use = false;
            for (auto& position : slot.positions) position.has_data = false;
        }
        // The first block to arrive takes position 3, leaving room for three earlier ones that
        // come late. With base serial 50, serial 47 goes to position 0 and 46 is refused.
        int position = 3;
        if (slot.in_use) {
            const int64_t at = int64_t{block.serial} - slot.base_serial + 3;
            if (at < 0 || at >= kAudioPositions) return false;
            position = static_cast<int>(at);
        } else {
            // The start of a new frame is what flushes the previous one, so the latest audio frame
            // stays held until another begins. Positions are copied in ascending order, which
            // restores the order of the serials.
            audio_slot& last = audio_[lastAudioFrame_ & (kSlots - 1)];
            if (callback_ != nullptr && last.in_use && last.frame_number == lastAudioFrame_) {
                for (auto& held : last.positions) {
                    if (held.has_data && held.length != 0) {
                        audioOut_[flushed].length = held.length;
                        std::memcpy(audioOut_[flushed].data, held.data, held.length);
                        ++flushed;
                    }
                    held.has_data = false;
                    held.length = 0;
                }
                callback = callback_;
                value = value_;
                flushedFrame = lastAudioFrame_;
            }
            slot.base_serial = block.serial;
            slot.frame_number = block.frame_number;
            lastAudioFrame_ = block.frame_number;
        }
        audio_position& target = slot.positions[position];
        std::memcpy(target.data, block.data, block.length);
        target.length = block.length;
        target.has_data = true;
        slot.in_use = true;
        // Registered before mutex_ is released, so a reset cannot slip in between the copy and the
        // callbacks.
        if (flushed != 0) begin_callback_locked();
    }
    if (flushed == 0) return true;
    for (int i = 0; i < flushed; ++i) {
        // One call per block; the data lies in audioOut_ and is overwritten by a later flush.
        callback(reinterpret_cast<char*>(audioOut_[i].data), kFrameTypeAudio, static_cast<int32_t>(flushedFrame),
                 static_cast<int32_t>(audioOut_[i].length), value);
    }
    end_callback();
    return true;
}

// --- delivery ---------------------------------------------------------------

void frame_deck::begin_callback_locked()
{
    ++callbacksInFlight_;
    // The per-thread depth lets a reset made inside a callback recognise its own call.
    ++t_callbackDepth;
}

void frame_deck::end_callback()
{
    --t_callbackDepth;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --callbacksInFlight_;
    }
    callbacks_.notify_all();
}

void frame_deck::wait_for_callbacks_locked(std::unique_lock<std::mutex>& lock)
{
    const int own = t_callbackDepth;
    // With an audio and a video callback under way, a reset from inside one of them has own = 1
    // and waits only for the other.
    callbacks_.wait(lock, [&] { return callbacksInFlight_ <= own; });
}

// Returns the time at which the report falls due, or kNoDeadline when there is nothing left to
// wait for.
int64_t frame_deck::check_block_timer()
{
    QN_NET_BLOCK_COUNT_CALLBACK callback = nullptr;
    int32_t requested = 0;
    int32_t counted = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!timer_.armed) return kNoDeadline;
        // Armed at 10000 ms for 5 seconds, the report is due at 15000.
        const int64_t due = timer_.armed_at_ms + timer_.seconds * 1000;
        if (clock_.MonotonicMs() < due) return due;
        callback = timer_.callback;
        requested = timer_.requested;
        counted = timer_.counted;
        // Disarmed before the callback runs without the lock, so the callback may arm the next
        // count itself.
        timer_.armed = false;
    }
    if (callback != nullptr) callback(nullptr, requested, counted, 0, 0);
    return kNoDeadline;
}

// Returns true when a frame was taken from the pool, even if it was dropped, so that run looks for
// another at once. On false, retry_at_ms tells when to look again, if a time is known.
bool frame_deck::deliver_next(int64_t& retry_at_ms)
{
    retry_at_ms = kNoDeadline;
    QN_NET_REAL_DATA_CALLBACK callback = nullptr;
    int32_t value = 0;
    uint8_t* buffer = nullptr;
    int32_t type = 0;
    uint32_t number = 0;
    int32_t total = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (callback_ == nullptr) return false;
        frame_record* record = pool_.take_next(&retry_at_ms);
        if (record == nullptr) return false;
        type = record->type;
        number = record->frame_number;
        total = record->total_length;
        {
            std::lock_guard<std::mutex> bufferLock(record->buffer_mutex);
            buffer = record->buffer;
        }
        // The record can go back now because its fields and the buffer pointer have been copied
        // out; this function is now responsible for the buffer.
        pool_.return_record(record);
        if (firstDelivery_ && type == kFrameTypeKey) {
            nextExpected_ = number;
            firstDelivery_ = false;
        }
        bool deliver = true;
        if (type == kFrameTypeDependent) {
            // After frames 10 and 11, a dependent 13 is dropped because 12 was expected. Frame 14
            // then matches the number but is dropped as well, since inSequence_ stays false until
            // a frame of another type arrives.
            deliver = inSequence_ && number == nextExpected_;
            if (!deliver) inSequence_ = false;
        } else {
            inSequence_ = true;
        }
        // Advanced for dropped frames too; insert_frame_blk uses it to turn away blocks that come
        // too late.
        nextExpected_ = number + 1;
        if (!deliver) {
            frame_pool::free_buffer(buffer);
            return true;
        }
        callback = callback_;
        value = value_;
        begin_callback_locked();
    }
    // Called without mutex_, so the callback may use the deck. The deck does not free the buffer
    // after this point.
    callback(reinterpret_cast<char*>(buffer), type, static_cast<int32_t>(number), total, value);
    end_callback();
    return true;
}

void frame_deck::run()
{
    // Its callbacks may end the session that owns the deck.
    const joined_thread_mark mark;
    while (true) {
        // Reset before looking, so that work handed over meanwhile sets it again.
        wake_.Reset();
        const int64_t timerDue = check_block_timer();
        if (stop_.load()) break;
        int64_t retryAt = kNoDeadline;
        // Going round again also checks the report timer and the stop flag between two frames.
        if (deliver_next(retryAt)) continue;
        // Sleeps until the earlier of the two times; this relies on kNoDeadline being later than
        // any real one.
        const int64_t due = std::min(timerDue, retryAt);
        if (due == kNoDeadline) {
            clock_.WaitUntilSet(wake_);
        } else {
            clock_.WaitFor(wake_, due - clock_.MonotonicMs());
        }
    }
}

} // namespace qn_net
