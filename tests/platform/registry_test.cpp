/*
 * Checks that a RegistryStore gives back the strings it was given and keeps them in a private file
 * that ini tools can read. Each test uses its own store file, in a folder that does not exist
 * beforehand.
 */
#include "platform/registry.h"
#include "platform/store_replacements.h"

#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(Registry, ValuesRoundTripWhateverTheyHold)
{
    testing_support::TempFolder dir;
    platform::RegistryStore store(dir.Path() + "/OstrelS/registry.ini");
    const std::string key = "Software\\OstrelS\\Client_Ostrel";
    EXPECT_FALSE(store.Get(key, "USER").has_value());
    // Line breaks, outer spaces and quotes would be lost or changed in a bare ini line, so the
    // store has to encode them.
    const std::string awkward[] = {"plain", "  padded  ", "line\nbreak\r", "\"quoted\"", "50% = half", ""};
    for (const auto& value : awkward) {
        ASSERT_TRUE(store.Set(key, "USER", value));
        EXPECT_EQ(store.Get(key, "USER"), value);
    }
    ASSERT_TRUE(store.Set("Software\\OstrelS\\Other", "USER", "elsewhere"));
    // The loop's last value was empty. It must still be present, as a missing value would not
    // equal "", and the write to the other key must not have touched it.
    EXPECT_EQ(store.Get(key, "USER"), "");
    EXPECT_EQ(store.Get("software\\ostrels\\other", "user"), "elsewhere");
}

TEST(Registry, TheStoreIsPrivateToTheUserAndReadableByIniTools)
{
    testing_support::TempFolder dir;
    const std::string file = dir.Path() + "/OstrelS/registry.ini";
    platform::RegistryStore store(file);
    ASSERT_TRUE(store.Set("Software\\OstrelS\\Client_Ostrel", "KEY", "abc"));
    // What other programs see, once the write reached the file.
    ASSERT_TRUE(platform::AwaitReplacements(testing_support::kEventBoundMs));
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    if (!testing_support::HaveCommand("crudini")) GTEST_FAIL() << "crudini is missing (Debian package crudini)";
    auto got = testing_support::RunCommand("crudini --get '" + file + "' 'Software\\OstrelS\\Client_Ostrel' KEY");
    // The stored text is quoted in the file, and crudini prints the quotes as they stand.
    EXPECT_EQ(testing_support::Chomp(got.output), "\"abc\"");
}

} // namespace
