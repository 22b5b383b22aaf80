// The program's daily log, as a test reads what the code under test logged:
// the log folder of the data folder started for this test binary.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/started_data_folder.h"

namespace testing_support {

// Every log file of the folder joined (a test may run across midnight);
// empty when the data folder could not be started.
inline std::string DailyLogText()
{
    const std::string& data = StartedDataFolder();
    if (data.empty()) return {};
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(data + "/Log", error)) {
        if (entry.path().extension() != ".txt") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        text += content.str();
    }
    return text;
}

} // namespace testing_support
