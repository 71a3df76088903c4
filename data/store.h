#pragma once

#include <QString>

namespace torvane::data {

/// The database file the record screens open: the --database option, else TORVANE_DATABASE,
/// else the location kept in the settings, else database1.sqlite in the user's data folder.
QString databasePath();

/// Sets the path the --database option gave; it wins over every other source.
/// An empty path removes the override.
void setDatabaseOverride(const QString &path);

/// The settings file (INI): torvane.ini in the user's config folder.
QString settingsPath();

/// Uses file as the settings file instead (tests); an empty path removes the override.
void setSettingsOverride(const QString &file);

} // namespace torvane::data
