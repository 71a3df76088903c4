#include "data/files.h"

#include "core/error.h"
#include "data/engine/backend.h"
#include "data/engine/layouts.h"
#include "data/filemodes.h"
#include "data/tables.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace torvane::data {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Closing any descriptor of a file drops every fcntl() lock the process holds on it, SQLite's
// among them: a desk that lost its shared lock lets another program that closes the file fold the
// log in and delete it while the desk still writes into it. So the process keeps one descriptor
// per file (by device and inode, whatever path names it) while anything of it uses the file, and
// reads, flushes and locks the file only through that one.
//
// Claims are flock() locks on that descriptor: they do not meet SQLite's own fcntl() locks.
struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileId &) const = default;
};

FileId idOf(const struct stat &status)
{
    return {status.st_dev, status.st_ino};
}

struct Kept
{
    int fd = -1;
    int users = 0;
    int shared = 0; // claims
    bool sole = false;
    std::vector<int> spares; // opened while another thread kept the same file; closed with fd
};

struct Registry
{
    std::mutex mutex;
    std::map<FileId, Kept> byFile;
};

Registry &registry()
{
    static Registry all;
    return all;
}

// With the registry locked: one more user of the file at path, opened when nothing of the
// process keeps it yet.
std::optional<FileId> keepLocked(Registry &all, const QString &path, bool create)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat named
    { };
    if (::stat(name.constData(), &named) == 0) {
        if (auto found = all.byFile.find(idOf(named)); found != all.byFile.end()) {
            ++found->second.users;
            return found->first;
        }
    } else if (create) {
        createPrivateFile(path);
    }
    // Never waits: a pipe would hold opening until another program writes into it.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat held
    { };
    if (fd < 0)
        return std::nullopt;
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        const int error = S_ISREG(held.st_mode) ? errno : EINVAL;
        ::close(fd); // no file of ours: nothing of the process can be using it through us
        errno = error;
        return std::nullopt;
    }
    auto [entry, added] = all.byFile.try_emplace(idOf(held));
    if (added)
        entry->second.fd = fd;
    else
        entry->second.spares.push_back(fd); // the path was replaced by a file we keep already
    ++entry->second.users;
    return entry->first;
}

void releaseLocked(Registry &all, const FileId &id)
{
    const auto found = all.byFile.find(id);
    if (found == all.byFile.end() || --found->second.users > 0)
        return;
    ::close(found->second.fd);
    for (const int spare : found->second.spares)
        ::close(spare);
    all.byFile.erase(found);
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

// One use of a kept file, and what it claims of it.
class Hold
{
public:
    enum class Claiming { Nothing, Shared, Sole };

    Hold(const FileId &id, Claiming claiming)
        : m_id(id)
        , m_claiming(claiming)
    { }
    ~Hold()
    {
        Registry &all = registry();
        const std::lock_guard lock(all.mutex);
        if (const auto found = all.byFile.find(m_id); found != all.byFile.end()) {
            Kept &kept = found->second;
            if (m_claiming == Claiming::Shared)
                --kept.shared;
            else if (m_claiming == Claiming::Sole)
                kept.sole = false;
            if (m_claiming != Claiming::Nothing && !kept.sole)
                ::flock(kept.fd, kept.shared > 0 ? LOCK_SH : LOCK_UN);
        }
        releaseLocked(all, m_id);
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

    int fd() const
    {
        Registry &all = registry();
        const std::lock_guard lock(all.mutex);
        return all.byFile.at(m_id).fd;
    }

private:
    FileId m_id;
    Claiming m_claiming;
};

int keptDescriptor(const std::shared_ptr<void> &kept)
{
    return static_cast<const Hold *>(kept.get())->fd();
}

// The kept descriptor of the file at path, or an Error saying why it cannot be opened.
std::shared_ptr<void> keepOrFail(const QString &path)
{
    std::shared_ptr<void> kept = keepFile(path);
    if (!kept)
        throw Error(QStringLiteral("The file \"%1\" cannot be opened: %2.")
                        .arg(shown(path), QString::fromLocal8Bit(std::strerror(errno))));
    return kept;
}

} // namespace

void refuseIrregularFile(const QString &path)
{
    struct stat status
    { };
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode))
        throw Error(QStringLiteral("\"%1\" is not a regular file, so it cannot be a database.")
                        .arg(shown(path)));
}

