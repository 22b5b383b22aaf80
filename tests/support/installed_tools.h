// The outside tools the set-up installs (scripts/packages.txt) belong to the
// test machine: a test that needs one asserts that it is there, and fails
// naming what is missing, rather than skipping as if its check were optional.
// Only what the set-up cannot always have (moto, from the Python index) may
// be skipped.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "support/run_command.h"

namespace testing_support {

// ASSERT_TRUE(Installed({"ffmpeg", "ffprobe"})).
inline ::testing::AssertionResult Installed(std::initializer_list<std::string> tools)
{
    std::string missing;
    int count = 0;
    for (const std::string& tool : tools)
        if (!HaveCommand(tool)) missing += (count++ == 0 ? "" : ", ") + tool;
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "missing: " << missing << " (bash scripts/setup.sh installs "
                                         << (count == 1 ? "it" : "them") << ")";
}

} // namespace testing_support
