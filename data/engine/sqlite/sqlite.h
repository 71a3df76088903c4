#pragma once

// Internal to the SQLite engine: what its files share besides the raw handle (handle.h).

#include "data/engine/backend.h"

#include <QString>

#include <memory>

namespace torvane::data {

std::unique_ptr<Backend> sqliteBackend(const QString &path);

/// Reads the start of the file at path, so that a stranger's file is refused before SQLite
/// touches it; throws Error when it cannot be read or is no SQLite database.
void checkHeader(const QString &path);

/// An operator-readable reason for SQLite's result code; text, SQLite's own words, for the rest.
QString describeSqliteCode(int code, const QString &text);

/// What the reports read, kept by the file's own triggers (covers.cpp): the statements that
/// make its tables, indexes and triggers where they are missing; the names of its triggers; and
/// the statements that fill its tables afresh from the member and fee rows.
QStringList coverStatements(const QSqlDatabase &db);
const QStringList &coverTriggers();

/// The two triggers that keep a member's cover on a new fee row, among coverStatements(); a
/// file of layout 8 had one in their place.
QStringList paymentCoverTriggers(const QSqlDatabase &db);
QStringList coverFillStatements(const QSqlDatabase &db);

/// The statements that make the covers of the member IDs with two or more fee rows dated the
/// same day again from the rows.
QStringList sameDayCoverRemakes(const QSqlDatabase &db);

/// Backend::coverCounts() of a file: counted in the covers' indexes.
QString coverCounts();

/// The tables of the staff accounts and of the tries to log in (accounts.cpp).
QStringList accountTableStatements();

} // namespace torvane::data
