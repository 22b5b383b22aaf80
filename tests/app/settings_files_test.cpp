// The settings files against crudini, an outside ini reader and writer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Depend/qn_folders.h"
#include "platform/store_replacements.h"
#include "platform/text.h"
#include "settings_files.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "support/started_data_folder.h"
#include "support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Chomp;
using testing_support::RunCommand;

// One data folder for the whole binary: start-up runs once per process.
class SettingsFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        data_ = testing_support::StartedDataFolder();
        ASSERT_FALSE(data_.empty()) << "start-up failed";
    }

    // Each test starts without these four files, so that defaults can be tested and no value in
    // them leaks into the next test. A test that writes another settings file needs it added to
    // this list; fs::remove accepts a file that is not there.
    void SetUp() override
    {
        ASSERT_TRUE(testing_support::Installed({"crudini"}));
        // A write of the test before, still on its way, would bring a file back.
        ASSERT_TRUE(platform::AwaitReplacements(testing_support::kEventBoundMs));
        for (const char* name : {"Config.ini", "User/user", "setup.dat", "Res/country"})
            fs::remove(data_ + "/" + name);
    }

    static std::string Path(const std::string& name) { return data_ + "/" + name; }
    // crudini sees the files once what the settings wrote is in place, and
    // writes after it.
    static std::string Get(const std::string& file, const std::string& section, const std::string& key)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void. crudini's error output is joined to the result, so a missing key shows its message
        // instead of passing for an empty value.
        EXPECT_TRUE(platform::AwaitReplacements(testing_support::kEventBoundMs));
        return Chomp(RunCommand("crudini --get '" + Path(file) + "' '" + section + "' '" + key + "' 2>&1").output);
    }
    // A failed ASSERT leaves only this helper, and the calling test goes on. The arguments stand
    // in single quotes for the shell: spaces and # pass as they are, but a value must not contain
    // a single quote.
    static void Set(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value)
    {
        ASSERT_TRUE(platform::AwaitReplacements(testing_support::kEventBoundMs));
        ASSERT_EQ(RunCommand("crudini --set '" + Path(file) + "' '" + section + "' '" + key + "' '" + value + "'")
                      .exitCode,
                  0);
    }

    static inline std::string data_;
};

TEST_F(SettingsFiles, WrittenValuesReadBackHereAndInCrudini)
{
    // A space and a non-ASCII character in the path check the conversion from wide text to the
    // UTF-8 in the file and back.
    const std::wstring capture = platform::Utf8ToWide(data_ + "/月 captures");
    settings::MarkStarted();
    settings::SetLanguage(settings::kKorean);
    ASSERT_EQ(settings::SetCaptureFolder(capture), 1);
    ASSERT_EQ(settings::SetRecordFolder(L"/tmp/rec"), 1);
    ASSERT_EQ(settings::SetLastRecordFolder(L"/tmp/last"), 1);
    ASSERT_EQ(settings::SetRegionCode("sg"), 1);
    ASSERT_EQ(settings::SetCountryCode("SG"), 1);
    ASSERT_EQ(settings::SetPtzSpeed(5), 1);
    ASSERT_EQ(settings::SetRecordLocation(123456, 1), 1);
    ASSERT_EQ(settings::SetUser("x#9Q", 1), 1);

    EXPECT_EQ(Get("Config.ini", "Setting", "FIRST"), "0");
    EXPECT_EQ(Get("Config.ini", "Setting", "Lan"), "2");
    EXPECT_EQ(Get("Config.ini", "Setting", "Capture"), data_ + "/月 captures");
    EXPECT_EQ(Get("Config.ini", "Setting", "Record"), "/tmp/rec");
    EXPECT_EQ(Get("Config.ini", "Config", "LASTRCD"), "/tmp/last");
    EXPECT_EQ(Get("Config.ini", "Config", "LOCA"), "sg");
    EXPECT_EQ(Get("Config.ini", "Config", "COUNTRY"), "SG");
    EXPECT_EQ(Get("Config.ini", "Config", "PTZSPEED"), "5");
    EXPECT_EQ(Get("Config.ini", "Location", "123456"), "1");
    EXPECT_EQ(Get("User/user", "USER", "NAME"), "x#9Q");
    EXPECT_EQ(Get("User/user", "USER", "REM"), "1");

    EXPECT_EQ(settings::FirstStart(), 0);
    EXPECT_EQ(settings::LanguageValue(), 2);
    EXPECT_EQ(settings::CaptureFolder(), capture);
    EXPECT_EQ(settings::LastRecordFolder(), L"/tmp/last");
    EXPECT_EQ(settings::RecordLocation(123456), 1);
    EXPECT_EQ(settings::UserName(), "x#9Q");
    EXPECT_EQ(settings::RememberFlag(), 1);
    char code[settings::kCodeCapacity];
    settings::RegionCode(code, sizeof code);
    EXPECT_STREQ(code, "sg");
}

