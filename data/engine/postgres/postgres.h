#pragma once

// Internal to the PostgreSQL engine.

#include "data/engine/backend.h"

#include <QString>

#include <memory>

namespace torvane::data {

/// The engine for server, whose address is a libpq connection URI. Throws Error when the
/// address is malformed or libpq cannot be loaded.
std::unique_ptr<Backend> postgresBackend(const Location &server);

} // namespace torvane::data
