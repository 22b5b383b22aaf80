/*
 * Splits Annex-B video into NAL units and hands the recognised ones, each with a kind name,
 * picture size and rate, to an MP4 writer. ParseVideo finds the units, lets TakeSei and TakeSps
 * update the remembered security values, size and rate, then calls WriteLocked, which decrypts
 * coded pictures in place before writing. ParseVideo writes nothing until a valid private SEI has
 * been met; an SPS and PPS seen earlier are held and go out first. Write enters at the last step
 * for frames that need no splitting. Cloud and TF-card play each use one process-wide object with
 * its own state and lock.
 */
#include "streams/record_stream.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "Depend/qn_depend.h"
#include "formats/QnMp4Helper/qn_mp4_coder.h"
#include "streams/frame_decrypt.h"
#include "streams/frame_rate.h"
#include "streams/sps_parser.h"

namespace streams {

namespace {

// Offsets into a unit that begins with the four-byte start code 00 00 00 01: byte 4 is the NAL
// header, 5 the payload type, 6 the one-byte payload size, and the payload begins at 7.
constexpr std::size_t kSeiPayloadType = 5;
constexpr std::size_t kSeiSize = 6;
constexpr std::size_t kSeiMagic = 7;

struct KindCode {
    const char* name;
    int code;
};
// In the order the writer compares them.
constexpr KindCode kKindCodes[] = {
    {"h264_P", QN_MP4_STREAM_FRAME_TYPE_P},           {"h264_SPS", QN_MP4_STREAM_FRAME_TYPE_SPS},
    {"h264_PPS", QN_MP4_STREAM_FRAME_TYPE_PPS},       {"h264_SEI", QN_MP4_STREAM_FRAME_TYPE_SEI},
    {"h264_I", QN_MP4_STREAM_FRAME_TYPE_I},           {"h264_SEI_QN", QN_MP4_STREAM_FRAME_TYPE_SEI_QN},
    {"h264_SEI_QN_P", QN_MP4_STREAM_FRAME_TYPE_SEI_QN_P}, {"g711a", QN_MP4_STREAM_FRAME_TYPE_A_G711},
};

// Decides which classified units may change the stream's state. It is narrower than
// ClassifyRecordSei: a Dp unit can be classified there but is ignored here, and Panorama counts
// for cloud streams only, PtzPosition for TF-card streams only.
bool Accepts(RecordSeiSizes sizes, SeiKind kind)
{
    switch (kind) {
    case SeiKind::PanoramaCode:
    case SeiKind::Ptz:
    case SeiKind::PtzShort: return true;
    case SeiKind::PtzPosition: return sizes == RecordSeiSizes::Minimum;
    case SeiKind::Panorama: return sizes == RecordSeiSizes::Exact;
    default: return false;
    }
}

// Start code positions (of 00 00 01) from `from`.
std::size_t NextShortStartCode(const uint8_t* data, std::size_t length, std::size_t from)
{
    // The bound keeps all three bytes inside the buffer, even when `from` lies at or past the end.
    // Returning `length` for "none found" is what ends the loop in ParseVideo.
    for (std::size_t i = from; i + 3 <= length; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    }
    return length;
}

} // namespace

SeiKind ClassifyRecordSei(const uint8_t* unit, std::size_t length, RecordSeiSizes sizes)
{
    // Bytes 5 to 8 and the one behind the payload must lie inside the unit.
    if (unit == nullptr || length < 9) return SeiKind::None;
    // The declared size must fit the unit with one byte to spare: a size of 64 needs at least 7 +
    // 64 + 1 = 72 bytes.
    const std::size_t size = unit[kSeiSize];
    if (length < kSeiMagic + size + 1) return SeiKind::None;
    SeiKind kind = ClassifySei(unit, length);
    if (sizes == RecordSeiSizes::Minimum || kind == SeiKind::None || kind == SeiKind::Extra) return kind;
    // Cloud recordings: the exact size of each kind, and no longer "QJ" unit.
    static const struct {
        SeiKind kind;
        std::size_t size;
    } kExact[] = {{SeiKind::Panorama, 52}, {SeiKind::PanoramaCode, 64}, {SeiKind::Ptz, 64}, {SeiKind::PtzShort, 8},
                  {SeiKind::Dp, 44}};
    // A kind without a row here, such as PtzPosition, becomes None for cloud recordings, as does a
    // listed kind of another size: Ptz with 64 bytes passes, with 65 it does not.
    for (const auto& exact : kExact) {
        if (exact.kind == kind) return exact.size == size ? kind : SeiKind::None;
    }
    return SeiKind::None;
}

int RecordFrameCode(const char* kind)
{
    if (kind == nullptr) return QN_MP4_STREAM_FRAME_TYPE_OTHER;
    for (const auto& entry : kKindCodes) {
        if (std::strcmp(kind, entry.name) == 0) return entry.code;
    }
    return QN_MP4_STREAM_FRAME_TYPE_OTHER;
}

RecordSecurity RecordStream::Security() const
{
    // Returns a copy taken under the lock, so the fields belong together. The lock is recursive,
    // so a callback run during a write can call this on the same thread.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return security_;
}

// Updates the stream from a private SEI. A unit that is not accepted changes nothing, while an
// accepted one that parses as invalid clears `valid`, and ParseVideo then drops units until the
// next valid SEI. The kind set by the caller is replaced only for PtzShort.
void RecordStream::TakeSei(uint8_t* unit, std::size_t length, RecordFrame* frame)
{
    SeiKind kind = ClassifyRecordSei(unit, length, sizes_);
    if (!Accepts(sizes_, kind)) return;
    QnLensSeiInfo info;
    ParseLensSei(unit, length, &info);
    security_.valid = info.Valid();
    if (!info.Valid()) return;
    if (kind == SeiKind::PanoramaCode || kind == SeiKind::Ptz) {
        security_.low = info.securityLow;
        security_.high = info.securityHigh;
        security_.interval = info.protectionInterval;
        security_.keyClearHeader = info.KeyClearHeader();
        security_.otherClearHeader = info.OtherClearHeader();
    } else if (kind == SeiKind::Panorama) {
        // Zero in both words makes WriteLocked skip decryption, so pictures after a Panorama unit
        // are written as they are. The PTZ position kinds leave the earlier security values in
        // force.
        security_.low = security_.high = 0;
    }
    if (const float rate = LensRecordRate(info); rate > 0) frameRate_ = frame->frameRate = rate;
    if (kind == SeiKind::PtzShort) frame->kind = "h264_SEI_QN_P";
}

void RecordStream::TakeSps(const uint8_t* unit, std::size_t length, RecordFrame* frame)
{
    // Behind the start code and the NAL header byte.
    std::size_t header = unit[2] == 1 ? 4 : 5;
    if (length <= header) return;
    std::vector<uint8_t> copy(unit + header, unit + length);
    SpsInfo sps;
    if (!ParseSps(copy.data(), copy.size(), &sps)) return;
    width_ = static_cast<uint16_t>(sps.width);
    // 1080 is not a multiple of 16, so such pictures are coded as 68 rows of 16 = 1088 lines; an
    // SPS without cropping would report 1088.
    height_ = static_cast<uint16_t>(sps.height == 1088 ? 1080 : sps.height);
    // An SPS without timing gives rate 0 and leaves the rate from an earlier SPS or private SEI in
    // place.
    if (sps.frameRate > 0) frameRate_ = sps.frameRate;
    frame->width = width_;
    frame->height = height_;
    if (sps.frameRate > 0) frame->frameRate = frameRate_;
}

// The caller's `frame` is reused for each unit, so its kind, data and length change as the loop
// runs and `data` points into `buffer`. Decryption also modifies `buffer`. The result is 1 even
// for null or empty input, so it says nothing about whether a write succeeded.
int RecordStream::ParseVideo(uint8_t* buffer, int length, RecordFrame* frame, const RecordOwner& owner)
{
    if (buffer == nullptr || length <= 0 || frame == nullptr) return 1;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const std::size_t size = static_cast<std::size_t>(length);
    std::size_t at = NextShortStartCode(buffer, size, 0);
    while (at < size) {
        std::size_t next = NextShortStartCode(buffer, size, at + 3);
        // The search finds the three-byte form, so a zero in front is counted as part of a
        // four-byte start code, and the same zero is cut from the end of the previous unit. For 00
        // 00 00 01 67 at the buffer's start, `at` is 1, `begin` 0 and `header` 4.
        std::size_t begin = at > 0 && buffer[at - 1] == 0 ? at - 1 : at;
        std::size_t end = next < size && buffer[next - 1] == 0 ? next - 1 : next;
        uint8_t* unit = buffer + begin;
        std::size_t unitLength = end - begin;
        std::size_t header = at + 3 - begin;
        at = next;
        if (unitLength <= header) continue;
        const char* kind = nullptr;
        frame->kind = nullptr;
        // The low five bits of the NAL header are the unit type; types without a case leave `kind`
        // null and are skipped.
        switch (unit[header] & 0x1F) {
        case 1: kind = "h264_P"; break;
        case 5: kind = "h264_I"; break;
        case 6:
            if (unitLength < 7) break;
            // Payload types from 0xF0 up are treated as private, 0x40 to 0xEF as ordinary SEI;
            // lower ones are not written.
            if (unit[kSeiPayloadType] >= 0xF0) {
                frame->kind = "h264_SEI_QN";
                TakeSei(unit, unitLength, frame);
                kind = frame->kind;
            } else if (unit[kSeiPayloadType] >= 0x40) {
                kind = "h264_SEI";
            }
            break;
        case 7:
            TakeSps(unit, unitLength, frame);
            kind = "h264_SPS";
            break;
        case 8: kind = "h264_PPS"; break;
        default: break;
        }
        if (kind == nullptr) continue;
        if (!security_.valid) {
            // The bytes are copied because the caller's buffer may be gone by the time a valid SEI
            // arrives, perhaps in a later call. A newer SPS or PPS replaces the held one; pictures
            // met in this state are dropped.
            if (kind == std::string_view("h264_SPS")) heldSps_.assign(unit, unit + unitLength);
            if (kind == std::string_view("h264_PPS")) heldPps_.assign(unit, unit + unitLength);
            QNTracePrint("%s(%d) Not QN Stream\n", __FILE__, __LINE__);
            continue;
        }
        // Runs after TakeSei has made the stream valid but before the current unit is written, so
        // the parameter sets precede the SEI and the pictures that depend on them.
        WriteHeldParameterSets(frame, owner);
        frame->kind = kind;
        frame->data = unit;
        frame->length = static_cast<int>(unitLength);
        // Values already in the frame win; the stream's remembered ones only fill gaps, for
        // example when this buffer has no SPS.
        if (frame->width == 0) frame->width = width_;
        if (frame->height == 0) frame->height = height_;
        if (frame->frameRate <= 0) frame->frameRate = frameRate_;
        WriteLocked(frame, owner);
    }
    return 1;
}

void RecordStream::WriteHeldParameterSets(RecordFrame* frame, const RecordOwner& owner)
{
    for (auto* held : {&heldSps_, &heldPps_}) {
        if (held->empty()) continue;
        // Works on a copy so that the caller's frame keeps its own kind, data and length. Clearing
        // afterwards makes each held set go out once.
        RecordFrame copy = *frame;
        copy.kind = held == &heldSps_ ? "h264_SPS" : "h264_PPS";
        copy.data = held->data();
        copy.length = static_cast<int>(held->size());
        WriteLocked(&copy, owner);
        held->clear();
    }
}

int RecordStream::Write(RecordFrame* frame, const RecordOwner& owner)
{
    if (frame == nullptr) return 0;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return WriteLocked(frame, owner);
}

// Expects the lock to be held, and runs the owner's callbacks under it. An empty frame is not
// written and yields 1 for a known kind, 0 for an unknown one.
int RecordStream::WriteLocked(RecordFrame* frame, const RecordOwner& owner)
{
    const int code = RecordFrameCode(frame->kind);
    if (frame->length <= 0 || frame->data == nullptr) return code == QN_MP4_STREAM_FRAME_TYPE_OTHER ? 0 : 1;
    const bool encrypted = (security_.low | security_.high) != 0 && !frame->plaintext;
    if (encrypted && owner.keys != nullptr &&
        (code == QN_MP4_STREAM_FRAME_TYPE_I || code == QN_MP4_STREAM_FRAME_TYPE_P)) {
        const bool key = code == QN_MP4_STREAM_FRAME_TYPE_I;
        uint32_t length = static_cast<uint32_t>(frame->length);
        if (security_.limit != 0 && security_.limit < length) length = security_.limit;
        const CryptBuffer buffer{frame->data, length,
                                 crypt_info::Make(security_.interval,
                                                  key ? security_.keyClearHeader : security_.otherClearHeader)};
        qnStreamDecrypt(*owner.keys, buffer, key ? 1 : 2, security_.low, security_.high);
    }
    if (code == QN_MP4_STREAM_FRAME_TYPE_I && owner.recordCallback) owner.recordCallback(11);
    QnMp4FrameInfo info{};
    const QnMp4FrameInfo* infoAt = nullptr;
    if (code == QN_MP4_STREAM_FRAME_TYPE_I) {
        // The rate loses its fraction here: 29.97 is passed on as 29.
        info = {frame->width, frame->height, static_cast<int32_t>(frame->frameRate)};
        infoAt = &info;
    } else if (code == QN_MP4_STREAM_FRAME_TYPE_A_G711) {
        // For audio the first field, which holds the width for video, carries `audioValue`. Other
        // kinds pass a null info pointer.
        info = {frame->audioValue, 0, 0};
        infoAt = &info;
    }
    if (owner.write) return owner.write(frame->data, frame->length, code, infoAt) ? 1 : 0;
    return QnMp4Coder::getInstance()->writeFrame(frame->data, frame->length, code, infoAt) ? 1 : 0;
}

RecordStream& CloudRecordStream()
{
    // Created on first use and shared by all later callers, so security values and held parameter
    // sets carry over from one recording to the next.
    static RecordStream stream(RecordSeiSizes::Exact);
    return stream;
}

RecordStream& TfRecordStream()
{
    static RecordStream stream(RecordSeiSizes::Minimum);
    return stream;
}

int ParseVideoFrame_H264(uint8_t* buffer, int length, RecordFrame* frame, const RecordOwner& owner)
{
    return CloudRecordStream().ParseVideo(buffer, length, frame, owner);
}

int TfParseH264Frame(uint8_t* buffer, int length, RecordFrame* frame, const RecordOwner& owner)
{
    return TfRecordStream().ParseVideo(buffer, length, frame, owner);
}

} // namespace streams