TEST_F(SettingsFiles, HandEditedValuesAreReadAndCutToTheirBuffers)
{
    // 40 characters are cut to 19, followed by the terminating zero.
    Set("Config.ini", "Config", "LOCA", std::string(40, 'r'));
    // 33 bytes: C, a two-byte character and 30 c's. The cut counts bytes, so 19 remain: the first
    // three and 16 c's. The c's are a separate string, because directly after \xA9 in the literal
    // they would be read as more hex digits.
    Set("Config.ini", "Config", "COUNTRY", "C\xC3\xA9" + std::string(30, 'c'));
    Set("User/user", "CODE", "KEY", std::string(100, 'k'));
    Set("User/user", "CODE", "CODE", "3");
    char code[settings::kCodeCapacity];
    settings::RegionCode(code, sizeof code);
    EXPECT_EQ(std::string(code), std::string(19, 'r'));
    settings::CountryCode(code, sizeof code);
    EXPECT_EQ(std::strlen(code), 19u);
    EXPECT_EQ(std::string(code, 3), "C\xC3\xA9");
    char key[settings::kSdkKeyCapacity];
    settings::SdkKey(key, sizeof key);
    EXPECT_EQ(std::string(key), std::string(63, 'k'));
    EXPECT_EQ(settings::SdkCode(), 3);
}

TEST_F(SettingsFiles, SplitValuesOutsideTheModelsGiveOneWindow)
{
    EXPECT_EQ(settings::SplitModel(), 0); // no file
    // 6 is the largest model kept here and 7 the first that falls back to 0, as do a negative
    // number and an empty value.
    const std::pair<const char*, int> cases[] = {{"0", 0}, {"3", 3}, {"6", 6}, {"7", 0}, {"9", 0}, {"-1", 0}, {"", 0}};
    for (const auto& [text, model] : cases) {
        Set("Config.ini", "Setting", "Split", text);
        EXPECT_EQ(settings::SplitModel(), model) << text;
    }
}

TEST_F(SettingsFiles, WithoutConfigIniTheDefaultsHoldAndFoldersAreWrittenBack)
{
    EXPECT_EQ(settings::LanguageValue(), -1);
    EXPECT_EQ(settings::FirstStart(), -1);
    EXPECT_EQ(settings::RecordLocation(7), -1);
    EXPECT_EQ(settings::SdkCode(), 7);
    // Has to come before UsableCaptureFolder, which stores the default it falls back to; until
    // then the plain read gives an empty folder.
    EXPECT_EQ(settings::CaptureFolder(), L"");

    wchar_t fallback[settings::kFolderCapacity];
    ASSERT_EQ(QNGetCapturePath(fallback, settings::kFolderCapacity), 1);
    EXPECT_EQ(settings::UsableCaptureFolder(), fallback);
    EXPECT_EQ(Get("Config.ini", "Setting", "Capture"), platform::WideToUtf8(fallback));

    // Too short, and a path under a file: both replaced by the default.
    const std::string blocker = Path("blocker");
    // No folder can be made beneath a regular file, so the second stored path below cannot be
    // used.
    std::ofstream(blocker) << "x";
    for (const std::string& stored : {std::string("ab"), blocker + "/records"}) {
        Set("Config.ini", "Setting", "Record", stored);
        ASSERT_EQ(QNGetRecordPath(fallback, settings::kFolderCapacity), 1);
        EXPECT_EQ(settings::UsableRecordFolder(), fallback) << stored;
        EXPECT_EQ(Get("Config.ini", "Setting", "Record"), platform::WideToUtf8(fallback)) << stored;
    }
    // A usable one is kept, and made.
    Set("Config.ini", "Setting", "Record", data_ + "/mine/rec");
    EXPECT_EQ(settings::UsableRecordFolder(), platform::Utf8ToWide(data_ + "/mine/rec"));
    EXPECT_TRUE(fs::is_directory(data_ + "/mine/rec"));
}

