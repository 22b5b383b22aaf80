/*
 * Replaces bytes through a 256-entry table that is built anew for every call, so the functions
 * share no changing state and may run on several threads at once. Scrambling and unscrambling use
 * the same code with the rows exchanged. This works because each scrambled row holds exactly the
 * characters of its plain row, each once; an edit that repeats or drops one would make texts
 * impossible to restore.
 */
#include "text_scramble.h"

#include <array>
#include <cstring>

namespace {

// Each plain byte of a row moves to the byte at the same place of its
// scrambled row. Lower-case letters carry their upper-case twins with them.
constexpr std::string_view kPlainLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kScrambledLetters = "sqzvaibkocfulxhrtgynmwjdep";
constexpr std::string_view kPlainSigns = "!$%&'()*+,-./0123456789:<>?@\\]^_`{|}~";
constexpr std::string_view kScrambledSigns = "2.`4\\~}930<(%])@|*:!>6+1$/5_?7&'8,^{-";
// BuildTable runs over one row's length and indexes the other with it, so unequal rows would read
// past an end.
static_assert(kPlainLetters.size() == kScrambledLetters.size() && kPlainSigns.size() == kScrambledSigns.size());

using Table = std::array<unsigned char, 256>;

unsigned char Upper(char c)
{
    // Valid for 'a' to 'z' only: 'q' gives 113 - 97 + 65 = 81, which is 'Q'.
    return static_cast<unsigned char>(c - 'a' + 'A');
}

// The table from `from` rows to `to` rows; every other byte maps to itself.
Table BuildTable(bool scramble)
{
    Table table;
    // Starting from identity lets the bytes outside the rows, among them zero and everything from
    // 0x80 up, pass unchanged.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
    const std::string_view& lettersFrom = scramble ? kPlainLetters : kScrambledLetters;
    const std::string_view& lettersTo = scramble ? kScrambledLetters : kPlainLetters;
    for (std::size_t i = 0; i < lettersFrom.size(); ++i) {
        table[static_cast<unsigned char>(lettersFrom[i])] = static_cast<unsigned char>(lettersTo[i]);
        table[Upper(lettersFrom[i])] = Upper(lettersTo[i]);
    }
    const std::string_view& signsFrom = scramble ? kPlainSigns : kScrambledSigns;
    const std::string_view& signsTo = scramble ? kScrambledSigns : kPlainSigns;
    for (std::size_t i = 0; i < signsFrom.size(); ++i)
        table[static_cast<unsigned char>(signsFrom[i])] = static_cast<unsigned char>(signsTo[i]);
    return table;
}

void Substitute(const Table& table, const char* input, char* output)
{
    if (input == nullptr || output == nullptr) return;
    // The cast keeps the index within 0 to 255; where char is signed, a UTF-8 byte such as 0xC3
    // would otherwise give a negative index. Each byte is read before its place is written, so
    // both pointers may name the same buffer.
    for (std::size_t i = 0; input[i] != 0; ++i)
        output[i] = static_cast<char>(table[static_cast<unsigned char>(input[i])]);
}

std::string Substitute(const Table& table, std::string_view input)
{
    std::string output(input);
    for (char& c : output) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return output;
}

} // namespace

void scrambleText(const char* input, char* output)
{
    Substitute(BuildTable(true), input, output);
}

void unscrambleText(const char* input, char* output)
{
    Substitute(BuildTable(false), input, output);
}

std::string scrambleText(std::string_view input)
{
    return Substitute(BuildTable(true), input);
}

std::string unscrambleText(std::string_view input)
{
    return Substitute(BuildTable(false), input);
}
