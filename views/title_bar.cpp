/*
 * Stands between the title document and the controller: the document's signals arrive at the slots
 * here, which emit the widget's own signals, and the setters emit signals for the document to
 * handle. These connections are made in initComponent once the document has loaded, so no request
 * passes before that.
 */
#include "title_bar.h"

#include <QCloseEvent>

#include "views/ui_variant.h"

TitleBar::TitleBar(QWidget* parent) : QWidget(parent), host_(this, views::HostKind::Bar)
{
    // Runs before any document or container exists and gives the host a first size; the real
    // rectangle comes with initComponent.
    host_.resize(100, 20);
}

void TitleBar::initComponent(QWidget* parent, const QRect& rect)
{
    // Qt hides a widget when its parent changes, and nothing in this method shows it again.
    setParent(parent);
    if (host_.load(views::PanelUrl("TITLEBAR.qml"), {{QStringLiteral("pTitleBarObj"), this}})) {
        Q_EMIT initTitleSignal(views::kUiVariant);
        Q_EMIT setComponentSizeSignal(rect.width(), rect.height());
        // The document starts out focused until setAppFocus says otherwise.
        Q_EMIT setAppFocusSignal(true);
        host_.connectRoot(SIGNAL(closeSignal()), this, SLOT(quitAppSlot()));
        host_.connectRoot(SIGNAL(maxSizeSignal(bool)), this, SLOT(maxSizeSlot(bool)));
        host_.connectRoot(SIGNAL(minSizeSignal()), this, SLOT(minSizeSlot()));
        host_.connectRoot(SIGNAL(userSignal(bool)), this, SLOT(userSlot(bool)));
        host_.connectRoot(SIGNAL(menuSignal()), this, SLOT(menuSlot()));
        host_.connectRoot(SIGNAL(dragSignal(int,int)), this, SLOT(dragSlot(int,int)));
    }
    host_.embed(rect);
}

void TitleBar::setComponentSize(const QRect& rect)
{
    host_.resize(rect.width(), rect.height());
    Q_EMIT setComponentSizeSignal(rect.width(), rect.height());
}

QSize TitleBar::getComponentSize() const
{
    return host_.componentSize();
}

void TitleBar::setAppFocus(bool focus) { Q_EMIT setAppFocusSignal(focus); }

void TitleBar::setUser(bool login, const QString& user) { Q_EMIT setUserSignal(login, user); }

void TitleBar::setTitle(const QString&) {}

void TitleBar::quitAppSlot() { Q_EMIT quitSignal(); }

void TitleBar::maxSizeSlot(bool max) { Q_EMIT maxSizeSignal(max); }

void TitleBar::minSizeSlot() { Q_EMIT minSizeSignal(); }

// The document's flag stops here; receivers get the bare request.
void TitleBar::userSlot(bool) { Q_EMIT userSignal(); }

void TitleBar::menuSlot() { Q_EMIT openMenuSignal(); }

void TitleBar::dragSlot(int xoffset, int yoffset) { Q_EMIT dragSignal(xoffset, yoffset); }

void TitleBar::mouseHoldOnTrigSlot() {}

void TitleBar::closeEvent(QCloseEvent* event)
{
    host_.close();
    QWidget::closeEvent(event);
}
