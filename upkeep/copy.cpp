/*
 * Copies every table from one database into another in a single write transaction, and commits
 * only after reading the written rows back and finding the same counts and checksums. copyDatabase
 * guards the run: it turns away a target that is the source and removes a file that a failed run
 * created. copyInto moves the rows table by table, then the change history, rolling back on any
 * exception. copyToCommand drives the same path from the command line.
 */
#include "upkeep/copy.h"

#include "core/error.h"
#include "data/bulk.h"
#include "data/files.h"
#include "data/store.h"
#include "data/tables.h"
#include "data/values.h"
#include "upkeep/command.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace torvane::upkeep {

namespace {

// Over every row in key order: its key, version and each value as its text, a null told
// apart from the empty text. The same rows give the same checksum on either engine.
class Checksum
{
public:
    void add(const data::TableLayout &table, const data::StoredRow &row)
    {
        // Separators keep neighbouring values apart, so "ab", "c" and "a", "bc" hash differently.
        // Row 7 at version 2 with the values "Ann" and null is hashed as 7, 1F, 2, 1F, Ann, 1F,
        // 01, 1E.
        QString text = QString::number(row.id) + u'\x1f' + QString::number(row.version);
        for (int i = 0; i < table.columns.size(); ++i) {
            const QVariant &value = row.values.at(i);
            text += value.isNull() ? QStringLiteral("\x1f\x01")
                                   : u'\x1f' + data::toText(table.columns.at(i), value);
        }
        text += u'\x1e';
        m_hash.addData(text.toUtf8());
        ++m_rows;
    }

    qint64 rows() const { return m_rows; }
    // Only the first 16 hex digits, 64 bits of the SHA-256, are kept, for comparing and printing
    // alike.
    QString hex() const { return QString::fromLatin1(m_hash.result().toHex().left(16)); }

private:
    QCryptographicHash m_hash {QCryptographicHash::Sha256};
    qint64 m_rows = 0;
};

TableCopy checksumOf(data::BulkSession &session, const data::TableLayout &table)
{
    Checksum sum;
    session.forEachRow(table, [&](const data::StoredRow &row) { sum.add(table, row); });
    return {table.name, sum.rows(), sum.hex()};
}

void refuseTargetWithRows(data::BulkSession &target)
{
    // Runs before either transaction is opened, so throwing here leaves nothing to roll back.
    for (const data::TableLayout *table : data::allTables()) {
        const qint64 rows = target.count(*table);
        if (rows > 0)
            throw Error(QStringLiteral("The database at \"%1\" already holds records (%2 in "
                                       "\"%3\"). Torvane copies only into an empty database; "
                                       "nothing was copied.")
                            .arg(target.shown(), QString::number(rows), table->name));
    }
}

// A server cannot store a NUL character, which another program may have written into a file.
void refuseWhatAServerCannotStore(const data::TableLayout &table, const data::StoredRow &row)
{
    // Only text values are looked at. The throw passes out through forEachRow to copyInto, whose
    // rollback makes the message's "nothing was copied" true.
    for (int i = 0; i < table.columns.size(); ++i) {
        const QVariant &value = row.values.at(i);
        if (value.typeId() == QMetaType::QString && value.toString().contains(QChar(0)))
            throw Error(
                QStringLiteral("Row %1 of the \"%2\" table holds a NUL character in \"%3\", "
                               "which a database server cannot store. Remove it, then copy "
                               "again; nothing was copied.")
                    .arg(QString::number(row.id), table.name, table.columns.at(i).name));
    }
}

QList<TableCopy> copyInto(const data::Location &from, const data::Location &to,
    const CopyProgress &progress, Into into, HistoryCopy &history)
{
    const bool toServer = to.isServer();
    data::BulkSession source(from, data::BulkSession::Missing::Refuse);
    data::BulkSession target(to);
    if (into == Into::Empty)
        refuseTargetWithRows(target);

    QList<TableCopy> copied;
    source.beginRead();
    target.beginWrite();
    try {
        history.carried = into == Into::Empty && target.canCarryChanges();
        // A target without rows can still have a history, left by rows since removed, so its
        // earlier entries are counted first and left out of the comparison below.
        const qint64 changesBefore = history.carried ? target.countChanges() : 0;
        if (history.carried)
            target.carryChanges();
        // A desk may still show a row being replaced and save it later: every row written
        // here gets a version above any the table held, so that save is refused, not lost.
        QList<qint64> largestVersions;
        // Every table is emptied before the first row goes in. With Into::Empty the list holds
        // zeros, which leaves the copied versions unchanged below.
        for (const data::TableLayout *table : data::allTables())
            largestVersions << (into == Into::Replacing ? target.removeAll(*table) : 0);
        for (const data::TableLayout *table : data::allTables()) {
            const qint64 total = source.count(*table);
            // copied gains one entry at the end of each pass, so its size is the index of the
            // current table.
            const qint64 above = largestVersions.at(copied.size());
            Checksum sum;
            source.forEachRow(*table, [&](const data::StoredRow &read) {
                data::StoredRow row = read;
                if (toServer)
                    refuseWhatAServerCannotStore(*table, row);
                // If the table held versions up to 9, a row read at version 3 is written at 10,
                // while one at 12 keeps 12.
                if (above > 0)
                    row.version = std::max(row.version, above + 1);
                target.insert(*table, row);
                // Summed after the version change, since the read-back below sees the row as
                // written, not as read.
                sum.add(*table, row);
                // With 25000 rows this reports at 10000, 20000 and 25000; an empty table reports
                // nothing.
                if (progress && (sum.rows() % 10000 == 0 || sum.rows() == total))
                    progress(table->name, sum.rows(), total);
            });
            target.finishInserts(*table);
            copied << TableCopy {table->name, sum.rows(), sum.hex()};
        }
        if (history.carried) {
            source.forEachStoredChange([&](const data::StoredChange &change) {
                target.insertChange(change);
                ++history.rows;
            });
            target.recordChanges();
            // With 5 entries before and 40 carried, 45 must be there now. The history is checked
            // by count alone, without a checksum.
            if (target.countChanges() != changesBefore + history.rows)
                throw Error(QStringLiteral("The copy of the history does not match: %1 rows "
                                           "read, %2 written. Nothing was copied.")
                                .arg(QString::number(history.rows),
                                    QString::number(target.countChanges() - changesBefore)));
        }
        // Read back what the target now holds before anything of it is committed.
        for (const TableCopy &copy : copied) {
            const data::TableLayout *table = nullptr;
            for (const data::TableLayout *candidate : data::allTables()) {
                if (candidate->name == copy.table)
                    table = candidate;
            }
            // Reads through the session that wrote the rows, so it sees them while they are still
            // uncommitted.
            const TableCopy written = checksumOf(target, *table);
            if (written.rows != copy.rows || written.checksum != copy.checksum)
                throw Error(QStringLiteral("The copy of \"%1\" does not match: %2 rows read, %3 "
                                           "written. Nothing was copied.")
                                .arg(copy.table, QString::number(copy.rows),
                                    QString::number(written.rows)));
        }
    } catch (...) {
        target.rollback();
        source.endRead();
        throw;
    }
    target.commit();
    source.endRead();
    return copied;
}

} // namespace

