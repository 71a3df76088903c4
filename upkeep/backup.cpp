#include "upkeep/backup.h"

#include "core/error.h"
#include "data/filemodes.h"
#include "data/store.h"
#include "data/tables.h"
#include "upkeep/copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace torvane::upkeep {

namespace {

const QString stampFormat = QStringLiteral("yyyyMMdd'T'HHmmss'Z'");
const QString partialPattern = QStringLiteral(".torvane-*.partial");

QString shown(const QString &path)
{
    return data::shownLocation(path);
}

// A copy is written under a hidden temporary name beside where it will live, so that a copy
// cut short never carries a backup's name and the last rename stays on one file system.
QString newPartial(const QString &folder)
{
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral(".torvane-XXXXXX.partial")));
    file.setAutoRemove(false);
    if (!file.open())
        throw Error(QStringLiteral("The folder \"%1\" cannot be written: %2.")
                        .arg(shown(folder), file.errorString()));
    return file.fileName();
}

// Copies left by a program that was stopped half-way: nobody holds them any more.
void removeAbandonedCopies(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList({partialPattern}, QDir::Files | QDir::Hidden)) {
        try {
            const data::SoleClaim nobodyWrites(dir.filePath(name));
            data::removeDatabaseFile(dir.filePath(name));
        } catch (const Error &) {
            // still being written by another copy of the program
        }
    }
}

QString stem(const QString &location)
{
    if (data::isServerLocation(location)) {
        const QString name = QUrl(location).path().section(u'/', -1);
        return name.isEmpty() ? QStringLiteral("server") : name;
    }
    return QFileInfo(location).completeBaseName();
}

QString datedName(const QString &location, const QString &kind, const QDateTime &when)
{
    return stem(location) + kind + u'-' + when.toUTC().toString(stampFormat)
        + QStringLiteral(".sqlite");
}

// The daily backups of location, newest first.
QStringList dailyBackups(const QString &folder, const QString &location)
{
    const QRegularExpression dated(QStringLiteral("^%1-\\d{8}T\\d{6}Z\\.sqlite$")
                                       .arg(QRegularExpression::escape(stem(location))));
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::Reversed);
    names.removeIf([&](const QString &name) { return !dated.match(name).hasMatch(); });
    return names;
}

bool due(const QStringList &backups, const QDateTime &now)
{
    if (backups.isEmpty())
        return true;
    QDateTime last = QDateTime::fromString(backups.first().right(23).left(16), stampFormat);
    last.setTimeSpec(Qt::UTC);
    return !last.isValid() || last.toLocalTime().date() != now.toLocalTime().date()
        || last.secsTo(now) > 24 * 60 * 60;
}

QString describeCounts(const data::RowCounts &counts)
{
    QStringList parts;
    const QList<const data::TableLayout *> tables = data::allTables();
    for (int i = 0; i < tables.size(); ++i)
        parts << QStringLiteral("%1 %2").arg(QString::number(counts.value(i)), tables.at(i)->name);
    return parts.join(QStringLiteral(", "));
}

data::RowCounts copyAndCheck(
    const QString &location, const QString &partial, const std::atomic<bool> *stop)
{
    data::RowCounts source;
    if (data::isServerLocation(location)) {
        for (const TableCopy &table : copyDatabase(location, partial))
            source << table.rows;
        data::makeSelfContained(partial);
    } else {
        source = data::copyDatabaseFile(location, partial, stop);
    }
    const data::RowCounts copied = data::checkDatabaseFile(partial);
    if (copied != source)
        throw Error(
            QStringLiteral("The copy does not hold the same rows (%1 read, %2 in the copy).")
                .arg(describeCounts(source), describeCounts(copied)));
    return copied;
}

} // namespace

data::RowCounts backUp(
    const QString &location, const QString &target, const std::atomic<bool> *stop)
{
    const QFileInfo info(target);
    if (info.exists())
        throw Error(QStringLiteral("\"%1\" already exists; choose a new name for the backup.")
                        .arg(shown(target)));
    if (!info.absoluteDir().exists())
        throw Error(
            QStringLiteral("The folder \"%1\" does not exist.").arg(shown(info.absolutePath())));
    QString partial;
    try {
        partial = newPartial(info.absolutePath());
        // Tells a later clean-up that this copy is still being written.
        const std::shared_ptr<void> writing = data::claimShared(partial);
        const data::RowCounts counts = copyAndCheck(location, partial, stop);
        if (stop && stop->load())
            throw Error(QStringLiteral("The backup was stopped."));
        if (!QFile::rename(partial, target))
            throw Error(QStringLiteral("\"%1\" cannot be written.").arg(shown(target)));
        data::flushToDisk(info.absolutePath());
        return counts;
    } catch (const Error &error) {
        if (!partial.isEmpty())
            data::removeDatabaseFile(partial);
        throw Error(QStringLiteral("No backup of \"%1\" was made in \"%2\". %3")
                        .arg(shown(location), shown(target), error.message()));
    }
}

