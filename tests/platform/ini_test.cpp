/*
 * Exercises reading and writing single ini values on a file in a temporary folder. The tests put
 * raw bytes in place, change them through WriteIniValue and read them back through ReadIniValue,
 * and comparisons of the whole file show that untouched lines kept their bytes. A write may reach
 * the file after the call returns, so Content() and the crudini test wait for pending replacements
 * before anything looks at the file itself.
 */
#include "platform/ini.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/store_replacements.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace {

using platform::ReadIniValue;
using platform::WriteIniValue;
using testing_support::RunCommand;

class Ini : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it.
    void Write(const std::string& bytes) { ASSERT_TRUE(platform::WriteWholeFile(path_, bytes)); }
    // The file's bytes, once what was written reached it.
    std::string Content()
    {
        // A fatal ASSERT cannot be used here, because it needs a function that returns void.
        EXPECT_TRUE(platform::AwaitReplacements(testing_support::kEventBoundMs));
        return platform::ReadWholeFile(path_).value_or("<missing>");
    }
    std::optional<std::string> Read(const char* section, const char* key) { return ReadIniValue(path_, section, key); }

    testing_support::TempFolder dir_;
    // Must stay below dir_: members are initialised in declaration order, and this one asks dir_
    // for its path.
    std::string path_ = dir_.Path() + "/Config.ini";
};

TEST_F(Ini, ReadsWithPrivateProfileRules)
{
    Write("; settings\n"
          "top=outside\n"
          "  [ Setting ]  \n"
          "  LAN =  2  \n"
          "Name=\"  quoted  \"\n"
          "Single='x'\n"
          "Half=\"open\n"
          "lan=second\n"
          "Bare\n"
          "#Hidden=1\n"
          "[setting]\n"
          "Other=ignored\n"
          "[Config]\r\n"
          "LOCA=us\r\n");
    EXPECT_EQ(Read("setting", "Lan"), "2");             // names trimmed, case ignored, first match
    EXPECT_EQ(Read("SETTING", "name"), "  quoted  ");   // one pair of quotes stripped, inside kept
    EXPECT_EQ(Read("Setting", "Single"), "x");
    // An opening quote without a closing one belongs to the value.
    EXPECT_EQ(Read("Setting", "Half"), "\"open");
    EXPECT_EQ(Read("Setting", "Bare"), "");              // a line without "=" is an empty value
    EXPECT_FALSE(Read("Setting", "Other").has_value()); // only the first section counts
    EXPECT_FALSE(Read("Setting", "#Hidden").has_value());
    // "top" stands before the first section header, so it belongs to no section.
    EXPECT_FALSE(Read("Setting", "top").has_value());
    // These lines end in CRLF, so this also shows that the "\r" is not taken into the value.
    EXPECT_EQ(Read("config", "loca"), "us");
    EXPECT_FALSE(Read("Missing", "x").has_value());
    EXPECT_FALSE(ReadIniValue(dir_.Path() + "/none.ini", "a", "b").has_value());
}

TEST_F(Ini, WriteChangesOneLineAndKeepsEveryOtherByteForByte)
{
    // The file uses CRLF and its last line has no line end, so the writer must end that line
    // before it appends [Location], and the lines it adds must use CRLF too.
    const std::string before = "; comment =kept\r\n[Setting]\r\nFIRST = 1 \r\n\r\nLan=0\r\n\r\n[Config]\r\nLOCA=us";
    Write(before);
    // The key keeps the file's spelling but loses the spaces around it: "FIRST = 1 " becomes
    // "FIRST=0".
    ASSERT_TRUE(WriteIniValue(path_, "setting", "first", "0"));
    // A new key goes after the section's last entry, Lan=0, and before the blank line that
    // precedes [Config].
    ASSERT_TRUE(WriteIniValue(path_, "Setting", "Split", "4"));
    ASSERT_TRUE(WriteIniValue(path_, "Location", "1234", "1"));
    EXPECT_EQ(Content(),
              "; comment =kept\r\n[Setting]\r\nFIRST=0\r\n\r\nLan=0\r\nSplit=4\r\n\r\n[Config]\r\nLOCA=us\r\n"
              "[Location]\r\n1234=1\r\n");
}

