// Every test case that skips itself is written, with the reason it gave, to
// the file OSTRELS_SKIP_LOG names (scripts/test.sh sets it), one line each:
//
//   <binary> TAB <"test by test" or "whole"> TAB <Suite.Test> TAB <reason>
//
// CTest shows a skip only for an entry whose process ended as skipped, so a
// skip inside a binary run whole, beside tests that passed, would otherwise
// be seen by no one. A skip in a suite's or the program's set-up counts for
// each test it skipped, with that set-up's reason.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

// The messages of the skips among a result's parts, on one line.
std::string SkipReasons(const ::testing::TestResult& result)
{
    std::string reasons;
    for (int i = 0; i < result.total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result.GetTestPartResult(i);
        if (!part.skipped()) continue;
        std::string message;
        bool space = false;
        for (const char c : std::string(part.message())) {
            const bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
            if (blank) {
                space = !message.empty();
                continue;
            }
            if (space) message += ' ';
            space = false;
            message += c;
        }
        if (message.empty()) continue;
        if (!reasons.empty()) reasons += "; ";
        reasons += message;
    }
    // A reason that carries a peer's whole log stays readable in a summary.
    constexpr std::size_t kLongest = 600;
    if (reasons.size() > kLongest) reasons = reasons.substr(0, kLongest) + " [...]";
    return reasons;
}

class SkipLog : public ::testing::EmptyTestEventListener {
public:
    explicit SkipLog(std::string path) : path_(std::move(path)) {}

private:
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        if (!test.result()->Skipped()) return;
        const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
        std::string reason = SkipReasons(*test.result());
        if (reason.empty() && unit.current_test_suite() != nullptr)
            reason = SkipReasons(unit.current_test_suite()->ad_hoc_test_result());
        if (reason.empty()) reason = SkipReasons(unit.ad_hoc_test_result());
        if (reason.empty()) reason = "(the test gave no reason)";
        // gtest_discover_tests runs each test on its own through a filter.
        const char* mode = GTEST_FLAG_GET(filter) == "*" ? "whole" : "test by test";
        const std::string line = platform::FileNamePart(platform::ExecutablePath()) + "\t" + mode + "\t" +
                                 test.test_suite_name() + "." + test.name() + "\t" + reason + "\n";
        // One write on an appending descriptor: tests of many processes share the file.
        platform::AppendToFile(path_, line);
    }

    std::string path_;
};

const bool skipLogInstalled = [] {
    if (const auto path = platform::GetEnv("OSTRELS_SKIP_LOG"); path && !path->empty())
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipLog(*path));
    return true;
}();

} // namespace
