// Whole database files copied and checked through SQLite itself: the online backup, and the
// checks a copy passes before it is trusted.

#include "core/error.h"
#include "data/engine/backend.h"
#include "data/engine/layouts.h"
#include "data/engine/sqlite/handle.h"
#include "data/engine/sqlite/sqlite.h"
#include "data/filemodes.h"
#include "data/files.h"
#include "data/tables.h"

#include <QDir>
#include <QFileInfo>

namespace torvane::data {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Read-write where it can be, as a read-only connection to a file in WAL mode leaves its side
// files behind, where the last connection to close removes them.
int readerFlags(const QString &path)
{
    return QFileInfo(path).isWritable() && QFileInfo(QFileInfo(path).absolutePath()).isWritable()
        ? SQLITE_OPEN_READWRITE
        : SQLITE_OPEN_READONLY;
}

// A numbered file is ours by its number, and refused when it is newer than this build; at this
// build's layout it holds every table with the columns this build reads. Of a file from before
// the numbers: our four tables, each with the columns such builds made, and our history where
// there is one. What opening the file asks too.
void checkTables(SqliteHandle &handle, const QString &path)
{
    const int application = handle.column(QStringLiteral("PRAGMA application_id")).value(0).toInt();
    if (application != 0 && application != fileApplicationId)
        throw Error(QStringLiteral("The file \"%1\" is not a Torvane database.").arg(shown(path)));
    const int number = application == fileApplicationId
        ? handle.column(QStringLiteral("PRAGMA user_version")).value(0).toInt()
        : 0;
    const int newest = newestLayout(Engine::File);
    if (number > newest)
        throw newerLayout(number, newest);
    QString problem;
    const auto columnsOf = [&](const QString &table) {
        return handle.column(
            QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid").arg(table));
    };
    if (number == newest) {
        problem = numberedLayoutProblem(columnsOf, true);
    } else if (number <= 0) {
        problem = layoutProblem(columnsOf, true);
    }
    if (!problem.isEmpty())
        throw Error(QStringLiteral("The file \"%1\" is not a Torvane database: %2.")
                        .arg(shown(path), problem));
}

RowCounts countRows(SqliteHandle &handle)
{
    RowCounts counts;
    for (const TableLayout *table : allTables()) {
        const QString sql = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table->name);
        counts << handle.column(sql).value(0).toLongLong();
    }
    return counts;
}

} // namespace

RowCounts copyDatabaseFile(const QString &from, const QString &to, const std::atomic<bool> *stop)
{
    refuseIrregularFile(from);
    refuseIrregularFile(to);
    if (!QFileInfo(from).isFile() || QFileInfo(from).size() == 0)
        throw Error(QStringLiteral("There is no database file \"%1\".").arg(shown(from)));
    if (QFileInfo::exists(to) && QFileInfo(to).size() > 0)
        throw Error(
            QStringLiteral("\"%1\" already exists; nothing was written over it.").arg(shown(to)));
    const std::shared_ptr<void> fromStaysPut = claimShared(from);
    RowCounts counts;
    try {
        if (!createPrivateFile(to))
            throw Error(QStringLiteral("The file \"%1\" cannot be created: %2.")
                            .arg(shown(to), QStringLiteral("its folder cannot be written")));
        SqliteHandle source(from, readerFlags(from));
        // One read transaction over the counts and every step of the copy: one state of the file.
        source.exec("BEGIN");
        checkTables(source, from);
        counts = countRows(source);
        {
            SqliteHandle target(to, SQLITE_OPEN_READWRITE);
            // The copy is worthless until it is checked, so it needs no journal of its own.
            target.exec("PRAGMA journal_mode = OFF");
            target.exec("PRAGMA synchronous = OFF");
            sqlite3_backup *backup = sqlite3_backup_init(target.db(), "main", source.db(), "main");
            if (!backup)
                target.fail(sqlite3_errcode(target.db()));
            int rc = SQLITE_OK;
            while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                if (stop && stop->load()) {
                    sqlite3_backup_finish(backup);
                    throw Error(QStringLiteral("The copy into \"%1\" was stopped.").arg(shown(to)));
                }
                rc = sqlite3_backup_step(backup, 4096);
            }
            sqlite3_backup_finish(backup);
            if (rc != SQLITE_DONE)
                target.fail(rc);
        }
        source.exec("COMMIT");
        makeSelfContained(to);
    } catch (...) {
        removeDatabaseFile(to);
        throw;
    }
    return counts;
}

void makeSelfContained(const QString &path)
{
    {
        SqliteHandle handle(path, SQLITE_OPEN_READWRITE);
        handle.exec("PRAGMA synchronous = FULL");
        const QString mode = handle.column(QStringLiteral("PRAGMA journal_mode = DELETE")).value(0);
        if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
            throw Error(QStringLiteral("The database file \"%1\" cannot be made whole: it is in "
                                       "use by another program.")
                            .arg(shown(path)));
    }
    flushToDisk(path);
}

RowCounts checkDatabaseFile(const QString &path)
{
    checkHeader(path);
    SqliteHandle handle(path, readerFlags(path));
    // The check visits every page more than once (each index against its table): a larger
    // cache reads fewer of them from the disk again. Not the whole file mapped: a check before
    // an upgrade or a daily backup's would hold a large club's file in the program's memory
    // (1 GB at a million members and three million payments, for a check a sixth faster).
    handle.exec("PRAGMA cache_size = -32768");
    const QStringList problems = handle.column(QStringLiteral("PRAGMA integrity_check(3)"));
    if (problems != QStringList {QStringLiteral("ok")})
        throw Error(QStringLiteral("The database file \"%1\" is damaged: %2.")
                        .arg(shown(path), problems.join(QStringLiteral("; "))));
    checkTables(handle, path);
    return countRows(handle);
}

} // namespace torvane::data
