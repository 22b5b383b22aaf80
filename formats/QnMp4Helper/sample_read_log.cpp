/*
 * Counts the failed reads of one track: Failed logs the first with its reason, and the destructor
 * reports the total.
 */
#include "formats/QnMp4Helper/sample_read_log.h"

#include <utility>

#include "Depend/qn_log.h"

namespace qn_mp4 {

SampleReadLog::SampleReadLog(const char* reader, int line, std::string path, const char* what)
    : reader_(reader), line_(line), path_(std::move(path)), what_(what)
{}

SampleReadLog::~SampleReadLog()
{
    // A single failure is already in the log with its reason, so a total follows only from the
    // second on.
    if (failed_ > 1)
        QNLogPrint("%s(%d) %s: %zu %ss could not be read\n", reader_, line_, path_.c_str(), failed_, what_);
}

void SampleReadLog::Failed(std::size_t index, const std::string& reason)
{
    if (failed_++ == 0) {
        QNLogPrint("%s(%d) %s: %s %zu cannot be read: %s\n", reader_, line_, path_.c_str(), what_, index + 1,
                   reason.c_str());
    }
}

} // namespace qn_mp4
