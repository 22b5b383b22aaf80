/*
 * Reads and changes single values in INI files while keeping the rest of the text, comments, order
 * and line ends included. Parse turns the bytes into UTF-8 lines, Find locates a section and key
 * among them, and Serialise restores the original encoding. FindIniValue and UpdateIniValue work
 * on bytes alone; ReadIniValue and WriteIniValue add the file access. Both of these look for a
 * pending replacement before the disk, so a read sees a value whose write is still waiting.
 * Writers share one mutex from reading the old content to handing over the new.
 */
#include "platform/ini.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/store_replacements.h"
#include "platform/text.h"

#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

enum class Encoding { Utf8, Utf8WithBom, Utf16Le };

// Each line remembers its own ending, so a file with mixed line ends comes back with the same
// mixture.
struct Line {
    std::string text; // without the line end
    bool crlf = false;
    bool terminated = true;
};

struct IniText {
    Encoding encoding = Encoding::Utf8;
    std::vector<Line> lines;
    bool crlfStyle = false; // how new lines end
};

std::string_view Trim(std::string_view s)
{
    std::size_t b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

// Only A to Z are folded, independent of the locale; other letters, such as accented ones, must
// match byte for byte.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

IniText Parse(std::string bytes)
{
    IniText ini;
    std::string text;
    // The byte-order mark decides the encoding and is cut off here, as it would otherwise become
    // part of the first line and hide a section header there. Without a mark the bytes are taken
    // as they are.
    if (bytes.compare(0, kUtf16LeBom.size(), kUtf16LeBom) == 0) {
        ini.encoding = Encoding::Utf16Le;
        text = WideToUtf8(Utf16LeToWide(std::string_view(bytes).substr(kUtf16LeBom.size())));
    } else if (bytes.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) {
        ini.encoding = Encoding::Utf8WithBom;
        text = bytes.substr(kUtf8Bom.size());
    } else {
        text = std::move(bytes);
    }
    std::size_t start = 0;
    // Text ending in a line feed yields no extra empty line: "a\nb\n" gives two lines, while
    // "a\nb" gives two with the last marked unterminated.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        Line line;
        if (end == std::string::npos) {
            line.text = text.substr(start);
            line.terminated = false;
            start = text.size();
        } else {
            line.text = text.substr(start, end - start);
            start = end + 1;
        }
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.crlf = true;
        }
        ini.lines.push_back(std::move(line));
    }
    // The first line decides how added lines end; an empty file gets plain line feeds.
    ini.crlfStyle = !ini.lines.empty() && ini.lines.front().crlf;
    return ini;
}

std::string Serialise(const IniText& ini)
{
    std::string text;
    for (const Line& line : ini.lines) {
        text += line.text;
        if (line.terminated) text += line.crlf ? "\r\n" : "\n";
    }
    // The lines are UTF-8 whatever the file was, so the mark and, for UTF-16, the conversion are
    // put back here.
    switch (ini.encoding) {
    case Encoding::Utf16Le: return std::string(kUtf16LeBom) + WideToUtf16Le(Utf8ToWide(text));
    case Encoding::Utf8WithBom: return std::string(kUtf8Bom) + text;
    case Encoding::Utf8: break;
    }
    return text;
}

