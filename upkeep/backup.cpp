#include "upkeep/backup.h"

#include "core/error.h"
#include "core/log.h"
#include "data/accounts.h"
#include "data/bulk.h"
#include "data/filemodes.h"
#include "data/files.h"
#include "data/settings.h"
#include "data/store.h"
#include "data/tables.h"
#include "upkeep/command.h"
#include "upkeep/copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace torvane::upkeep {

namespace {

const QString stampFormat = QStringLiteral("yyyyMMdd'T'HHmmss'Z'");

QString shown(const data::Location &location)
{
    return location.shown();
}

// The file a path names, through any links: what other desks open by its own name.
QString realPath(const QString &path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QFileInfo(path).absoluteFilePath() : real;
}

QString datedName(const data::Location &location, const QString &kind, const QDateTime &when)
{
    return location.backupStem() + kind + u'-' + when.toUTC().toString(stampFormat)
        + QStringLiteral(".sqlite");
}

// One daily backup: its file name and the moment its name says it was made.
struct Dated
{
    QString name;
    QDateTime made;
};

// The daily backups of location, newest first.
QList<Dated> dailyBackups(const QString &folder, const data::Location &location)
{
    const QRegularExpression dated(QStringLiteral("^%1-(\\d{8}T\\d{6}Z)\\.sqlite$")
                                       .arg(QRegularExpression::escape(location.backupStem())));
    QList<Dated> backups;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        const QRegularExpressionMatch match = dated.match(name);
        if (!match.hasMatch())
            continue;
        QDateTime made = QDateTime::fromString(match.captured(1), stampFormat);
        made.setTimeSpec(Qt::UTC);
        if (made.isValid())
            backups.append({name, made});
    }
    std::sort(backups.begin(), backups.end(),
        [](const Dated &a, const Dated &b) { return a.made > b.made; });
    return backups;
}

// Made, by its name, more than a day after now: a clock that was wrong then (or is now). Kept,
// but it neither stands for today's backup nor counts among the newest.
bool fromTheFuture(const Dated &backup, const QDateTime &now)
{
    return backup.made > now.addDays(1);
}

bool due(const QList<Dated> &backups, const QDateTime &now)
{
    for (const Dated &backup : backups) {
        if (fromTheFuture(backup, now))
            continue;
        return backup.made.toLocalTime().date() != now.toLocalTime().date()
            || backup.made.secsTo(now) > 24 * 60 * 60;
    }
    return true;
}

// Copies location (a file, or a server's tables in one consistent snapshot) into the new file
// at partial; returns the rows read per table.
data::RowCounts copyInto(
    const data::Location &location, const QString &partial, const std::atomic<bool> *stop)
{
    if (!location.isServer())
        return data::copyDatabaseFile(location.text(), partial, stop);
    // Stopped between batches of rows, so the program need not wait for a whole server.
    const CopyProgress stopping = [stop](const QString &, qint64, qint64) {
        if (stop && stop->load())
            throw Error(QStringLiteral("The backup was stopped."));
    };
    data::RowCounts source;
    for (const TableCopy &table : copyDatabase(location, partial, stopping))
        source << table.rows;
    data::makeSelfContained(partial);
    return source;
}

// Judges the copy at partial of the backup file as opening it would: the copy's check, then the
// program's own opening with every layout check and step (on the copy, which keeps their work)
// and the staff accounts the login reads, folded into one flushed file. A refusal names the
// backup, not the copy.
void openAsRestored(const QString &partial, const QString &file)
{
    const auto named = [&](const Error &error) {
        return QString(error.message()).replace(shown(partial), shown(file));
    };
    try {
        data::checkDatabaseFile(partial);
    } catch (const Error &refused) {
        throw Error(named(refused));
    }
    try {
        const data::BulkSession opened(partial, data::BulkSession::Missing::Refuse);
        // What the login reads as it opens the database.
        data::Accounts(partial).list();
    } catch (const Error &refused) {
        throw Error(QStringLiteral("\"%1\" cannot be opened by this version of Torvane, so it "
                                   "was not restored. %2")
                        .arg(shown(file), named(refused)));
    }
    data::makeSelfContained(partial);
}

} // namespace

