/*
 * Opens one raw SQLite connection, runs SQL on it and turns result codes into thrown errors. The
 * constructor, exec() and column() all hand a bad code to fail(), which words the message from the
 * connection's last error. prepareSqlite() stays apart from this and reports failure by a null
 * statement.
 */
#include "data/engine/sqlite/handle.h"

#include "core/error.h"
#include "data/engine/backend.h"
#include "data/engine/sqlite/sqlite.h"
#include "data/files.h"

#include <QDir>
#include <QFile>

namespace torvane::data {

SqliteHandle::SqliteHandle(const QString &path, int flags)
    : m_path(path)
    , m_kept(keepFile(path))
{
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    sqlite3_busy_timeout(m_db, lockWaitMilliseconds);
}

SqliteHandle::~SqliteHandle()
{
    sqlite3_close_v2(m_db);
}

void SqliteHandle::exec(const char *sql)
{
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

QStringList SqliteHandle::column(const QString &sql)
{
    const SqliteStatement statement = prepareSqlite(m_db, sql.toUtf8());
    if (!statement)
        fail(sqlite3_errcode(m_db));
    QStringList values;
    int rc = SQLITE_OK;
    // A NULL value still adds an entry, a null string, so the list has one entry per row.
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        values << QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0)));
    if (rc != SQLITE_DONE)
        fail(rc);
    return values;
}

void SqliteHandle::fail(int rc) const
{
    const QString text = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
    const QString shown = QDir::toNativeSeparators(m_path);
    // Extended codes keep the primary code in their low byte: 266 (SQLITE_IOERR_READ) gives 10
    // (SQLITE_IOERR).
    if ((rc & 0xff) == SQLITE_NOTADB)
        throw Error(QStringLiteral("The file \"%1\" is not a Torvane database.").arg(shown));
    throw Error(QStringLiteral("The database file \"%1\" cannot be used: %2.")
                    .arg(shown, describeSqliteCode(rc, text)));
}

SqliteStatement prepareSqlite(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *prepared = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &prepared, nullptr);
    // A null pointer never reaches the deleter, so sqlite3_finalize runs only on a real statement.
    return SqliteStatement(prepared, sqlite3_finalize);
}

} // namespace torvane::data
