// The hosting pattern on the offscreen platform: load, publish, relay, reload.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include "qml_host.h"
#include "support/qt_test_env.h"
#include "support/wait_until.h"
#include "title_bar.h"

namespace {

using qt_test::StandInController;

// The controller side of the title bar, wired by signature as the main window does it.
void ConnectLikeTheController(TitleBar& bar, StandInController& controller)
{
    // Connections by signature are matched as text at run time. A misspelt or changed signature
    // still compiles and merely prints a warning, so it would show up here as a call that the
    // controller never gets.
    QObject::connect(&bar, SIGNAL(quitSignal()), &controller, SLOT(exitAppSlot()));
    QObject::connect(&bar, SIGNAL(maxSizeSignal(bool)), &controller, SLOT(maxSizeWinSlot(bool)));
    QObject::connect(&bar, SIGNAL(minSizeSignal()), &controller, SLOT(minSizeWinSlot()));
    QObject::connect(&bar, SIGNAL(userSignal()), &controller, SLOT(userSlot()));
    QObject::connect(&bar, SIGNAL(openMenuSignal()), &controller, SLOT(openMenuSlot()));
    QObject::connect(&bar, SIGNAL(dragSignal(int,int)), &controller, SLOT(dragSlot(int,int)));
}

TEST(QmlHost, SecondInitialisationReusesViewAndContainerAndReloads)
{
    QWidget window;
    TitleBar bar;
    bar.initComponent(&window, QRect(0, 0, 800, 60));
    QQuickView* view = bar.quickView();
    QWidget* container = bar.container();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(container, nullptr);
    QQuickItem* firstRoot = view->rootObject();
    ASSERT_NE(firstRoot, nullptr);
    EXPECT_EQ(firstRoot->width(), 800);

    bar.initComponent(&window, QRect(0, 0, 640, 50));
    EXPECT_EQ(bar.quickView(), view);
    EXPECT_EQ(bar.container(), container);
    // The container is the bar's only direct child widget. A second one would mean that the
    // repeated call had stacked a new view over the old.
    EXPECT_EQ(bar.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    // The root is fetched again because loading the document anew replaces it; firstRoot must not
    // be used after the second initComponent().
    ASSERT_NE(view->rootObject(), nullptr);
    EXPECT_EQ(view->rootObject()->width(), 640);
    EXPECT_EQ(bar.getComponentSize(), QSize(640, 50));
    // Equal minimum and maximum sizes pin the container, so both have to follow each new size.
    EXPECT_EQ(container->minimumSize(), QSize(640, 50));
    EXPECT_EQ(container->maximumSize(), QSize(640, 50));
}

TEST(QmlHost, MissingDocumentIsReportedAndLeavesNoRoot)
{
    QWidget owner;
    views::QmlHost host(&owner, views::HostKind::Dialog);
    EXPECT_FALSE(host.load(views::PanelUrl("NoSuchPanel.qml"), {}));
    EXPECT_EQ(host.root(), nullptr);
    StandInController controller;
    // Without a root there is nothing to connect to, and the caller learns it from the result.
    // embed() still gives the owner its size, so a missing document does not upset the layout.
    EXPECT_FALSE(host.connectRoot(SIGNAL(closeSignal()), &controller, SLOT(exitAppSlot())));
    host.embed(QRect(0, 0, 300, 200));
    EXPECT_EQ(owner.size(), QSize(300, 200));
}

TEST(QmlHost, DialogDocumentTakesTheViewSize)
{
    QWidget owner;
    views::QmlHost host(&owner, views::HostKind::Dialog);
    ASSERT_TRUE(host.load(views::PanelUrl("HideButton.qml"), {}));
    host.embed(QRect(0, 0, 240, 90));
    owner.show();
    // The document takes its size from the view, which gets there only once the shown window has
    // handled its events, hence the wait.
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return host.root()->width() == 240; }));
    EXPECT_EQ(host.root()->height(), 90);
}

