#pragma once

#include <QPixmap>
#include <QString>

class QWidget;

namespace torvane::toolkit {

/// Artwork a screen stands on: it covers the whole screen without distortion, cropped at the
/// edges, and is drawn once per screen size. The screen owns its Backdrop.
class Backdrop
{
public:
    /// artwork is an SVG resource, e.g. ":/art/barbell.svg".
    explicit Backdrop(const QString &artwork);

    /// Paints the artwork over screen; call from the screen's paintEvent.
    void paint(QWidget *screen);

private:
    QString m_artwork;
    QPixmap m_cache;
};

} // namespace torvane::toolkit
