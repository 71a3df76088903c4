#pragma once

// Keeping records safe, above data/: checked backups, the daily backup and restoring one.

#include "data/files.h"
#include "data/location.h"

#include <QDateTime>
#include <QString>

#include <atomic>

namespace torvane::upkeep {

/// Makes a checked copy of the database at location (a file, or a server's tables in one
/// consistent snapshot) in the new file target: written under a temporary name beside target,
/// checked (integrity and each table's rows against the source), flushed to disk, and only
/// then renamed to target. Returns the rows copied per table. Throws torvane::Error, leaving no
/// file at target, when target exists or anything fails; setting stop ends it the same way.
data::RowCounts backUp(
    const data::Location &location, const QString &target, const std::atomic<bool> *stop = nullptr);

/// The daily backup of the database file at location: when the newest backup in its backup
/// folder is from another day or more than a day old, makes a checked backup there under a
/// dated name and keeps only the newest data::backupsKept(). Returns the backup made, or an
/// empty string when none was due (or the location is a server, or another copy of the
/// program is making it). Throws torvane::Error when one was due and could not be made; older
/// backups are then left as they were.
QString backUpDaily(const data::Location &location,
    const QDateTime &now = QDateTime::currentDateTimeUtc(),
    const std::atomic<bool> *stop = nullptr);

/// Replaces the database at location by the backup in file. file is copied and checked
/// first; the current database is kept in the backup folder under a dated name; then a file is
/// replaced in one step, a server's tables in one transaction. Returns the name the current
/// database was kept under. Throws torvane::Error, changing nothing, when file fails a check or
/// another copy of the program has the database file open.
QString restore(const data::Location &location, const QString &file);

/// The --backup and --restore options: print what was done, or why not. Return the exit code.
int backupCommand(const QString &file);
int restoreCommand(const QString &file);

} // namespace torvane::upkeep
