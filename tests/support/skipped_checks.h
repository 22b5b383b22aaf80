// Checks that a test of many steps could not make (an outside oracle or a
// peer it needs is missing), told as the test's own skip: the test runs every
// step it can, and when it ends having skipped any, it ends as skipped with
// each step's reason, so that the run's summary lists them. A failure of any
// other check still fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

class SkippedChecks {
public:
    SkippedChecks() = default;
    ~SkippedChecks() { Report(); }
    SkippedChecks(const SkippedChecks&) = delete;
    SkippedChecks& operator=(const SkippedChecks&) = delete;

    // Notes that `check` was not made, and why.
    void Skip(const std::string& check, const std::string& reason)
    {
        if (!reasons_.empty()) reasons_ += "; ";
        reasons_ += check + " not checked: " + reason;
    }
    bool Any() const { return !reasons_.empty(); }

private:
    void Report() const
    {
        if (Any()) GTEST_SKIP() << reasons_;
    }

    std::string reasons_;
};

} // namespace testing_support