std::shared_ptr<void> keepFile(const QString &path)
{
    Registry &all = registry();
    const std::lock_guard lock(all.mutex);
    const std::optional<FileId> id = keepLocked(all, path, false);
    if (!id)
        return {};
    return std::make_shared<Hold>(*id, Hold::Claiming::Nothing);
}

std::shared_ptr<void> claimShared(const QString &path)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        Registry &all = registry();
        {
            const std::lock_guard lock(all.mutex);
            const std::optional<FileId> id = keepLocked(all, path, true);
            if (!id)
                return {};
            Kept &kept = all.byFile.at(*id);
            if (kept.shared > 0 || kept.sole) {
                ++kept.shared;
                return std::make_shared<Hold>(*id, Hold::Claiming::Shared);
            }
            if (::flock(kept.fd, LOCK_SH | LOCK_NB) == 0) {
                if (stillThere(kept.fd, path)) {
                    ++kept.shared;
                    return std::make_shared<Hold>(*id, Hold::Claiming::Shared);
                }
                ::flock(kept.fd, LOCK_UN);
                releaseLocked(all, *id);
                continue;
            }
            releaseLocked(all, *id);
        }
        if (waited.hasExpired(lockWaitMilliseconds))
            throw Error(QStringLiteral("The database file \"%1\" is being restored by another "
                                       "copy of Torvane. Try again once it has finished.")
                            .arg(shown(path)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SoleClaim::SoleClaim(const QString &path)
{
    Registry &all = registry();
    const std::lock_guard lock(all.mutex);
    const std::optional<FileId> id = keepLocked(all, path, true);
    if (!id)
        throw Error(QStringLiteral("The database file \"%1\" cannot be opened: %2.")
                        .arg(shown(path), QString::fromLocal8Bit(std::strerror(errno))));
    Kept &kept = all.byFile.at(*id);
    // A claim of this process's own (a copy another thread writes) would be upgraded, not
    // refused: flock() locks belong to the descriptor, which the process shares.
    if (kept.shared > 0 || kept.sole || ::flock(kept.fd, LOCK_EX | LOCK_NB) != 0) {
        releaseLocked(all, *id);
        throw Error(QStringLiteral("Another copy of Torvane has \"%1\" open. Close every "
                                   "running copy of Torvane, then try again. Nothing was "
                                   "changed.")
                        .arg(shown(path)));
    }
    kept.sole = true;
    m_hold = std::make_shared<Hold>(*id, Hold::Claiming::Sole);
}

SoleClaim::~SoleClaim() = default;

// Hidden copies being made: ".torvane-" and six letters QTemporaryFile picks, then ".partial".
bool isPartialCopy(const QString &path)
{
    return QDir::match(QStringLiteral(".torvane-*.partial"), QFileInfo(path).fileName());
}

QString newPartialCopy(const QString &folder)
{
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral(".torvane-XXXXXX.partial")));
    file.setAutoRemove(false);
    if (!file.open())
        throw Error(QStringLiteral("The folder \"%1\" cannot be written: %2.")
                        .arg(shown(folder), file.errorString()));
    return file.fileName();
}

void removeAbandonedCopies(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name :
        dir.entryList({QStringLiteral(".torvane-*.partial")}, QDir::Files | QDir::Hidden)) {
        try {
            const SoleClaim nobodyWrites(dir.filePath(name));
            removeDatabaseFile(dir.filePath(name));
        } catch (const Error &) {
            // still being written by another copy of the program
        }
    }
}

void renameNew(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
        == 0)
        return;
    int error = errno;
    if (error == EINVAL) { // a file system that cannot refuse by itself
        const QFileInfo there(to);
        error = there.exists() || there.isSymLink() ? EEXIST : 0;
        if (error == 0 && std::rename(source.constData(), target.constData()) == 0)
            return;
        if (error == 0)
            error = errno;
    }
    throw Error(QStringLiteral("\"%1\" cannot be written: %2.")
                    .arg(shown(to),
                        error == EEXIST ? QStringLiteral("it already exists")
                                        : QString::fromLocal8Bit(std::strerror(error))));
}

