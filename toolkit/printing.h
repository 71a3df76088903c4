#pragma once

class QWidget;

namespace torvane::toolkit {

/// Prints an image of screen's client area to the default printer at about 300 dpi.
///
/// With no printer installed it says so and offers to save a PDF instead. Throws
/// torvane::Error when printing or writing the PDF fails.
void printScreen(QWidget *screen);

} // namespace torvane::toolkit
