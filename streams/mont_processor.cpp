/*
 * Takes one source's input buffer, chooses a path by buffer type and calls the frame callback with
 * the pieces it recognises. Camera packets go through the packet buffer or a direct header check
 * to OnPacket, which reads rate, size and flags from the header and then sends the payload on as
 * audio or H.264. H.264 is walked unit by unit, and SPS and SEI units change the state that later
 * frames are stamped with. That state and the handlers share one recursive mutex, held during
 * callbacks, so a callback may call back into the processor on its own thread.
 */
#include "streams/mont_processor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "formats/wire_bytes.h"
#include "streams/frame_rate.h"
#include "streams/jpeg_tail.h"
#include "streams/sps_parser.h"
#include "streams/start_codes.h"

namespace streams {
namespace {

constexpr int kMessageError = 4;
constexpr std::size_t kMaxSps = 512;
constexpr std::size_t kSingleQn2Minimum = 16;
// Largest value that fits bits 4 to 13 of a frame's `bits`; OutputNal caps the offset at it so
// that it can't spill into higher bits.
constexpr uint32_t kMaxOffset = 0x3FF;

// Milliseconds per frame, rounded to the nearest: 25 gives 40, 30 gives 33 and 15 gives 67. A rate
// of 0 means none is known and gives 0 instead of a division by zero.
int IntervalFor(float rate)
{
    return rate > 0 ? static_cast<int>(std::lround(1000.0 / rate)) : 0;
}

} // namespace

// Gives the packet buffer's visitor calls access to the processor's private methods. It lives on
// the stack of InputPackets for one scan, with mutex_ already held.
struct MontProcessor::PacketSink final : MontPacketBuffer::Visitor {
    explicit PacketSink(MontProcessor& owner) : processor(owner) {}
    void OnPacket(const CameraPacket& packet) override { processor.OnPacket(packet); }
    // A bad length goes to the message handler alone; InputPackets still returns 1 after the scan.
    void OnBadLength(uint32_t declared) override
    {
        char text[96];
        std::snprintf(text, sizeof text, "Parse stream error :  len[%u], res[%d]", declared, -1);
        processor.Message(kMessageError, text);
    }
    MontProcessor& processor;
};

MontProcessor::MontProcessor(int platformHandle, int sourceId) : platformHandle_(platformHandle), sourceId_(sourceId) {}

void MontProcessor::SetInfoHandler(MontInfoHandler handler, void* owner)
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    infoHandler_ = handler;
    infoOwner_ = owner;
}

void MontProcessor::SetMessageHandler(MontMessageHandler handler, void* owner)
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    messageHandler_ = handler;
    messageOwner_ = owner;
    // Sent at once through the handler just stored, so the owner must be ready to take messages
    // before this call.
    Message(kMessageError, " STPL Init");
}

void MontProcessor::SetFrameCallback(MontFrameCallback callback, void* user, int userValue)
{
    // Callback, user pointer and value change together under the lock, so no frame is delivered
    // with a mix of old and new ones.
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    frameCallback_ = callback;
    frameUser_ = user;
    frameUserValue_ = userValue;
}

void MontProcessor::SetUnionNal(bool on)
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    unionNal_ = on;
}

// Stamped on audio frames until set again; it doesn't count up by itself.
void MontProcessor::SetAudioFrameNumber(uint32_t number)
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    audioFrameNumber_ = number;
}

// Reaches frames of VideoH264SingleQn2 input alone: camera packets are numbered by packetCount_,
// and VideoH264Single frames get 0.
void MontProcessor::SetVideoFrameNumber(uint32_t number)
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    videoFrameNumber_ = number;
}

// Drops the gathered bytes alone; size, rates, flags and keyFramePending_ stay as earlier input
// left them.
void MontProcessor::ForgetPacket()
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    packets_.Clear();
}

void MontProcessor::Message(int kind, const char* text)
{
    if (messageHandler_ != nullptr) messageHandler_(messageOwner_, kind, text);
}

// What `data` points at depends on the code: a QnLensSeiInfo, a MontSpsInfo or the bytes of a JPEG
// block. The first two are locals of the calling method, so a handler has to copy what it wants to
// keep.
void MontProcessor::Info(MontInfo code, const void* data)
{
    if (infoHandler_ != nullptr) infoHandler_(infoOwner_, sourceId_, code, data);
}

