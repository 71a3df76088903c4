#pragma once

#include "data/location.h"

#include <QString>

namespace torvane::shell {

/// Starts the day's backup of the database at location (upkeep::backUpDaily) on a worker
/// thread, so that it delays neither the login nor a screen. When it fails, the main window
/// says so once, in a message box, as soon as it is open. The end of the program stops a
/// backup still running and waits for it.
void startDailyBackup(const data::Location &location);

/// Stops a backup still running and waits for it; for every way the program ends, before its
/// other parts go.
void stopDailyBackup();

/// Waits until the backup startDailyBackup() started has finished and its outcome has reached
/// the main window's queue; returns at once when none runs.
void waitForDailyBackup();

/// For the main window: shows the failure of the day's backup, if there is one not yet shown.
void tellBackupFailure();

} // namespace torvane::shell
