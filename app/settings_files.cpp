/*
 * Reads and writes program settings, with a small IniConfig opened for the call and dropped
 * afterwards, so callers share no state beyond the files themselves. Most functions pair a section
 * and key with Config() or User(). InstalledFile adds a search in the program folder, and the
 * saved password goes to the registry instead. Reads pass the stored text or number on largely as
 * found, with the fallbacks applied here for the split model, the SDK code and the usable folders.
 * Two calls do more than their names suggest: UsableFolder creates directories and may rewrite the
 * setting, and TakeInstallerLanguage uses up its source file.
 */
#include "settings_files.h"

#include <vector>

#include "Depend/ini_config.h"
#include "Depend/qn_folders.h"
#include "Depend/qn_log.h"
#include "Depend/qn_registry.h"
#include "platform/paths.h"
#include "platform/store_replacements.h"
#include "platform/text.h"

namespace settings {

namespace {

constexpr const wchar_t* kSetting = L"Setting";
constexpr const wchar_t* kConfig = L"Config";
constexpr const wchar_t* kLocation = L"Location";
constexpr const wchar_t* kSavedSignInKey = L"Client_Ostrel";

IniConfig File(const wchar_t* name)
{
    IniConfig file;
    file.SetFileName(name);
    return file;
}

IniConfig Config()
{
    return File(L"Config.ini");
}

IniConfig User()
{
    return File(L"User/user");
}

// A file the installer may leave in the data folder or in the program's
// "Res/": the data folder's copy when there is one, else the program's, else
// (neither exists) the data folder's path.
IniConfig InstalledFile(const wchar_t* dataName, const wchar_t* resourceName)
{
    // The path is tested on disk instead of the value being read, so a data folder copy that lacks
    // the wanted key still hides the program's copy.
    IniConfig file = File(dataName);
    if (platform::PathExists(platform::WideToUtf8(file.FullPath()))) return file;
    wchar_t program[kFolderCapacity * 4] = {};
    // Without a program folder there is no second place to look, so the data folder's path is
    // returned although nothing exists there; a caller that must know tests the path again, as
    // TakeInstallerLanguage does.
    if (!QNGetExePath(program, kFolderCapacity * 4) || program[0] == L'\0') return file;
    IniConfig installed;
    installed.SetFilePath((std::wstring(program) + L"/Res/" + resourceName).c_str());
    if (platform::PathExists(platform::WideToUtf8(installed.FullPath()))) return installed;
    return file;
}

std::wstring ReadFolder(const wchar_t* section, const wchar_t* key)
{
    // Zero-filled, so the result is an empty string when the read puts nothing in. The capacity of
    // 260 includes the terminator, which leaves 259 characters for a path.
    wchar_t folder[kFolderCapacity] = {};
    Config().ReadString(section, key, folder, kFolderCapacity);
    return folder;
}

int WriteText(IniConfig file, const wchar_t* section, const wchar_t* key, const std::wstring& text)
{
    // Passes the store's own result on, which the setters return to their callers. The text goes
    // over as a zero-ended string, so it ends at the first zero character.
    return file.WriteString(section, key, text.c_str());
}

std::wstring CameraKey(int cameraId)
{
    // The plain decimal number is the key: camera 12 is kept under "12" in the "Location" section.
    return std::to_wstring(cameraId);
}

// Tries the stored folder first and creates it if need be, then falls back to the folder that
// `defaultFolder` reports. An empty result means that neither could be made, and the stored value
// is then left as it was.
std::wstring UsableFolder(const wchar_t* key, int (*defaultFolder)(wchar_t*, int))
{
    std::wstring folder = ReadFolder(kSetting, key);
    // The length is tested before anything is created, so an empty value or a bare "D:" (2
    // characters) goes to the default, while "D:\" (3) is tried.
    if (folder.size() >= 3 && platform::MakeDirectories(platform::WideToUtf8(folder))) return folder;
    wchar_t fallback[kFolderCapacity] = {};
    if (!defaultFolder(fallback, kFolderCapacity) || fallback[0] == L'\0') return {};
    if (!platform::MakeDirectories(platform::WideToUtf8(fallback))) return {};
    const std::string shown = platform::WideToUtf8(folder);
    QNLogPrint("%s(%d) %ls \"%s\" unusable, default taken\n", __FUNCTION__, __LINE__, key, shown.c_str());
    // Written back only after the default has been created, so the next call finds a stored folder
    // that worked. The result of this write is not passed on; the caller gets the folder either
    // way.
    WriteText(Config(), kSetting, key, fallback);
    return fallback;
}

} // namespace

int FirstStart()
{
    return Config().ReadIntValue(kSetting, L"FIRST");
}

void MarkStarted()
{
    // A missing value reads as -1 and so counts as a first start. Once 0 is stored, later starts
    // leave the file unwritten.
    if (FirstStart() != 0) Config().WriteInt(kSetting, L"FIRST", 0);
}

int LanguageValue()
{
    return Config().ReadIntValue(kSetting, L"Lan");
}

void SetLanguage(int language)
{
    Config().WriteInt(kSetting, L"Lan", language);
}

// Order matters here: the identifier is read, then the source is emptied and deleted, and only
// then is the language stored. Emptying before reading would lose the installer's choice.
int TakeInstallerLanguage()
{
    IniConfig setup = InstalledFile(L"setup.dat", L"setup.dat");
    const std::string path = platform::WideToUtf8(setup.FullPath());
    if (!platform::PathExists(path)) return 0;
    // A program folder the user cannot write keeps its copy for good: taken
    // once, while no language is stored, it never overrides the user's choice.
    const bool programCopy = path != platform::WideToUtf8(File(L"setup.dat").FullPath());
    // Applies to the program's copy alone. A "setup.dat" in the data folder is taken even when a
    // language is already stored, so a new installer choice there replaces the old one.
    if (programCopy && LanguageValue() != -1) return 0;
    int identifier = -1;
    const bool present = setup.ReadInt(kSetting, L"Lan", &identifier) != 0;
    // Emptied first: should the file outlive the delete, the next start takes nothing.
    setup.WriteString(kSetting, L"Lan", L"");
    platform::RemoveStoreFile(path);
    // A file without a readable "Lan" has been removed by now as well, but the stored language
    // stays untouched.
    if (!present) return 0;
    // Turns Windows language ids into the values of Language: 1042 becomes 2, for example. A
    // number outside the three cases is stored as it was read, so a file that already holds 1
    // gives 1.
    switch (identifier) {
    case 2052: identifier = kChinese; break;
    case 1033: identifier = kEnglish; break;
    case 1042: identifier = kKorean; break;
    default: break;
    }
    SetLanguage(identifier);
    return 1;
}

std::wstring CaptureFolder()
{
    return ReadFolder(kSetting, L"Capture");
}

std::wstring RecordFolder()
{
    return ReadFolder(kSetting, L"Record");
}

std::wstring LastRecordFolder()
{
    return ReadFolder(kConfig, L"LASTRCD");
}

int SetCaptureFolder(const std::wstring& folder)
{
    return WriteText(Config(), kSetting, L"Capture", folder);
}

int SetRecordFolder(const std::wstring& folder)
{
    return WriteText(Config(), kSetting, L"Record", folder);
}

int SetLastRecordFolder(const std::wstring& folder)
{
    return WriteText(Config(), kConfig, L"LASTRCD", folder);
}

std::wstring UsableCaptureFolder()
{
    return UsableFolder(L"Capture", QNGetCapturePath);
}

std::wstring UsableRecordFolder()
{
    return UsableFolder(L"Record", QNGetRecordPath);
}

int SplitModel()
{
    const int model = Config().ReadIntValue(kSetting, L"Split");
    // Keeps the result usable as an index below kSplitModelCount: 6 passes, while 7 and the -1 of
    // a missing value both become 0.
    return model >= 0 && model < kSplitModelCount ? model : 0;
}

int RegionCode(char* buffer, int capacity)
{
    // The stored text is handed over unchecked. ResolveRegion tests it with IsRegionCode before
    // relying on it.
    return Config().ReadStringA(kConfig, L"LOCA", buffer, capacity);
}

int CountryCode(char* buffer, int capacity)
{
    return Config().ReadStringA(kConfig, L"COUNTRY", buffer, capacity);
}

int SetRegionCode(const char* code)
{
    return Config().WriteStringA(kConfig, L"LOCA", code);
}

int SetCountryCode(const char* code)
{
    return Config().WriteStringA(kConfig, L"COUNTRY", code);
}

int SetPtzSpeed(int speed)
{
    return Config().WriteInt(kConfig, L"PTZSPEED", speed);
}

int RecordLocation(int cameraId)
{
    return Config().ReadIntValue(kLocation, CameraKey(cameraId).c_str());
}

int SetRecordLocation(int cameraId, int location)
{
    IniConfig config = Config();
    if (location == 0 || location == 1) return config.WriteInt(kLocation, CameraKey(cameraId).c_str(), location);
    return config.WriteString(kLocation, CameraKey(cameraId).c_str(), L"");
}

std::string UserName()
{
    // Zeroed beforehand, so a missing name comes back as an empty string. The text is still
    // scrambled; unscrambling is left to the caller.
    char name[IniConfig::kValueCapacity] = {};
    User().ReadStringA(L"USER", L"NAME", name);
    return name;
}

int RememberFlag()
{
    return User().ReadIntValue(L"USER", L"REM");
}

int SetUser(const std::string& scrambledName, int remember)
{
    IniConfig user = User();
    // The flag is written only when the name was stored, and the result is 1 only when both writes
    // succeeded. If the second one fails, the new name stays beside the old flag.
    return user.WriteStringA(L"USER", L"NAME", scrambledName.c_str()) && user.WriteInt(L"USER", L"REM", remember);
}

int SdkCode()
{
    const int code = User().ReadIntValue(L"CODE", L"CODE");
    // -1 is what the read gives for a missing value, so a stored -1 cannot be told from none and
    // gives 7 too.
    return code == -1 ? 7 : code;
}

int SdkKey(char* buffer, int capacity)
{
    return User().ReadStringA(L"CODE", L"KEY", buffer, capacity);
}

int CountryRegion(const char* country, char* buffer, int capacity)
{
    // Cleared before the country is checked, so that a caller who ignores the result finds an
    // empty string after the early return. A null buffer or zero capacity is skipped here.
    if (buffer && capacity > 0) buffer[0] = '\0';
    if (!country || !country[0]) return 0;
    const std::wstring key = platform::Utf8ToWide(country);
    // The file is chosen anew on each call, and the country code itself is the key in "dict". The
    // comparison reduces the read's result to 1 or 0.
    return InstalledFile(L"Res/country", L"country").ReadStringA(L"dict", key.c_str(), buffer, capacity) > 0;
}

int SavedPassword(const std::wstring& scrambledName, wchar_t* buffer, int capacity)
{
    // The scrambled user name serves as the registry value's name, so reading and saving must
    // scramble the name in the same way to meet at the same entry.
    return QNGetRegString(kSavedSignInKey, scrambledName.c_str(), buffer, capacity);
}

int SetSavedPassword(const std::wstring& scrambledName, const std::wstring& scrambledPassword)
{
    return QNSetRegString(kSavedSignInKey, scrambledName.c_str(), scrambledPassword.c_str());
}

} // namespace settings