TEST_F(SettingsFiles, RecordLocationStoresOnlyCloudOrCard)
{
    ASSERT_EQ(settings::SetRecordLocation(42, 0), 1);
    EXPECT_EQ(settings::RecordLocation(42), 0);
    // 2 is neither choice: the call still returns 1, but the stored 0 gives way to an empty value,
    // which reads back as -1 like a location that was never set.
    ASSERT_EQ(settings::SetRecordLocation(42, 2), 1);
    EXPECT_EQ(Get("Config.ini", "Location", "42"), "");
    EXPECT_EQ(settings::RecordLocation(42), -1);
}

TEST_F(SettingsFiles, InstallerLanguageIsTakenOnceAndTheFileRemoved)
{
    // Three identifiers are mapped to 0, 1 and 2; 1036 has no such number and is stored unchanged.
    const std::pair<const char*, int> cases[] = {{"2052", 0}, {"1033", 1}, {"1042", 2}, {"1036", 1036}};
    for (const auto& [identifier, language] : cases) {
        // A value that no case expects, so the language checked below has to come from setup.dat.
        settings::SetLanguage(-5);
        Set("setup.dat", "Setting", "Lan", identifier);
        EXPECT_EQ(settings::TakeInstallerLanguage(), 1) << identifier;
        EXPECT_EQ(settings::LanguageValue(), language) << identifier;
        EXPECT_FALSE(fs::exists(Path("setup.dat"))) << identifier;
        // The file is gone by now, so a second call reports 0 and leaves the language as it was.
        EXPECT_EQ(settings::TakeInstallerLanguage(), 0) << identifier;
        EXPECT_EQ(settings::LanguageValue(), language) << identifier;
    }
    // A file without a language is removed and changes nothing.
    Set("setup.dat", "Other", "x", "1");
    EXPECT_EQ(settings::TakeInstallerLanguage(), 0);
    EXPECT_FALSE(fs::exists(Path("setup.dat")));
    EXPECT_EQ(settings::LanguageValue(), 1036);
}

TEST_F(SettingsFiles, CountryTableAndSavedPassword)
{
    // crudini creates a missing file but not its folder, and SetUp removes only the file.
    fs::create_directories(Path("Res"));
    Set("Res/country", "dict", "FR", "fr");
    char region[settings::kRegionCapacity];
    EXPECT_EQ(settings::CountryRegion("FR", region, sizeof region), 1);
    EXPECT_STREQ(region, "fr");
    // The buffer still holds "fr" from the call before, so the check after this one shows that a
    // miss empties it.
    EXPECT_EQ(settings::CountryRegion("ZZ", region, sizeof region), 0);
    EXPECT_STREQ(region, "");

    wchar_t password[128];
    // The capacity is given in characters, not bytes; sizeof password would overstate it, as a
    // wchar_t takes several bytes.
    EXPECT_EQ(settings::SavedPassword(L"x#9Q", password, 128), 0);
    ASSERT_EQ(settings::SetSavedPassword(L"x#9Q", L"p@ss w"), 1);
    ASSERT_EQ(settings::SavedPassword(L"x#9Q", password, 128), 1);
    EXPECT_STREQ(password, L"p@ss w");
    ASSERT_EQ(settings::SetSavedPassword(L"x#9Q", L""), 1);
    // The return value is left unchecked; what counts is that the old password in the buffer is
    // overwritten with an empty one.
    settings::SavedPassword(L"x#9Q", password, 128);
    EXPECT_STREQ(password, L"");
}

} // namespace
