#pragma once

// Internal to the PostgreSQL engine.

#include "data/engine/backend.h"

#include <QString>

#include <memory>

namespace torvane::data {

/// The engine for server, whose address is a libpq connection URI. Throws Error when the
/// address is malformed or libpq cannot be loaded.
std::unique_ptr<Backend> postgresBackend(const Location &server);

/// The staff accounts' tables and the functions that alone read and change them, in schema,
/// with pgcrypto's functions from crypto (accounts.cpp).
QStringList accountStatements(const QString &schema, const QString &crypto);

} // namespace torvane::data
