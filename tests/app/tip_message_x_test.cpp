// The tip window on a private X server, as the server itself reports it.
#include <gtest/gtest.h>

#include "TipMessage.h"
#include "support/installed_tools.h"
#include "support/qt_test_env.h"
#include "support/run_command.h"

namespace {

using testing_support::RunCommand;

// Error output is merged into the result, so when xwininfo fails its message appears in the text
// and the searches for a state or geometry find nothing.
std::string WindowInfo(WId window)
{
    return RunCommand("DISPLAY=" + qt_test::XDisplay() + " xwininfo -id " + std::to_string(window) + " 2>&1").output;
}

TEST(TipMessageOnX, ShowsAtThePointAndUnmapsOnTheFourthTick)
{
    ASSERT_TRUE(qt_test::OnPrivateXvfb());
    ASSERT_TRUE(testing_support::Installed({"xwininfo"}));
    TipMessage tip;
    tip.moveTo(900, 700);
    tip.showMsg("Camera Offline, Please check network connect.");
    const WId window = tip.winId();
    // The server maps the window some time after showMsg, so its state is polled until it turns
    // viewable.
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return WindowInfo(window).find("IsViewable") != std::string::npos; }));
    const std::string shown = WindowInfo(window);
    // The point is near the window's bottom right corner: 900 - 260 - 2 = 638 and 700 - 150 - 2 =
    // 548.
    EXPECT_NE(shown.find("-geometry 260x150+638+548"), std::string::npos) << shown;

    // Stops one tick short of the limit, so the window must still be viewable; the next call is
    // the one that unmaps it.
    for (int tick = 1; tick < TipMessage::kTicksShown; ++tick) tip.disapper();
    qt_test::ProcessUntil([] { return true; });
    EXPECT_NE(WindowInfo(window).find("IsViewable"), std::string::npos);
    tip.disapper();
    EXPECT_TRUE(qt_test::ProcessUntil([&] { return WindowInfo(window).find("IsUnMapped") != std::string::npos; }));

    // Centred on a point, shown again.
    tip.centreOn(611, 319);
    tip.showMsg("Please select a device in list.");
    // Centring halves the size: 611 - 130 = 481 and 319 - 75 = 244.
    EXPECT_TRUE(qt_test::ProcessUntil([&] {
        return WindowInfo(window).find("-geometry 260x150+481+244") != std::string::npos;
    })) << WindowInfo(window);
}

} // namespace
