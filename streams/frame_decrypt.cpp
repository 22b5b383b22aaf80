/*
 * Decrypts frames and records in place, touching a few blocks per interval with DES schedules
 * taken from the slot that matches the security flag. Both entry points check the buffer first,
 * then hand a lambda to WithMatchingKey, which runs it only on a match; otherwise the key test's
 * result goes back and the bytes stay as they were. Frames skip a clear header and are filtered by
 * kind, while records start further in and stop short of a clear tail.
 */
#include "streams/frame_decrypt.h"

namespace streams {
namespace {

constexpr uint32_t kMinRecordLength = 513;
constexpr int kSingleBlockKind = 8;
constexpr int64_t kStepBase = 512;
constexpr int kBlocksPerInterval = 8;
constexpr int64_t kBlockSpacing = 16;
constexpr int64_t kRecordBlockBase = 256;

// The base keeps the step at 512 or more, so an interval of 0 still moves the loops forward; an
// interval of 1000 gives a step of 1512.
int64_t Step(uint32_t info) { return static_cast<int64_t>(info & crypt_info::kIntervalMask) + kStepBase; }

int64_t ClearLength(uint32_t info)
{
    // The shift binds tighter than the mask, so this is bits 16-25, at most 1023.
    return static_cast<int64_t>(info >> crypt_info::kClearShift & crypt_info::kClearMask);
}

} // namespace

// The walk is done in signed 64-bit arithmetic: the clear length comes from
// the stream and may exceed the frame, which must then decrypt nothing.
int qnStreamDecrypt(SecurityKeys& keys, const CryptBuffer& frame, int kind, uint32_t low, uint32_t high)
{
    if (frame.data == nullptr || frame.length < kShortestProtectedFrame) return kQnpsBufferShort;
    return keys.WithMatchingKey(low, high, [&](const QnKeySlots& table, const QnKeySlot& slot) {
        const uint32_t kinds = (low & key_slot::kKindMask) >> key_slot::kKindShift;
        // The flag holds a set of kind bits, so kinds 5 covers frames of kind 1 and 4 and leaves
        // kind 2 alone.
        if ((static_cast<uint32_t>(kind) & kinds) == 0) return static_cast<int>(QNPS_RETURN_VAL_IGNORE_BY_LV);
        const int64_t length = frame.length;
        // Encryption starts on a 16-byte boundary counted from the frame's start: a clear header
        // of 40 bytes gives 48, one of 48 stays 48.
        const int64_t start = (ClearLength(frame.info) + 15) / 16 * 16;
        if (start >= length) return static_cast<int>(QNPS_RETURN_VAL_OK);
        const int64_t span = length - start;
        const int64_t step = Step(frame.info);
        if (kind == kSingleBlockKind) {
            // One block at the head of each interval, all with schedule 0; the last one needs more
            // than 64 bytes from its start to the frame's end.
            for (int64_t f = 0; f + 64 < span; f += step) DesDecryptBlock(slot.schedules[0], frame.data + start + f);
            return static_cast<int>(QNPS_RETURN_VAL_OK);
        }
        for (int64_t f = 0; f < span; f += step) {
            for (int i = 0; i < kBlocksPerInterval; ++i) {
                const int64_t offset = table.blockOffsets[i];
                const int64_t at = start + f + kBlockSpacing * offset;
                // The limit keeps the 8-byte block inside the frame. With no clear header and 100
                // bytes, at must be below 84: offsets 3 and 5 (bytes 48 and 80) are decrypted,
                // offset 7 (byte 112) is not.
                if (offset < 30 && at < span - 16) DesDecryptBlock(slot.schedules[i], frame.data + at);
            }
        }
        return static_cast<int>(QNPS_RETURN_VAL_OK);
    });
}

int qnRecordDecrypt(SecurityKeys& keys, const CryptBuffer& record, uint32_t low, uint32_t high)
{
    if (record.data == nullptr || record.length < kMinRecordLength) return kQnpsBufferShort;
    return keys.WithMatchingKey(low, high, [&](const QnKeySlots& table, const QnKeySlot& slot) {
        const int64_t span = static_cast<int64_t>(record.length) - ClearLength(record.info);
        const int64_t step = Step(record.info);
        // A clear tail longer than the record makes span negative, and the loop then does not run:
        // 600 bytes with a tail of 700 give -100.
        for (int64_t g = 0; g < span - 258; g += step) {
            for (int i = 0; i < kBlocksPerInterval; ++i) {
                const int64_t at = g + kBlockSpacing * table.blockOffsets[i] + kRecordBlockBase;
                // The lowest offset, 3, puts the first block at 256 + 48 = 304, so a record needs
                // a span of at least 579 before a block is decrypted.
                if (at < span - 274) DesDecryptBlock(slot.schedules[i], record.data + at);
            }
        }
        return static_cast<int>(QNPS_RETURN_VAL_OK);
    });
}

} // namespace streams
