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

} // namespace torvane::data
