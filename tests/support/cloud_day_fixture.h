// Days of cloud records as a camera uploads them, for the tests that play
// them: one-second segments of ffmpeg's test source (320 x 240 H.264, 4:2:0
// as cameras send it, one key frame, access unit delimiters, the encoder's
// own SEI removed so that the camera's private panorama SEI comes first in
// the key frame) wrapped with a second of A-law in the private unit form,
// ten-second day indexes, and both put into the moto_server store with
// boto3. Protected segments are encrypted by the test encryptor as a camera
// protects them. Link qn_vq_cloud (segment names) and OpenSSL::Crypto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "formats/day_index.h"
#include "support/moto_store_fixture.h"
#include "support/stream_encryptor.h"

namespace cloud_test {

constexpr int kSegmentWidth = 320;
constexpr int kSegmentHeight = 240;
constexpr int kSegmentFrames = 25;

struct CloudDate {
    int year = 0, month = 0, day = 0;
    // "YYYYMMDD", as the store's folders and the index name it.
    std::string Text() const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
        return text;
    }
};

// The private SEI's packed local date and time.
inline uint32_t PackedSeiTime(const CloudDate& date, int hour, int minute, int second)
{
    return static_cast<uint32_t>(second | minute << 6 | hour << 12 | date.day << 17 | date.month << 22 |
                                 (date.year - 2000) << 26);
}

// "corvul_YYYYMMDD_HH_MM_U.264", the segment file of a ten-second slot.
inline std::string SegmentName(const CloudDate& date, int slot)
{
    return qn_cloud::SegmentFileName("/", date.year, date.month, date.day, slot).substr(1);
}

// Keys below the store's prefix: the day's folder holds the index and a
// folder per hour of segments.
inline std::string SegmentKey(const CloudDate& date, int slot)
{
    char hour[16];
    std::snprintf(hour, sizeof hour, "_%02d/", slot / 360);
    return date.Text() + "/" + date.Text() + hour + SegmentName(date, slot);
}
inline std::string DayIndexKey(const CloudDate& date) { return date.Text() + "/corvul_day_" + date.Text() + ".index"; }

// Puts the local file `path` into the store at `key` below its prefix.
inline bool PutObject(const Store& store, const std::string& key, const std::string& path)
{
    return Run(Quote(MotoPython()) + " " + Quote(SourcePath("tools/cloudsim/s3_peek.py")) + " " +
               Quote(store.stateFile) + " put " + Quote(store.prefix + "/" + key) + " " + Quote(path)) == 0;
}

// The picture the segments are cut from: ffmpeg's input of at least three
// seconds at 25 frames a second, its size, and the fields of the panorama
// SEI beyond its time (tools/streamfix/stream_fixture.py's names).
struct SegmentPicture {
    std::string input;
    int width = kSegmentWidth, height = kSegmentHeight;
    std::string seiFields;
};

// ffmpeg's test source, named by a panorama SEI of the fixture tool's
// plain fields and the default key with no frame kind protected.
inline SegmentPicture TestSourcePicture()
{
    return {"-f lavfi -i testsrc=size=" + std::to_string(kSegmentWidth) + "x" + std::to_string(kSegmentHeight) +
                ":rate=25:duration=3",
            kSegmentWidth, kSegmentHeight, "sec_low=0x01010100"};
}

// Makes its files in a folder of the test's: "tone.alaw", and per second k of
// the picture "src<k>.h264" (the encoder's stream without its SEI),
// "four<k>.h264" (4-byte start codes) and "seg<k>.264" (the segment).
class CloudDayFixture {
public:
    explicit CloudDayFixture(const TempFolder& folder) : folder_(folder) {}

    std::string File(const std::string& name) const { return folder_.File(name); }

    // One second of a 440 Hz tone in A-law, every segment's audio.
    bool MakeTone() const
    {
        return Run("ffmpeg -v error -y -f lavfi -i sine=f=440:sample_rate=8000:duration=1 -c:a pcm_alaw -f alaw " +
                   Quote(File("tone.alaw"))) == 0;
    }

    // Second `k` of the picture (by default of a three-second test source)
    // as a segment whose private SEI stamps its key frame with `stamp` and,
    // with the test source, names no key (key type 0, check bits set).
    bool MakeSegment(int k, uint32_t stamp, const SegmentPicture& picture = TestSourcePicture()) const
    {
        const std::string n = std::to_string(k);
        const std::string sei = File("sei" + n);
        return Run("ffmpeg -v error -y " + picture.input + " -ss " + n + " -frames:v " +
                   std::to_string(kSegmentFrames) +
                   " -pix_fmt yuv420p -c:v libx264 -g 25 -bf 0 -bsf:v "
                   "filter_units=remove_types=6,h264_metadata=aud=insert -f h264 " +
                   Quote(File("src" + n + ".h264"))) == 0 &&
               MakeSei(sei, picture.seiFields, stamp) &&
               Run(Tool("tools/streamfix/stream_fixture.py") + " four-byte " + Quote(File("src" + n + ".h264")) + " " +
                   Quote(File("four" + n + ".h264"))) == 0 &&
               Inject(File("four" + n + ".h264"), File("sei" + n + ".h264"), sei) &&
               Wrap(File("sei" + n + ".h264"), File("seg" + n + ".264"), picture.width, picture.height);
    }

