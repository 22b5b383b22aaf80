// A test binary whose every test skipped itself (an outside oracle is
// missing) and none failed ends with kAllSkippedExitCode, which CTest reports
// as skipped. A binary with any failure, in a test or in a suite's set-up,
// keeps its failing status: matching the output instead would have shown a
// binary whose every test failed as skipped too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kAllSkippedExitCode = 77;

class AllSkippedExit : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override
    {
        if (unit.Passed() && unit.successful_test_count() == 0 && unit.skipped_test_count() > 0) {
            std::fflush(nullptr);
            std::exit(kAllSkippedExitCode);
        }
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new AllSkippedExit);
    return true;
}();

} // namespace
