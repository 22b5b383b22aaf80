/*
 * Holds the camera-type and lens tables, read from cached JSON files and refreshed over HTTP, and
 * derives a camera's type from its model text. The Load methods set the data folder and fill the
 * tables from disk; the Fetch methods then bring in the server's answer and write it to the "User"
 * subfolder. Camera types are replaced as a whole, while lens entries are merged by type code and
 * then decoded from hex into binaries. mutex_ guards the tables and the folder and is not
 * recursive, so methods ending in Locked, and CachePath, rely on the caller holding it.
 */
#include "app/camera_tables.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <json/json.h>

#include "Depend/qn_log.h"
#include "app/http_get.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

bool ParseJsonArray(std::string_view text, Json::Value* root)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // The parser gets both ends of the text, so the view need not end in a zero.
    if (!reader->parse(text.data(), text.data() + text.size(), root, &errors)) return false;
    // Only an array is a table; anything else would empty the table.
    return root->isArray();
}

// Takes a text or a number, so "series" may arrive as "3" or 3. An absent member, null or a
// boolean gives an empty text. `object` must be a JSON object, which the callers check first.
std::string MemberText(const Json::Value& object, const char* name)
{
    const Json::Value& value = object[name];
    if (value.isString()) return value.asString();
    if (value.isIntegral() || value.isDouble()) return value.asString();
    return {};
}

