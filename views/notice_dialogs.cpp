#include "notice_dialogs.h"

#include <QQuickView>

#include <utility>

#include "qml_host.h"

MessageDialog::MessageDialog(const char* document, const char* contextName, const QString& title, QWidget* parent)
    : TitledDialog(document, contextName, parent), titleText_(title)
{
    makeFramelessWindow();
    setModal(true);
}

void MessageDialog::setMsg(const QString& msg)
{
    setTitle(titleText_);
    if (views::StoreChanged(m_qsMsg, msg)) Q_EMIT sig_msg_changed();
}

void MessageDialog::documentLoaded() { connectDocument(SIGNAL(cancelSignal()), SLOT(cancelSlot())); }

void MessageDialog::cancelSlot() { Q_EMIT cancelSignal(); }

ReLoginWidget::ReLoginWidget(QWidget* parent)
    : MessageDialog("ReLogin.qml", "pReLoginView", tr("Switch server"), parent)
{}

void ReLoginWidget::setCode(int code)
{
    if (views::StoreChanged(m_iCode, code)) Q_EMIT sig_code_changed();
}

VideoLimitWidget::VideoLimitWidget(QWidget* parent)
    : MessageDialog("VideoTip.qml", "pVideoTipView", tr("Video Play Limit"), parent)
{}

namespace {

// Where the waiting box draws its first frame unseen: beyond the top left
// corner of every screen.
constexpr int kUnseenX = -10000, kUnseenY = -10000;

} // namespace

WaittingWidget::WaittingWidget(QWidget* parent) : QmlDialog("Waitting.qml", "pWaitView", parent)
{
    // A small box over the video, without a window frame of its own.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Not modal: it waits for a first picture that may never come, and the
    // user must still be able to stop that play or choose another.
    setModal(false);
    setStyleSheet(QStringLiteral("background-color: Transparent;"));
    m_qsWait = tr("Loading.");
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &WaittingWidget::delaySlot);
}

void WaittingWidget::setWait(const QString& wait)
{
    if (views::StoreChanged(m_qsWait, wait)) Q_EMIT sig_wait_changed();
}

void WaittingWidget::placeAt(int x, int y) { setGeometry(x - kWidth / 2, y - kHeight / 2, kWidth, kHeight); }

void WaittingWidget::drawFirstFrameUnseen()
{
    QQuickView* view = quickView();
    if (!view || isVisible()) return;
    unseen_ = true;
    views::AfterNextFrame(view, this, views::kFirstFrameBoundMs, [this] { endUnseen(); });
    move(kUnseenX, kUnseenY);
    // Up, but not shown as far as the controller asks.
    QDialog::setVisible(true);
}

void WaittingWidget::endUnseen()
{
    if (!std::exchange(unseen_, false)) return;
    QDialog::setVisible(false);
}

void WaittingWidget::showWait(int x, int y, int ms)
{
    placeAt(x, y);
    show();
    timer_.start(ms);
}

void WaittingWidget::setVisible(bool show, int x, int y)
{
    if (show == isShown()) return;
    if (show) placeAt(x, y);
    setVisible(show);
}

void WaittingWidget::setVisible(bool visible)
{
    // Shown or hidden for real: the unseen first frame no longer hides it.
    unseen_ = false;
    QmlDialog::setVisible(visible);
}

void WaittingWidget::delaySlot()
{
    hide();
    timer_.stop();
}