QString backUpDaily(const QString &location, const QDateTime &now, const std::atomic<bool> *stop)
{
    if (data::isServerLocation(location) || QFileInfo(location).size() == 0)
        return {};
    const QString folder = data::backupFolder(location);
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
    removeAbandonedCopies(folder);
    if (!due(dailyBackups(folder, location), now))
        return {};
    const QString made = QDir(folder).filePath(datedName(location, QString(), now));
    backUp(location, made, stop);
    // Only checked copies carry a dated name, so the newest kept is a good one.
    const QStringList backups = dailyBackups(folder, location);
    for (qsizetype i = data::backupsKept(); i < backups.size(); ++i)
        data::removeDatabaseFile(QDir(folder).filePath(backups.at(i)));
    return made;
}

QString restore(const QString &location, const QString &file)
{
    if (!QFileInfo(file).isFile())
        throw Error(QStringLiteral("There is no backup file \"%1\".").arg(shown(file)));
    if (data::sameLocation(location, file))
        throw Error(
            QStringLiteral("\"%1\" is the database itself; choose a backup.").arg(shown(file)));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString folder = data::backupFolder(location);
    if (!data::makePrivateFolder(folder))
        throw Error(QStringLiteral("The backup folder \"%1\" cannot be created, so the current "
                                   "records cannot be kept. Nothing was changed.")
                        .arg(shown(folder)));
    const QString kept
        = QDir(folder).filePath(datedName(location, QStringLiteral("-replaced"), now));

    if (data::isServerLocation(location)) {
        const QString partial = newPartial(QDir::tempPath());
        const auto cleanUp = qScopeGuard([&] { data::removeDatabaseFile(partial); });
        data::copyDatabaseFile(file, partial);
        data::checkDatabaseFile(partial);
        backUp(location, kept);
        copyDatabase(partial, location, {}, Into::Replacing);
        return kept;
    }

    const data::SoleClaim alone(location);
    const QString partial = newPartial(QFileInfo(location).absolutePath());
    const auto cleanUp = qScopeGuard([&] { data::removeDatabaseFile(partial); });
    data::copyDatabaseFile(file, partial);
    data::checkDatabaseFile(partial);
    if (QFileInfo(location).size() > 0) {
        try {
            data::copyDatabaseFile(location, kept);
        } catch (const Error &) {
            // Too damaged to be read as a database: kept byte for byte.
            try {
                data::copyFileBytes(location, kept);
            } catch (const Error &error) {
                QFile::remove(kept);
                throw Error(QStringLiteral("The current database cannot be kept in \"%1\": %2 "
                                           "Nothing was changed.")
                                .arg(shown(kept), error.message()));
            }
        }
    }
    // A log left beside the file belongs to the old one and would be played into the new one.
    data::removeSideFiles(location);
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(location).constData())
        != 0)
        throw Error(
            QStringLiteral("\"%1\" cannot be replaced: %2. The records it held are kept in "
                           "\"%3\".")
                .arg(shown(location), QString::fromLocal8Bit(std::strerror(errno)), shown(kept)));
    data::flushToDisk(QFileInfo(location).absolutePath());
    return kept;
}

int backupCommand(const QString &file)
{
    const QString location = data::databaseLocation();
    try {
        const data::RowCounts counts = backUp(location, QFileInfo(file).absoluteFilePath());
        std::printf("Backed up \"%s\" to \"%s\" and checked the copy: %s.\n",
            qPrintable(shown(location)), qPrintable(shown(file)),
            qPrintable(describeCounts(counts)));
        return 0;
    } catch (const Error &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
}

int restoreCommand(const QString &file)
{
    const QString location = data::databaseLocation();
    std::fprintf(stderr,
        "Restoring replaces the records in \"%s\" by those in \"%s\". Close every running copy "
        "of Torvane first.\n",
        qPrintable(shown(location)), qPrintable(shown(file)));
    try {
        const QString kept = restore(location, file);
        std::printf("Restored \"%s\" into \"%s\". The records it replaced are kept in \"%s\".\n",
            qPrintable(shown(file)), qPrintable(shown(location)), qPrintable(shown(kept)));
        return 0;
    } catch (const Error &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
}

} // namespace torvane::upkeep
