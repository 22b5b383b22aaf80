// The rules between a day's cloud segments and the controller's record-file
// list: the day searched, what each segment becomes on the time line and
// what an error of the cloud search tells the user.
#pragma once

#include "app/record_timeline.h"
#include "streams/cloud_file.h"
#include "streams/cloud_time.h"

namespace records {

// The searched day as the cloud player's day and span; the start and end
// minutes of the search record bound the span.
VQ_CLOUD_TIME CloudDaySpan(const QN_NET_SEARCH_FILE& search);

// A cloud segment as a record-file entry: its name (at most 107 characters),
// its start and end turned from seconds into local date and time, and the
// index's third value in the valid-flag field. The size is not known here.
QN_NET_REMOTE_FILE CloudRecordFile(const VQ_CLOUD_FILE& segment);

// The tip for a cloud search's result code; null for success. Codes without
// a tip of their own (a failed download) are a failed search all the same.
const char* CloudSearchTip(int code);

} // namespace records
