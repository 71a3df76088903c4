#pragma once

class QWidget;

namespace torvane::toolkit {

/// Runs the event loop until screen has been painted and put on the display, or until
/// timeoutMs have passed; true when it was painted. For measuring how soon a screen appears.
bool waitUntilPainted(QWidget *screen, int timeoutMs = 10000);

} // namespace torvane::toolkit
