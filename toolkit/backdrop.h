#pragma once

#include <QString>

#include <memory>

class QSvgRenderer;
class QWidget;

namespace torvane::toolkit {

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
