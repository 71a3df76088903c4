#include "toolkit/artwork.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

#include <algorithm>

namespace torvane::toolkit {

QImage drawArtwork(const QString &artwork, QSize size, qreal ratio)
{
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer(artwork).render(&painter, QRectF(QPointF(), size));
    return image;
}

Backdrop::Backdrop(const QString &artwork)
    : m_artwork(artwork)
{ }

Backdrop::~Backdrop() = default;

// Drawn afresh at each paint, clipped to the part being repainted: a picture kept per screen
// would hold a whole window's pixels for every screen, shown or hidden.
void Backdrop::paint(QWidget *screen)
{
    if (!m_renderer)
        m_renderer = std::make_unique<QSvgRenderer>(m_artwork);
    const QSizeF size = screen->size();
    const QSizeF drawing = m_renderer->viewBoxF().size();
    // Scale to cover the screen, keeping the drawing's proportions; the painter crops.
    const qreal scale = std::max(size.width() / drawing.width(), size.height() / drawing.height());
    const QSizeF scaled = drawing * scale;
    QPainter painter(screen);
    painter.fillRect(screen->rect(), Qt::black);
    m_renderer->render(&painter,
        QRectF(QPointF((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2),
            scaled));
}

} // namespace torvane::toolkit
