// The settings work of the program's start against crudini, an outside ini
// reader and writer: the first start mark, the installer's language, the
// server region and where the installer's files are looked up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Depend/qn_folders.h"
#include "app/settings_files.h"
#include "app/startup_settings.h"
#include "platform/processes.h"
#include "platform/store_replacements.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "support/scoped_env.h"
#include "support/started_data_folder.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Chomp;
using testing_support::RunCommand;

// Each look from outside, and each outside write, comes once what this
// process's settings wrote is in place.
void Settle() { EXPECT_TRUE(platform::AwaitReplacements(testing_support::kEventBoundMs)); }

std::string Read(const std::string& path)
{
    Settle();
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Set(const std::string& file, const std::string& section, const std::string& key, const std::string& value)
{
    Settle();
    return RunCommand("crudini --set '" + file + "' '" + section + "' '" + key + "' '" + value + "'").exitCode == 0;
}

// The value, or "" when the file or key is missing.
std::string Get(const std::string& file, const std::string& section, const std::string& key)
{
    Settle();
    auto r = RunCommand("crudini --get '" + file + "' '" + section + "' '" + key + "' 2>/dev/null");
    return r.exitCode == 0 ? Chomp(r.output) : std::string();
}

// One data folder for the whole binary: start-up runs once per process.
class StartupSettings : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        data_ = testing_support::StartedDataFolder();
        ASSERT_FALSE(data_.empty()) << "start-up failed";
    }
    void SetUp() override
    {
        ASSERT_TRUE(testing_support::Installed({"crudini"}));
        Settle();
        for (const char* name : {"Config.ini", "setup.dat", "Res/country"}) fs::remove(data_ + "/" + name);
        fs::create_directories(data_ + "/Res");
    }
    static std::string Path(const std::string& name) { return data_ + "/" + name; }
    static inline std::string data_;
};

TEST_F(StartupSettings, FirstStartIsMarkedOnceAndAZeroIsLeftAlone)
{
    startup::PrepareSettings();
    EXPECT_EQ(Get(Path("Config.ini"), "Setting", "FIRST"), "0");

    // Already 0: the file is not rewritten at all, not even its layout.
    const std::string handMade = "; mine\r\n[Setting]\r\nFIRST =  0\r\nLan=1\r\n";
    Settle();
    std::ofstream(Path("Config.ini"), std::ios::binary) << handMade;
    startup::PrepareSettings();
    EXPECT_EQ(Read(Path("Config.ini")), handMade);

    // A text that does not start with a number reads 0, as a number read should.
    for (const char* other : {"1", "-1", ""}) {
        ASSERT_TRUE(Set(Path("Config.ini"), "Setting", "FIRST", other));
        startup::PrepareSettings();
        EXPECT_EQ(Get(Path("Config.ini"), "Setting", "FIRST"), "0") << other;
        EXPECT_EQ(Get(Path("Config.ini"), "Setting", "Lan"), "1") << other;
    }
}

TEST_F(StartupSettings, TheInstallersLanguageIsTakenAndItsFileGoes)
{
    const std::pair<const char*, const char*> cases[] = {{"1042", "2"}, {"2052", "0"}, {"1033", "1"}, {"9999", "9999"}};
    for (const auto& [identifier, stored] : cases) {
        ASSERT_TRUE(Set(Path("setup.dat"), "Setting", "Lan", identifier));
        startup::PrepareSettings();
        EXPECT_EQ(Get(Path("Config.ini"), "Setting", "Lan"), stored) << identifier;
        EXPECT_FALSE(fs::exists(Path("setup.dat"))) << identifier;
        // 9999 is no language of the program: it stays stored and means English.
        EXPECT_EQ(settings::LanguageValue(), std::stoi(stored)) << identifier;
    }
    // Without the file the stored language stays.
    startup::PrepareSettings();
    EXPECT_EQ(Get(Path("Config.ini"), "Setting", "Lan"), "9999");
}

