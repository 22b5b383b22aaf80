// Arbitrary bytes as a copied TF card in a scratch folder: the first 64
// bytes are its "rec_info" (a FIFO when the first byte is 0xFF), and each
// line behind them an entry whose first byte chooses where it goes and what
// it is (a day folder in the card's root; or under one day's hour a large
// file, an empty file, a folder or a FIFO) and whose rest is its name. The
// name rules, the card summary, the day map and the date flags keep their
// rules whatever the card holds, and nothing waits on a FIFO; the whole
// input is then scanned as a video packet's payload.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "streams/tf_card_folder.h"
#include "streams/tf_card_layout.h"
#include "streams/tf_play_plan.h"

namespace {

namespace fs = std::filesystem;
using namespace streams;

void Require(bool condition)
{
    if (!condition) __builtin_trap();
}

// The card's folder, emptied before each input and removed at the end.
class ScratchCard {
public:
    ScratchCard()
    {
        std::string pattern = (fs::temp_directory_path() / "ostrels-card-fuzz-XXXXXX").string();
        Require(::mkdtemp(pattern.data()) != nullptr);
        path_ = pattern + "/";
    }
    ~ScratchCard() { fs::remove_all(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

bool UsableName(std::string_view name)
{
    return !name.empty() && name.size() <= 64 && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

void CheckNameRules(std::string_view name)
{
    const int date = TfDayFolderDate(name);
    Require(date == -1 || (date % 100 >= 1 && date % 100 <= 31 && date / 100 % 100 >= 1 && date / 100 % 100 <= 12));
    const int minute = TfSegmentMinute(name);
    Require(minute >= -1 && minute <= 59);
    TfSnapshotName snapshot;
    if (ParseTfSnapshotName(name, &snapshot)) {
        Require(snapshot.minute <= 59 && snapshot.second <= 59);
        Require(snapshot.kindBit == 1 || snapshot.kindBit == 2 || snapshot.kindBit == 4 || snapshot.kindBit == 8);
    }
}

void LayOut(const std::string& card, const uint8_t* data, std::size_t size)
{
    const std::size_t infoSize = std::min<std::size_t>(size, 64);
    if (size > 0 && data[0] == 0xFF) {
        ::mkfifo((card + "rec_info").c_str(), 0600);
    } else {
        std::ofstream(card + "rec_info", std::ios::binary).write(reinterpret_cast<const char*>(data), infoSize);
    }
    std::string_view rest(reinterpret_cast<const char*>(data) + infoSize, size - infoSize);
    for (int entries = 0; !rest.empty() && entries < 32; ++entries) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.size() < 2) continue;
        const auto control = static_cast<uint8_t>(line[0]);
        const std::string_view name = line.substr(1);
        CheckNameRules(name);
        if (!UsableName(name)) continue;
        std::error_code ignored;
        if ((control & 0x80) != 0) {
            fs::create_directories(card + std::string(name), ignored);
            continue;
        }
        char hour[4];
        std::snprintf(hour, sizeof hour, "%02d", control % 24);
        const std::string folder = card + "2024-05-01/" + hour + "/";
        fs::create_directories(folder, ignored);
        const std::string path = folder + std::string(name);
        // Never written twice: writing to a FIFO made before would wait.
        if (fs::exists(fs::symlink_status(path, ignored))) continue;
        switch (control >> 5 & 3) {
            case 0:
                std::ofstream(path, std::ios::binary).put('\0');
                fs::resize_file(path, kTfMinSegmentBytes + 1, ignored);
                break;
            case 1: std::ofstream(path, std::ios::binary).put('\0'); break;
            case 2: fs::create_directories(path, ignored); break;
            default: ::mkfifo(path.c_str(), 0600); break;
        }
    }
}

void CheckCard(const std::string& card)
{
    TfCardFolder folder;
    VQ_TF_CARD_INFO info{};
    Require(folder.Open(card.c_str(), &info, "account") == kTfOk);
    for (int i = 0; i + 1 < kTfCardYears; ++i) Require(info.years[i + 1] == 0 || info.years[i] > info.years[i + 1]);
    for (char c : folder.RecInfo().deviceId) {
        Require((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
    }

    VQ_TF_DAY_MAP map{};
    Require(folder.Search("2024_5_1", &map, sizeof map) == kTfOk);
    for (std::size_t minute = 0; minute < 24 * 60; ++minute) {
        const uint8_t* slots = map.slots + minute * 6;
        for (int i = 0; i < 6; ++i) {
            Require((slots[i] & 0x70) == 0);
            Require((slots[i] & kTfSlotRecorded) == (slots[0] & kTfSlotRecorded));
            Require(slots[i] == 0 || (slots[i] & kTfSlotRecorded) != 0);
        }
    }
    VQ_TF_DATE_FLAGS flags{};
    Require(folder.Search("2024_0_0", &flags, sizeof flags) == kTfOk);
    for (const auto& month : flags.days) {
        for (uint8_t day : month) Require(day <= 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const ScratchCard scratch;
    const std::string& card = scratch.Path();
    for (const auto& entry : fs::directory_iterator(card)) fs::remove_all(entry.path());
    LayOut(card, data, size);
    CheckCard(card);

    VQ_PANO_PARAM pano{};
    const TfFrameScan scan = ScanTfFrame(data, size, &pano);
    Require(scan.frameStart <= size);
    Require(pano.type[sizeof pano.type - 1] == '\0');
    return 0;
}
