#pragma once

#include <functional>

class QWidget;

namespace torvane::toolkit {

/// Calls then once, from the event loop, after screen has first been painted and put on the
/// display; never when screen goes before that.
void afterFirstPaint(QWidget *screen, std::function<void()> then);

/// Runs the event loop until screen has been painted and put on the display, or until
/// timeoutMs have passed; true when it was painted. For measuring how soon a screen appears.
bool waitUntilPainted(QWidget *screen, int timeoutMs = 10000);

} // namespace torvane::toolkit
