#pragma once

#include <QImage>
#include <QString>

#include <memory>

class QSvgRenderer;
class QWidget;

namespace torvane::toolkit {

/// SVG artwork (a resource such as ":/art/user.svg") drawn to fill an image of size
/// device-independent pixels at ratio pixels each, transparent around the drawing.
/// Artwork that cannot be read gives a transparent image.
QImage drawArtwork(const QString &artwork, QSize size, qreal ratio);

/// Artwork a screen stands on: it covers the whole screen without distortion, cropped at the
/// edges. The screen owns its Backdrop.
class Backdrop
{
public:
    /// artwork is an SVG resource, e.g. ":/art/barbell.svg".
    explicit Backdrop(const QString &artwork);
    ~Backdrop();

    /// Paints the artwork over screen; call from the screen's paintEvent.
    void paint(QWidget *screen);

private:
    QString m_artwork;
    std::unique_ptr<QSvgRenderer> m_renderer; // read on the first paint
};

} // namespace torvane::toolkit