TEST_F(StartupSettings, RegionFromSettingsCountryTableOrDefault)
{
    struct Case {
        const char* storedRegion;  // nullptr: no key
        const char* storedCountry; // nullptr: no key
        const char* country;       // the user's country code
        const char* table;         // the table's entry for it, nullptr: none
        const char* region;
        bool written;
    };
    const Case cases[] = {
        {"de", "DE", "DE", nullptr, "sh", true},
        {"sp", "XX", "DE", "fr", "sp", false},
        {"ca", nullptr, "", nullptr, "ca", false},
        {nullptr, nullptr, "FR", "fr", "fr", true},
        {"", "", "SG", "sg", "sg", true},
        {"de", "DE", "DE", "de", "sh", true}, // a table value that is no region
        {"SH", "DE", "DE", "sp", "sp", true}, // regions are lower case
        {nullptr, nullptr, "", nullptr, "sh", true},
        {"de", "DE", "GBR-LONG-COUNTRY-CODE-XYZ", nullptr, "sh", true},
    };
    for (const Case& c : cases) {
        {
            Settle();
            std::ofstream config(Path("Config.ini"), std::ios::binary);
            config << "[Config]\r\n";
            if (c.storedRegion) config << "LOCA=" << c.storedRegion << "\r\n";
            if (c.storedCountry) config << "COUNTRY=" << c.storedCountry << "\r\n";
            std::ofstream table(Path("Res/country"), std::ios::binary);
            table << "[dict]\r\nZZ=ca\r\n";
            if (c.table) table << c.country << "=" << c.table << "\r\n";
        }
        const std::string before = Read(Path("Config.ini"));

        char region[settings::kCodeCapacity] = "junk";
        EXPECT_EQ(startup::ResolveRegion(c.country, region, sizeof region), c.written) << c.country;
        EXPECT_STREQ(region, c.region) << c.country;
        if (c.written) {
            EXPECT_EQ(Get(Path("Config.ini"), "Config", "LOCA"), c.region) << c.country;
            EXPECT_EQ(Get(Path("Config.ini"), "Config", "COUNTRY"), std::string(c.country).substr(0, 19)) << c.country;
        } else {
            EXPECT_EQ(Read(Path("Config.ini")), before) << c.country;
        }
    }
}

// The installer may leave "setup.dat" and "country" in the program's "Res/";
// the data folder's copies come first. The program folder is the test
// binary's, so these cases run in copies of a small driver placed in
// temporary folders, each under a name of its own.
TEST(InstalledFiles, TheDataFolderComesFirstThenTheProgramsRes)
{
    ASSERT_TRUE(testing_support::Installed({"crudini"}));
    struct Case {
        bool inData, inProgram;
        const char* region;
        const char* language;
    };
    const Case cases[] = {
        {false, false, "sh", ""},
        {false, true, "fr", "2"},
        {true, false, "sg", "0"},
        {true, true, "sg", "0"},
    };
    for (const Case& c : cases) {
        testing_support::TempFolder dir;
        const std::string program = dir.Path() + "/app/startup" + std::to_string(platform::CurrentProcessId());
        const std::string data = dir.Path() + "/home/OstrelS";
        fs::create_directories(dir.Path() + "/app/Res");
        fs::create_directories(data + "/Res");
        fs::copy_file(STARTUP_SETTINGS_CLI_PATH, program);
        if (c.inProgram) {
            ASSERT_TRUE(Set(dir.Path() + "/app/Res/country", "dict", "DE", "fr"));
            ASSERT_TRUE(Set(dir.Path() + "/app/Res/setup.dat", "Setting", "Lan", "1042"));
        }
        if (c.inData) {
            ASSERT_TRUE(Set(data + "/Res/country", "dict", "DE", "sg"));
            ASSERT_TRUE(Set(data + "/setup.dat", "Setting", "Lan", "2052"));
        }
        auto r = RunCommand("env APPDATA='" + dir.Path() + "/home' '" + program + "' DE 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, std::string("region=") + c.region + "\n");
        EXPECT_EQ(Get(data + "/Config.ini", "Config", "LOCA"), c.region);
        EXPECT_EQ(Get(data + "/Config.ini", "Setting", "Lan"), c.language);
        // Only the copy that was read is taken and gone.
        EXPECT_FALSE(fs::exists(data + "/setup.dat"));
        EXPECT_EQ(fs::exists(dir.Path() + "/app/Res/setup.dat"), c.inProgram && c.inData);
    }
}

// The program's copy in a folder the user cannot write stays; it must not
// override the language the user chose since.
TEST(InstalledFiles, AProgramCopyThatStaysDoesNotOverrideAStoredLanguage)
{
    ASSERT_TRUE(testing_support::Installed({"crudini"}));
    testing_support::TempFolder dir;
    const std::string program = dir.Path() + "/app/startup" + std::to_string(platform::CurrentProcessId());
    const std::string data = dir.Path() + "/home/OstrelS";
    fs::create_directories(dir.Path() + "/app/Res");
    fs::create_directories(data);
    fs::copy_file(STARTUP_SETTINGS_CLI_PATH, program);
    ASSERT_TRUE(Set(dir.Path() + "/app/Res/setup.dat", "Setting", "Lan", "1042"));
    ASSERT_TRUE(Set(data + "/Config.ini", "Setting", "Lan", "1"));
    auto r = RunCommand("env APPDATA='" + dir.Path() + "/home' '" + program + "' DE 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Get(data + "/Config.ini", "Setting", "Lan"), "1");
}

} // namespace
