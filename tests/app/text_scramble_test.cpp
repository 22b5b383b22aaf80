// The substitution of the saved user name and password: it round-trips every
// byte, moves only printable bytes and only among themselves, keeps the
// bytes the settings store treats specially, and matches an independent copy
// of its table in Python.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "app/text_scramble.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

// Every byte value 1-255 once, in order.
std::string AllBytes()
{
    std::string bytes;
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

unsigned char ScrambledByte(int b)
{
    const char input[2] = {static_cast<char>(b), 0};
    char output[2] = {0, 0};
    scrambleText(input, output);
    return static_cast<unsigned char>(output[0]);
}

TEST(TextScramble, EveryByteRoundTrips)
{
    const std::string plain = AllBytes();
    char scrambled[256] = {};
    scrambleText(plain.c_str(), scrambled);
    char restored[256] = {};
    unscrambleText(scrambled, restored);
    EXPECT_EQ(std::string(restored), plain);
    EXPECT_NE(std::string(scrambled), plain);
    EXPECT_EQ(scrambleText(plain), std::string(scrambled));
    EXPECT_EQ(unscrambleText(scrambleText(plain)), plain);
    for (int b = 1; b < 256; ++b) {
        const char input[2] = {static_cast<char>(b), 0};
        char output[2] = {0, 0};
        char back[2] = {0, 0};
        scrambleText(input, output);
        unscrambleText(output, back);
        EXPECT_EQ(static_cast<unsigned char>(back[0]), b);
    }
}

TEST(TextScramble, PrintableBytesArePermutedAmongThemselves)
{
    std::set<int> images;
    for (int b = 1; b < 256; ++b) {
        const int image = ScrambledByte(b);
        if (b < 0x21 || b > 0x7e) {
            EXPECT_EQ(image, b) << b; // blanks, controls and UTF-8 bytes stay
            continue;
        }
        EXPECT_GE(image, 0x21) << b;
        EXPECT_LE(image, 0x7e) << b;
        images.insert(image);
        // Letters stay letters of their case, and a letter's two cases stay twins.
        EXPECT_EQ(std::isalpha(image) != 0, std::isalpha(b) != 0) << b;
        if (std::islower(b)) {
            EXPECT_EQ(ScrambledByte(std::toupper(b)), std::toupper(image)) << b;
        }
    }
    EXPECT_EQ(images.size(), 0x7eu - 0x21u + 1u);
    for (char kept : std::string("=;#[\"")) EXPECT_EQ(ScrambledByte(static_cast<unsigned char>(kept)), kept);
    // It does scramble: most printable bytes move.
    int moved = 0;
    for (int b = 0x21; b <= 0x7e; ++b) moved += ScrambledByte(b) != b;
    EXPECT_GT(moved, 80);
    // UTF-8 text stays UTF-8 byte for byte outside ASCII.
    EXPECT_EQ(scrambleText(std::string("\xe4\xb8\xad")), "\xe4\xb8\xad");
}

TEST(TextScramble, WritesNoTerminatorAndNothingBeyond)
{
    char output[8];
    std::memset(output, 0x55, sizeof output);
    scrambleText("abc", output);
    EXPECT_EQ(output[3], 0x55); // the caller's zero is the terminator
    EXPECT_EQ(output[2], static_cast<char>(ScrambledByte('c')));
    std::memset(output, 0x55, sizeof output);
    scrambleText("", output);
    unscrambleText(nullptr, output);
    EXPECT_EQ(output[0], 0x55);
    scrambleText("abc", nullptr); // nothing to write to: nothing happens
}

TEST(TextScramble, PythonCopyOfTheTableUnscramblesTheSavedText)
{
    ASSERT_TRUE(testing_support::Installed({"python3"}));
    testing_support::TempFolder folder;
    const std::string plain = AllBytes() + "demo.user@example.com";
    const std::string scrambledPath = folder.Path() + "/scrambled";
    const std::string plainPath = folder.Path() + "/plain";
    std::ofstream(scrambledPath, std::ios::binary) << scrambleText(plain);
    std::ofstream(plainPath, std::ios::binary) << plain;
    const auto result = testing_support::RunCommand("python3 " OSTRELS_SOURCE_DIR
                                                    "/tests/app/text_scramble_oracle.py " +
                                                    scrambledPath + " " + plainPath + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

} // namespace
