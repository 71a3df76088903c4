#pragma once

class QWidget;

namespace torvane::screens {

// Grows the labels and buttons of screen whose caption this system's fonts draw larger than
// the form gives them, so no caption is cut off. Each keeps its place; nothing shrinks.
void fitCaptions(QWidget *screen);

} // namespace torvane::screens
