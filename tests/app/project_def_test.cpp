// The project helpers: date-times across day-light saving, the code tables,
// template paths and the monitor table.
#include <gtest/gtest.h>

#include <string>

#include "ProjectDef.h"
#include "support/scoped_env.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"

namespace {

TEST(ProjectDef, LocalDatesFollowTheTimeZone)
{
    {
        // The inner block confines the UTC setting, so the zone set further down is the only one
        // in force for the later checks.
        testing_support::ScopedEnv tz("TZ", "UTC");
        // 1 January 2020 is 18262 days after the epoch, and 18262 * 86400 = 1577836800. Under UTC
        // no offset can hide an error in the calendar arithmetic.
        EXPECT_EQ(LocalDateToTime(2020, 1, 1, 0, 0, 0), 1577836800);
        EXPECT_EQ(LocalDateToTime(1970, 1, 1, 0, 0, 1), 1);
        // The result is the second date minus the first, so swapping the two dates in the next
        // check turns 1 into -1.
        EXPECT_EQ(DiffLocalTime(2021, 12, 31, 23, 59, 59, 2022, 1, 1, 0, 0, 0), 1);
        EXPECT_EQ(DiffLocalTime(2022, 1, 1, 0, 0, 0, 2021, 12, 31, 23, 59, 59), -1);
    }
    // In a POSIX zone string the sign is reversed: CET-1 is one hour ahead of UTC. The rules name
    // the last Sunday of March and of October, which in 2021 are the 28th and the 31st.
    testing_support::ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // Summer time, without the caller saying so: 12:00 CEST is 10:00 UTC.
    EXPECT_EQ(LocalDateToTime(2021, 7, 1, 12, 0, 0), 1625133600);
    // The night the clocks go forward has 23 hours, the one they go back 25.
    EXPECT_EQ(DiffLocalTime(2021, 3, 28, 0, 0, 0, 2021, 3, 29, 0, 0, 0), 23 * 3600);
    // Midnight on 31 October is still CEST (22:00 UTC the day before) and midnight on 1 November
    // is CET (23:00 UTC), hence 25 hours. Subtracting the calendar fields alone would give 24.
    EXPECT_EQ(DiffLocalTime(2021, 10, 31, 0, 0, 0, 2021, 11, 1, 0, 0, 0), 25 * 3600);
}

TEST(ProjectDef, ResolutionCodes)
{
    // Width and height must match as a pair: 640 x 576 mixes two listed sizes and 480 x 640 swaps
    // one, and both get the fallback 65568, which is 0x10020.
    const struct {
        int w, h, code;
    } cases[] = {{640, 480, 0x1020},   {704, 576, 0x1020},   {768, 576, 0x1020},   {1280, 1024, 0x2020},
                 {1280, 1080, 0x2020}, {1792, 1536, 0x3020}, {2048, 1536, 0x3020}, {1280, 960, 0x4020},
                 {2448, 2048, 0x5020}, {1920, 1080, 0x6020}, {1024, 1024, 0x7020}, {1536, 1536, 0x8020},
                 {2560, 1920, 0x9020}, {4000, 3000, 0xA020}, {640, 576, 65568},    {480, 640, 65568},
                 {0, 0, 65568}};
    for (const auto& c : cases) EXPECT_EQ(GetResolutionCode(c.w, c.h), c.code) << c.w << "x" << c.h;
}

// A size the table does not list is unwrapped in a reference frame of its
// own shape: a 2048 x 2048 circle stays round (0x10020 names 1280 x 720).
TEST(ProjectDef, UnwrapResolutionCodesKeepThePictureShape)
{
    // An unlisted size takes the code of a listed one with the same ratio: 512 x 512 that of 1024
    // x 1024, 1440 x 1080 (4:3) that of 640 x 480, 2560 x 2048 (5:4) that of 1280 x 1024. 1000 x
    // 700 matches no shape, and 0 x 0 has none, so both fall back.
    const struct {
        int w, h, code;
    } cases[] = {{1920, 1080, 0x6020}, {704, 576, 0x1020},   {2048, 2048, 0x7020},
                 {512, 512, 0x7020},   {1440, 1080, 0x1020}, {3840, 2160, 0x6020},
                 {2560, 2048, 0x2020}, {1000, 700, 65568},   {0, 0, 65568}};
    for (const auto& c : cases) EXPECT_EQ(GetUnwrapResolutionCode(c.w, c.h), c.code) << c.w << "x" << c.h;
}

TEST(ProjectDef, TemplatePaths)
{
    InitProjectDef();
    const std::wstring folder = ProjectExePath();
    // The tilt picks the folder and the model the file in it; the same model number means another
    // file on the wall than on top or floor. An unlisted tilt (45) or model (3, -1) yields the
    // bare program folder.
    const struct {
        int tilt, model;
        const wchar_t* tail;
    } cases[] = {{0, 0, L"/DPTZtemplate/wall/1L.txt"},     {0, 1, L"/DPTZtemplate/wall/1L3P.txt"},
                 {0, 2, L"/DPTZtemplate/wall/4P1L.txt"},   {90, 0, L"/DPTZtemplate/top/4P1O.txt"},
                 {90, 1, L"/DPTZtemplate/top/1O4P.txt"},   {90, 2, L"/DPTZtemplate/top/1O3P.txt"},
                 {-90, 0, L"/DPTZtemplate/floor/4P1O.txt"}, {-90, 1, L"/DPTZtemplate/floor/1O4P.txt"},
                 {-90, 2, L"/DPTZtemplate/floor/1O3P.txt"}, {45, 0, L""},
                 {0, 3, L""},                               {90, -1, L""}};
    for (const auto& c : cases) {
        wchar_t path[kProjectPathCapacity];
        // The return value is 0 for unlisted pairs too, so a caller can tell them only by the
        // path.
        EXPECT_EQ(GetDPTZTemplatePath(c.tilt, c.model, path, kProjectPathCapacity), 0);
        EXPECT_EQ(std::wstring(path), folder + c.tail) << c.tilt << " " << c.model;
    }
    wchar_t small[8];
    // Filling the buffer with a non-zero character means that the terminator found below must have
    // been written by the call.
    std::fill(std::begin(small), std::end(small), L'x');
    GetDPTZTemplatePath(0, 0, small, 8);
    // Eight slots hold seven characters and the terminator. The expected text is joined first and
    // cut afterwards, so the check holds whatever the length of the program folder.
    EXPECT_EQ(std::wstring(small), (folder + L"/DPTZtemplate/wall/1L.txt").substr(0, 7)) << "cut and terminated";
}

TEST(ProjectDef, ResultCodeTexts)
{
    // Several codes share one text, and others show their number. Neighbouring values need not
    // behave alike: 1310 reads as a connect failure while 1302 prints its number, so a range check
    // cannot replace the table.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, ""},
        {100, "The account has been registered."},
        {110, "Incorrect password."},
        {107, "No more demo account is available."},
        {802, "Incorrect code."},
        {1201, "The account is already signed in on another phone or pad."},
        {QN_NET_ERR_NOT_INIT, "Failed to initialize!"},
        {QN_NET_ERR_NO_LINK, "Server is offline, reconnecting..."},
        {QN_NET_ERR_IPC_NO_LINK, "Camera Offline!"},
        {QN_NET_ERR_CAMERA_OFFLINE, "Camera Offline!"},
        {QN_NET_ERR_LOGIN_CONNECT, "Connect failed!"},
        {QN_NET_ERR_SOCKET, "Connect failed!"},
        {QN_NET_ERR_SEND, "Connect failed!"},
        {QN_NET_ERR_NOT_SUPPORTED,
         "This firmware does not support the function,please upgrade to the latest firmware."},
        {QN_NET_ERR_ILLEGAL_PARAM, "Improper parameter."},
        {QN_NET_ERR_TIMEOUT, "Connect timeout!"},
        {QN_NET_ERR_VIDEO_NO_LINK, "Connect failure!"},
        {QN_NET_ERR_LOCAL_CONNECT, "Connect failure!"},
        {QN_NET_ERR_NO_DATA, "Connect failure!"},
        {QN_NET_ERR_ALARM_PIC_BUSY, "Connect failure!"},
        {1310, "Connect failure!"},
        {1, "Connect failure!"},
        {QN_NET_ERR_MGR_CONNECT, "Error Code: 11510"},
        {QN_NET_ERR_SIGN_IN, "Error Code: 1203"},
        {1302, "Error Code: 1302"},
        {-5, "Error Code: -5"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetLoginErrorText(c.code).toStdString(), c.text) << c.code;
}

TEST(ProjectDef, FiveMonitorsKeepFour)
{
    InitProjectDef();
    // The monitor table outlives a single test, so it is emptied by InitProjectDef and checked
    // before any monitor is added.
    EXPECT_EQ(ProjectMonitorCount(), 0);
    for (int i = 0; i < 5; ++i) {
        // The monitors stand side by side, so each left edge tells which call stored the
        // rectangle.
        const QN_MONITOR_RECT rect{i * 1920, 0, (i + 1) * 1920, 1080};
        EXPECT_EQ(MonitorEnumProc(&rect, nullptr, &rect, 0), 1) << "the enumeration goes on";
    }
    // The fifth call returned 1 like the others but added nothing. Index 3 is therefore the last
    // valid one, spanning 5760 to 7680, and index 4 is refused.
    ASSERT_EQ(ProjectMonitorCount(), 4);
    QN_MONITOR_RECT last{};
    ASSERT_TRUE(ProjectMonitorRect(3, &last));
    EXPECT_EQ(last.left, 3 * 1920);
    EXPECT_EQ(last.right, 4 * 1920);
    EXPECT_FALSE(ProjectMonitorRect(4, &last));
    InitProjectDef();
    EXPECT_EQ(ProjectMonitorCount(), 0);
}

}  // namespace
