#include "streams/tf_convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Depend/qn_time.h"
#include "formats/QnMp4Helper/qn_mp4_coder.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/paths.h"
#include "streams/key_slots.h"
#include "streams/record_stream.h"
#include "streams/tf_card_layout.h"
#include "streams/tf_frame_decrypt.h"
#include "streams/tf_packet_parser.h"
#include "streams/tf_play_plan.h"
#include "streams/tf_segment_feed.h"

namespace streams {

namespace {

// A part that cannot be opened fails the conversion; the name was a free
// one, so whatever a failed start left under it is removed.
bool OpenPart(const TfConvertRequest& r, TfConvertResult* result)
{
    char now[32] = "";
    QNGetDateTimeText(now, sizeof now);
    const std::string name = TfConvertFileName(r.outputFolder, r.deviceId, now,
                                               [](const std::string& path) { return platform::PathExists(path); });
    if (!QnMp4Coder::getInstance()->startWrite(name.c_str())) {
        platform::RemoveFile(name);
        result->failed = true;
        return false;
    }
    result->files.push_back(name);
    return true;
}

// A part that could not be written whole, or got no frame, is removed; one
// that could not be written fails the conversion.
bool ClosePart(TfConvertResult* result)
{
    const int written = QnMp4Coder::getInstance()->stopWrite();
    if (written > 0) return true;
    platform::RemoveFile(result->files.back());
    result->files.pop_back();
    if (written < 0) result->failed = true;
    return written == 0;
}

// The part of a conversion that could not go on: what it holds stops where a
// key was wanted, so it would pass for the span's result. It goes whatever it
// holds.
void DropPart(TfConvertResult* result)
{
    QnMp4Coder::getInstance()->stopWrite();
    platform::RemoveFile(result->files.back());
    result->files.pop_back();
}

constexpr int kPasswordRetryMs = 1000;

// Writes the packets of a span into the open MP4 part, decrypting protected
// video first so that the record stream meets plain frames only.
class PacketWriter {
public:
    PacketWriter(const TfConvertRequest& r, const std::atomic<int>& run) : r_(r), run_(run)
    {
        owner_.recordCallback = r.recordCallback;
    }

    // A frame still waiting for its password when the run ends is not written.
    void Write(const TfPacket& packet)
    {
        scratch_.assign(packet.payload, packet.payload + packet.payloadLength);
        RecordFrame frame;
        frame.plaintext = true;
        if (packet.audio) {
            frame.kind = "g711a";
            frame.data = scratch_.data();
            frame.length = static_cast<int>(scratch_.size());
            TfRecordStream().Write(&frame, owner_);
            return;
        }
        const VQ_PANO_PARAM before = pano_;
        const TfFrameScan scan = ScanTfFrame(scratch_.data(), scratch_.size(), &pano_);
        if (r_.panorama && std::memcmp(&before, &pano_, sizeof pano_) != 0) r_.panorama(pano_);
        if (packet.keyFrame) security_ = scan;
        if (security_.secure && !Decrypt()) return;
        TfParseH264Frame(scratch_.data(), static_cast<int>(scratch_.size()), &frame, owner_);
    }

    // The run ended while a frame still waited for its key.
    bool EndedWantingKey() const { return wantsKey_; }

private:
    // False when the run ended first.
    bool Decrypt()
    {
        platform::Event& wake = r_.wake != nullptr ? *r_.wake : neverSet_;
        const platform::Clock& clock = r_.clock != nullptr ? *r_.clock : platform::Clock::System();
        while (run_) {
            // A failed key test leaves the frame as it was, so it is tried again as read.
            const int result = r_.keys != nullptr ? DecryptTfVideo(*r_.keys, security_, scratch_.data(), scratch_.size())
                                                  : kQnpsNoKeyTable;
            const char* text = result == QNPS_RETURN_VAL_OK ? nullptr : TfPasswordText(result);
            wantsKey_ = text != nullptr;
            if (result == QNPS_RETURN_VAL_OK) {
                if (r_.event) r_.event(21, "ok");
                return true;
            }
            if (text == nullptr) return true; // nothing to decrypt, or a frame the key test cannot judge
            if (r_.event) r_.event(19, text);
            clock.WaitFor(wake, kPasswordRetryMs);
        }
        return false;
    }

    const TfConvertRequest& r_;
    const std::atomic<int>& run_;
    RecordOwner owner_;
    TfFrameScan security_{};
    VQ_PANO_PARAM pano_{};
    std::vector<uint8_t> scratch_;
    platform::Event neverSet_{true, false}; // the wake of a request without one
    bool wantsKey_ = false;
};

} // namespace

TfConvertResult StartTfConversion(const TfConvertRequest& request)
{
    TfConvertResult result;
    OpenPart(request, &result);
    return result;
}

void CancelTfConversion(TfConvertResult* started)
{
    if (!started->files.empty()) ClosePart(started);
}

TfConvertResult ConvertTfSpan(const TfConvertRequest& r, const VQ_TF_DAY_MAP& map, const std::atomic<int>& run,
                              TfConvertResult started)
{
    TfConvertResult result = std::move(started);
    if (result.failed) return result;
    bool open = !result.files.empty();
    const int total = CountTfMinuteFiles(map, r.startMinute, r.endMinute);
    if (r.progress) r.progress(0, total);
    clQnhParse parser;
    if (!parser.Create(r.parserSize)) {
        if (r.error) r.error(kTfParserFailed, "clQnhParse.Create failed.");
        CancelTfConversion(&result);
        result.failed = true;
        return result;
    }
    PacketWriter writer(r, run);
    const TfPacketSink write = [&writer](const TfPacket& packet) {
        if (packet.payloadLength > 0) writer.Write(packet);
        return true;
    };
    for (int minute = r.startMinute; minute < r.endMinute && minute < 24 * 60 && run; ++minute) {
        if (map.slots[minute * 6] == 0) continue;
        if (open && result.minuteFiles > 0 && result.minuteFiles % std::max(r.filesPerPart, 1) == 0) {
            open = false;
            if (!ClosePart(&result)) break;
        }
        if (!open && !(open = OpenPart(r, &result))) break;
        if (r.progress) r.progress(result.minuteFiles, total);
        ++result.minuteFiles;
        TfSegmentFeed feed(parser, TfSegmentPath(r.cardFolder, r.year, r.month, r.day, minute));
        while (run && feed.Step(write)) {
        }
        // The part goes on with the next minute, but lacks this one's end:
        // the rest of the span is kept and the conversion told as failed.
        if (feed.Failed()) result.failed = true;
    }
    EndTfSpan(parser, write);
    // Stopped while it waited for a key nobody gave, the conversion could not
    // go on: it failed, whoever stopped it, and its part is not kept. A stop
    // while the frames came keeps what was written, as a recording does.
    if (writer.EndedWantingKey()) {
        result.failed = true;
        if (open) DropPart(&result);
    } else if (open) {
        ClosePart(&result);
    }
    if (r.progress) r.progress(total, total);
    return result;
}

} // namespace streams
