// Runs the tests inside one QApplication: on a private Xvfb for the tests that
// drive real input (OSTRELS_QT_TEST_ON_X), else on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>

#include "support/qt_test_env.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#ifdef OSTRELS_QT_TEST_ON_X
#include "support/x_test_support.h"
#endif

namespace qt_test {

namespace {

std::string g_display;
std::string g_xvfbError;

// The tests of a binary on X drive a real X server: without one, the run
// fails with Xvfb's reason, and so does each test that asks for the server
// (OnPrivateXvfb). A fatal failure here would instead mark every test as
// skipped.
class XvfbDidNotStart : public ::testing::Environment {
    void SetUp() override { ADD_FAILURE() << "the private Xvfb did not start: " << g_xvfbError; }
};

} // namespace

const std::string& XDisplay()
{
    return g_display;
}

::testing::AssertionResult OnPrivateXvfb()
{
    if (!g_display.empty()) return ::testing::AssertionSuccess();
    if (!g_xvfbError.empty()) return ::testing::AssertionFailure() << "the private Xvfb did not start: " << g_xvfbError;
    return ::testing::AssertionFailure() << "this test runs on the offscreen platform: its binary must define "
                                            "OSTRELS_QT_TEST_ON_X";
}

} // namespace qt_test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    testing_support::ScopedEnv backend("QT_QUICK_BACKEND", "software");
    testing_support::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    // Qt's runtime folder, of this run's own (mkdtemp makes it 0700, as Qt wants).
    testing_support::TempFolder runtime;
    testing_support::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.Path().c_str());
    // Qt's own settings (a file dialog's history) and a sound client's cookie,
    // of this process and the programs it starts, stay in it too, out of the
    // user's configuration folder.
    const std::string config = runtime.Path() + "/config";
    testing_support::ScopedEnv configHome("XDG_CONFIG_HOME", config.c_str());
#ifdef OSTRELS_QT_TEST_ON_X
    ddshow_test::XvfbServer xvfb("1280x800x24");
    if (xvfb.running()) {
        qt_test::g_display = xvfb.display();
        platform.Set("xcb");
    } else {
        qt_test::g_xvfbError = xvfb.error();
        ::testing::AddGlobalTestEnvironment(new qt_test::XvfbDidNotStart);
    }
#endif
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
