/*
 * Turns result codes, template choices and local date-times into values the rest of the program
 * can use, and keeps a small table of the program folder and the monitors. That table is one
 * static object reached through Tables(). InitProjectDef fills in the folder and empties the
 * monitor list, so it comes before EnumDisplayMonitors, which adds rectangles through
 * MonitorEnumProc. The folder then forms the front part of each template path. The date and text
 * helpers keep no state of their own.
 */
#include "ProjectDef.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <mutex>

#include <QCoreApplication>

#include "Depend/qn_folders.h"
#include "platform/clock.h"
#include "x11_display.h"

namespace {

// The monitor functions take the mutex for one short step each. It is not recursive, so none of
// them may call another while holding it.
struct SharedTables {
    std::mutex mutex;
    wchar_t exePath[kProjectPathCapacity] = {};
    QN_MONITOR_RECT monitors[kMaxMonitors] = {};
    int monitorCount = 0;
};

SharedTables& Tables()
{
    // Built on the first call, so code that runs during static initialisation still finds a
    // constructed table.
    static SharedTables tables;
    return tables;
}

// Templates by mount (wall 0, ceiling 90, floor -90) and layout model.
const wchar_t* const kTemplates[3][3] = {
    {L"/DPTZtemplate/wall/1L.txt", L"/DPTZtemplate/wall/1L3P.txt", L"/DPTZtemplate/wall/4P1L.txt"},
    {L"/DPTZtemplate/top/4P1O.txt", L"/DPTZtemplate/top/1O4P.txt", L"/DPTZtemplate/top/1O3P.txt"},
    {L"/DPTZtemplate/floor/4P1O.txt", L"/DPTZtemplate/floor/1O4P.txt", L"/DPTZtemplate/floor/1O3P.txt"}};

// A range of codes with both ends included; a single code has first equal to last.
struct CodeText {
    int first, last;
    const char* text;
};

constexpr const char* kConnectFailure = QT_TRANSLATE_NOOP("ProjectDef", "Connect failure!");

// The ranges do not overlap, so their order does not affect the result; keep it so, because the
// lookup stops at the first match. QT_TRANSLATE_NOOP only marks the texts for extraction. The
// translation happens at lookup, under the same "ProjectDef" context.
constexpr CodeText kCodeTexts[] = {
    {100, 100, QT_TRANSLATE_NOOP("ProjectDef", "The account has been registered.")},
    {102, 102, QT_TRANSLATE_NOOP("ProjectDef", "The account does not exist.")},
    {104, 104, QT_TRANSLATE_NOOP("ProjectDef", "Incorrect password.")},
    {110, 110, QT_TRANSLATE_NOOP("ProjectDef", "Incorrect password.")},
    {105, 105, QT_TRANSLATE_NOOP("ProjectDef", "Failed to get camera list!")},
    {106, 107, QT_TRANSLATE_NOOP("ProjectDef", "No more demo account is available.")},
    {302, 302, QT_TRANSLATE_NOOP("ProjectDef", "Login failed,Please check the network settings and try again!")},
    {401, 401, QT_TRANSLATE_NOOP("ProjectDef", "Failed to add!")},
    {403, 403, QT_TRANSLATE_NOOP("ProjectDef", "Failed to delete the camera!")},
    {416, 416, QT_TRANSLATE_NOOP("ProjectDef", "Can not share to yourself.")},
    {417, 417, QT_TRANSLATE_NOOP("ProjectDef", "You can't share to more account.")},
    {800, 800, QT_TRANSLATE_NOOP("ProjectDef", "Obtain failed!")},
    {801, 802, QT_TRANSLATE_NOOP("ProjectDef", "Incorrect code.")},
    {1201, 1201, QT_TRANSLATE_NOOP("ProjectDef", "The account is already signed in on another phone or pad.")},
    {11500, 11500, QT_TRANSLATE_NOOP("ProjectDef", "Failed to initialize!")},
    {11501, 11501, QT_TRANSLATE_NOOP("ProjectDef", "Server is offline, reconnecting...")},
    {11503, 11503, QT_TRANSLATE_NOOP("ProjectDef", "Camera Offline!")},
    {12005, 12005, QT_TRANSLATE_NOOP("ProjectDef", "Camera Offline!")},
    {11507, 11507, QT_TRANSLATE_NOOP("ProjectDef", "Connect failed!")},
    {12000, 12003, QT_TRANSLATE_NOOP("ProjectDef", "Connect failed!")},
    {11509, 11509,
     QT_TRANSLATE_NOOP("ProjectDef",
                       "This firmware does not support the function,please upgrade to the latest firmware.")},
    {14000, 14000, QT_TRANSLATE_NOOP("ProjectDef", "Improper parameter.")},
    {15000, 15000, QT_TRANSLATE_NOOP("ProjectDef", "Connect timeout!")},
    {1, 2, kConnectFailure},         {101, 101, kConnectFailure},     {103, 103, kConnectFailure},
    {108, 109, kConnectFailure},     {111, 113, kConnectFailure},     {200, 204, kConnectFailure},
    {300, 301, kConnectFailure},     {400, 400, kConnectFailure},     {402, 402, kConnectFailure},
    {404, 415, kConnectFailure},     {418, 419, kConnectFailure},     {500, 501, kConnectFailure},
    {600, 603, kConnectFailure},     {700, 700, kConnectFailure},     {803, 807, kConnectFailure},
    {900, 900, kConnectFailure},     {1000, 1008, kConnectFailure},   {1100, 1109, kConnectFailure},
    {1200, 1200, kConnectFailure},   {1202, 1202, kConnectFailure},   {1300, 1301, kConnectFailure},
    {1303, 1310, kConnectFailure},   {1400, 1400, kConnectFailure},   {1500, 1500, kConnectFailure},
    {11502, 11502, kConnectFailure}, {11504, 11506, kConnectFailure}, {11508, 11508, kConnectFailure},
    {12004, 12004, kConnectFailure}, {13000, 13000, kConnectFailure}, {16000, 16001, kConnectFailure}};

}  // namespace

