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

/// Throws torvane::Error when location cannot name a database: when it is empty, or an address
/// of a kind Torvane does not read (mysql://…, named by its scheme alone, so no password shows).
void checkLocation(const QString &location);

/// True when location names a PostgreSQL server (postgresql:// or postgres://), not a file.
bool isServerLocation(const QString &location);

/// True when a and b name the same database: the same file, or the same server address.
bool sameLocation(const QString &a, const QString &b);

/// location as a message may show it: a server address without the password written into it.
QString shownLocation(const QString &location);

/// Where backups of the database at location go: the backup/folder setting (a relative folder
/// is taken from the database file's folder), else backups/ beside the database file; for a
/// server, backups/ in the user's data folder.
QString backupFolder(const QString &location);

/// What the names of the backups of the database at location start with: the file's name
/// without its .sqlite, or the server's database name.
QString backupStem(const QString &location);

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
