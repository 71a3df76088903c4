#pragma once

/// Internal to data/: opening a database connection, and the few statements that depend on
/// the database engine. Everything engine-specific lives in database.cpp.

#include "data/tables.h"

#include <QSqlDatabase>
#include <QString>

class QSqlError;

namespace torvane::data {

/// How long a connection waits for another connection's write lock before it gives up and
/// the operator is told the file is in use.
constexpr int lockWaitMilliseconds = 5000;

/// Opens the database file path as a new connection named connectionName and returns it.
///
/// A missing file is created with the four tables (its folder must exist). An existing file
/// is checked before anything is written to it: it must be a database of this program, not
/// damaged (checked once per file per process, as it reads the whole file) and writable.
/// Then it is set up for safe writing and any missing table is created.
///
/// Throws torvane::Error naming the file when it cannot be used; the connection is removed
/// again and the file is left as it was. The caller owns the connection and removes it with
/// QSqlDatabase::removeDatabase().
QSqlDatabase openDatabase(const QString &path, const QString &connectionName);

/// The statement that starts a write transaction on db, taking the write lock at once so a
/// busy file fails before anything is written.
QString beginWriteStatement(const QSqlDatabase &db);

/// An operator-readable reason for a failed statement ("the disk is full", ...).
QString describe(const QSqlError &error);

/// The full-text index of table's name column (a table with a name column only).
QString nameIndexOf(const TableLayout &table);

/// identifier (a table or column name; ours hold blanks) quoted by db's driver.
QString quoted(const QSqlDatabase &db, const QString &identifier);

} // namespace torvane::data