    struct Protected {
        int second;     // of the test source, made by MakeSegment first
        uint32_t stamp; // the SEI's time
    };
    // The segments of `seconds` again, protected as a camera protects them:
    // each one's SEI names a key of the test encryptor's, of `keyType` (2
    // custom, 3 temporary), and keeps the key frames' first 208 bytes
    // (parameter sets and SEI) and the other frames' first 8 clear, and the
    // encryptor encrypts the rest of each access unit. "protected<k>.h264"
    // is the stream, "protected<k>.264" the segment. Some keys make cipher
    // bytes that read as start codes, so the passwords "<base>0", "<base>1",
    // ... are tried until one serves every segment; it is returned, or ""
    // when none did.
    std::string MakeProtectedSegments(const std::string& base, const std::vector<Protected>& seconds,
                                      int keyType = 2) const
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const std::string password = base + std::to_string(attempt);
            const testing_support::StreamEncryptor camera(password, keyType);
            bool made = true;
            for (const Protected& p : seconds) made = made && Protect(p, camera);
            if (made) return password;
        }
        return "";
    }

    // A ten-second day index of `date` whose slots `filled` each start a segment,
    // put into the store. The store's index is not marked complete: the
    // camera writes it while the day runs, and the player marks its copy.
    bool PutDayIndex(const Store& store, const CloudDate& date, const std::vector<int>& filled) const
    {
        const std::string index = File("day" + date.Text() + ".index");
        std::string specs;
        for (int slot : filled) specs += " " + std::to_string(slot) + "=81";
        if (Run(Tool("tools/cloudsim/day_index_fixture.py") + " day " + Quote(index) + " UTC " + date.Text() + specs +
                " >/dev/null") != 0) {
            return false;
        }
        std::fstream edit(index, std::ios::in | std::ios::out | std::ios::binary);
        edit.seekp(qn_cloud::kDayIndexHeaderLength - 1);
        edit.put('0');
        edit.close();
        return edit.good() && PutObject(store, DayIndexKey(date), index);
    }

    // Puts the file `name` of the folder as the segment of `date`'s `slot`.
    bool PutSegment(const Store& store, const CloudDate& date, int slot, const std::string& name) const
    {
        return PutObject(store, SegmentKey(date, slot), File(name));
    }

private:
    static std::string Tool(const std::string& script) { return "/usr/bin/python3 " + Quote(SourcePath(script)); }

    // A panorama SEI of kind 3 with the fields every segment shares.
    bool MakeSei(const std::string& path, const std::string& fields, uint32_t stamp) const
    {
        // Some flags put 00 00 0x into the unit: the tool refuses them, quietly.
        return Run(Tool("tools/streamfix/stream_fixture.py") + " sei 3 " + Quote(path) +
                   " size=64 time=1 rate1=25 rate2=25 " + fields + " time_value=" + std::to_string(stamp) +
                   " >/dev/null 2>&1") == 0;
    }
    bool Inject(const std::string& in, const std::string& out, const std::string& sei) const
    {
        return Run(Tool("tools/streamfix/stream_fixture.py") + " inject " + Quote(in) + " " + Quote(out) + " " +
                   Quote(sei)) == 0;
    }
    bool Wrap(const std::string& stream, const std::string& segment, int width, int height) const
    {
        return Run(Tool("tools/cloudsim/segment_fixture.py") + " private " + Quote(stream) + " " +
                   Quote(File("tone.alaw")) + " " + Quote(segment) + " --fields " + std::to_string(width) + " " +
                   std::to_string(height) + " 25 >/dev/null") == 0;
    }

    static std::size_t StartCodes(const std::string& text)
    {
        const std::string code("\0\0\1", 3);
        std::size_t count = 0;
        for (std::size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) ++count;
        return count;
    }

    bool Protect(const Protected& p, const testing_support::StreamEncryptor& camera) const
    {
        constexpr uint32_t kInterval = 64;
        constexpr uint32_t kKeyClear = 26 * 8;
        constexpr uint32_t kOtherClear = 1 * 8; // the fixture's protection word 0x01010101
        const std::string k = std::to_string(p.second);
        const std::string sei = File("sei_protected" + k);
        const std::string plain = File("protected_plain" + k + ".h264");
        if (!MakeSei(sei,
                     "key_clear=26 interval=1 sec_low=" + std::to_string(camera.Low(0x0F)) +
                         " sec_high=" + std::to_string(camera.High()),
                     p.stamp) ||
            !Inject(File("four" + k + ".h264"), plain, sei)) {
            return false;
        }
        // Access units begin with their delimiter.
        std::string stream = ReadFile(plain);
        const std::string delimiter("\0\0\0\1\x09", 5);
        const std::size_t before = StartCodes(stream);
        for (std::size_t at = stream.find(delimiter); at != std::string::npos;) {
            const std::size_t next = stream.find(delimiter, at + 1);
            const std::size_t end = next == std::string::npos ? stream.size() : next;
            auto* unit = reinterpret_cast<uint8_t*>(&stream[at]);
            const bool key = stream.find(std::string("\0\0\1\x65", 4), at) < end;
            const uint32_t clear = key ? kKeyClear : kOtherClear;
            camera.EncryptFrame(unit, end - at, kInterval | clear << 16, key ? 2 : 4);
            at = next;
        }
        // Cipher bytes that read as a start code would split a unit.
        if (StartCodes(stream) != before) return false;
        WriteFile(File("protected" + k + ".h264"), stream);
        return Wrap(File("protected" + k + ".h264"), File("protected" + k + ".264"), kSegmentWidth, kSegmentHeight);
    }

    const TempFolder& folder_;
};

} // namespace cloud_test
