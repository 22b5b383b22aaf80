// The program's daily log as a test reads it: what the code under test
// logged in a data folder that the test started.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

// Every log file of the data folder joined (a test may run across midnight).
inline std::string DailyLogText(const std::string& dataFolder)
{
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder + "/Log", error)) {
        if (entry.path().extension() != ".txt") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        text += content.str();
    }
    return text;
}

} // namespace testing_support
