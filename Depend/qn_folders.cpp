/*
 * Sets up the program's folders at start-up and answers from then on where they are. QNDefineInit
 * enters the program folder, stops if another copy runs, and otherwise forms the data paths,
 * creates the folders and publishes all paths together. The getters work on a copy of that shared
 * record, taken under one mutex, and so can be called from several threads. Start-up has to come
 * first: until then the stored paths are empty. The remaining functions are file and error helpers
 * that do not use the record.
 */
#include "Depend/qn_folders.h"

#include "Depend/qn_log.h"
#include "Depend/qn_process.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/store_replacements.h"
#include "platform/text.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {

constexpr const char* kProgramName = "OstrelS";
// In wide characters of the expanded text, without the terminator.
constexpr std::size_t kExpandLimit = 200;

// `initialised` turns true only together with the data paths; `program` alone may be filled
// earlier, by EnterProgramFolder.
struct Folders {
    bool initialised = false;
    std::string program;
    std::string data;
    std::string capture;
    std::string record;
    std::string log;
    std::string resource;
    std::string images;
    std::string temp;
};

// A local static is built at first use, so getters called while other statics are being
// constructed still find it.
std::mutex& FoldersMutex()
{
    static std::mutex mutex;
    return mutex;
}

// To be touched only with FoldersMutex held; readers go through Snapshot.
Folders& State()
{
    static Folders folders;
    return folders;
}

// Returns a copy, so that callers can use the strings after the lock is released.
Folders Snapshot()
{
    std::lock_guard lock(FoldersMutex());
    return State();
}

// Makes the last level only, so the data folder has to exist before its subfolders are made.
void MakeIfMissing(const std::string& folder)
{
    if (!platform::PathExists(folder)) platform::MakeDirectory(folder);
}

int CopyWide(wchar_t* buffer, int capacity, const std::string& path)
{
    if (buffer == nullptr || capacity <= 0) return 0;
    return platform::CopyIfFits(buffer, static_cast<std::size_t>(capacity), platform::Utf8ToWide(path)) ? 1 : 0;
}

int CopyNarrow(char* buffer, int capacity, const std::string& path)
{
    if (buffer == nullptr || capacity <= 0) return 0;
    return platform::CopyIfFits(buffer, static_cast<std::size_t>(capacity), path) ? 1 : 0;
}

std::string NarrowPath(const wchar_t* path) { return platform::NormalizePath(platform::WideToUtf8(path)); }

// The folder of the running executable becomes the current directory.
std::string EnterProgramFolder()
{
    std::string program = platform::ParentFolder(platform::ExecutablePath());
    if (!program.empty()) platform::ChangeDirectory(program);
    std::lock_guard lock(FoldersMutex());
    // Stored before the check for other copies, so QNGetExePath answers even when QNDefineInit
    // then gives 0.
    State().program = program;
    return program;
}

int MakeDataFolders(const std::string& program)
{
    // A data folder is never formed from an empty or unexpanded base: that
    // would put it at the root of the file system or in the program folder.
    std::string base = platform::ExpandEnvironment("%APPDATA%");
    // An unset variable can leave "%APPDATA%" as it was, which the search for "%" catches; a real
    // folder with "%" in its name is refused as well.
    if (base.empty() || base.find('%') != std::string::npos) return 0;
    // Built aside and published in one assignment below, so that no reader sees a half-filled set.
    Folders f;
    f.program = program;
    // With the base "/b" this gives "/b/OstrelS", and the log folder becomes "/b/OstrelS/Log/".
    f.data = platform::NormalizePath(base + "/" + kProgramName);
    if (!platform::PathExists(f.data)) platform::MakeDirectories(f.data);
    f.capture = f.data + "/Capture";
    f.record = f.data + "/Record";
    f.log = f.data + "/Log/";
    f.images = f.data + "/images/";
    f.temp = f.data + "/Temp/";
    // Stays empty when the program folder is unknown; "/Res/" alone would lie at the root.
    f.resource = program.empty() ? std::string() : program + "/Res/";
    MakeIfMissing(f.capture);
    MakeIfMissing(f.record);
    MakeIfMissing(f.log);
    MakeIfMissing(f.data + "/User/");
    if (!f.resource.empty()) MakeIfMissing(f.resource);
    MakeIfMissing(f.images);
    MakeIfMissing(f.temp);
    f.initialised = true;
    {
        // The block ends the lock before the log calls below: LogFolder takes the same mutex,
        // which cannot be locked twice by one thread.
        std::lock_guard lock(FoldersMutex());
        State() = f;
    }

    // The settings and the registry reach the disk on a thread of their own:
    // one that could not be kept is told here, as the person cannot be.
    platform::SetReplacementFailureSink(
        [](const std::string& what) { QNLogPrint("%s(%d) %s\n", "StoreReplacements", __LINE__, what.c_str()); });
    platform::CivilTime now = platform::LocalNow();
    QNLogPrint("////////////////////StartUp\n");
    QNLogPrint("%s(%d) \u3010use system time\u3011 %d-%02d-%02d %02d:%02d:%02d \n", "QNDefineInit", 273, now.year,
               now.month, now.day, now.hour, now.minute, now.second);
    // Means that the paths were formed and published; the results of creating the folders do not
    // enter into it.
    return 1;
}

} // namespace