int MontProcessor::Input(BufferType type, const uint8_t* data, std::size_t length)
{
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    // The answer to an empty buffer differs by type: mixed packets scan what was kept,
    // AudioG711aQn1 and AudioG711aQn2 return 1 with nothing to do, and the rest return 0. The
    // platform clears its failure mark on a 1.
    bool drain = data == nullptr || length == 0;
    switch (type) {
    case BufferType::MixStreamQn1: return InputPackets(drain ? nullptr : data, drain ? 0 : length);
    case BufferType::AudioG711aQn1:
        if (drain) return 1;
        return InputAudioPacket(data, length);
    case BufferType::AudioG711aQn2:
    case BufferType::AudioG711aSingle:
    case BufferType::AudioG711aSingleQn1:
    case BufferType::AudioG711aSingleQn2:
        if (drain) return type == BufferType::AudioG711aQn2 ? 1 : 0;
        // No packet header is read for these buffers, so the type decides the codec.
        // AudioG711aSingle falls back to 8000 Hz when no rate is known; a rate from an earlier
        // packet header stays.
        audioCodec_ = 2;
        if (type == BufferType::AudioG711aSingle && sampleRate_ == 0) sampleRate_ = 8000;
        OutputAudio(data, length);
        return 1;
    case BufferType::VideoH264Single:
        if (drain) return 0;
        OutputNal(data, length, 0);
        return 1;
    case BufferType::VideoH264SingleQn1:
        if (drain) return 0;
        return InputVideoPacket(data, length);
    case BufferType::VideoH264SingleQn2:
        if (drain || length < kSingleQn2Minimum) return 0;
        OutputNal(data + 4, length - 4, videoFrameNumber_);
        return 1;
    case BufferType::Pcm:
        if (drain || sampleRate_ == 0 || bitsPerSample_ == 0) return 0;
        audioCodec_ = 1;
        OutputAudio(data, length);
        return 1;
    case BufferType::Jpeg:
        if (drain) return 0;
        return InputJpeg(data, length);
    default: return 0; // recognised by name, no processing of their own
    }
}

// A failed append ends the call before the scan, so packets already held wait for a later call.
// Null data skips the append and goes straight to the scan, which is how the platform works off a
// backlog.
int MontProcessor::InputPackets(const uint8_t* data, std::size_t length)
{
    if (data != nullptr) {
        long result = packets_.Append(data, length);
        if (result != 0) {
            char text[96];
            std::snprintf(text, sizeof text, "Parse stream error :  len[%zu], res[%ld]", length, result);
            Message(kMessageError, text);
            return 0;
        }
    }
    PacketSink sink(*this);
    packets_.Scan(sink);
    return 1;
}

void MontProcessor::ReadPacketHeader(const CameraPacket& packet)
{
    const uint8_t* header = packet.header;
    switch (packet.type) {
    case PacketType::Audio: {
        audioCodec_ = header[4] == kCodecG711a ? 2 : 0;
        // Index 2 of the header's rate table is 8000 Hz; the cameras send no other.
        sampleRate_ = header[5] == 2 ? 8000 : header[5];
        break;
    }
    case PacketType::KeyFrame: {
        // A zero rate byte keeps the rate known so far.
        if (header[5] != 0 && static_cast<float>(header[5]) != frameRate_) {
            frameRate_ = header[5];
            intervalMs_ = IntervalFor(frameRate_);
        }
        width_ = static_cast<uint16_t>(KeyFrameWidth(header));
        height_ = static_cast<uint16_t>(KeyFrameHeight(header));
        streamKindTwo_ = (header[4] & 0xF) == 2;
        // These flags outlive the packet: later frames, audio included, carry them until the next
        // key frame. A header byte of 0x12 gives 2.
        packetFlags_ = header[4] & 0xF;
        // Key and other frames share this counter and audio isn't counted, so the first video
        // packet is numbered 1.
        ++packetCount_;
        break;
    }
    case PacketType::OtherFrame: ++packetCount_; break;
    }
}

void MontProcessor::OnPacket(const CameraPacket& packet)
{
    // Must come first, because the output methods stamp frames with the codec, size and count it
    // sets.
    ReadPacketHeader(packet);
    if (packet.type == PacketType::Audio) {
        OutputAudio(packet.payload, packet.payloadLength);
    } else {
        OutputNal(packet.payload, packet.payloadLength, packetCount_);
    }
}

int MontProcessor::InputAudioPacket(const uint8_t* data, std::size_t length)
{
    if (length < kAudioHeaderSize) return 0;
    uint32_t declared = DeclaredLength(data, PacketType::Audio);
    // The subtraction can't wrap, as shorter buffers were turned away above. Bytes past the
    // declared length are ignored.
    if (declared > length - kAudioHeaderSize) return 0;
    CameraPacket packet{PacketType::Audio, data, kAudioHeaderSize, data + kAudioHeaderSize, declared};
    OnPacket(packet);
    return 1;
}

