#pragma once

namespace torvane::toolkit {

/// From now on SIGTERM, SIGHUP and SIGINT (a desktop logging out, systemctl stop, kill, Ctrl+C)
/// end the program as end() does, from the event loop: the handler running then (a save, say)
/// finishes first, and the event loop ends with exit status 0. Call once, with the application
/// made; for the windowed program only, as a command ends at once as any program does. Throws
/// torvane::Error when the signals cannot be set up.
void endOnSignals();

} // namespace torvane::toolkit