TEST_F(Ini, WriteCreatesAMissingFileAndRefusesStructureBreakingText)
{
    ASSERT_TRUE(WriteIniValue(path_, "USER", "NAME", "tom"));
    EXPECT_EQ(Content(), "[USER]\nNAME=tom\n");
    EXPECT_FALSE(WriteIniValue(path_, "USER", "NAME", "a\nb"));
    EXPECT_FALSE(WriteIniValue(path_, "USER", "A=B", "x"));
    EXPECT_FALSE(WriteIniValue(path_, "US]ER", "A", "x"));
    EXPECT_FALSE(WriteIniValue(path_, "", "A", "x"));
    // Written as keys, these would read back as a section header or a comment, so the value could
    // not be found again.
    for (const char* unreadable : {"[K]", ";K", "#K"}) EXPECT_FALSE(WriteIniValue(path_, "USER", unreadable, "v"));
    // 0xD5 opens a two-byte UTF-8 sequence, but "b" cannot continue it. The literal is split
    // because "b" would otherwise count as another hex digit of the escape.
    EXPECT_FALSE(WriteIniValue(path_, "USER", "NAME", "\xD5" "broken"));
    EXPECT_EQ(Content(), "[USER]\nNAME=tom\n");
    EXPECT_FALSE(WriteIniValue(dir_.Path() + "/no/such/folder.ini", "a", "b", "c"));
}

TEST_F(Ini, AFileThatCannotBeReadIsNeverReplaced)
{
    // A folder in the file's place cannot be read even by root.
    std::string path = dir_.Path() + "/taken.ini";
    ASSERT_TRUE(platform::MakeDirectory(path));
    ASSERT_TRUE(platform::WriteWholeFile(path + "/inside", "keep"));
    EXPECT_FALSE(WriteIniValue(path, "USER", "NAME", "x"));
    EXPECT_EQ(platform::ReadWholeFile(path + "/inside").value_or(""), "keep");
}

TEST_F(Ini, Utf16FilesStayUtf16)
{
    // Builds little-endian UTF-16 with its byte order mark: U+00D6 becomes the bytes D6 00.
    auto utf16 = [](std::u16string_view text) {
        std::string bytes = "\xFF\xFE";
        for (char16_t unit : text) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
        return bytes;
    };
    Write(utf16(u"[dict]\nDE=\u00D6ster\n"));
    // Values come back as UTF-8 whatever the file's encoding, so U+00D6 is read as C3 96.
    EXPECT_EQ(Read("dict", "DE"), "\xC3\x96ster");
    ASSERT_TRUE(WriteIniValue(path_, "dict", "AT", "\xC3\x96"));
    EXPECT_EQ(Content(), utf16(u"[dict]\nDE=\u00D6ster\nAT=\u00D6\n"));
}

TEST_F(Ini, CrudiniReadsWhatWeWriteAndTheOtherWayRound)
{
    if (!testing_support::HaveCommand("crudini")) GTEST_FAIL() << "crudini is missing (Debian package crudini)";
    ASSERT_TRUE(WriteIniValue(path_, "Setting", "Lan", "3"));
    ASSERT_TRUE(WriteIniValue(path_, "Setting", "Capture", "/home/u/Pictures"));
    ASSERT_TRUE(platform::AwaitReplacements(testing_support::kEventBoundMs));
    EXPECT_EQ(testing_support::Chomp(RunCommand("crudini --get '" + path_ + "' Setting Lan").output), "3");
    EXPECT_EQ(testing_support::Chomp(RunCommand("crudini --get '" + path_ + "' Setting Capture").output),
              "/home/u/Pictures");

    // From here another program edits the file, so the reads below must return its changes and not
    // what was last written from this process.
    ASSERT_EQ(RunCommand("crudini --set '" + path_ + "' Config COUNTRY 'United Kingdom'").exitCode, 0);
    ASSERT_EQ(RunCommand("crudini --set '" + path_ + "' Setting Lan 5").exitCode, 0);
    EXPECT_EQ(Read("Config", "COUNTRY"), "United Kingdom");
    EXPECT_EQ(Read("Setting", "Lan"), "5");
    EXPECT_EQ(Read("Setting", "Capture"), "/home/u/Pictures");
}

} // namespace
