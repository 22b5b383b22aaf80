/*
 * Draws frames into a native window through a context created when the first frame is due.
 * Requests become one posted event, which event() turns into renderNow(); that makes the context
 * current, calls render() and swaps the buffers. Subclasses draw with a painter in paint(), or
 * replace render() for plain GL. While the loop is on, each finished frame requests the next.
 */
#include "OpenGLWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QOpenGLContext>
#include <QOpenGLPaintDevice>
#include <QPainter>

#include "Depend/qn_log.h"

OpenGLWindow::OpenGLWindow(QWindow* parent) : QWindow(parent)
{
    setSurfaceType(QWindow::OpenGLSurface);
}

OpenGLWindow::~OpenGLWindow()
{
    delete device_;
    delete context_;
}

void OpenGLWindow::requestRender()
{
    if (updatePending_) return;
    updatePending_ = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
}

void OpenGLWindow::setRenderLoop(bool on)
{
    renderLoop_ = on;
    if (on) requestRender();
}

void OpenGLWindow::stopRenderLoop()
{
    renderLoop_ = false;
}

bool OpenGLWindow::event(QEvent* event)
{
    if (event->type() == QEvent::UpdateRequest) {
        // Cleared before drawing, so that a request made during the frame, the loop's own
        // included, posts a new event.
        updatePending_ = false;
        renderNow();
        return true;
    }
    return QWindow::event(event);
}

void OpenGLWindow::exposeEvent(QExposeEvent*)
{
    if (isExposed()) renderNow();
}

void OpenGLWindow::render()
{
    if (device_ == nullptr) device_ = new QOpenGLPaintDevice;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The paint device is sized in physical pixels: an 800x600 window at ratio 2 gets 1600x1200,
    // while the painter keeps logical coordinates.
    device_->setSize(size() * devicePixelRatio());
    device_->setDevicePixelRatio(devicePixelRatio());
    QPainter painter(device_);
    paint(&painter);
}

void OpenGLWindow::paint(QPainter*) {}

void OpenGLWindow::initialize()
{
    QNTracePrint("%s(%d)\n", "OpenGLWindow::initialize", __LINE__);
}

void OpenGLWindow::renderNow()
{
    // A hidden window requests no further frame, so the loop pauses here until exposeEvent() draws
    // again.
    if (!isExposed()) return;
    bool first = false;
    if (context_ == nullptr) {
        context_ = new QOpenGLContext(this);
        context_->setFormat(requestedFormat());
        context_->create();
        first = true;
    }
    if (!context_->makeCurrent(this)) return;
    if (first) {
        initializeOpenGLFunctions();
        initialize();
    }
    render();
    context_->swapBuffers(this);
    Q_EMIT frameSwapped();
    if (renderLoop_) requestRender();
}

bool OpenGLWindow::makeContextCurrent()
{
    return context_ != nullptr && handle() != nullptr && context_->makeCurrent(this);
}