int MontProcessor::InputVideoPacket(const uint8_t* data, std::size_t length)
{
    if (length < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1) return 0;
    // Checked before the cast, so that header size and declared length are looked up for a video
    // type alone.
    if (data[3] != static_cast<uint8_t>(PacketType::KeyFrame) && data[3] != static_cast<uint8_t>(PacketType::OtherFrame)) {
        return 0;
    }
    auto type = static_cast<PacketType>(data[3]);
    std::size_t headerSize = HeaderSizeOf(type);
    if (length < headerSize) return 0;
    uint32_t declared = DeclaredLength(data, type);
    if (declared > length - headerSize) return 0;
    OnPacket(CameraPacket{type, data, headerSize, data + headerSize, declared});
    return 1;
}

// Without a tail the call fails and no frame goes out. A tail that has no block still lets the
// picture through, with no information sent.
int MontProcessor::InputJpeg(const uint8_t* data, std::size_t length)
{
    JpegTail tail;
    if (!FindJpegTail(data, length, &tail)) return 0;
    if (tail.block != nullptr) {
        MontInfo code = tail.blockKind == 1 ? MontInfo::PanoramaBlock
                        : tail.blockKind == 2 ? MontInfo::PtzBlock
                                              : MontInfo::TiltBlock;
        // Sent ahead of the picture, so the platform has the block when the frame callback runs.
        Info(code, tail.block);
    }
    MontOutputFrame frame{platformHandle_, sourceId_, "jpg", 0, 0, 0, 0, 0, 0};
    if (frameCallback_ != nullptr) {
        frameCallback_(data, static_cast<int>(length), &frame, frameUser_, frameUserValue_);
    }
    return 1;
}

void MontProcessor::Emit(const uint8_t* data, std::size_t length, const char* kind, uint32_t bits,
                         uint32_t frameNumber, bool video)
{
    // Without a callback the frame is dropped here, but the state read from the stream has already
    // been updated.
    if (frameCallback_ == nullptr) return;
    MontOutputFrame frame{platformHandle_, sourceId_, kind, bits, frameNumber, 0, 0, 0, 0};
    if (video) {
        frame.width = width_;
        frame.height = height_;
        frame.interval = IntervalFor(frameRate_);
        frame.frameRate = frameRate_;
    } else {
        frame.interval = sampleRate_;
    }
    frameCallback_(data, static_cast<int>(length), &frame, frameUser_, frameUserValue_);
}

void MontProcessor::OutputAudio(const uint8_t* data, std::size_t length)
{
    // An unknown codec gives an empty kind, and the frame still goes out.
    const char* kind = audioCodec_ == 2 ? "g711a" : audioCodec_ == 1 ? "PCM" : "";
    Emit(data, length, kind, packetFlags_ & 0xF, audioFrameNumber_, false);
}

// Returns false for units that aren't passed on: those of six bytes or fewer and those with a
// payload type below 64. Types 64 to 239 go out as plain SEI, 240 and up as the private kind. Byte
// 4 is the NAL header, so the payload type is byte 5.
bool MontProcessor::HandleSei(const uint8_t* unit, std::size_t length, const char** kind, uint32_t* flags)
{
    if (length <= 6) return false;
    uint8_t payloadType = unit[5];
    if (payloadType < 64) return false;
    if (payloadType < 240) {
        *kind = "h264_SEI";
        *flags = kFlagSei;
        return true;
    }
    *kind = "h264_SEI_QN";
    *flags = kFlagPrivateSei;
    SeiKind seiKind = ClassifySei(unit, length);
    if (!CarriesLensRecord(seiKind)) return true;
    QnLensSeiInfo info;
    ParseLensSei(unit, length, &info);
    // Only records that say whether this is a camera's stream change the
    // verdict; motion and other units leave it as it is.
    streamValid_ = info.Valid();
    // An invalid record ends here: its security values and lens data aren't taken, and OutputNal
    // holds back this unit and later ones until a valid record sets streamValid_ again.
    if (!info.Valid()) return true;
    securityLow_ = info.securityLow;
    securityHigh_ = info.securityHigh;
    switch (seiKind) {
    case SeiKind::Panorama:
    case SeiKind::PanoramaCode:
    case SeiKind::Ptz: {
        // A record without a rate leaves the one from the packet header or SPS in place.
        if (const float rate = LensRecordRate(info); rate > 0) frameRate_ = rate;
        Info(seiKind == SeiKind::Panorama       ? MontInfo::PanoramaQn
             : seiKind == SeiKind::PanoramaCode ? MontInfo::PanoramaCode
                                                : MontInfo::Ptz,
             &info);
        break;
    }
    default:
        // Positions are withheld until an SPS, a PPS or a key slice has arrived; the unit itself
        // still goes out.
        if (!keyFramePending_) Info(MontInfo::PtzPosition, &info);
        *kind = "h264_SEI_QN_P";
        *flags = kFlagPtzSei;
        break;
    }
    return true;
}

