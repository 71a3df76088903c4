#pragma once

#include <QString>

namespace torvane::data {

/// Where the records live: a database file path, or a PostgreSQL connection URI
/// (postgresql://desk@club-db/torvane). The --database option, else TORVANE_DATABASE, else the
/// location kept in the settings, else database1.sqlite in the user's data folder.
QString databaseLocation();

/// Sets the location the --database option gave; it wins over every other source.
/// An empty location removes the override.
void setDatabaseOverride(const QString &location);

/// True when location names a PostgreSQL server (postgresql:// or postgres://), not a file.
bool isServerLocation(const QString &location);

/// True when a and b name the same database: the same file, or the same server address.
bool sameLocation(const QString &a, const QString &b);

/// location as a message may show it: a server address without the password written into it.
QString shownLocation(const QString &location);

/// The settings file (INI): torvane.ini in the user's config folder.
QString settingsPath();

/// Uses file as the settings file instead (tests); an empty path removes the override.
void setSettingsOverride(const QString &file);

} // namespace torvane::data