int QNDefineInit()
{
    const std::string program = EnterProgramFolder();
    std::wstring self = platform::Utf8ToWide(platform::FileNamePart(platform::ExecutablePath()));
    // The count includes this process, so 1 is this copy alone and 2 means that another one runs.
    if (QNCountProcess(self.c_str()) > 1) return 0;
    return MakeDataFolders(program);
}

void QNDefineExit() { QNLogPrint("////////////////////Exit\n"); }

int QNGetAppDataPath(wchar_t* buffer, int capacity) { return CopyWide(buffer, capacity, Snapshot().data); }

int QNGetAppDataPathEx(wchar_t* buffer, int capacity)
{
    // One snapshot serves both the flag and the path, so they belong to the same state.
    Folders f = Snapshot();
    if (!f.initialised || f.data.empty()) return 0;
    return CopyWide(buffer, capacity, f.data);
}

int QNGetModuleDir(wchar_t* buffer, int capacity)
{
    // Needs no start-up, unlike QNGetExePath, which gives the folder stored by EnterProgramFolder.
    return CopyWide(buffer, capacity, platform::ParentFolder(platform::ExecutablePath()));
}

int QNGetCapturePath(wchar_t* buffer, int capacity) { return CopyWide(buffer, capacity, Snapshot().capture); }
int QNGetRecordPath(wchar_t* buffer, int capacity) { return CopyWide(buffer, capacity, Snapshot().record); }
int QNGetImagesPath(wchar_t* buffer, int capacity) { return CopyWide(buffer, capacity, Snapshot().images); }
int QNGetImagesPathA(char* buffer, int capacity) { return CopyNarrow(buffer, capacity, Snapshot().images); }
int QNGetExePath(wchar_t* buffer, int capacity) { return CopyWide(buffer, capacity, Snapshot().program); }

int QNGetTempPathA(char* buffer, int capacity)
{
    Folders f = Snapshot();
    if (!f.initialised || f.temp.empty()) return 0;
    return CopyNarrow(buffer, capacity, f.temp);
}

int QNMakeDir(const wchar_t* path)
{
    if (path == nullptr) return 0;
    std::string folder = NarrowPath(path);
    // Measured after normalising: "/a" is refused, "/ab" is accepted.
    if (platform::Utf8ToWide(folder).size() < 3) return 0;
    if (platform::PathExists(folder)) return 1;
    return platform::MakeDirectory(folder) ? 1 : 0;
}

int QNFileExists(const wchar_t* path)
{
    if (path == nullptr || *path == L'\0') return 0;
    return platform::AnyPathMatches(NarrowPath(path)) ? 1 : 0;
}

int QNExpandEnv(const wchar_t* source, wchar_t* destination, int capacity)
{
    if (source == nullptr || destination == nullptr || capacity <= 0) return 0;
    std::wstring expanded =
        platform::Utf8ToWide(platform::ExpandEnvironment(platform::WideToUtf8(source)));
    // Applies whatever the capacity: 201 characters fail even in a buffer of 1000, while 200 need
    // a buffer of 201.
    if (expanded.size() > kExpandLimit) return 0;
    return platform::CopyIfFits(destination, static_cast<std::size_t>(capacity), expanded) ? 1 : 0;
}

void QNPrintLastError(const char* function)
{
    // Read before anything else here, as later calls could replace the thread's last error.
    int error = platform::LastError();
    std::string text = platform::ErrorText(error);
    // Cut at the first control character other than a tab, then drop
    // trailing full stops and blanks.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that bytes of UTF-8 text from 0x80 up do not count as control characters.
        // "Access denied.\r\n" is cut at "\r" and then loses its full stop.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t') {
            text.resize(i);
            break;
        }
    }
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    std::printf("\n\t%s failed with error %d (%s)", function ? function : "", error, text.c_str());
    // The line ends without a newline, so buffered output could otherwise hold it back.
    std::fflush(stdout);
}

namespace depend {

// The program folder is still entered first, as the resource folder is formed from it.
int StartWithoutCopyCheck() { return MakeDataFolders(EnterProgramFolder()); }

std::string LogFolder() { return Snapshot().log; }

} // namespace depend
