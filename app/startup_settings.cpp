/*
 * Prepares the stored settings and pictures that the rest of the start relies on. ResolveRegion
 * prefers the stored region and derives one from the country only when that fails, writing the
 * outcome back so that later starts take the short way. The picture copy works on its own and can
 * be repeated, since it fills gaps only.
 */
#include "app/startup_settings.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "Depend/qn_folders.h"
#include "Depend/qn_log.h"
#include "app/settings_files.h"
#include "platform/text.h"

namespace startup {

namespace {

constexpr const char* kRegions[] = {"ca", "fr", "sg", "sh", "sp"};
constexpr const char* kPlaceholders[] = {"ADefault_0", "ADefault_1"};

std::string Folder(int (*getter)(wchar_t*, int))
{
    wchar_t folder[4096] = {};
    if (!getter(folder, 4096)) return {};
    return platform::WideToUtf8(folder);
}

} // namespace

bool IsRegionCode(const char* code)
{
    if (code == nullptr) return false;
    // The comparison is exact, so "SH" or a code with a trailing blank is refused.
    for (const char* region : kRegions)
        if (std::strcmp(code, region) == 0) return true;
    return false;
}

void PrepareSettings()
{
    settings::MarkStarted();
    settings::TakeInstallerLanguage();
}

bool ResolveRegion(const char* country, char* region, int capacity)
{
    // Here `region` is left untouched, so false alone does not prove that it holds a code.
    if (region == nullptr || capacity < settings::kCodeCapacity) return false;
    settings::RegionCode(region, capacity);
    // A valid stored region wins over the country, and neither setting is rewritten.
    if (IsRegionCode(region)) return false;

    char fromTable[settings::kRegionCapacity] = {};
    settings::CountryRegion(country, fromTable, sizeof fromTable);
    // The table's answer is checked like the stored one: a missing entry leaves the zeroed buffer
    // empty, which is no region code, and so leads to "sh".
    platform::CopyBounded(region, static_cast<std::size_t>(capacity),
                          IsRegionCode(fromTable) ? fromTable : kDefaultRegion);
    char shortCountry[settings::kCodeCapacity] = {};
    platform::CopyBounded(shortCountry, sizeof shortCountry, country ? country : "");
    settings::SetRegionCode(region);
    settings::SetCountryCode(shortCountry);
    QNLogPrint("Country:%s", shortCountry);
    return true;
}

int InstallPlaceholderPictures()
{
    namespace fs = std::filesystem;
    const std::string images = Folder(QNGetImagesPath);
    const std::string program = Folder(QNGetExePath);
    // Without an images folder there is nothing to count. A missing program folder merely rules
    // out copying; pictures already there still count.
    if (images.empty()) return 0;
    int inPlace = 0;
    for (const char* name : kPlaceholders) {
        const fs::path target = fs::path(images) / name;
        std::error_code error;
        // An existing picture is left alone, even if it differs from the program's. The error_code
        // forms report failures without throwing.
        if (!fs::exists(target, error) && !program.empty())
            fs::copy_file(fs::path(program) / "Res" / name, target, error);
        if (fs::exists(target, error))
            ++inPlace;
        else
            QNLogPrint("%s(%d) %s missing: %s\n", __FUNCTION__, __LINE__, name, error.message().c_str());
    }
    return inPlace;
}

} // namespace startup
