#pragma once

namespace torvane::shell {

/// Registers every screen by name and makes the main window the workspace host. Call once,
/// after the QApplication exists and before the login screen is shown.
void install();

} // namespace torvane::shell
