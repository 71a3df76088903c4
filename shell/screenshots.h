#pragma once

#include <QString>

namespace torvane::shell {

/// Saves a PNG of every screen in folder, using a throwaway database and settings. Returns
/// the process exit code.
int saveScreenshots(const QString &folder);

/// Opens every screen in turn without logging in (login, splash, main window, each screen of
/// the menu, the bill), with a throwaway database and settings, and waits until each is
/// painted; for measuring the program's memory. Returns the process exit code.
int openEveryScreen();

} // namespace torvane::shell
