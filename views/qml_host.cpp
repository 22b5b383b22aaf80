/*
 * Places a QML document inside a widget. load creates the view once and sets its source, then
 * embed wraps that view in a container under the owner, so load must come first; connectRoot also
 * needs the loaded root item. A Dialog host stretches the document to the view, while a Bar host
 * lets the document size the view and pins the container. AfterNextFrame stands apart and runs a
 * callback once, after a frame, a scene graph error or a time limit.
 */
#include "qml_host.h"

#include <memory>
#include <utility>

#include <QQmlContext>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWidget>

#include "Depend/qn_log.h"

namespace views {

QmlHost::QmlHost(QWidget* owner, HostKind kind) : owner_(owner), kind_(kind) {}

QmlHost::~QmlHost()
{
    delete view_;
    view_ = nullptr;
    delete container_.data();
}

bool QmlHost::load(const QUrl& source, const QVector<ContextProperty>& properties)
{
    if (!view_) view_ = new QQuickView();
    // Set before the source, because the document's bindings look these names up while it loads.
    for (const ContextProperty& property : properties)
        view_->rootContext()->setContextProperty(property.name, property.object);
    view_->setSource(source);
    view_->setResizeMode(kind_ == HostKind::Dialog ? QQuickView::SizeRootObjectToView
                                                   : QQuickView::SizeViewToRootObject);
    // Only Ready counts as loaded; a source still loading at this point is reported as failed.
    if (view_->status() == QQuickView::Ready) return true;
    // A panel that failed to load stays blank; say why, once per error.
    const QByteArray url = source.toString().toUtf8();
    QNLogPrint("%s(%d) %s did not load\n", __FUNCTION__, __LINE__, url.constData());
    qWarning("%s did not load", url.constData());
    for (const QQmlError& error : view_->errors()) {
        const QByteArray text = error.toString().toUtf8();
        QNLogPrint("%s(%d) %s\n", __FUNCTION__, __LINE__, text.constData());
        qWarning("%s", text.constData());
    }
    return false;
}

QQuickItem* QmlHost::root() const
{
    return view_ ? view_->rootObject() : nullptr;
}

bool QmlHost::connectRoot(const char* signal, const QObject* receiver, const char* method)
{
    QQuickItem* document = root();
    if (document && QObject::connect(document, signal, receiver, method)) return true;
    // SIGNAL() puts a digit before the signature, and the + 1 leaves it out of the log.
    QNLogPrint("%s(%d) not connected: %s\n", __FUNCTION__, __LINE__, signal + 1);
    return false;
}

void QmlHost::embed(const QRect& rect)
{
    // Created once: a second initialisation keeps the container it made first.
    if (!container_) container_ = QWidget::createWindowContainer(view_, owner_);
    position_ = rect.topLeft();
    size_ = rect.size();
    if (kind_ == HostKind::Bar) {
        container_->setMinimumSize(size_);
        container_->setMaximumSize(size_);
        container_->setGeometry(rect);
    } else {
        // The owner takes the same size, so the dialog fits its document exactly.
        container_->resize(size_);
        owner_->resize(size_);
    }
}

void QmlHost::resize(int width, int height)
{
    // Before embed there is no container and only the size is stored; embed then replaces it with
    // its own.
    size_ = QSize(width, height);
    if (!container_) return;
    container_->setMinimumSize(size_);
    container_->setMaximumSize(size_);
    container_->setGeometry(QRect(position_, size_));
}

void QmlHost::setContainerVisible(bool visible)
{
    if (container_) container_->setVisible(visible);
}

void QmlHost::close()
{
    if (view_) view_->close();
}

QUrl PanelUrl(const char* document)
{
    return QUrl(QStringLiteral("qrc:/qmlResFix/qmlRes/Bar/") + QString::fromLatin1(document));
}

void AfterNextFrame(QQuickWindow* view, QObject* context, int boundMs, std::function<void()> then)
{
    // Whichever comes first calls, and ends the others: the connections are
    // cut and the flag stops the timer's call.
    struct Waiting {
        std::function<void()> then;
        QMetaObject::Connection frame, failure;
        bool called = false;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->then = std::move(then);
    const auto call = [waiting] {
        // A frame already queued when the timer fires can still arrive, so cutting the connections
        // is not enough. All calls run in the context's thread, so a plain bool will do.
        if (std::exchange(waiting->called, true)) return;
        QObject::disconnect(waiting->frame);
        QObject::disconnect(waiting->failure);
        waiting->then();
    };
    if (view) {
        // Both come from the render thread.
        waiting->frame = QObject::connect(view, &QQuickWindow::frameSwapped, context, call, Qt::QueuedConnection);
        waiting->failure = QObject::connect(view, &QQuickWindow::sceneGraphError, context, call, Qt::QueuedConnection);
    }
    // Without a view the callback still waits for the event loop, so it never runs inside this
    // call. If context is destroyed first, it does not run at all.
    QTimer::singleShot(view ? boundMs : 0, context, call);
}

} // namespace views
