// The play-control bar on a private X server: real clicks through xdotool,
// the marker and the file colours read back from the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <QQuickItem>
#include <QWidget>

#include "status_bar.h"
#include "support/qt_test_env.h"
#include "views/record_file.h"
#include "x_panel_fixture.h"

namespace {

using qt_test::ProcessUntil;
using qt_test::StandInController;
using views_x_test::FindVisibleItem;
using views_x_test::PanelsOnX;

bool IsRed(const QColor& colour)
{
    return colour.red() > 200 && colour.green() < 60 && colour.blue() < 60;
}

// The bar at (40, 40) in a frameless window of its own: its time line starts
// 198 to the right, its lower row 32 down; the minute band fills the row's
// upper 30 pixels, the hour band begins at 29.
constexpr int kLeft = 40, kTop = 40, kLineX = kLeft + 198, kMinuteY = kTop + 32, kHourY = kTop + 32 + 29;

struct BarWindow {
    BarWindow()
    {
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window.setGeometry(kLeft, kTop, 700, 92);
        bar.init(&window, QRect(0, 0, 700, 92), &controller);
    }
    // Shows the window; false when it did not come up in its place.
    bool show()
    {
        window.show();
        return ProcessUntil([&] { return bar.quickView()->isExposed() && window.pos() == QPoint(kLeft, kTop); });
    }

    QWidget window;
    StandInController controller;
    StatusBar bar;
};

TEST_F(PanelsOnX, PlayBarTimeLineTakesClicksAndShowsTheMarker)
{
    const int lineX = kLineX, minuteY = kMinuteY, hourY = kHourY;
    BarWindow shown;
    StatusBar& bar = shown.bar;
    StandInController& controller = shown.controller;
    QObject::connect(&bar, SIGNAL(workModeSignal(int)), &controller, SLOT(workModelSlot(int)));
    const QN_NET_REMOTE_FILE files[] = {MakeRecordFile(1, "long", 1, {2024, 5, 15, 9, 50, 0}, {2024, 5, 15, 11, 10, 0}),
                                        MakeRecordFile(1, "short", 1, {2024, 5, 15, 12, 0, 0}, {2024, 5, 15, 12, 0, 1})};
    bar.setFiles(files, 2);
    ASSERT_TRUE(shown.show());

    ASSERT_TRUE(clickItem(FindVisibleItem(bar.quickView(), "modeButton1")));
    ASSERT_TRUE(ProcessUntil([&] { return controller.count("workModelSlot") == 1; }));
    EXPECT_EQ(controller.last("workModelSlot"), std::vector<int>{1});
    ASSERT_TRUE(ProcessUntil([&] { return FindVisibleItem(bar.quickView(), "hourArea") != nullptr; }));

    // 181 of 432 pixels is 10:03:20; the marker then stands at 10:03:17, column 180.
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(lineX + 181) + " " + std::to_string(hourY + 15) + " click 1"));
    ASSERT_TRUE(ProcessUntil([&] { return controller.count("playbackSlot") == 1; }));
    EXPECT_EQ(controller.last("playbackSlot"), (std::vector<int>{10, 3, 20}));
    ddshow_test::Bgr24Image shot;
    ASSERT_TRUE(ProcessUntil([&] {
        shot = screenshot("play_bar_hour_click");
        return shot.width > 0 && IsRed(pixel(shot, lineX + 180, hourY + 27));
    }));
    EXPECT_FALSE(IsRed(pixel(shot, lineX + 179, hourY + 27)));
    EXPECT_FALSE(IsRed(pixel(shot, lineX + 181, hourY + 27)));
    // The minute band shows hour 10, all of it inside the long file: the
    // playback colour at 0.8 over the row's grey, about (106, 188, 241).
    const QColor file = pixel(shot, lineX + 320, minuteY + 16);
    EXPECT_NEAR(file.red(), 106, 4);
    EXPECT_NEAR(file.green(), 188, 4);
    EXPECT_NEAR(file.blue(), 241, 4);
    // Before nine o'clock the hour band has no file: plain grey.
    const QColor empty = pixel(shot, lineX + 100, hourY + 26);
    EXPECT_EQ(empty.red(), empty.blue());

    // 100 of 450 pixels in the minute band is minute 13, second 20 of the marker's hour.
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(lineX + 100) + " " + std::to_string(minuteY + 10) + " click 1"));
    ASSERT_TRUE(ProcessUntil([&] { return controller.count("playbackSlot") == 2; }));
    EXPECT_EQ(controller.last("playbackSlot"), (std::vector<int>{10, 13, 20}));

    ASSERT_TRUE(clickItem(FindVisibleItem(bar.quickView(), "playBackButton")));
    ASSERT_TRUE(ProcessUntil([&] { return controller.count("playSlot") == 1; }));
    EXPECT_EQ(controller.last("playSlot"), (std::vector<int>{1, 1}));
    bar.setPlayBack(true);
    ASSERT_TRUE(nextFrame(bar.quickView()));
    screenshot("play_bar_after");
}

// A copied card's day of 21 one-minute files, 10:00 to 10:20: the minute band
// of hour 10 shows those minutes and leaves the rest of the hour empty.
TEST_F(PanelsOnX, MinuteBandPaintsOnlyTheRecordedMinutes)
{
    const int lineX = kLineX, minuteY = kMinuteY;
    BarWindow shown;
    StatusBar& bar = shown.bar;
    std::vector<QN_NET_REMOTE_FILE> files;
    for (int minute = 0; minute <= 20; ++minute)
        files.push_back(MakeRecordFile(0, "", 1, {2024, 5, 15, 10, minute, 0}, {2024, 5, 15, 10, minute, 59}));
    bar.setWorkModel(2);
    bar.setFiles(files.data(), int(files.size()));
    bar.updatePos(10, 5, 0); // the band shows the marker's hour
    ASSERT_TRUE(shown.show());
    ASSERT_TRUE(ProcessUntil([&] { return FindVisibleItem(bar.quickView(), "minuteArea") != nullptr; }));

    // 450 pixels an hour: 10:10:40 lies at 80, 10:40:40 at 305, clear of the scale's marks.
    const auto isFile = [](const QColor& c) {
        return std::abs(c.red() - 106) <= 4 && std::abs(c.green() - 188) <= 4 && std::abs(c.blue() - 241) <= 4;
    };
    ddshow_test::Bgr24Image shot;
    ASSERT_TRUE(ProcessUntil([&] {
        shot = screenshot("minute_band_card_files");
        return shot.width > 0 && isFile(pixel(shot, lineX + 80, minuteY + 16));
    }));
    const QColor empty = pixel(shot, lineX + 305, minuteY + 16);
    EXPECT_FALSE(isFile(empty));
    EXPECT_EQ(empty.red(), empty.blue()) << "the row's grey";
    // The last file ends with 10:20:59, at 157 of the band.
    EXPECT_TRUE(isFile(pixel(shot, lineX + 156, minuteY + 16)));
    EXPECT_FALSE(isFile(pixel(shot, lineX + 159, minuteY + 16)));
}

} // namespace
