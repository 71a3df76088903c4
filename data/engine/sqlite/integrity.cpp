#include "data/integrity.h"

#include "core/error.h"
#include "data/engine/backend.h"
#include "data/engine/sqlite/handle.h"
#include "data/engine/sqlite/integrity.h"
#include "data/files.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace torvane::data {

namespace {

// The worker talks to SQLite directly rather than through Qt SQL, whose connections belong to
// one thread; this is the same SQLite library Qt's driver uses, so their locks cooperate. The
// connection only reads, but is not opened read-only: a read-only connection to a file in
// WAL mode leaves its -wal and -shm files behind, where the last connection to close removes
// them.
Integrity check(const QByteArray &file, std::atomic<bool> &stopping)
{
    try {
        SqliteHandle handle(QFile::decodeName(file), SQLITE_OPEN_READWRITE);
        // Lets the program end without waiting for a long check.
        sqlite3_progress_handler(
            handle.db(), 10000,
            [](void *stop) { return static_cast<std::atomic<bool> *>(stop)->load() ? 1 : 0; },
            &stopping);
        const SqliteStatement statement = prepareSqlite(handle.db(), "PRAGMA quick_check");
        if (!statement)
            return Integrity::Unknown;
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_ROW) {
            const auto *first
                = reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0));
            return first && qstrcmp(first, "ok") == 0 ? Integrity::Intact : Integrity::Damaged;
        }
        return (rc & 0xff) == SQLITE_CORRUPT ? Integrity::Damaged : Integrity::Unknown;
    } catch (const Error &) {
        return Integrity::Unknown; // locked, unreadable, not a database: the cursor decides
    }
}

struct Checks
{
    ~Checks() { stop(); }

    void stop()
    {
        stopping = true;
        for (std::thread &worker : workers)
            worker.join();
        workers.clear();
    }

    std::mutex mutex;
    std::map<QString, std::shared_future<Integrity>> verdicts; // by canonical path
    std::vector<std::thread> workers;
    std::atomic<bool> stopping {false};
};

Checks &checks()
{
    static Checks all;
    return all;
}

std::shared_future<Integrity> pending(const QString &canonicalPath)
{
    Checks &all = checks();
    const std::lock_guard lock(all.mutex);
    const auto found = all.verdicts.find(canonicalPath);
    return found == all.verdicts.end() ? std::shared_future<Integrity>() : found->second;
}

} // namespace

void startIntegrityCheck(const QString &path)
{
    const QFileInfo info(path);
    // A file that cannot be written is refused before it is checked.
    if (!info.isFile() || info.size() == 0 || !info.isWritable())
        return;
    const QString canonical = info.canonicalFilePath();
    Checks &all = checks();
    const std::lock_guard lock(all.mutex);
    if (all.verdicts.contains(canonical))
        return;
    std::promise<Integrity> promise;
    all.verdicts.emplace(canonical, promise.get_future().share());
    all.workers.emplace_back(
        [file = QFile::encodeName(canonical), promise = std::move(promise),
            &stopping = all.stopping]() mutable { promise.set_value(check(file, stopping)); });
}

void waitForIntegrityCheck(const QString &path)
{
    const std::shared_future<Integrity> verdict = pending(QFileInfo(path).canonicalFilePath());
    if (verdict.valid())
        verdict.wait();
}

Integrity integrityOf(const QString &canonicalPath)
{
    const std::shared_future<Integrity> verdict = pending(canonicalPath);
    if (!verdict.valid())
        return Integrity::Unknown;
    const Integrity result = verdict.get();
    if (result != Integrity::Intact) {
        Checks &all = checks();
        const std::lock_guard lock(all.mutex);
        all.verdicts.erase(canonicalPath);
    }
    return result;
}

QStringList stopIntegrityChecks()
{
    Checks &all = checks();
    const std::lock_guard lock(all.mutex);
    all.stop();
    QStringList files;
    for (const auto &[path, verdict] : all.verdicts)
        files << path;
    return files;
}

void rememberIntact(const QString &canonicalPath)
{
    std::promise<Integrity> intact;
    intact.set_value(Integrity::Intact);
    Checks &all = checks();
    const std::lock_guard lock(all.mutex);
    all.verdicts.insert_or_assign(canonicalPath, intact.get_future().share());
}

} // namespace torvane::data