data::RowCounts backUp(
    const data::Location &location, const QString &target, const std::atomic<bool> *stop)
{
    const QFileInfo info(target);
    // A link, even one to nothing, would be written through.
    if (info.exists() || info.isSymLink())
        throw Error(QStringLiteral("\"%1\" already exists; choose a new name for the backup.")
                        .arg(shown(target)));
    if (!info.absoluteDir().exists())
        throw Error(
            QStringLiteral("The folder \"%1\" does not exist.").arg(shown(info.absolutePath())));
    try {
        const data::RowCounts counts = data::keepCheckedCopy(
            target, [&](const QString &partial) { return copyInto(location, partial, stop); },
            false, stop);
        return counts;
    } catch (const Error &error) {
        throw Error(QStringLiteral("No backup of \"%1\" was made in \"%2\". %3")
                        .arg(shown(location), shown(target), error.message()));
    }
}

QString backUpDaily(
    const data::Location &location, const QDateTime &now, const std::atomic<bool> *stop)
{
    const bool server = location.isServer();
    if (!server && QFileInfo(location.text()).size() == 0)
        return {};
    const QString folder = location.backupFolder();
    if (!data::makePrivateFolder(folder))
        throw Error(QStringLiteral("No backup of \"%1\" was made: the backup folder \"%2\" cannot "
                                   "be created.")
                        .arg(shown(location), shown(folder)));
    QLockFile lock(QDir(folder).filePath(QStringLiteral(".torvane-backup.lock")));
    lock.setStaleLockTime(0); // a lock is stale only when its program is gone
    if (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::LockFailedError)
            return {}; // another copy of the program is making it
        throw Error(QStringLiteral("No backup of \"%1\" was made: the backup folder \"%2\" cannot "
                                   "be written.")
                        .arg(shown(location), shown(folder)));
    }
    data::removeAbandonedCopies(folder);
    const QList<Dated> before = dailyBackups(folder, location);
    // Said once for each such file: the settings remember which were said.
    const QString saidKey = QStringLiteral("backup/future");
    QStringList said
        = QSettings(data::settingsPath(), QSettings::IniFormat).value(saidKey).toStringList();
    const qsizetype saidBefore = said.size();
    for (const Dated &backup : before) {
        const QString path = QDir(folder).filePath(backup.name);
        if (!fromTheFuture(backup, now) || said.contains(path))
            continue;
        qCWarning(dataLog).noquote()
            << "the backup" << path
            << "is dated in the future (a clock that was wrong); it is kept and not counted";
        said << path;
    }
    if (said.size() != saidBefore) {
        try {
            data::storeSetting(saidKey, said);
        } catch (const Error &unwritten) {
            // Only the note is lost: the file is said again at the next start.
            qCWarning(dataLog).noquote() << unwritten.message();
        }
    }
    // A server's day is the server's: the first desk to start on it makes the one backup.
    std::optional<data::BulkSession> claim;
    if (server) {
        try {
            claim.emplace(location, data::BulkSession::Missing::Refuse);
            if (!claim->claimDailyBackup())
                return {};
        } catch (const Error &unusable) {
            // Said by the screen that opens the database.
            qCWarning(dataLog).noquote() << "no daily backup:" << unusable.message();
            return {};
        }
    } else if (!due(before, now)) {
        return {};
    }
    const QString made = QDir(folder).filePath(datedName(location, QString(), now));
    try {
        backUp(location, made, stop);
    } catch (const Error &) {
        if (claim) {
            try {
                claim->endDailyBackup(false);
            } catch (const Error &) {
                // the claim lapses by itself within the hour
            }
        }
        // A database that cannot be used is said by the screen that opens it, once; only a
        // failure of the backup itself is the backup's to tell.
        try {
            if (!server)
                data::checkDatabaseFile(location.text());
        } catch (const Error &unusable) {
            qCWarning(dataLog).noquote() << "no daily backup:" << unusable.message();
            return {};
        }
        throw;
    }
    if (claim)
        claim->endDailyBackup(true);
    // Only checked copies carry a dated name, so the newest kept is a good one.
    qsizetype kept = 0;
    for (const Dated &backup : dailyBackups(folder, location)) {
        if (fromTheFuture(backup, now) || ++kept <= data::backupsKept())
            continue;
        data::removeDatabaseFile(QDir(folder).filePath(backup.name));
    }
    return made;
}

