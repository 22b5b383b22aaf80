/*
 * Wraps std::regex behind a pointer to Compiled, which is complete only here, so the destructor
 * and the moves are defaulted here too. Match, Search and SearchAll pass their results through
 * Groups, which gives at least the whole match; an empty list therefore means no match, while a
 * match of no characters gives one empty text.
 */
#include "support/text_pattern.h"

#include <regex>

namespace testing_support {
namespace {

std::vector<std::string> Groups(const std::smatch& match)
{
    std::vector<std::string> groups;
    groups.reserve(match.size());
    for (const auto& group : match) groups.push_back(group.str());
    return groups;
}

} // namespace

struct TextPattern::Compiled {
    std::regex expression;
};

// A malformed pattern throws std::regex_error here, before any text is matched.
TextPattern::TextPattern(const std::string& pattern) : compiled_(new Compiled{std::regex(pattern)}) {}
TextPattern::~TextPattern() = default;
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;

bool TextPattern::Matches(const std::string& text) const { return std::regex_match(text, compiled_->expression); }

std::vector<std::string> TextPattern::Match(const std::string& text) const
{
    std::smatch match;
    if (!std::regex_match(text, match, compiled_->expression)) return {};
    return Groups(match);
}

std::vector<std::string> TextPattern::Search(const std::string& text) const
{
    std::smatch match;
    if (!std::regex_search(text, match, compiled_->expression)) return {};
    return Groups(match);
}

std::vector<std::vector<std::string>> TextPattern::SearchAll(const std::string& text) const
{
    std::vector<std::vector<std::string>> all;
    // Matches of no characters count too: "a*" on "ba" gives "", "a" and "".
    for (auto it = std::sregex_iterator(text.begin(), text.end(), compiled_->expression); it != std::sregex_iterator();
         ++it) {
        all.push_back(Groups(*it));
    }
    return all;
}

std::string TextPattern::Escape(const std::string& literal)
{
    static const std::string special = R"(\^$.|?*+()[]{})";
    std::string escaped;
    for (const char c : literal) {
        // "a.b" becomes "a\.b", which matches the dot alone.
        if (special.find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace testing_support
