/*
 * Puts a picture together from blocks taken in strict order and reports progress and the finished
 * picture as events. Block 0 sizes the buffer and starts the download; later blocks are copied
 * into place until the announced count is reached, and then the state is cleared. One mutex guards
 * the counters, the buffer, the flag and the block time, so other threads can poll the last two
 * while blocks come in.
 */
#include "vqSDK/VlrNetSDK/alarm_picture.h"

#include <cstring>

#include "formats/wire_bytes.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_report.h"

namespace qn_net {
namespace {

constexpr std::size_t kBlockHead = 32;
constexpr int kReportEvery = 10;

} // namespace

// The caller holds mutex_. The flag and the block time are left as they are, so a caller that
// wants them changed does it itself.
void alarm_picture_download::reset_locked()
{
    started_ = false;
    total_ = 0;
    received_ = 0;
    lastReport_ = 0;
    bytes_ = 0;
    got_.clear();
    picture_.reset();
}

void alarm_picture_download::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    reset_locked();
}

void alarm_picture_download::arm()
{
    std::lock_guard<std::mutex> lock(mutex_);
    reset_locked();
    lastBlockMs_ = clock_.MonotonicMs();
    downloading_ = false;
}

bool alarm_picture_download::downloading() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return downloading_;
}

void alarm_picture_download::set_idle()
{
    std::lock_guard<std::mutex> lock(mutex_);
    downloading_ = false;
    lastBlockMs_ = 0;
}

int64_t alarm_picture_download::last_block_ms() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastBlockMs_;
}

void alarm_picture_download::take_block(const uint8_t* body, std::size_t length)
{
    if (length < kBlockHead) return;
    const uint16_t kind = ReadU16(body + 8);
    const int index = ReadU16(body + 20);
    const int count = ReadU16(body + 22);
    const std::size_t dataLength = ReadU32(body + 24);
    const uint32_t pictureId = ReadU32(body + 28);

    std::lock_guard<std::mutex> lock(mutex_);
    // A first block in mid-download drops what was gathered and starts over, so it is not refused
    // below as a duplicate.
    if (index == 0 && count >= 1 && count <= kMaxBlocks) {
        reset_locked();
        Trace("download alarm pic start  total blk = %d", count);
        picture_.reset(new uint8_t[static_cast<std::size_t>(count) * kBlockData]);
        got_.assign(static_cast<std::size_t>(count), false);
        total_ = count;
        started_ = true;
        downloading_ = true;
    }
    // got_ is empty before a start, so started_ and the index check must come ahead of the lookup.
    const bool accepted = started_ && count == total_ && dataLength <= kBlockData && count <= kMaxBlocks &&
                          index < total_ && kind == kPictureBlock && !got_[static_cast<std::size_t>(index)] &&
                          index == received_ && dataLength <= length - kBlockHead;
    if (!accepted) return;
    lastBlockMs_ = clock_.MonotonicMs();
    std::memcpy(picture_.get() + static_cast<std::size_t>(index) * kBlockData, body + kBlockHead, dataLength);
    bytes_ += dataLength;
    ++received_;
    got_[static_cast<std::size_t>(index)] = true;
    // With 25 blocks, progress goes out after blocks 10 and 20, as 40 and 80 percent.
    if (received_ - lastReport_ >= kReportEvery) {
        RaiseEvent(nullptr, QN_NET_EVENT_ALARM_PIC_PROGRESS, static_cast<int32_t>(pictureId), received_ * 100 / total_);
        lastReport_ = received_;
    }
    if (received_ == total_) {
        // The buffer must outlive this call: reset_locked below frees it, so the pointer holds
        // only until RaiseEvent returns.
        RaiseEvent(picture_.get(), QN_NET_EVENT_ALARM_PIC_DONE, static_cast<int32_t>(pictureId),
                   static_cast<int32_t>(bytes_));
        Trace("download  alarm\tpic  success ");
        reset_locked();
        downloading_ = false;
    }
}

} // namespace qn_net
