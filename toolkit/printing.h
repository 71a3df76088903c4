#pragma once

class QWidget;

namespace torvane::toolkit {

/// Prints an image of screen's client area (all of it when the screen scrolls) to the default
/// printer at 300 dpi, scaled to fit the page (turned landscape for a wide screen).
///
/// With no printer installed it says so and offers to save a PDF instead, asking for its name
/// (".pdf" is added when missing); a No or a cancel prints nothing. Throws torvane::Error when
/// printing or writing the PDF fails.
void printScreen(QWidget *screen);

} // namespace torvane::toolkit