QString describeRowCounts(const RowCounts &counts)
{
    QStringList parts;
    const QList<const TableLayout *> tables = allTables();
    for (int i = 0; i < tables.size(); ++i)
        parts << QStringLiteral("%1 %2").arg(QString::number(counts.value(i)), tables.at(i)->name);
    return parts.join(QStringLiteral(", "));
}

RowCounts keepCheckedCopy(const QString &to, const std::function<RowCounts(const QString &)> &copy,
    bool replace, const std::atomic<bool> *stop)
{
    const QString folder = QFileInfo(to).absolutePath();
    removeAbandonedCopies(folder);
    const QString partial = newPartialCopy(folder);
    try {
        // Tells a later clean-up that this copy is still being written.
        const std::shared_ptr<void> writing = claimShared(partial);
        const RowCounts source = copy(partial);
        const RowCounts copied = checkDatabaseFile(partial);
        if (copied != source)
            throw Error(
                QStringLiteral("The copy does not hold the same rows (%1 read, %2 in the copy).")
                    .arg(describeRowCounts(source), describeRowCounts(copied)));
        if (stop && stop->load())
            throw Error(QStringLiteral("The copy was stopped."));
        if (!replace)
            renameNew(partial, to);
        else if (std::rename(
                     QFile::encodeName(partial).constData(), QFile::encodeName(to).constData())
            != 0)
            throw Error(QStringLiteral("\"%1\" cannot be written: %2.")
                            .arg(shown(to), QString::fromLocal8Bit(std::strerror(errno))));
        flushToDisk(folder);
        return copied;
    } catch (...) {
        removeDatabaseFile(partial);
        throw;
    }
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
    const auto failed = [&](int error) {
        return Error(QStringLiteral("\"%1\" cannot be written to the disk: %2.")
                         .arg(shown(path), QString::fromLocal8Bit(std::strerror(error))));
    };
    if (QFileInfo(path).isDir()) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        const bool flushed = fd >= 0 && ::fsync(fd) == 0;
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!flushed)
            throw failed(error);
        return;
    }
    const std::shared_ptr<void> kept = keepFile(path);
    if (!kept)
        throw failed(errno);
    if (::fsync(keptDescriptor(kept)) != 0)
        throw failed(errno);
}

QByteArray readFileStart(const QString &path, qsizetype size)
{
    const std::shared_ptr<void> kept = keepFile(path);
    if (!kept)
        throw Error(QStringLiteral("The database file \"%1\" cannot be read: %2.")
                        .arg(shown(path), QString::fromLocal8Bit(std::strerror(errno))));
    QByteArray start(size, Qt::Uninitialized);
    const ssize_t read = ::pread(keptDescriptor(kept), start.data(), size_t(size), 0);
    if (read < 0)
        throw Error(QStringLiteral("The database file \"%1\" cannot be read: %2.")
                        .arg(shown(path), QString::fromLocal8Bit(std::strerror(errno))));
    start.truncate(read);
    return start;
}

void copyFileBytes(const QString &from, const QString &to)
{
    const std::shared_ptr<void> kept = keepOrFail(from);
    QFile target(to);
    if (!target.open(
            QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        throw Error(
            QStringLiteral("\"%1\" cannot be written: %2.").arg(shown(to), target.errorString()));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (off_t at = 0;;) {
        const ssize_t read
            = ::pread(keptDescriptor(kept), buffer.data(), size_t(buffer.size()), at);
        if (read < 0)
            throw Error(QStringLiteral("\"%1\" cannot be read: %2.")
                            .arg(shown(from), QString::fromLocal8Bit(std::strerror(errno))));
        if (read == 0)
            break;
        if (target.write(buffer.constData(), read) != read)
            throw Error(QStringLiteral("\"%1\" cannot be written: %2.")
                            .arg(shown(to), target.errorString()));
        at += read;
    }
    target.close();
    flushToDisk(to);
}

} // namespace torvane::data
