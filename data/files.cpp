#include "data/files.h"

#include "core/error.h"
#include "data/backend.h"
#include "data/filemodes.h"
#include "data/tables.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace torvane::data {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Claims are flock() locks on the database file itself, one descriptor per file and process:
// they do not meet SQLite's own fcntl() locks, and the descriptor stays open until no
// connection of this process uses the file, as closing any descriptor of a file drops the
// process's fcntl() locks on it.
struct Claim
{
    int fd = -1;
    int shared = 0;
    bool sole = false;
};

struct Claims
{
    std::mutex mutex;
    std::map<QString, Claim> byFile;
};

Claims &claims()
{
    static Claims all;
    return all;
}

QString claimKey(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

int openForClaim(const QString &path)
{
    createPrivateFile(path);
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

// A restore renames a new file over the old one; a claim on the old one holds nothing.
bool stillThere(int fd, const QString &path)
{
    struct stat held
    { };
    struct stat named
    { };
    return ::fstat(fd, &held) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void release(const QString &key)
{
    Claims &all = claims();
    const std::lock_guard lock(all.mutex);
    const auto found = all.byFile.find(key);
    if (found == all.byFile.end())
        return;
    Claim &claim = found->second;
    if (--claim.shared > 0 || claim.sole)
        return;
    ::close(claim.fd);
    all.byFile.erase(found);
}

// One connection's share of a claim.
struct Held
{
    explicit Held(QString key)
        : key(std::move(key))
    { }
    ~Held() { release(key); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    QString key;
};

// Owns one raw SQLite connection.
class Handle
{
public:
    Handle(const QString &path, int flags)
        : m_path(path)
    {
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
        sqlite3_busy_timeout(m_db, lockWaitMilliseconds);
    }
    ~Handle() { sqlite3_close_v2(m_db); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    sqlite3 *db() const { return m_db; }

    void exec(const char *sql)
    {
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
    }

    // Each row's first column as text.
    QStringList column(const QString &sql)
    {
        sqlite3_stmt *statement = nullptr;
        int rc = sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr);
        QStringList values;
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
                values << QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            fail(rc);
        return values;
    }

    [[noreturn]] void fail(int rc) const
    {
        const QString text = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
        if ((rc & 0xff) == SQLITE_NOTADB)
            throw Error(
                QStringLiteral("The file \"%1\" is not a Torvane database.").arg(shown(m_path)));
        throw Error(QStringLiteral("The database file \"%1\" cannot be used: %2.")
                        .arg(shown(m_path), describeSqliteCode(rc, text)));
    }

private:
    QString m_path;
    sqlite3 *m_db = nullptr;
};

// Read-write where it can be, as a read-only connection to a file in WAL mode leaves its side
// files behind, where the last connection to close removes them.
int readerFlags(const QString &path)
{
    return QFileInfo(path).isWritable() && QFileInfo(QFileInfo(path).absolutePath()).isWritable()
        ? SQLITE_OPEN_READWRITE
        : SQLITE_OPEN_READONLY;
}

// Our four tables, each with our columns (a file from before rows had versions is fine).
void checkTables(Handle &handle, const QString &path)
{
    for (const TableLayout *table : allTables()) {
        const QStringList columns
            = handle.column(QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid")
                                .arg(table->name));
        const Shape shape = shapeOf(*table, columns);
        if (shape == Shape::Missing || shape == Shape::Foreign)
            throw Error(QStringLiteral("The file \"%1\" is not a Torvane database: its \"%2\" "
                                       "table is %3.")
                            .arg(shown(path), table->name,
                                shape == Shape::Missing ? QStringLiteral("missing")
                                                        : QStringLiteral("not ours")));
    }
}

RowCounts countRows(Handle &handle)
{
    RowCounts counts;
    for (const TableLayout *table : allTables()) {
        const QString sql = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table->name);
        counts << handle.column(sql).value(0).toLongLong();
    }
    return counts;
}

} // namespace

std::shared_ptr<void> claimShared(const QString &path)
{
    const QString key = claimKey(path);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        Claims &all = claims();
        {
            const std::lock_guard lock(all.mutex);
            if (auto found = all.byFile.find(key); found != all.byFile.end()) {
                ++found->second.shared;
                return std::make_shared<Held>(key);
            }
            const int fd = openForClaim(path);
            if (fd < 0)
                return {};
            if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
                if (stillThere(fd, path)) {
                    all.byFile[key] = Claim {fd, 1, false};
                    return std::make_shared<Held>(key);
                }
                ::close(fd);
                continue;
            }
            ::close(fd);
        }
        if (waited.hasExpired(lockWaitMilliseconds))
            throw Error(QStringLiteral("The database file \"%1\" is being restored by another "
                                       "copy of Torvane. Try again once it has finished.")
                            .arg(shown(path)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SoleClaim::SoleClaim(const QString &path)
    : m_key(claimKey(path))
{
    Claims &all = claims();
    const std::lock_guard lock(all.mutex);
    Claim claim;
    if (auto found = all.byFile.find(m_key); found != all.byFile.end())
        claim = found->second;
    else
        claim.fd = openForClaim(path);
    if (claim.fd < 0)
        throw Error(QStringLiteral("The database file \"%1\" cannot be opened: %2.")
                        .arg(shown(path), QString::fromLocal8Bit(std::strerror(errno))));
    if (::flock(claim.fd, LOCK_EX | LOCK_NB) != 0) {
        if (claim.shared == 0)
            ::close(claim.fd);
        else
            ::flock(claim.fd, LOCK_SH); // giving up the upgrade may have let the shared one go
        throw Error(QStringLiteral("Another copy of Torvane has \"%1\" open. Close every "
                                   "running copy of Torvane, then try again. Nothing was "
                                   "changed.")
                        .arg(shown(path)));
    }
    claim.sole = true;
    all.byFile[m_key] = claim;
}

SoleClaim::~SoleClaim()
{
    Claims &all = claims();
    const std::lock_guard lock(all.mutex);
    const auto found = all.byFile.find(m_key);
    if (found == all.byFile.end())
        return;
    Claim &claim = found->second;
    claim.sole = false;
    if (claim.shared > 0) {
        ::flock(claim.fd, LOCK_SH);
        return;
    }
    ::close(claim.fd);
    all.byFile.erase(found);
}

RowCounts copyDatabaseFile(const QString &from, const QString &to, const std::atomic<bool> *stop)
{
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
        Handle source(from, readerFlags(from));
        // One read transaction over the counts and every step of the copy: one state of the file.
        source.exec("BEGIN");
        checkTables(source, from);
        counts = countRows(source);
        {
            Handle target(to, SQLITE_OPEN_READWRITE);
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
        Handle handle(path, SQLITE_OPEN_READWRITE);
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
    Handle handle(path, readerFlags(path));
    // The check visits every page more than once (each index against its table): with the
    // whole file in reach it reads each from the disk once.
    handle.exec("PRAGMA cache_size = -262144");
    handle.exec("PRAGMA mmap_size = 1073741824");
    const QStringList problems = handle.column(QStringLiteral("PRAGMA integrity_check(3)"));
    if (problems != QStringList {QStringLiteral("ok")})
        throw Error(QStringLiteral("The database file \"%1\" is damaged: %2.")
                        .arg(shown(path), problems.join(QStringLiteral("; "))));
    checkTables(handle, path);
    return countRows(handle);
}

void removeSideFiles(const QString &path)
{
    for (const char *side : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(side));
}

void removeDatabaseFile(const QString &path)
{
    QFile::remove(path);
    removeSideFiles(path);
}

void flushToDisk(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!flushed)
        throw Error(QStringLiteral("\"%1\" cannot be written to the disk: %2.")
                        .arg(shown(path), QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace torvane::data
