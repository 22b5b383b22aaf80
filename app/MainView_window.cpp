// The frameless main window: the title bar moves, minimises, maximises and
// restores it, opens the main menu and the About dialog. The window keeps
// its rectangle; every change of size lays the panels out again.
#include "MainView.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include "Depend/qn_log.h"
#include "app/ProjectDef.h"
#include "app/QNSplitfunc.h"
#include "app/settings_files.h"
#include "views/ListBarView.h"
#include "views/info_dialogs.h"
#include "views/status_bar.h"
#include "views/title_bar.h"

namespace {

const QSize kAboutSize(465, 285);
const char kBuildDate[] = "12/08/2020";
const char kVersionText[] = "Ostrel S V1.0.8";

} // namespace

// Only computes the rectangles; layOutPanels applies them. All are in the window's own
// coordinates, and a hidden list gives its column to the video and the play bar.
void MainView::setPanelRects(const QSize& size, bool listShown)
{
    const int width = size.width();
    const int height = size.height();
    const int videoLeft = listShown ? kVideoLeft : 0;
    // A QRect made from two points includes both corners, hence the - 1: a width of 1000 with the
    // video starting at 200 ends at 999 and is 800 wide.
    videoRect_ = QRect(QPoint(videoLeft, kVideoTop), QPoint(width - 1, height - 1));
    // Ends exactly where statusRect_ begins, since kVideoTop plus this height is height -
    // kPlayBarHeight.
    videoAboveBarRect_ = QRect(videoLeft, kVideoTop, videoRect_.width(), height - kVideoTop - kPlayBarHeight);
    titleRect_ = QRect(0, 0, width, kTitleHeight);
    listRect_ = QRect(0, kVideoTop, kListWidth, height - kVideoTop);
    statusRect_ = QRect(videoLeft, height - kPlayBarHeight, videoRect_.width(), kPlayBarHeight);
}

// Does nothing if the window already has this rectangle. Panels not yet created are skipped.
void MainView::layOutPanels(const QRect& window)
{
    if (window == geometry()) return;
    // A list bar that does not exist yet counts as shown, so its column is kept free.
    const bool listShown = listBar_ == nullptr || listBar_->isBarShown();
    windowRect_ = window;
    setPanelRects(window.size(), listShown);
    setGeometry(windowRect_);
    if (titleBar_ != nullptr) {
        titleBar_->setGeometry(titleRect_);
        titleBar_->setComponentSize(titleRect_);
    }
    if (listBar_ != nullptr) {
        listBar_->setGeometry(listRect_);
        // Components are placed in the panel's own coordinates, so the rectangle starts at 0,0;
        // titleRect_ starts there anyway and is passed as it is.
        listBar_->setComponentSize(QRect(QPoint(0, 0), listRect_.size()));
    }
    if (statusBar_ != nullptr) {
        statusBar_->setGeometry(statusRect_);
        statusBar_->setComponentSize(QRect(QPoint(0, 0), statusRect_.size()));
    }
    if (videoHost_ != nullptr) {
        videoHost_->setGeometry(videoAboveBarRect_);
        QNSplitfunc::layout(splitModel_, videoAboveBarRect_.size(), {player_});
        tfRefit_ = true;
        // The video area has changed, so a waiting sign on show has to be centred again.
        if (waitingShown_.load()) showWaitingAtCentre();
    }
    update();
}

// Tries the project's own monitor list, then Qt's screen of the same index, then the primary
// screen, and with no screen at all a rectangle of the default window size.
QRect MainView::monitorRect() const
{
    QN_MONITOR_RECT monitor{};
    if (ProjectMonitorRect(windowIndex_, &monitor)) {
        // Right and bottom lie just outside the monitor, so plain differences give the size: left
        // 1920 and right 3840 make a width of 1920.
        return QRect(monitor.left, monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top);
    }
    // Start-up counts the monitors before the window exists; a window made
    // without that step keeps to the screens Qt knows.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (windowIndex_ >= 0 && windowIndex_ < screens.size()) return screens[windowIndex_]->geometry();
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->geometry() : QRect(0, 0, kWindowWidth, kWindowHeight);
}

// The kept rectangle moves along with the window, so that successive offsets add up. The size is
// unchanged and the panels need no new layout.
void MainView::dragSlot(int xoffset, int yoffset)
{
    windowRect_.translate(xoffset, yoffset);
    move(windowRect_.topLeft());
}

void MainView::maxSizeWinSlot(bool bMax)
{
    const QRect monitor = monitorRect();
    if (bMax) {
        layOutPanels(monitor);
        return;
    }
    // Restoring centres the window on its monitor, wherever it was before.
    layOutPanels(QRect(monitor.left() + (monitor.width() - kWindowWidth) / 2,
                       monitor.top() + (monitor.height() - kWindowHeight) / 2, kWindowWidth, kWindowHeight));
}

void MainView::minSizeWinSlot() { showMinimized(); }

void MainView::openMenuSlot()
{
    if (mainMenu_ == nullptr) return;
    // Below the title bar, its right edge on the bar's right edge.
    const int width = mainMenu_->sizeHint().width();
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. A title bar 1000 wide
    // and a menu 150 wide give x = 999 + 1 - 150 = 850, which is then turned into screen
    // coordinates as exec expects.
    mainMenu_->exec(mapToGlobal(QPoint(titleRect_.right() + 1 - width, titleRect_.bottom() + 1)));
    update();
}

void MainView::aboutSlot(bool)
{
    AboutWidget dialog;
    dialog.setInfo(kVersionText, kBuildDate);
    dialog.initComponent(nullptr, kAboutSize);
    dialog.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    dialog.centerOn(monitorRect());
    // The dialog lives on the stack, so the pointer is set only while exec runs and cleared before
    // the dialog is destroyed.
    aboutDialog_ = &dialog;
    dialog.exec();
    aboutDialog_ = nullptr;
}

void MainView::fullScreenSlot(int iDialogID, bool bFull)
{
    QNDebugPrint("%s(%d) iDialogID:%d bFull:%d\n", "MainView::fullScreenSlot", __LINE__, iDialogID, bFull ? 1 : 0);
}

void MainView::linkBarSizeChangedSlot(int iWid, int iHei)
{
    QNDebugPrint("%s(%d) iWid:%d iHei:%d\n", "MainView::linkBarSizeChangedSlot", __LINE__, iWid, iHei);
}

void MainView::setAppFocus(bool focus)
{
    if (titleBar_ != nullptr) titleBar_->setAppFocus(focus);
}

// Returns the index of the first visible window that is neither bound nor taken, or -1. Marking it
// taken reserves it before a player is bound, so a second call does not hand out the same window
// while the mark stands.
int MainView::takeFreeWindow(const std::vector<QNPlayer*>& windows)
{
    for (std::size_t i = 0; i < windows.size(); ++i) {
        QNPlayer* window = windows[i];
        if (window == nullptr || !window->isVisibleCached() || window->isBound() || window->taken) continue;
        window->taken = true;
        return static_cast<int>(i);
    }
    return -1;
}

bool MainView::screenColoursEnough()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Depth is in bits per pixel, so 8 means 256 colours; when no screen is known the check
    // passes.
    return screen == nullptr || screen->depth() >= 8;
}

void MainView::logFontFamilies()
{
    QNDebugPrint("%s\n", QGuiApplication::font().defaultFamily().toUtf8().constData());
    const QFontDatabase fonts;
    for (const QString& family : fonts.families()) {
        if (!fonts.styles(family).isEmpty()) QNDebugPrint("%s\n", family.toUtf8().constData());
    }
}
