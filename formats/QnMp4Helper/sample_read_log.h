// Tells the daily log about the samples of one track that a reader could
// not read: the first with its reason at once, and when the track is done
// how many there were in all, so that a file cut short while it plays
// writes two lines rather than one a sample.
#pragma once

#include <cstddef>
#include <string>

namespace qn_mp4 {

class SampleReadLog {
public:
    // `reader` and `line` say where in the log, `what` names the samples
    // ("video sample").
    SampleReadLog(const char* reader, int line, std::string path, const char* what);
    ~SampleReadLog();
    SampleReadLog(const SampleReadLog&) = delete;
    SampleReadLog& operator=(const SampleReadLog&) = delete;

    // `index` counts from 0; the log counts from 1, as the tables do.
    void Failed(std::size_t index, const std::string& reason);

private:
    const char* reader_;
    int line_;
    std::string path_;
    const char* what_;
    std::size_t failed_ = 0;
};

} // namespace qn_mp4
