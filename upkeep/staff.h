#pragma once

// The staff accounts from the command line: listing them, and setting a password as whoever
// may use the computer and the database.

#include <QString>

namespace torvane::upkeep {

/// The --staff option: prints each account (name, role, active or disabled, last login in
/// UTC), one line each. Returns the exit code (1, with a message, when the database cannot be
/// read).
int staffCommand();

/// The --set-password option, given the password typed twice: sets user's password in the
/// database (a database without accounts gets user as its first manager) and, for the
/// settings' own login ("Manager" when no --user is given), in the settings too. Nothing is
/// changed when the two differ, the password is shorter than 8 characters, or the database
/// refuses. Returns the exit code.
int setPasswordCommand(
    const QString &user, const QString &password, const QString &repeated, bool settingsToo);

} // namespace torvane::upkeep
