#pragma once

#include <QPixmap>

class QWidget;

namespace torvane::screens {

// The barbell artwork the member and trainer screens stand on. It covers the whole screen
// without distortion, cropped at the edges, and is drawn once per screen size.
class Backdrop
{
public:
    // Paints the artwork over screen; call from screen's paintEvent.
    void paint(QWidget *screen);

private:
    QPixmap m_cache;
};

} // namespace torvane::screens