int64_t LocalDateToTime(int year, int month, int day, int hour, int minute, int second)
{
    platform::CivilTime civil;
    civil.year = year;
    civil.month = month;
    civil.day = day;
    civil.hour = hour;
    civil.minute = minute;
    civil.second = second;
    // As in struct tm, a negative value says that it is not known whether daylight saving applies.
    civil.isDst = -1;
    return platform::FromLocalTime(civil).value_or(-1);
}

// Negative when the second date-time is the earlier one: from 10:00:30 to 10:00:00 on one day
// gives -30.
int64_t DiffLocalTime(int year1, int month1, int day1, int hour1, int minute1, int second1, int year2, int month2,
                      int day2, int hour2, int minute2, int second2)
{
    return LocalDateToTime(year2, month2, day2, hour2, minute2, second2) -
           LocalDateToTime(year1, month1, day1, hour1, minute1, second1);
}

int GetDPTZTemplatePath(int tilt, int model, wchar_t* path, int capacity)
{
    if (!path || capacity <= 0) return 0;
    // Maps the tilt to a row of kTemplates, with -1 for an angle that has none. Tilt 90 with model
    // 1 takes row 1, column 1, which is "/DPTZtemplate/top/1O4P.txt".
    const int mount = tilt == 0 ? 0 : tilt == 90 ? 1 : tilt == -90 ? 2 : -1;
    std::wstring text = ProjectExePath();
    if (mount >= 0 && model >= 0 && model <= 2) text += kTemplates[mount][model];
    // One character is held back for the terminator: a capacity of 260 copies at most 259, and a
    // capacity of 1 writes an empty string.
    const size_t length = std::min(text.size(), size_t(capacity - 1));
    std::wmemcpy(path, text.data(), length);
    path[length] = L'\0';
    return 0;
}

// Code 107 falls in the range 106 to 107 and gets its text. Code 1302 is in no range, so it ends
// as "Error Code: 1302", as does a negative code with its sign.
QString GetLoginErrorText(int code)
{
    if (code == 0) return QString();
    for (const auto& entry : kCodeTexts)
        if (code >= entry.first && code <= entry.last) return QCoreApplication::translate("ProjectDef", entry.text);
    return QCoreApplication::translate("ProjectDef", "Error Code:") + QLatin1Char(' ') + QString::number(code);
}

void InitProjectDef()
{
    SharedTables& t = Tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::wmemset(t.exePath, L'\0', kProjectPathCapacity);
    QNGetExePath(t.exePath, kProjectPathCapacity);
    t.exePath[kProjectPathCapacity - 1] = L'\0';
    // Old rectangles stay in the array, but ProjectMonitorRect checks against this count and so no
    // longer gives them out.
    t.monitorCount = 0;
}

// Points into the static table, so the pointer stays valid while the program runs. The text is
// empty until InitProjectDef has run.
const wchar_t* ProjectExePath() { return Tables().exePath; }

int MonitorEnumProc(QN_HMONITOR monitor, void*, const QN_MONITOR_RECT*, intptr_t)
{
    SharedTables& t = Tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    // A rectangle beyond the fourth is dropped, yet the return value still lets the enumeration go
    // on, so the caller can count every monitor.
    if (monitor && t.monitorCount < kMaxMonitors) t.monitors[t.monitorCount++] = *monitor;
    return 1;
}

// Must be called without the table's mutex, which MonitorEnumProc takes for each monitor. The
// result can be larger than ProjectMonitorCount: six monitors return 6 while four are kept.
// Without a display it returns 0 and leaves the table as it was.
int EnumDisplayMonitors()
{
    auto display = ostrels::x11::Display::open();
    if (!display) return 0;
    const auto monitors = display->monitors();
    for (const auto& m : monitors) {
        // A monitor is named by its rectangle, so the same address serves as both handle and clip.
        // It lives only for this turn of the loop, which is enough because the callback copies it.
        const QN_MONITOR_RECT rect{m.bounds.left, m.bounds.top, m.bounds.right, m.bounds.bottom};
        if (!MonitorEnumProc(&rect, nullptr, &rect, 0)) break;
    }
    return int(monitors.size());
}

int ProjectMonitorCount()
{
    SharedTables& t = Tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.monitorCount;
}

bool ProjectMonitorRect(int index, QN_MONITOR_RECT* rect)
{
    SharedTables& t = Tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Checked under the lock, so the count cannot change between the check and the copy.
    if (!rect || index < 0 || index >= t.monitorCount) return false;
    *rect = t.monitors[index];
    return true;
}
