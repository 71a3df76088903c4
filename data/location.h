#pragma once

/// Where the records live, read once and passed down: a database file's path or a PostgreSQL
/// server's address. The engine is chosen from it, messages show it without a password, and its
/// backups have a folder and a name of their own.

#include <QString>

namespace torvane::data {

class Location
{
public:
    Location() = default;

    /// text as given (a path or a postgresql:// address), its kind decided here. A path or an
    /// address may be given wherever a Location is taken. Never throws: a location that names
    /// no database is refused by check(), which opening it calls.
    Location(const QString &text); // NOLINT(google-explicit-constructor)
    Location(const char *text); // NOLINT(google-explicit-constructor)

    /// Throws torvane::Error when this names no database: when it is empty, or an address of a
    /// kind Torvane does not read (mysql://…, named by its scheme alone, so no password shows).
    void check() const;

    /// True for a PostgreSQL server (postgresql:// or postgres://), false for a file.
    bool isServer() const { return m_server; }

    /// The text as given: the file's path, or the whole address with any password in it. For
    /// the engine alone; messages use shown().
    const QString &text() const { return m_text; }

    /// As a message may show it: a server address without the password written into it, a path
    /// with the system's separators.
    const QString &shown() const { return m_shown; }

    /// The file's absolute path; empty for a server.
    QString filePath() const;

    /// Where backups of this database go: the backup/folder setting (a relative folder is taken
    /// from the database file's folder), else backups/ beside the database file; for a server,
    /// backups/ in the user's data folder.
    QString backupFolder() const;

    /// What the names of this database's backups start with: the file's name without its
    /// .sqlite, or the server's database name.
    QString backupStem() const;

    /// True when both name the same database: the same file, or the same server address.
    bool sameAs(const Location &other) const;

private:
    QString m_text;
    QString m_shown;
    bool m_server = false;
};

} // namespace torvane::data
