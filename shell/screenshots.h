#pragma once

#include <QString>

namespace torvane::shell {

/// Saves a PNG of every screen in folder, using a throwaway database and settings. Returns
/// the process exit code.
int saveScreenshots(const QString &folder);

} // namespace torvane::shell