QString restore(const data::Location &location, const QString &file)
{
    data::refuseIrregularFile(file);
    if (!location.isServer())
        data::refuseIrregularFile(location.text());
    if (!QFileInfo(file).isFile())
        throw Error(QStringLiteral("There is no backup file \"%1\".").arg(shown(file)));
    if (location.sameAs(file))
        throw Error(
            QStringLiteral("\"%1\" is the database itself; choose a backup.").arg(shown(file)));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString folder = location.backupFolder();
    if (!data::makePrivateFolder(folder))
        throw Error(QStringLiteral("The backup folder \"%1\" cannot be created, so the current "
                                   "records cannot be kept. Nothing was changed.")
                        .arg(shown(folder)));
    const QString kept
        = QDir(folder).filePath(datedName(location, QStringLiteral("-replaced"), now));

    if (location.isServer()) {
        const QString partial = data::newPartialCopy(QDir::tempPath());
        const auto cleanUp = qScopeGuard([&] { data::removeDatabaseFile(partial); });
        data::copyDatabaseFile(file, partial);
        openAsRestored(partial, file);
        backUp(location, kept);
        copyDatabase(partial, location, {}, Into::Replacing);
        return kept;
    }

    // Through a link, the file it names is restored: other desks may open it by that name.
    const QString database = realPath(location.text());
    const QString beside = QFileInfo(database).absolutePath();
    const data::SoleClaim alone(database);
    // What a restore that was stopped half-way left, here and among the backups.
    data::removeAbandonedCopies(beside);
    data::removeAbandonedCopies(folder);
    const QString partial = data::newPartialCopy(beside);
    QString keeping;
    const auto cleanUp = qScopeGuard([&] {
        data::removeDatabaseFile(partial);
        if (!keeping.isEmpty())
            data::removeDatabaseFile(keeping);
    });
    data::copyDatabaseFile(file, partial);
    openAsRestored(partial, file);
    const QFileInfo current(database);
    if (current.size() > 0) {
        // The file restored keeps the mode the club gave it.
        QFile::setPermissions(partial, current.permissions());
        // Kept under a hidden name until it is whole, like every backup.
        keeping = data::newPartialCopy(folder);
        try {
            data::copyDatabaseFile(database, keeping);
        } catch (const Error &) {
            // Too damaged to be read as a database: kept byte for byte.
            QFile::remove(keeping);
            try {
                data::copyFileBytes(database, keeping);
            } catch (const Error &error) {
                throw Error(QStringLiteral("The current database cannot be kept in \"%1\": %2 "
                                           "Nothing was changed.")
                                .arg(shown(kept), error.message()));
            }
        }
        data::renameNew(keeping, kept);
        keeping.clear();
        data::flushToDisk(folder);
    }
    // A log left beside the file belongs to the old one and would be played into the new one.
    data::removeSideFiles(database);
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(database).constData())
        != 0)
        throw Error(
            QStringLiteral("\"%1\" cannot be replaced: %2. The records it held are kept in "
                           "\"%3\".")
                .arg(shown(database), QString::fromLocal8Bit(std::strerror(errno)), shown(kept)));
    data::flushToDisk(beside);
    return kept;
}

int backupCommand(const QString &file)
{
    const data::Location location = data::databaseLocation();
    return runCommand([&] {
        data::requireRecords(location);
        const data::RowCounts counts = backUp(location, QFileInfo(file).absoluteFilePath());
        std::printf("Backed up \"%s\" to \"%s\" and checked the copy: %s.\n",
            qPrintable(shown(location)), qPrintable(shown(file)),
            qPrintable(data::describeRowCounts(counts)));
        return 0;
    });
}

int restoreCommand(const QString &file)
{
    const data::Location location = data::databaseLocation();
    std::fprintf(stderr,
        "Restoring replaces the records in \"%s\" by those in \"%s\". Close every running copy "
        "of Torvane first.\n",
        qPrintable(shown(location)), qPrintable(shown(file)));
    return runCommand([&] {
        const QString kept = restore(location, file);
        std::printf("Restored \"%s\" into \"%s\". The records it replaced are kept in \"%s\".\n",
            qPrintable(shown(file)), qPrintable(shown(location)), qPrintable(shown(kept)));
        return 0;
    });
}

} // namespace torvane::upkeep
