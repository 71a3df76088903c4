/*
 * Draws an SVG once into a pixmap at the screen's physical size and copies that pixmap on later
 * paints until the size changes.
 */
#include "toolkit/backdrop.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

#include <algorithm>

namespace torvane::toolkit {

Backdrop::Backdrop(const QString &artwork)
    : m_artwork(artwork)
{ }

void Backdrop::paint(QWidget *screen)
{
    const qreal ratio = screen->devicePixelRatioF();
    const QSize size = screen->size() * ratio;
    if (m_cache.size() != size) {
        QSvgRenderer art(m_artwork);
        const QSizeF drawing = art.viewBoxF().size();
        // Scale to cover the screen, keeping the drawing's proportions; the painter crops.
        const qreal scale
            = std::max(size.width() / drawing.width(), size.height() / drawing.height());
        // A 100 x 100 drawing on a 1000 x 500 screen gets scale 10 and becomes 1000 x 1000, with
        // its top at -250.
        const QSizeF scaled = drawing * scale;
        m_cache = QPixmap(size);
        m_cache.fill(Qt::black);
        QPainter painter(&m_cache);
        art.render(&painter,
            QRectF(
                QPointF((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2),
                scaled));
        // Set last, since a ratio set earlier would make the painter scale these physical
        // coordinates again.
        m_cache.setDevicePixelRatio(ratio);
    }
    QPainter(screen).drawPixmap(0, 0, m_cache);
}

} // namespace torvane::toolkit
