/*
 * Opens a raw H.264 file and starts a thread for it, and offers helpers that work on bytes alone:
 * a start-code scan and names for the fields of a NAL header. Open and the destructor share the
 * thread record, whose run field decides whether another file may be opened. The helpers touch no
 * reader state.
 */
#include "streams/h264_file_reader.h"

#include "Depend/qn_depend.h"
#include "Depend/qn_log.h"
#include "platform/text.h"
#include "streams/thread_stop_wait.h"

namespace streams {

namespace {
constexpr std::size_t kPathCharacters = 260;
} // namespace

H264FileReader::H264FileReader()
{
    QNThreadInit(&thread_);
}

// The body runs before the members are destroyed, so the stop is requested while file_ still
// exists.
H264FileReader::~H264FileReader() { QNThreadStop(&thread_, kStopWaitMs); }

int H264FileReader::Open(const wchar_t* path)
{
    if (path == nullptr || thread_.run != 0) return 0;
    const std::string name = platform::WideToUtf8(path);
    std::string refusal;
    // The file goes into a local handle first, so a refused path leaves the previous file and path
    // in place.
    platform::FileHandle file = platform::OpenRegularFile(name, &refusal);
    if (!file) {
        QNLogPrint("%s(%d) %s refused: %s\n", __func__, __LINE__, name.c_str(), refusal.c_str());
        return 0;
    }
    file_ = std::move(file);
    path_ = std::wstring(path).substr(0, kPathCharacters - 1);
    // The record still holds the last thread, which returned at once.
    QNThreadStop(&thread_, kStopWaitMs);
    return QNThreadStart(&thread_, &H264FileReader::ReaderThread, this) ? 1 : 0;
}

void H264FileReader::ReaderThread(void*)
{
    // Nothing reads the opened file yet.
}

std::size_t FindH264StartCode(std::size_t start, std::size_t end, const uint8_t* buffer)
{
    if (buffer == nullptr || end <= start) return 0;
    // The bound is written as a sum because end - 3 would wrap for an end below 3.
    for (std::size_t i = start; i + 3 <= end; ++i) {
        if (buffer[i] != 0 || buffer[i + 1] != 0) continue;
        if (buffer[i + 2] == 1) return i - start;
        // A 4-byte code is reported at its first zero, before the scan reaches the 3-byte code
        // inside it. With start 10 and 00 00 00 01 at 20 the result is 10, a distance and not an
        // index.
        if (i + 4 <= end && buffer[i + 2] == 0 && buffer[i + 3] == 1) return i - start;
    }
    return end - start;
}

const char* NalImportanceName(uint8_t header)
{
    static const char* const kNames[] = {"DISPOS", "LOW", "HIGH", "HIGHEST"};
    // The mask keeps the index within the four names whatever bit 7 holds; 0x67 gives 3, HIGHEST.
    return kNames[header >> 5 & 3];
}

const char* NalTypeName(uint8_t header)
{
    static const char* const kNames[] = {"",    "SLICE", "DPA", "DPB",   "DPC",      "IDR", "SEI",
                                         "SPS", "PPS",   "AUD", "EOSEQ", "EOSTREAM", "FILL"};
    const unsigned type = header & 0x1F;
    // The table ends at type 12, so 13 to 31 give the empty string; 0x67 gives type 7, SPS.
    return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "";
}

void TraceNalUnit(int first, int second, int third, uint8_t header)
{
    QNTracePrint("%d  %d", first, second);
    QNTracePrint("  ");
    QNTracePrint("%s", NalImportanceName(header));
    QNTracePrint("  ");
    QNTracePrint("%s", NalTypeName(header));
    QNTracePrint("  %d\r\n", third);
}

} // namespace streams
