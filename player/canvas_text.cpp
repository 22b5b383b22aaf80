/*
 * Draws a Latin-1 string with Qt straight into the memory of a 32-bit canvas.
 */
#include "canvas_text.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

namespace {

constexpr int kTextPixels = 16;

} // namespace

void DrawCanvasText(QN_DDR_CANVAS* canvas, int x, int y, uint32_t rgb, const char* text)
{
    if (canvas == nullptr || canvas->bits == nullptr || text == nullptr) return;
    // Painting on an image that wraps the canvas's rows writes straight into them.
    QImage image(canvas->bits, canvas->width, canvas->height, canvas->stride, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setPen(QColor(QRgb(rgb)));
    QFont font = painter.font();
    // A pixel size, unlike a point size, does not vary with the screen's DPI.
    font.setPixelSize(kTextPixels);
    painter.setFont(font);
    // The rectangle ends at the canvas's right and bottom edges, and drawText clips to it.
    painter.drawText(QRect(x, y, canvas->width - x, canvas->height - y), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromLatin1(text));
}