// A type code from decimal digits (text or a JSON number): codes up to
// 2^64 - 1 survive.
bool ReadTypeCode(const Json::Value& value, uint64_t* code)
{
    if (value.isUInt64()) {
        *code = value.asUInt64();
        return true;
    }
    if (!value.isString()) return false;
    const std::string text = value.asString();
    // 2^64 - 1 is 18446744073709551615, 20 digits, so a longer text is refused at once; a 20-digit
    // text above that value is caught by ERANGE below.
    if (text.empty() || text.size() > 20) return false;
    for (char c : text) {
        // strtoull alone would accept blanks and signs, and would turn "-1" into 2^64 - 1.
        if (c < '0' || c > '9') return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (errno == ERANGE || end == nullptr || *end != '\0') return false;
    *code = parsed;
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two hex digits make one byte: "1f" gives 1 x 16 + 15 = 31. An odd last digit is ignored and an
// empty text succeeds with length 0. On failure `binary` may be partly filled, so the caller must
// discard it.
bool DecodeCorrection(const char* text, LensBinary* binary)
{
    const std::size_t length = ::strnlen(text, sizeof(LensEntry::correction));
    const std::size_t bytes = length / 2;
    for (std::size_t i = 0; i < bytes; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        binary->data[i] = static_cast<uint8_t>(high * 16 + low);
    }
    binary->length = static_cast<uint32_t>(bytes);
    return true;
}

// The two characters at `position`, as a decimal number; a text too short
// for them gives type 0.
int TypeFromDigits(std::string_view model, std::size_t position)
{
    // Position 6 needs at least 8 characters, position 11 at least 13.
    if (model.size() < position + 2) return 0;
    const char digits[3] = {model[position], model[position + 1], '\0'};
    // "13" gives type 1 and "14" type 0. Two characters that are not digits read as 0 and
    // therefore give type 1.
    return std::atoi(digits) <= 13 ? 1 : 0;
}

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

std::string JoinFolder(const std::string& folder, const char* name)
{
    // Without a folder there is no path at all, rather than one relative to the working directory;
    // the callers skip the write then.
    if (folder.empty()) return {};
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The longest answers the tables justify: a camera-type entry is a model
// text of at most 127 characters with its series, a lens entry four texts of
// at most 255 characters; some thousands of entries fit in either.
constexpr std::size_t kMaxCameraTypeAnswer = std::size_t{1} << 20;
constexpr std::size_t kMaxLensAnswer = std::size_t{2} << 20;

HttpGetLimits TableLimits(std::size_t maxBodyBytes)
{
    HttpGetLimits limits;
    limits.maxBodyBytes = maxBodyBytes;
    return limits;
}

} // namespace

// The result is 2, 1 or 0, and the order of the tests matters: a YT, YE or YJ anywhere wins over
// the rules for dashes and digits that follow.
int GetCameraType(std::string_view model)
{
    // A model held in a fixed field ends at its first zero.
    model = model.substr(0, model.find('\0'));
    if (Contains(model, "YT") || Contains(model, "YE") || Contains(model, "YJ")) return 2;
    const std::size_t dash = model.find('-');
    if (dash != std::string_view::npos) {
        if (dash == 0) return 0; // no first part: nothing is read
        const std::string_view first = model.substr(0, dash);
        std::string_view second = model.substr(dash + 1);
        // Only the text between the first and second dash is searched for "Y"; in "ABCDEF12-X-Y"
        // the last part does not count.
        second = second.substr(0, second.find('-'));
        if (Contains(second, "Y")) return 2;
        // With 8 characters before the dash, positions 6 and 7 both lie in the first part.
        // "ABCDEF12-X" reads "12" there and gives type 1.
        if (first.size() < 8) return 0;
        return TypeFromDigits(model, 6);
    }
    if (Contains(model, "01111") || Contains(model, "00000")) return TypeFromDigits(model, 11);
    bool known = false;
    for (const char* mark : {"CP", "XD", "QN", "CL", "ML", "QQ"}) known = known || Contains(model, mark);
    // Without a dash 9 characters are required, one more than the digits at 6 and 7 need, so a
    // text of exactly 8 gives 0 here.
    if (!known || model.size() < 9) {
        QNLogPrint("%s(%d)_%s\n", __FUNCTION__, __LINE__, std::string(model).c_str());
        return 0;
    }
    return TypeFromDigits(model, 6);
}

// Reads dataFolder_ without locking; the caller must hold mutex_.
std::string CameraTables::CachePath(const char* name) const
{
    return JoinFolder(dataFolder_, name);
}

std::string CameraTables::DataFolder() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dataFolder_;
}

// The new list is built aside and moved in under the lock, so readers see the old table or the new
// one, never a mixture. A text that is not an array leaves the old table; an array without usable
// entries empties it.
int CameraTables::ParseCameraTypes(std::string_view text)
{
    Json::Value root;
    if (!ParseJsonArray(text, &root)) return 0;
    std::vector<CameraTypeEntry> types;
    for (const Json::Value& item : root) {
        if (!item.isObject()) continue;
        const std::string series = MemberText(item, "series");
        if (series.empty()) continue;
        // atoi gives 0 for a text without a leading number, which the range test then drops; "3a"
        // counts as 3.
        const int number = std::atoi(series.c_str());
        if (number < 1 || number > 9) continue;
        CameraTypeEntry entry{};
        platform::CopyBounded(entry.cameraType, sizeof(entry.cameraType), MemberText(item, "camera_type"));
        entry.series = number;
        types.push_back(entry);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    types_ = std::move(types);
    return static_cast<int>(types_.size());
}

int CameraTables::LoadCameraTypeFile(const std::string& path, const std::string& dataFolder)
{
    {
        // The lock ends with this block because ParseCameraTypes takes mutex_ itself. Clearing
        // first means that an unreadable file leaves an empty table; an empty folder argument
        // keeps the earlier folder.
        std::lock_guard<std::mutex> lock(mutex_);
        types_.clear();
        if (!dataFolder.empty()) dataFolder_ = dataFolder;
    }
    typeFromCache_ = false;
    if (path.empty()) return 0;
    const auto text = platform::ReadWholeFile(path);
    if (!text || text->empty()) return 0;
    const int kept = ParseCameraTypes(*text);
    // FetchCameraTypes reads this flag when a download fails, to count the cached table as loaded.
    if (kept > 0) typeFromCache_ = true;
    return kept;
}

// Entries whose code does not occur in the text stay. The result counts the items read,
// replacements included, so it can exceed the number of entries added; of two items with the same
// code the later one wins.
int CameraTables::MergeLensLocked(std::string_view text)
{
    Json::Value root;
    if (!ParseJsonArray(text, &root)) return 0;
    int read = 0;
    for (const Json::Value& item : root) {
        if (!item.isObject()) continue;
        LensEntry entry{};
        // The code is the key for merging, so an item without a readable one is skipped; the texts
        // may be empty.
        if (!ReadTypeCode(item["PanoTypeEx"], &entry.panoType)) continue;
        platform::CopyBounded(entry.correction, sizeof(entry.correction), MemberText(item, "byte"));
        platform::CopyBounded(entry.lens, sizeof(entry.lens), MemberText(item, "lens"));
        platform::CopyBounded(entry.sensor, sizeof(entry.sensor), MemberText(item, "sensor"));
        ++read;
        bool replaced = false;
        for (LensEntry& kept : lensEntries_) {
            if (kept.panoType == entry.panoType) {
                kept = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced) lensEntries_.push_back(entry);
    }
    return read;
}

int CameraTables::MergeLens(std::string_view text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return MergeLensLocked(text);
}

int CameraTables::BuildLensBinariesLocked()
{
    // The binaries are rebuilt from the whole merged table. An entry with a bad correction text is
    // left out, so there may be fewer binaries than entries and their indexes need not match.
    lensBinaries_.clear();
    for (const LensEntry& entry : lensEntries_) {
        LensBinary binary{};
        if (!DecodeCorrection(entry.correction, &binary)) {
            QNLogPrint("%s(%d) bad correction text of %llu\n", __FUNCTION__, __LINE__,
                       static_cast<unsigned long long>(entry.panoType));
            continue;
        }
        binary.panoType = entry.panoType;
        lensBinaries_.push_back(binary);
    }
    return static_cast<int>(lensBinaries_.size());
}

int CameraTables::BuildLensBinaries()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return BuildLensBinariesLocked();
}

// One lock covers clearing, reading, merging and decoding, so no reader sees the table half
// loaded; hence the Locked variants are called here.
int CameraTables::LoadLensFile(const std::string& path, const std::string& dataFolder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lensBinaries_.clear();
    lensEntries_.clear();
    if (!dataFolder.empty()) dataFolder_ = dataFolder;
    if (path.empty()) return 0;
    const auto text = platform::ReadWholeFile(path);
    if (!text || text->empty()) return 0;
    if (MergeLensLocked(*text) == 0) return 0;
    return BuildLensBinariesLocked();
}

void CameraTables::SaveLensCorrect(std::string_view reply)
{
    Json::Value root;
    // This parse only tests the reply, before anything is logged or written: a reply that is not
    // an array must not cause the cache to be rewritten. MergeLensLocked parses the text again for
    // its contents.
    if (!ParseJsonArray(reply, &root)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const int read = MergeLensLocked(reply);
    QNLogPrint("%s(%d) New Add %d\n", __FUNCTION__, __LINE__, read);
    if (read > 0) {
        const int built = BuildLensBinariesLocked();
        QNLogPrint("%s(%d) iResult:%d\n", __FUNCTION__, __LINE__, built);
    }
    // The file gets the merged table, not the reply, so entries that the server did not send this
    // time survive the next start.
    Json::Value all(Json::arrayValue);
    for (const LensEntry& entry : lensEntries_) {
        char code[24];
        // The code is stored as decimal text, which ReadTypeCode reads back exactly. The largest
        // one takes 20 digits and a zero, within the 24 bytes.
        std::snprintf(code, sizeof(code), "%llu", static_cast<unsigned long long>(entry.panoType));
        Json::Value item(Json::objectValue);
        item["PanoTypeEx"] = code;
        item["sensor"] = entry.sensor;
        item["lens"] = entry.lens;
        item["byte"] = entry.correction;
        all.append(item);
    }
    const std::string path = CachePath("User/lens.txt");
    // A cache that cannot be written is only a missed cache.
    if (!path.empty()) platform::ReplaceFileAtomically(path, all.toStyledString());
}

// A failed download, or a reply that is not an array, leaves the table and the cache file alone;
// the result is then true if an earlier table still has entries.
bool CameraTables::FetchCameraTypes(const std::string& webBase, const depend::GiveUp& giveUp)
{
    std::string reply;
    Json::Value root;
    if (HttpGet(webBase + "/Index/showCameraType", &reply, giveUp, TableLimits(kMaxCameraTypeAnswer)) == 1 &&
        ParseJsonArray(reply, &root)) {
        // The lock is held just long enough to build the path. It must be free again before
        // ParseCameraTypes, and the file is written without blocking readers.
        const std::string path = [&] {
            std::lock_guard<std::mutex> lock(mutex_);
            return CachePath("User/type.json.txt");
        }();
        if (!path.empty()) platform::ReplaceFileAtomically(path, reply);
        ParseCameraTypes(reply);
        typeFromCache_ = false;
        typeLoaded_ = true;
        return true;
    }
    QNLogPrint("%s(%d) GetCameraType failed\n", __FUNCTION__, __LINE__);
    if (typeFromCache_) typeLoaded_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    return !types_.empty();
}

bool CameraTables::FetchLens(const std::string& webBase, const depend::GiveUp& giveUp)
{
    std::string reply;
    if (HttpGet(webBase + "/Index/getLensConfig", &reply, giveUp, TableLimits(kMaxLensAnswer)) == 1) {
        SaveLensCorrect(reply);
        lensLoaded_ = true;
        return true;
    }
    // After a failed download the binaries already built keep serving, and the result is true
    // while there are some; lensLoaded_ is not touched.
    std::lock_guard<std::mutex> lock(mutex_);
    if (lensBinaries_.empty()) {
        QNLogPrint("%s(%d) GetLensConfig failed\n", __FUNCTION__, __LINE__);
        return false;
    }
    return true;
}

int CameraTables::GetVersion(const std::string& webBase, int serial, int version, int* first, int* second,
                             const depend::GiveUp& giveUp)
{
    char path[96];
    // The fixed text has 41 characters and each number at most 11, so 96 bytes hold the path with
    // its zero.
    std::snprintf(path, sizeof(path), "/Index/CheckClientVesion?version=%d&serial=%d", version, serial);
    std::string reply;
    if (HttpGet(webBase + path, &reply, giveUp) != 1) {
        QNLogPrint("%s(%d)\n", __FUNCTION__, __LINE__);
        return -1;
    }
    // A result of -1 covers both a failed request and an answer that cannot be read.
    return ParseVersionAnswer(reply, first, second);
}

// "3|120" stores 3 and 120 and returns 3. Both numbers must be read before either output is
// written, so a failure leaves the caller's values alone; either pointer may be null.
int ParseVersionAnswer(const std::string& reply, int* first, int* second)
{
    if (reply == "-1" || reply.find('|') == std::string::npos) return -1;
    int a = 0, b = 0;
    if (std::sscanf(reply.c_str(), "%d|%d", &a, &b) != 2) return -1;
    if (first != nullptr) *first = a;
    if (second != nullptr) *second = b;
    return a;
}

// This getter and the two below return copies made under the lock, so a caller can go on using
// them while a later load or download changes the tables.
std::vector<CameraTypeEntry> CameraTables::CameraTypes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return types_;
}

std::vector<LensEntry> CameraTables::LensEntries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lensEntries_;
}

std::vector<LensBinary> CameraTables::LensBinaries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lensBinaries_;
}
