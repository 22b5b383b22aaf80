/*
 * Works out what to play and how fast, keeping no state of its own. Before reading, a span is
 * repaired and its minutes are looked up in the day map. During play the player scans each video
 * payload, takes the frame rate found there into the lag, turns the lag into a pace factor and
 * divides the frame interval by it. What lasts from one scan to the next is the caller's panorama
 * record.
 */
#include "streams/tf_play_plan.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "streams/frame_rate.h"
#include "streams/private_sei.h"
#include "streams/record_stream.h"

namespace streams {

namespace {
constexpr float kDefaultRate = 25.0f;
constexpr std::size_t kScanWindow = 256;

float RateOr25(float rate)
{
    return rate > 0 ? rate : kDefaultRate;
}
} // namespace

TfSpan RepairTfSpan(TfSpan s)
{
    // An end equal to the start passes: 10:30 to 10:30 is kept, while 10:30 to 10:29 becomes the
    // whole day.
    const bool bad = s.startHour > 23 || s.endHour > 23 || s.startMinute > 59 || s.endMinute > 59 ||
                     s.endHour * 60 + s.endMinute < s.startHour * 60 + s.startMinute;
    if (bad) {
        s.startHour = 0;
        s.startMinute = 0;
        s.endHour = 23;
        s.endMinute = 59;
    }
    return s;
}

int NearestTfStartMinute(const VQ_TF_DAY_MAP& map, int minute)
{
    if (minute < 0 || minute >= 24 * 60) return -1;
    int back = -1;
    // A minute has six slots. The backward search begins at the minute's first slot, so a
    // recording in a later slot of the same minute is found by the forward search, at distance 0.
    for (int slot = minute * 6; slot >= 0; --slot) {
        if (map.slots[slot] != 0) {
            back = slot / 6;
            break;
        }
    }
    if (back == minute) return minute;
    int forward = -1;
    for (int slot = minute * 6; slot < static_cast<int>(kTfDaySlots); ++slot) {
        if (map.slots[slot] != 0) {
            forward = slot / 6;
            break;
        }
    }
    if (back < 0) return forward;
    if (forward < 0) return back;
    // For minute 100 with recordings at 97 and 103 both distances are 3, and the tie gives 103.
    return forward - minute <= minute - back ? forward : back;
}

int CountTfMinuteFiles(const VQ_TF_DAY_MAP& map, int startMinute, int endMinute)
{
    int count = 0;
    // Clamping to 0 and 1440 keeps the slot index inside the day. Only a minute's first slot
    // counts, the same one the player tests before it opens a segment.
    for (int minute = std::max(startMinute, 0); minute < std::min(endMinute, 24 * 60); ++minute) {
        count += map.slots[minute * 6] != 0;
    }
    return count;
}

std::string TfConvertFileName(const std::string& folder, const std::string& deviceId, const std::string& timeText,
                              const std::function<bool(const std::string&)>& exists)
{
    const std::string stem = folder + "/" + SafeTfDeviceId(deviceId) + "_" + timeText;
    std::string name = stem + ".mp4";
    // Without an `exists` function the plain name is returned unchecked.
    for (int n = 1; exists && exists(name); ++n) name = stem + "_" + std::to_string(n) + ".mp4";
    return name;
}

TfFrameScan ScanTfFrame(const uint8_t* payload, std::size_t length, VQ_PANO_PARAM* pano, RecordSeiSizes sizes)
{
    TfFrameScan scan;
    if (payload == nullptr) return scan;
    // Short payloads lose their last 16 bytes from the window, never below 0.
    const std::size_t window = length >= kScanWindow + 16 ? kScanWindow : (length > 16 ? length - 16 : 0);
    bool frameStartSet = false;
    // The window ends at least 16 bytes before the payload does, so the byte behind a start code
    // found here can be read. 100 bytes give a window of 84, and 16 or fewer give no scan.
    for (std::size_t at = 0; at + 3 <= window; ++at) {
        if (payload[at] != 0 || payload[at + 1] != 0 || payload[at + 2] != 1) continue;
        // Takes in the leading zero of a four-byte start code; begin + 5 is then the byte after
        // the NAL header, the SEI payload type.
        const std::size_t begin = at > 0 && payload[at - 1] == 0 ? at - 1 : at;
        const std::size_t header = at + 3;
        const int type = payload[header] & 0x1F;
        if (type == 6 && begin + 6 < length && payload[begin + 5] == 0xF0) {
            const SeiKind kind = ClassifyRecordSei(payload + begin, length - begin, sizes);
            QnLensSeiInfo info;
            if (kind != SeiKind::None && ParseLensSei(payload + begin, length - begin, &info) == 1 && info.Valid()) {
                if (info.HasTime()) {
                    tfUnpackTime(&scan.time, info.frameTime);
                    scan.timeWord = info.frameTime;
                    scan.haveTime = true;
                }
                // Tenths in 16 bits: 12.3 is stored as 123, and a negative -1.5 wraps to 65521.
                scan.ptz[0] = static_cast<uint16_t>(std::lround(info.ptzPan * 10));
                scan.ptz[1] = static_cast<uint16_t>(std::lround(info.ptzTilt * 10));
                scan.frameRate = LensRecordRate(info);
                if (kind == SeiKind::PanoramaCode || kind == SeiKind::Ptz) {
                    scan.securityLow = info.securityLow;
                    scan.securityHigh = info.securityHigh;
                    scan.secure = (info.securityLow | info.securityHigh) != 0;
                    scan.protectionInterval = info.protectionInterval;
                    scan.keyClearHeader = info.KeyClearHeader();
                    scan.otherClearHeader = info.OtherClearHeader();
                }
                // Once the record is valid, later panorama records leave it alone, whereas a PTZ
                // record still updates its rate, angle flag and mode.
                if (pano != nullptr && kind == SeiKind::PanoramaCode && !pano->valid) {
                    std::memset(pano, 0, sizeof *pano);
                    std::snprintf(pano->type, sizeof pano->type, "%" PRIu64, info.panoTypeEx);
                    pano->centerX = static_cast<int32_t>(info.centerX);
                    pano->centerY = static_cast<int32_t>(info.centerY);
                    pano->radius = static_cast<int32_t>(info.radius);
                    pano->sourceWidth = static_cast<int32_t>(info.width);
                    pano->sourceHeight = static_cast<int32_t>(info.height);
                    pano->tilt = static_cast<int32_t>(info.tilt);
                    pano->rotate = static_cast<int32_t>(info.rotate);
                    pano->panorama = 1;
                    pano->frameRate = static_cast<int32_t>(scan.frameRate);
                    pano->valid = 1;
                } else if (pano != nullptr && kind == SeiKind::Ptz) {
                    pano->frameRate = static_cast<int32_t>(scan.frameRate);
                    // Rounded before the comparison, so 89.6 counts as 90, as does 450 after the
                    // remainder.
                    const int angle = static_cast<int>(std::lround(info.rotate)) % 360;
                    pano->ptzAngle90 = angle == 90 || angle == 270;
                    pano->panorama = 0;
                    pano->valid = 1;
                }
            }
            // Reached even when the unit could not be parsed, so such an SEI never becomes
            // frameStart.
            continue;
        }
        // Often a parameter set ahead of the slice; the scan goes on to the slice because a
        // private SEI may still come between.
        if (!frameStartSet) {
            scan.frameStart = begin;
            frameStartSet = true;
        }
        if (type == 1 || type == 5) {
            scan.slice = true;
            break;
        }
    }
    return scan;
}

int TfFrameIntervalMs(float frameRate)
{
    return static_cast<int>(1000 / RateOr25(frameRate));
}

int TfLagMs(uint32_t lastAudioValue, uint32_t videoValue, float frameRate)
{
    // The values are unsigned, so sound behind the picture would otherwise wrap to a huge lag.
    // Sound at 100 and video at 50 give 2000 ms at 25 fps.
    if (lastAudioValue <= videoValue) return 0;
    return static_cast<int>((lastAudioValue - videoValue) * 1000.0f / RateOr25(frameRate));
}

float TfPaceFactor(int lagMs)
{
    if (lagMs > 3000) return 20.0f;
    // A lag of 300 ms gives 1.5, which shortens a 40 ms interval to 26 ms; from 600 ms on the
    // factor stays at 2 until the jump above 3000.
    return std::min(lagMs / 600.0f + 1.0f, 2.0f);
}

int TfAudioDurationMs(int length, float rate)
{
    if (rate <= 0) rate = 1.0f;
    // A-law at 8 kHz takes one byte a sample, so 320 bytes last 40 ms at rate 1.
    return static_cast<int>(length * 1000.0f / (rate * rate * 8000.0f));
}

} // namespace streams
