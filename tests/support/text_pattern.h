#pragma once
// Regular expressions for tests, compiled in this one place: every file that
// instantiates <regex> itself pays seconds of compile time for it.
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// An ECMAScript regular expression. Groups are returned as texts, index 0
// being the whole match; a group that took no part in the match is empty.
class TextPattern {
public:
    explicit TextPattern(const std::string& pattern);
    ~TextPattern();
    TextPattern(TextPattern&&) noexcept;
    TextPattern& operator=(TextPattern&&) noexcept;

    // Whether the whole text matches.
    bool Matches(const std::string& text) const;
    // The groups of a whole-text match; empty when the text does not match.
    std::vector<std::string> Match(const std::string& text) const;
    // The groups of the first match within the text; empty when there is none.
    std::vector<std::string> Search(const std::string& text) const;
    // The groups of every match within the text, in order.
    std::vector<std::vector<std::string>> SearchAll(const std::string& text) const;

    // `literal` with every character the pattern syntax gives a meaning escaped.
    static std::string Escape(const std::string& literal);

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

} // namespace testing_support
