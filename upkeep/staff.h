#pragma once

// The staff accounts from the command line: listing them, and setting a password as whoever
// may use the computer and the database.

#include <QString>

#include <functional>

namespace torvane::upkeep {

/// The --staff option: prints each account (name, role, active or disabled, last login in
/// UTC), one line each. Returns the exit code (1, with a message, when the database cannot be
/// read).
int staffCommand();

/// Reads one answer at the command line after showing prompt; a secret is not shown as it is
/// typed.
using Ask = std::function<QString(const QString &prompt, bool secret)>;

/// The --set-password option: asks for the new password twice, and before it, on a file where
/// an account can log in, for an active manager's name and password (unless forgotten, which
/// says that the change is recorded with the system user instead). Sets user's password in the
/// database (a database without accounts gets user as its first manager) and, for the account
/// the settings' login names, in the settings too. Nothing is changed when the two differ, the
/// password is shorter than 8 characters, the manager's are not right, or the database
/// refuses. Returns the exit code.
int setPasswordCommand(const QString &user, bool forgotten, const Ask &ask);

} // namespace torvane::upkeep