TEST(TitleBar, DocumentSignalsReachTheControllerThroughTheRelays)
{
    QWidget window;
    TitleBar bar;
    bar.initComponent(&window, QRect(0, 0, 800, 60));
    StandInController controller;
    ConnectLikeTheController(bar, controller);
    QQuickItem* root = bar.quickView()->rootObject();
    ASSERT_NE(root, nullptr);

    // Invoking a signal by name emits it. From the root it passes through the bar's own signal,
    // often under another name, to the controller: closeSignal, quitSignal, exitAppSlot.
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "closeSignal"));
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "maxSizeSignal", Q_ARG(bool, true)));
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "minSizeSignal"));
    // The document sends a bool here, but the bar's userSignal() has no argument, so the value
    // ends at the relay.
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "userSignal", Q_ARG(bool, false)));
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "menuSignal"));
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "dragSignal", Q_ARG(int, 7), Q_ARG(int, -3)));

    std::vector<QString> order;
    for (const auto& call : controller.calls) order.push_back(call.slot);
    // No events are handled between the emits and this check, so each relay has to deliver
    // directly and in the order of the emits.
    EXPECT_EQ(order, (std::vector<QString>{"exitAppSlot", "maxSizeWinSlot", "minSizeWinSlot", "userSlot",
                                           "openMenuSlot", "dragSlot"}));
    EXPECT_EQ(controller.last("maxSizeWinSlot"), std::vector<int>{1});
    EXPECT_EQ(controller.last("dragSlot"), (std::vector<int>{7, -3}));
}

TEST(TitleBar, HostRequestsReachTheDocument)
{
    QWidget window;
    TitleBar bar;
    bar.initComponent(&window, QRect(0, 0, 800, 60));
    QQuickItem* root = bar.quickView()->rootObject();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->property("m_strUser").toString(), "Login here");

    bar.setUser(true, QString::fromUtf8("月 user"));
    EXPECT_TRUE(root->property("m_bLogin").toBool());
    EXPECT_EQ(root->property("m_strUser").toString(), QString::fromUtf8("月 user"));

    bar.setAppFocus(false);
    EXPECT_FALSE(root->property("m_bAppFocus").toBool());

    // The brand variant the program applies.
    EXPECT_EQ(root->property("color0").value<QColor>(), QColor("#4eb5f7"));
    EXPECT_EQ(root->property("color1").value<QColor>(), QColor("#2398e9"));

    bar.setComponentSize(QRect(0, 0, 900, 60));
    // The root fetched before the resize is still the one in use: setComponentSize() adjusts the
    // loaded document without loading it again.
    EXPECT_EQ(root->width(), 900);
    EXPECT_EQ(bar.container()->maximumSize(), QSize(900, 60));
}

// The first frame of a shown view comes before the call; a view that draws
// nothing is called at the bound; a call whose context is gone never comes.
// Each call comes once.
TEST(AfterNextFrame, CallsOnceAfterTheFrameOrAtTheBoundAndNeverWithoutItsContext)
{
    QWidget owner;
    views::QmlHost host(&owner, views::HostKind::Dialog);
    ASSERT_TRUE(host.load(views::PanelUrl("HideButton.qml"), {}));
    host.embed(QRect(0, 0, 240, 90));
    // The spy connects before AfterNextFrame() does, so it has already counted the frame when the
    // call comes.
    QSignalSpy frames(host.view(), &QQuickWindow::frameSwapped);
    QObject context;
    int calls = 0, framesAtTheCall = -1;
    // The bound is long enough that the frame should come first; a call made at the bound without
    // any frame would leave the count at 0 and fail the check below.
    views::AfterNextFrame(host.view(), &context, testing_support::kEventBoundMs, [&] {
        ++calls;
        framesAtTheCall = frames.count();
    });
    owner.show();
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return calls > 0; }));
    EXPECT_GE(framesAtTheCall, 1) << "called before the view drew a frame";

    QWidget hidden;
    views::QmlHost unseen(&hidden, views::HostKind::Dialog);
    ASSERT_TRUE(unseen.load(views::PanelUrl("HideButton.qml"), {}));
    int unseenCalls = 0;
    // This view's owner is never shown, so no frame arrives and only the bound of 20 ms can bring
    // the call.
    views::AfterNextFrame(unseen.view(), &context, 20, [&] { ++unseenCalls; });
    int goneCalls = 0;
    {
        // The context dies at the end of this block, before any events are handled, so its bound
        // runs out with nobody left to call.
        QObject gone;
        views::AfterNextFrame(unseen.view(), &gone, 20, [&] { ++goneCalls; });
    }
    // A later timer of the same thread fires after both bounds have passed.
    bool later = false;
    // That a call never comes can only be checked at a definite later moment. At 60 ms both bounds
    // of 20 ms are long due.
    QTimer::singleShot(60, &context, [&] { later = true; });
    ASSERT_TRUE(qt_test::ProcessUntil([&] { return later; }));
    EXPECT_EQ(unseenCalls, 1);
    EXPECT_EQ(goneCalls, 0);
    // The shown view may have drawn more frames during the second wait; they must not repeat the
    // call.
    EXPECT_EQ(calls, 1);
}

} // namespace
