// The rules between a day's record files and the play-control bar's time
// line: the day searched, the list the time line shows (short back-to-back
// files joined), and the file that covers a moment clicked on the time line.
// Times are compared on a zone-free scale: every time of one search belongs
// to the same camera clock, so no time zone or daylight-saving change can
// reorder them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vqSDK/VlrNetSDK/qn_net_sdk.h"

// The search record as the facade's callers name it.
using VQ_FILE_SEARCH = QN_NET_SEARCH_FILE;

namespace records {

// Above this many files an indexed camera's time line joins them.
inline constexpr int kJoinAbove = 60;
// A joined entry takes at most this many files after its first.
inline constexpr int kMostJoined = 120;
// The tolerances, tried in turn, within which a click still finds a file.
inline constexpr std::array<int, 4> kLookupToleranceSeconds = {10, 30, 60, 120};

// Seconds of a record time on a zone-free scale.
int64_t TimeSeconds(const QN_NET_TIME6& time);
bool SameTime(const QN_NET_TIME6& a, const QN_NET_TIME6& b);

// The search of one whole day, from its first second to its last.
QN_NET_SEARCH_FILE DaySearch(int year, int month, int day);

// What the time line shows for a search's files. A camera that keeps a
// record index (`indexed`) cuts its recordings into many short files: with
// more than kJoinAbove of them, each file that begins exactly where the one
// before it ended joins that one's entry, up to kMostJoined files after the
// entry's first. Otherwise the files as they are.
std::vector<QN_NET_REMOTE_FILE> TimeLineEntries(const QN_NET_REMOTE_FILE* files, int count, bool indexed);

// The first file, in list order, whose span widened by `toleranceSeconds` on
// both sides holds `moment` strictly inside; -1 when none does.
int FileCovering(const QN_NET_REMOTE_FILE* files, int count, const QN_NET_TIME6& moment, int toleranceSeconds);
// The first file, in list order, that recorded `moment` (from its start up to
// its end); failing that, FileCovering with each tolerance of
// kLookupToleranceSeconds in turn. A moment where one file ends and the next
// begins is the next one's, not the earlier file's.
int FileAt(const QN_NET_REMOTE_FILE* files, int count, const QN_NET_TIME6& moment);
// Where the playback of `file` for a click at `moment` starts: the moment
// when the file recorded it, else the file's start.
QN_NET_TIME6 PlayStart(const QN_NET_REMOTE_FILE& file, const QN_NET_TIME6& moment);

} // namespace records
