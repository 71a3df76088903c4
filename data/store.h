#pragma once

#include "data/location.h"

#include <QString>

namespace torvane::data {

/// Where the records live: a database file path, or a PostgreSQL connection URI
/// (postgresql://desk@club-db/torvane). The --database option, else TORVANE_DATABASE, else the
/// location kept in the settings, else database1.sqlite in the user's data folder.
Location databaseLocation();

/// For the commands that only read the records: throws Error when location is a file that is
/// not there, saying that there are no club records yet when it is the default file (nothing
/// names another) and its folder does not exist, as before the program's first start.
void requireRecords(const Location &location);

/// Sets the location the --database option gave; it wins over every other source.
/// An empty location removes the override.
void setDatabaseOverride(const QString &location);

/// How many daily backups are kept: the backup/keep setting, never fewer than one; 14 when it
/// is unset or not a number.
int backupsKept();

/// The club's own heading for its bills: the club/name, club/address and club/phone settings
/// (phone is the number alone). A setting that is unset or blank gives an empty text here, for
/// the screen to keep its own.
struct ClubHeading
{
    QString name;
    QString address;
    QString phone;
};
ClubHeading clubHeading();

/// The settings file (INI): torvane.ini in the user's config folder.
QString settingsPath();

/// Uses file as the settings file instead (tests); an empty path removes the override.
void setSettingsOverride(const QString &file);

} // namespace torvane::data