QList<TableCopy> copyDatabase(const data::Location &from, const data::Location &to,
    const CopyProgress &progress, Into into, HistoryCopy *history)
{
    if (from.sameAs(to))
        throw Error(QStringLiteral("\"%1\" is the database being copied; choose another place.")
                        .arg(to.shown()));
    // A copy into a new file that fails leaves no file behind that looks like a database.
    const bool newFile
        = !to.isServer() && !QFileInfo(to.text()).exists() && !QFileInfo(to.text()).isSymLink();
    try {
        // Handed to the caller only on success, so a failed copy leaves the caller's history
        // untouched.
        HistoryCopy carried;
        QList<TableCopy> copied = copyInto(from, to, progress, into, carried);
        if (history)
            *history = carried;
        return copied;
    } catch (...) {
        // copyInto's two sessions are already destroyed when this runs. A file or link that was
        // there beforehand, even a dangling link, is left alone.
        if (newFile)
            data::removeDatabaseFile(to.text());
        throw;
    }
}

int copyToCommand(const QString &location)
{
    const data::Location from = data::databaseLocation();
    const bool terminal = isatty(STDERR_FILENO) != 0;
    // Stays empty when standard error is not a terminal; copyInto tests for that before calling
    // it.
    CopyProgress progress;
    if (terminal) {
        progress = [](const QString &table, qint64 done, qint64 total) {
            if (total < 10000)
                return;
            // The carriage return redraws the same line until the last row, where a newline ends
            // it.
            std::fprintf(stderr, "\r%s: %lld of %lld rows%s", qPrintable(table), qlonglong(done),
                qlonglong(total), done == total ? "\n" : "");
            std::fflush(stderr);
        };
    }
    return runCommand([&] {
        HistoryCopy history;
        const QList<TableCopy> copied
            = copyDatabase(from, location, progress, Into::Empty, &history);
        // Reached only if copyDatabase returned, so each checksum printed has already been
        // compared with the target's.
        for (const TableCopy &copy : copied)
            std::printf("%s: %lld rows copied, checksum %s matches\n", qPrintable(copy.table),
                qlonglong(copy.rows), qPrintable(copy.checksum));
        if (history.carried)
            std::printf(
                "history: %lld changes carried over as they were\n", qlonglong(history.rows));
        else
            std::printf("history: not carried over: this user may not write the history there "
                        "(copy as the owner of its tables to carry it); the rows copied are "
                        "recorded there as new\n");
        std::printf("Copied \"%s\" to \"%s\".\n", qPrintable(from.shown()),
            qPrintable(data::Location(location).shown()));
        return 0;
    });
}

} // namespace torvane::upkeep
