/*
 * Runs ffmpeg over the stream without decoding it and scrapes the field names and values from its
 * log, line by line.
 */
#include "support/h264_trace.h"

#include <sstream>

#include "support/run_command.h"
#include "support/text_pattern.h"

namespace testing_support {

std::map<std::string, long> H264HeaderFields(const std::string& path)
{
    // ffmpeg logs to standard error, hence the redirection.
    const auto trace = RunCommand("ffmpeg -f h264 -i " + path + " -c copy -bsf:v trace_headers -f null - 2>&1");
    // "[trace_headers @ 0x...] 24      pic_width_in_mbs_minus1      000010110 = 21"
    const TextPattern field(R"(\]\s+\d+\s+(\w+)\s+[01]+ = (-?\d+))");
    std::map<std::string, long> fields;
    std::istringstream lines(trace.output);
    for (std::string line; std::getline(lines, line);) {
        const auto groups = field.Search(line);
        // emplace leaves an existing key alone, so a repeated header cannot overwrite the first
        // value.
        if (!groups.empty()) fields.emplace(groups[1], std::stol(groups[2]));
    }
    return fields;
}

} // namespace testing_support
