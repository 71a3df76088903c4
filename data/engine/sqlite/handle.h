#pragma once

// Internal to data/: one raw SQLite connection of ours, for work Qt's driver cannot do (the
// online backup, a check on a worker thread, folding a log in). It is the same SQLite library
// Qt's driver uses, so their locks cooperate.

#include <QString>
#include <QStringList>

#include <memory>
#include <sqlite3.h>

namespace torvane::data {

/// Owns one connection to the database file at path, with the process's kept descriptor of the
/// file (files.h's keepFile()) held for as long as the connection lives, so closing it never
/// drops another connection's locks. Waits for locks as long as the program's connections do.
class SqliteHandle
{
public:
    /// Opens path with flags (SQLITE_OPEN_*); throws Error as fail() does.
    SqliteHandle(const QString &path, int flags);
    ~SqliteHandle();
    SqliteHandle(const SqliteHandle &) = delete;
    SqliteHandle &operator=(const SqliteHandle &) = delete;

    sqlite3 *db() const { return m_db; }

    /// Runs sql, which returns no rows; throws Error as fail() does.
    void exec(const char *sql);

    /// Each row's first column of sql as text; throws Error as fail() does.
    QStringList column(const QString &sql);

    /// Throws Error for result code rc: "not a Torvane database" for a stranger's file, else the
    /// file's name and the reason.
    [[noreturn]] void fail(int rc) const;

private:
    QString m_path;
    std::shared_ptr<void> m_kept; // outlives the connection
    sqlite3 *m_db = nullptr;
};

/// A prepared statement, finalized when it goes.
using SqliteStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>;

/// sql prepared on db; null when it cannot be prepared (sqlite3_errmsg() says why).
SqliteStatement prepareSqlite(sqlite3 *db, const QByteArray &sql);

} // namespace torvane::data
