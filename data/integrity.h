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

/// Internal to data/: stops every check still running and waits until their connections are
/// closed; returns the files they were checking. A check started afterwards decides nothing.
QStringList stopIntegrityChecks();

/// Internal to data/: the verdict on the file at canonicalPath.
enum class Integrity { Intact, Damaged, Unknown };

/// Internal to data/: the verdict of this process's check of canonicalPath, waiting for one
/// still running; Unknown when there was none or it could not decide. Only an intact verdict
/// is kept, so a file mended after it was found damaged is checked afresh.
Integrity integrityOf(const QString &canonicalPath);

/// Internal to data/: records that canonicalPath passed a check made on another connection.
void rememberIntact(const QString &canonicalPath);

} // namespace torvane::data
