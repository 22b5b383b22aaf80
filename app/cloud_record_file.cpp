/*
 * Translates between the controller's record search and the cloud index: a search becomes a packed
 * day, a found segment becomes a list entry in local time, and a failed search becomes a message
 * to translate.
 */
#include "app/cloud_record_file.h"

#include <cstring>
#include <string>

#include <QtGlobal>

#include "platform/clock.h"
#include "views/record_file.h"

namespace records {

namespace {

QN_NET_TIME6 LocalTime6(int32_t seconds)
{
    const platform::CivilTime t = platform::ToLocalTime(seconds);
    return QN_NET_TIME6{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

} // namespace

// The date comes from the start alone and seconds are dropped: an end of 10:15:59 is passed on as
// 10:15.
VQ_CLOUD_TIME CloudDaySpan(const QN_NET_SEARCH_FILE& search)
{
    streams::CloudDay day;
    day.year = search.start.year;
    day.month = search.start.month;
    day.day = search.start.day;
    day.startHour = search.start.hour;
    day.startMinute = search.start.minute;
    day.endHour = search.end.hour;
    day.endMinute = search.end.minute;
    return streams::PackCloudTime(day);
}

QN_NET_REMOTE_FILE CloudRecordFile(const VQ_CLOUD_FILE& segment)
{
    // The index's name field need not end inside its 108 bytes.
    const std::string name(segment.name, strnlen(segment.name, sizeof segment.name));
    return MakeRecordFile(0, name, segment.sum, LocalTime6(segment.start), LocalTime6(segment.end));
}

const char* CloudSearchTip(int code)
{
    // The controller shows these through its translator.
    switch (code) {
    case -1: return QT_TRANSLATE_NOOP("MainView", "Search failed.");
    case -2: return QT_TRANSLATE_NOOP("MainView", "get credential failed.");
    case -3: return QT_TRANSLATE_NOOP("MainView", "file not exist.");
    case -4: return QT_TRANSLATE_NOOP("MainView", "parse failed.");
    case -5: return QT_TRANSLATE_NOOP("MainView", "index file parse failed.");
    // Positive codes and unlisted negative ones share the general text; only 0 gives null, so test
    // for null before translating.
    default: return code == 0 ? nullptr : QT_TRANSLATE_NOOP("MainView", "Search failed.");
    }
}

} // namespace records