void MontProcessor::HandleSps(const uint8_t* unit, std::size_t length)
{
    lastSps_.assign(unit, unit + std::min(length, kMaxSps));
    SpsInfo sps;
    // Skips the four start code bytes and the NAL header. If parsing fails, size and rate stay as
    // they were.
    if (length > 5 && ParseSps(unit + 5, length - 5, &sps)) {
        // H.264 codes pictures in macroblock rows of 16 lines, so 1080 lines take 68 rows, or
        // 1088; this puts the visible height back.
        uint32_t height = sps.height == 1088 ? 1080 : sps.height;
        if (sps.width > 0) width_ = static_cast<uint16_t>(std::min<uint32_t>(sps.width, UINT16_MAX));
        if (height > 0) height_ = static_cast<uint16_t>(std::min<uint32_t>(height, UINT16_MAX));
        if (sps.frameRate > 0) frameRate_ = sps.frameRate;
        MontSpsInfo info{sps.width, height, sps.frameRate};
        Info(MontInfo::Sps, &info);
    }
    // Cleared even when the SPS doesn't parse, so P slices pass from here on.
    keyFramePending_ = false;
}

// Walks the buffer from start code to start code. A slice ends the walk, so parameter sets and SEI
// are handled only when they stand before it.
void MontProcessor::OutputNal(const uint8_t* input, std::size_t length, uint32_t frameNumber)
{
    const uint8_t* data = input;
    std::size_t at = NextStartCode(data, 0, length);
    while (at < length) {
        const uint8_t* unit = data + at;
        std::size_t left = length - at;
        if (left < 5) break;
        // The low five bits hold the type: 0x67 gives 7 (SPS) and 0x65 gives 5 (key slice).
        int nalType = unit[4] & 0x1F;
        bool slice = nalType == 1 || nalType == 5;
        std::size_t unitLength;
        if (slice) {
            // A slice takes the rest of the buffer, so a picture cut into several slices goes out
            // as one frame.
            unitLength = left;
        } else if (nalType == 6 && left > 6 && unit[5] >= 240) {
            // A private SEI may hold 00 00 00 01 in its payload: its size byte says where it ends.
            unitLength = std::min<std::size_t>(left, std::size_t{unit[6]} + 8);
        } else {
            // Searches past this unit's own start code, which would otherwise be found again and
            // give length 0.
            unitLength = NextStartCode(data, at + 4, length) - at;
        }

        const char* kind = nullptr;
        uint32_t flags = packetFlags_ & 0xF;
        switch (nalType) {
        case 1:
            // P slices ahead of the first SPS, PPS or key slice are dropped, as a decoder would
            // have no picture to predict them from.
            if (!keyFramePending_) kind = unionNal_ ? "h264_P_Total" : "h264_P";
            break;
        case 5:
            keyFramePending_ = false;
            kind = unionNal_ ? "h264_I_Total" : "h264_I";
            break;
        case 6:
            if (!HandleSei(unit, unitLength, &kind, &flags)) kind = nullptr;
            break;
        case 7:
            HandleSps(unit, unitLength);
            kind = "h264_SPS";
            break;
        case 8:
            keyFramePending_ = false;
            kind = "h264_PPS";
            break;
        default: break;
        }
        // Tested after the switch, so a valid SEI already lets itself through and an invalid one
        // is already held back.
        if (!streamValid_) {
            Message(kMessageError, "Not QN Stream");
        } else if (kind != nullptr) {
            if (slice && unionNal_) {
                // The whole buffer goes out and `bits` tells where the slice starts: offset 60
                // with flags 1 gives 1 | 60 << 4 = 961. Offsets above 1023 are stored as 1023.
                uint32_t offset = static_cast<uint32_t>(std::min<std::size_t>(at, kMaxOffset));
                Emit(data, length, kind, flags | offset << 4, frameNumber, true);
            } else {
                Emit(unit, unitLength, kind, flags, frameNumber, true);
            }
        }
        if (slice) break;
        at = at + unitLength;
        // A length taken from the size byte need not end at a start code, so the walk then looks
        // for the next one.
        if (!StartCodeAt(data, at, length)) at = NextStartCode(data, at, length);
    }
}

} // namespace streams