// The name of a section header line, or nothing for other lines.
std::optional<std::string_view> SectionName(std::string_view line)
{
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    std::size_t close = t.find(']');
    // For "[ab]" the bracket is at 3, so two characters from index 1 are taken. Without a closing
    // bracket the rest of the line is the name, and text after the bracket is ignored.
    return Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

bool IsComment(std::string_view line)
{
    std::string_view t = Trim(line);
    return !t.empty() && (t.front() == ';' || t.front() == '#');
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// Returns views into the caller's line, valid only while that text is neither changed nor
// destroyed.
std::optional<KeyLine> KeyOf(std::string_view line)
{
    std::string_view t = Trim(line);
    if (t.empty() || IsComment(t) || SectionName(t)) return std::nullopt;
    std::size_t eq = t.find('=');
    // A line without "=" counts as a key with an empty value.
    if (eq == std::string_view::npos) return KeyLine{t, {}};
    // The first "=" divides the line, so "a=b=c" has the key "a" and the value "b=c".
    return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

struct Position {
    std::size_t header = 0;           // line of the section header
    std::size_t end = 0;              // one past the section's last line
    std::optional<std::size_t> key;   // line of the key, when present
};

// Only the first section of the given name is searched, and within it the first matching key wins.
// Later duplicates of either are ignored, by reading and writing alike.
std::optional<Position> Find(const IniText& ini, std::string_view section, std::string_view key)
{
    std::optional<Position> found;
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        auto name = SectionName(ini.lines[i].text);
        if (!found) {
            // The end starts as the line count, which stands when no other header follows.
            if (name && SameName(*name, section)) found = Position{i, ini.lines.size(), std::nullopt};
            continue;
        }
        // Any header closes the section, even one repeating its name.
        if (name) {
            found->end = i;
            break;
        }
        auto line = KeyOf(ini.lines[i].text);
        if (line && !found->key && SameName(line->key, key)) found->key = i;
    }
    return found;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::mutex& WriteMutex()
{
    // One lock for all paths: two writers that both read the old content would otherwise each
    // write back a file lacking the other's change.
    static std::mutex mutex; // read-modify-write of one file from two threads
    return mutex;
}

} // namespace

std::optional<std::string> FindIniValue(std::string_view fileBytes, std::string_view section, std::string_view key)
{
    IniText ini = Parse(std::string(fileBytes));
    auto pos = Find(ini, Trim(section), Trim(key));
    if (!pos || !pos->key) return std::nullopt;
    // KeyOf cannot be empty here, since Find recorded this line only after KeyOf accepted it. The
    // view points into `ini`, hence the copy on return.
    std::string_view value = KeyOf(ini.lines[*pos->key].text)->value;
    // One pair of matching quotes is removed, which preserves spaces inside them. The size test
    // keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::optional<std::string> UpdateIniValue(std::string_view fileBytes, std::string_view section, std::string_view key,
                                          std::string_view value)
{
    section = Trim(section);
    key = Trim(key);
    // A key that reads as a section or a comment could be written but never read.
    bool unreadableKey = !key.empty() && (key.front() == '[' || key.front() == ';' || key.front() == '#');
    // These inputs would break the file's structure or not read back under the same name: a line
    // break would start a new line, "=" would cut the key short, and "]" would end the section
    // name early.
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || unreadableKey ||
        key.find('=') != std::string_view::npos || section.find(']') != std::string_view::npos ||
        HasLineBreak(value) || !IsValidUtf8(section) || !IsValidUtf8(key) || !IsValidUtf8(value))
        return std::nullopt;

    IniText ini = Parse(std::string(fileBytes));
    auto pos = Find(ini, section, key);
    auto newLine = [&](std::string text) { return Line{std::move(text), ini.crlfStyle, true}; };

    if (pos && pos->key) {
        Line& line = ini.lines[*pos->key];
        // Copied before the assignment below, because KeyOf's view points into the text being
        // replaced.
        std::string keptKey(KeyOf(line.text)->key);
        // Keep the line's indentation as it was.
        std::size_t indent = line.text.find_first_not_of(" \t");
        // The key keeps the file's spelling, while spaces around "=" go: "  Key = old" becomes "
        // Key=new". The line's ending stays as it was.
        line.text = line.text.substr(0, indent) + keptKey + "=" + std::string(value);
    } else {
        // An unterminated last line must be ended first, or the next added line would run on from
        // it.
        if (!ini.lines.empty() && !ini.lines.back().terminated) {
            ini.lines.back().terminated = true;
            ini.lines.back().crlf = ini.crlfStyle;
        }
        std::string entry = std::string(key) + "=" + std::string(value);
        if (pos) {
            // New keys go before the blank lines that close a section. With the header at 0, a key
            // at 1, a blank at 2 and the next header at 3, `at` moves from 3 to 2. It stops right
            // after the header, so an empty section works too.
            std::size_t at = pos->end;
            while (at > pos->header + 1 && Trim(ini.lines[at - 1].text).empty()) --at;
            ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(at), newLine(entry));
        } else {
            ini.lines.push_back(newLine("[" + std::string(section) + "]"));
            ini.lines.push_back(newLine(entry));
        }
    }
    return Serialise(ini);
}

std::optional<std::string> ReadIniValue(const std::string& path, std::string_view section, std::string_view key)
{
    // Falls back to the disk only when no replacement is pending for this path.
    auto bytes = PendingReplacement(path);
    if (!bytes) bytes = ReadWholeFile(path);
    if (!bytes) return std::nullopt;
    return FindIniValue(*bytes, section, key);
}

bool WriteIniValue(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view value, unsigned newFileMode)
{
    // Held until the new content is handed over, so that the next writer starts from it.
    std::lock_guard lock(WriteMutex());
    // What an earlier write handed over and has not yet put in place is the
    // file as this process knows it.
    auto bytes = PendingReplacement(path);
    if (!bytes) bytes = ReadWholeFile(path);
    // A file that is there but cannot be read must not be replaced by one
    // holding only the new value.
    if (!bytes && PathExists(path)) return false;
    // A file that does not exist counts as empty, so the update creates the section and the key.
    auto updated = UpdateIniValue(bytes ? *bytes : std::string(), section, key, value);
    if (!updated) return false;
    // A window's thread writes here: the disk is waited for elsewhere.
    return ReplaceInBackground(path, std::move(*updated), bytes ? 0644 : newFileMode);
}

} // namespace platform
