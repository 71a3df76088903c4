#pragma once

/// The damage check of a database file (PRAGMA quick_check). It reads every page, which takes
/// a noticeable time on a large file, so it runs once per file per process, and the program
/// starts it on a worker thread while the operator logs in.

#include <QString>
#include <QStringList>

namespace torvane::data {

/// Starts checking the existing database file at path for damage on a worker thread, with its
/// own connection, which only reads. Does nothing when path is not an existing, non-empty,
/// writable file (a server's address included), or when the file is already checked or being
/// checked in this process.
///
/// The first TableCursor opened on the file waits for the result and refuses a damaged file
/// exactly as it would without this call, before anything is written to it. When the worker
/// cannot decide (the file is locked, unreadable, not a database), that cursor checks the file
/// itself. A check still running when the program ends is stopped.
void startIntegrityCheck(const QString &path);

/// Waits until a check that startIntegrityCheck() started on path has finished; returns at
/// once when none was started.
void waitForIntegrityCheck(const QString &path);

/// For closing every connection: stops every check still running and waits until their
/// connections are closed; returns the files they were checking. A check started afterwards
/// decides nothing.
QStringList stopIntegrityChecks();

} // namespace torvane::data
