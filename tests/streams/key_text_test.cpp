// Key texts against outside MD5: `openssl dgst -md5` for the listed cases and
// an independent derivation in Python's hashlib for many random ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "streams/key_text.h"
#include "support/installed_tools.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

using streams::qnDeriveKeyText;

// Gives the derived text, or an empty string after recording a test failure, so a refusal cannot
// pass for a result.
std::string Derive(const std::string& text, const std::string& label)
{
    char out[32];
    const int result = qnDeriveKeyText(text.c_str(), label.c_str(), out, sizeof out);
    EXPECT_EQ(result, 0);
    return result == 0 ? std::string(out) : std::string();
}

// Hashes through a file, so quotes, tabs and bytes above 127 in the data never reach the shell.
// Each call overwrites the same file, so calls must follow one another.
class OpensslMd5 {
public:
    // Lowercase hex of the MD5 of `data`, or empty when openssl fails.
    std::string Hex(const std::string& data)
    {
        const std::string path = folder_.Path() + "/data.bin";
        // The temporary stream closes at the end of this statement, so the data is on disk before
        // openssl reads it.
        std::ofstream(path, std::ios::binary) << data;
        const auto result = testing_support::RunCommand("openssl dgst -md5 -r '" + path + "' 2>/dev/null");
        // With -r the digest comes first on the line, so its 32 hex digits are the first 32
        // characters.
        if (result.exitCode != 0 || result.output.size() < 32) return {};
        return result.output.substr(0, 32);
    }

private:
    testing_support::TempFolder folder_;
};

// The derivation from two outside digests: characters from the low 5 bits of
// their first ten bytes, alternately.
std::string Interleave(const std::string& hex1, const std::string& hex2)
{
    // There are 32 characters, so a value masked with 31 is always a valid index.
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    std::string out;
    for (int i = 0; i < 10; ++i) {
        // For an empty text the first digest starts with d4, which is 212; 212 & 31 is 20, and
        // character 20 is K.
        out += kAlphabet[std::stoi(hex1.substr(2 * i, 2), nullptr, 16) & 31];
        out += kAlphabet[std::stoi(hex2.substr(2 * i, 2), nullptr, 16) & 31];
    }
    return out;
}

TEST(StreamKeyText, AgreesWithOpensslMd5)
{
    ASSERT_TRUE(testing_support::Installed({"openssl"}));
    OpensslMd5 md5;
    // Exactly 24 characters, the longest label that counts in full; the case with one more must
    // give the same text.
    const std::string label24 = "abcdefghijklmnopqrstuvwx";
    const struct {
        std::string text, label;
    } cases[] = {
        {"", ""},
        {"123456", "amber_lodge"},
        {"pass word\twith \"quotes\" and 'marks'", "cider_knot"},
        {std::string(255, 'z'), "fern_gap"},
        {"\xE8\xA7\x86\xE9\xA2\x91 video", "oak_drift"},
        {"ABCDEFGHIJKLMNOPQRST", label24},
        {"ABCDEFGHIJKLMNOPQRST", label24 + "y"},
        {"x", std::string(255, 'L')},
    };
    for (const auto& c : cases) {
        const std::string d1 = md5.Hex(c.text);
        ASSERT_EQ(d1.size(), 32u);
        // The second digest covers the label's first 24 characters followed by the first digest's
        // leading 16 hex digits as text, not as the eight bytes they stand for.
        const std::string d2 = md5.Hex(c.label.substr(0, 24) + d1.substr(0, 16));
        ASSERT_EQ(d2.size(), 32u);
        const std::string ours = Derive(c.text, c.label);
        EXPECT_TRUE(ours == Interleave(d1, d2)) << "text of " << c.text.size() << " characters, label " << c.label;
        EXPECT_EQ(ours.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUV"), std::string::npos);
    }
    // Only the label's first 24 characters count.
    EXPECT_TRUE(Derive("same", label24) == Derive("same", label24 + "tail"));
}

// Each input line is the text and the label in hex with a comma between. An empty field gives
// empty bytes, and fromhex skips the newline left at the end of the label.
constexpr char kPythonDerivation[] = R"(import hashlib, sys
A = "0123456789ABCDEFGHIJKLMNOPQRSTUV"
for line in sys.stdin:
    text, label = (bytes.fromhex(p) for p in line.split(",")[:2])
    d1 = hashlib.md5(text).digest()
    d2 = hashlib.md5(label[:24] + d1.hex()[:16].encode()).digest()
    print("".join(A[d1[i] & 31] + A[d2[i] & 31] for i in range(10)))
)";

// The bytes are taken as unsigned, since a negative char would be widened and print as ffffff
// followed by its two digits.
std::string HexOf(const std::string& bytes)
{
    std::string hex;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

TEST(StreamKeyText, AgreesWithPythonOnRandomTexts)
{
    ASSERT_TRUE(testing_support::Installed({"python3"}));
    testing_support::TempFolder folder;
    std::ofstream(folder.Path() + "/derive.py") << kPythonDerivation;
    // The fixed seed makes each run derive the same 500 cases.
    std::mt19937 random(42);
    std::vector<std::string> expected;
    std::ostringstream input;
    for (int i = 0; i < 500; ++i) {
        // Bytes run from 1 to 255: a zero would end the C string early in the derivation, while
        // Python would hash all of it.
        auto make = [&](std::size_t length) {
            std::string s;
            for (std::size_t k = 0; k < length; ++k) s += static_cast<char>(1 + random() % 255);
            return s;
        };
        const std::string text = make(random() % 256);
        // Lengths 0 to 39 fall on both sides of the 24 characters that count.
        const std::string label = make(random() % 40);
        // Hex keeps commas and newlines inside the random bytes from breaking the line format.
        input << (text.empty() ? "" : HexOf(text)) << "," << HexOf(label) << "\n";
        expected.push_back(Derive(text, label));
    }
    std::ofstream(folder.Path() + "/input.txt") << input.str();
    const auto result =
        testing_support::RunCommand("python3 '" + folder.Path() + "/derive.py' < '" + folder.Path() + "/input.txt'");
    ASSERT_EQ(result.exitCode, 0);
    std::istringstream lines(result.output);
    std::string line;
    std::size_t index = 0;
    while (std::getline(lines, line) && index < expected.size())
        EXPECT_TRUE(line == expected[index++]) << "case " << index;
    // The loop also stops when Python's output runs out, so this catches missing lines.
    EXPECT_EQ(index, expected.size());
}

TEST(StreamKeyText, RefusesBadArguments)
{
    // The result is 20 characters and a terminator: 21 bytes are just enough, and 20 are refused.
    char out[21];
    char small[20];
    const std::string long256(256, 'a');
    EXPECT_EQ(qnDeriveKeyText(nullptr, "l", out, sizeof out), 1);
    EXPECT_EQ(qnDeriveKeyText("t", nullptr, out, sizeof out), 1);
    EXPECT_EQ(qnDeriveKeyText("t", "l", nullptr, sizeof out), 1);
    EXPECT_EQ(qnDeriveKeyText("t", "l", small, sizeof small), 1);
    // Texts and labels may have up to 255 characters. At 256 the text gives 2 and the label 3,
    // while null pointers and a short buffer give 1.
    EXPECT_EQ(qnDeriveKeyText(long256.c_str(), "l", out, sizeof out), 2);
    EXPECT_EQ(qnDeriveKeyText("t", long256.c_str(), out, sizeof out), 3);
    EXPECT_EQ(qnDeriveKeyText(long256.substr(1).c_str(), long256.substr(1).c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out).size(), 20u);
}

} // namespace
