/*
 * Copies the records of one database into another and proves the copy before it counts.
 * copyDatabase wraps copyInto, which opens a session on each side, settles its refusals about rows
 * and accounts, then moves rows, accounts and history inside a read on the source and a write
 * transaction on the target. A Checksum is built from the rows as they are inserted, then built
 * again from what the target gives back, and only a match leads to the commit. A failure before
 * that rolls the target back, and copyDatabase also removes a file the copy created. copyToCommand
 * runs all this for the command line and prints the outcome.
 */
#include "upkeep/copy.h"

#include "core/error.h"
#include "data/bulk.h"
#include "data/files.h"
#include "data/history.h"
#include "data/store.h"
#include "data/tables.h"
#include "data/values.h"
#include "upkeep/command.h"

#include <QCryptographicHash>
#include <QDateTime>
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
    // Row 7 at version 2, with the values Ann and null, is hashed as 7, 1F, 2, 1F, Ann, 1F, 01, 1E
    // (the last five separators and marks in hex). An empty text would leave nothing after its 1F,
    // which is how it differs from a null.
    void add(const data::TableLayout &table, const data::StoredRow &row)
    {
        // The separator keeps neighbours apart: without it, id 1 at version 23 and id 12 at
        // version 3 would both begin with 123.
        QString text = QString::number(row.id) + u'\x1f' + QString::number(row.version);
        for (int i = 0; i < table.columns.size(); ++i) {
            const QVariant &value = row.values.at(i);
            text += value.isNull() ? QStringLiteral("\x1f\x01")
                                   : u'\x1f' + data::toText(table.columns.at(i), value);
        }
        // Ends the row, so that values cannot move from one row to the next and leave the hash
        // unchanged.
        text += u'\x1e';
        m_hash.addData(text.toUtf8());
        ++m_rows;
    }

    qint64 rows() const { return m_rows; }
    // The first 16 hex digits stand for the first 8 bytes of the SHA-256 hash. Both sides are cut
    // the same way, so they can be compared directly.
    QString hex() const { return QString::fromLatin1(m_hash.result().toHex().left(16)); }

private:
    QCryptographicHash m_hash {QCryptographicHash::Sha256};
    qint64 m_rows = 0;
};

// Reads the table through the session it is given, so a target still inside its write transaction
// is summed with its uncommitted rows. Rows must arrive in the same order as when they were
// copied, since the hash depends on order.
TableCopy checksumOf(data::BulkSession &session, const data::TableLayout &table)
{
    Checksum sum;
    session.forEachRow(table, [&](const data::StoredRow &row) { sum.add(table, row); });
    return {table.name, sum.rows(), sum.hex()};
}

// Stops at the first table with rows and names it. copyInto calls this before either transaction
// begins, so the throw leaves nothing to roll back.
void refuseTargetWithRows(data::BulkSession &target)
{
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
    // Only text values are searched, and the throw comes before the row is inserted. The key and
    // column in the message let the user find the value.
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

// Whether the staff accounts can come along, said before anything is copied: on a server only
// the tables' owner may read or write them, and accounts already at to would meet those copied.
bool staffCanGo(data::BulkSession &source, data::BulkSession &target)
{
    if (!source.canCarryAccounts())
        throw Error(QStringLiteral("The staff accounts at \"%1\" may be read only by the owner of "
                                   "its tables; copy as that user. Nothing was copied.")
                        .arg(source.shown()));
    // With nothing to carry, the target's rights and accounts no longer matter, so a copy without
    // accounts is not refused because of them.
    if (source.countAccounts() == 0)
        return false;
    if (!target.canCarryAccounts())
        throw Error(QStringLiteral("The staff accounts at \"%1\" may be written only by the owner "
                                   "of its tables; copy as that user. Nothing was copied.")
                        .arg(target.shown()));
    if (const qint64 accounts = target.countAccounts(); accounts > 0)
        throw Error(QStringLiteral("The database at \"%1\" already holds staff accounts (%2). "
                                   "Torvane carries them only into a database without any; "
                                   "nothing was copied.")
                        .arg(target.shown(), QString::number(accounts)));
    return true;
}

// Carries every account over, with its key. A hash is the engine's own, so between a file and
// a server each arrives disabled and without one, and changed is what the history must add.
void carryStaff(data::BulkSession &source, data::BulkSession &target, bool betweenEngines,
    StaffCopy &staff, QList<data::StoredChange> &changed)
{
    // Taken once, in UTC, so the history entries for all accounts of this copy bear the same time.
    const QString now
        = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
    source.forEachAccount([&](const data::StoredAccount &read) {
        data::StoredAccount account = read;
        if (betweenEngines) {
            // The entry records what changes for this account: the password always, and Active
            // only when it was on, because an account already disabled stays as it was.
            QVariantMap before {{QStringLiteral("Password set"), account.passwordSet}};
            QVariantMap after {{QStringLiteral("Password set"), QStringLiteral("to be set")}};
            if (account.active) {
                staff.wereActive << account.name;
                before.insert(QStringLiteral("Active"), QStringLiteral("yes"));
                after.insert(QStringLiteral("Active"), QStringLiteral("no"));
            }
            changed << data::StoredChange {now, data::operatorName(), data::deskName(),
                QStringLiteral("accounts"), account.id, QStringLiteral("update"), before, after};
            // Must follow the block above, which still needs the account's original active state.
            account.active = false;
            account.passwordHash.clear();
        }
        target.insertAccount(account);
        ++staff.accounts;
    });
    target.finishAccounts();
    staff.passwordsToBeSet = betweenEngines && staff.accounts > 0;
    // The target's total can be compared with the number carried because staffCanGo has already
    // refused a target that held accounts.
    if (target.countAccounts() != staff.accounts)
        throw Error(
            QStringLiteral("The copy of the staff accounts does not match: %1 read, %2 "
                           "written. Nothing was copied.")
                .arg(QString::number(staff.accounts), QString::number(target.countAccounts())));
}

QList<TableCopy> copyInto(const data::Location &from, const data::Location &to,
    const CopyProgress &progress, Into into, HistoryCopy &history, StaffCopy *staff)
{
    const bool toServer = to.isServer();
    data::BulkSession source(from, data::BulkSession::Missing::Refuse);
    data::BulkSession target(to);
    if (into == Into::Empty)
        refuseTargetWithRows(target);
    // The order of the tests matters: without staff, or when replacing, staffCanGo is not called,
    // so its refusals over account rights cannot stop such a copy.
    const bool carriesStaff = staff && into == Into::Empty && staffCanGo(source, target);

    QList<TableCopy> copied;
    source.beginRead();
    target.beginWrite();
    try {
        history.carried = into == Into::Empty && target.canCarryChanges();
        // The baseline for the check further down, taken before this copy adds anything to the
        // history.
        const qint64 changesBefore = history.carried ? target.countChanges() : 0;
        if (history.carried)
            target.carryChanges();
        // A desk may still show a row being replaced and save it later: every row written
        // here gets a version above any the table held, so that save is refused, not lost.
        QList<qint64> largestVersions;
        // Holds one entry per table, in the order of allTables(), with 0 for a copy into an empty
        // database. All tables are emptied before the first row is inserted.
        for (const data::TableLayout *table : data::allTables())
            largestVersions << (into == Into::Replacing ? target.removeAll(*table) : 0);
        for (const data::TableLayout *table : data::allTables()) {
            const qint64 total = source.count(*table);
            // One entry joins copied after each table, so its size is the index of the table now
            // being copied.
            const qint64 above = largestVersions.at(copied.size());
            Checksum sum;
            source.forEachRow(*table, [&](const data::StoredRow &read) {
                data::StoredRow row = read;
                if (toServer)
                    refuseWhatAServerCannotStore(*table, row);
                // With 9 as the largest version removed, a row read at version 4 is written at 10,
                // while one at version 12 keeps 12.
                if (above > 0)
                    row.version = std::max(row.version, above + 1);
                target.insert(*table, row);
                // Sums the row after its version may have been raised, since that is what the
                // target will give back; summing the row as read would make the check fail.
                sum.add(*table, row);
                // A table of 25000 rows reports at 10000, 20000 and 25000. An empty table reports
                // nothing, as this runs once per row.
                if (progress && (sum.rows() % 10000 == 0 || sum.rows() == total))
                    progress(table->name, sum.rows(), total);
            });
            target.finishInserts(*table);
            copied << TableCopy {table->name, sum.rows(), sum.hex()};
        }
        QList<data::StoredChange> accountsChanged;
        if (carriesStaff)
            carryStaff(source, target, from.isServer() != toServer, *staff, accountsChanged);
        if (history.carried) {
            source.forEachStoredChange([&](const data::StoredChange &change) {
                target.insertChange(change);
                ++history.rows;
            });
            // Added after the source's own history, so the disabling of accounts follows the
            // changes that came before the copy.
            for (const data::StoredChange &change : accountsChanged)
                target.insertChange(change);
            target.recordChanges();
            // If the target held 5 changes, 100 were carried and 3 accounts changed, the count is
            // now 108, and 108 - 5 - 3 gives the 100 to compare with history.rows.
            const qint64 written = target.countChanges() - changesBefore - accountsChanged.size();
            if (written != history.rows)
                throw Error(QStringLiteral("The copy of the history does not match: %1 rows "
                                           "read, %2 written. Nothing was copied.")
                                .arg(QString::number(history.rows), QString::number(written)));
        }
        // Read back what the target now holds before anything of it is committed.
        for (const TableCopy &copy : copied) {
            // The names in copied were taken from allTables(), so the search finds its table and
            // the pointer is set before it is used.
            const data::TableLayout *table = nullptr;
            for (const data::TableLayout *candidate : data::allTables()) {
                if (candidate->name == copy.table)
                    table = candidate;
            }
            const TableCopy written = checksumOf(target, *table);
            if (written.rows != copy.rows || written.checksum != copy.checksum)
                throw Error(QStringLiteral("The copy of \"%1\" does not match: %2 rows read, %3 "
                                           "written. Nothing was copied.")
                                .arg(copy.table, QString::number(copy.rows),
                                    QString::number(written.rows)));
        }
    } catch (...) {
        // Undoes removals as well as insertions, so a failed replacement leaves the target's
        // earlier rows in place. The error is then passed on unchanged.
        target.rollback();
        source.endRead();
        throw;
    }
    // Reached only when the counts and checksums above have matched.
    target.commit();
    source.endRead();
    return copied;
}

// What the copy's summary says of the staff: between engines, which passwords to set.
QString staffLine(const StaffCopy &staff, const data::Location &to)
{
    // Also the answer when the source has no accounts, since staffCanGo then returns false and
    // carryStaff does not run.
    if (staff.accounts == 0)
        return QStringLiteral("staff: no accounts to carry over");
    if (!staff.passwordsToBeSet)
        return QStringLiteral("staff: %1 accounts carried over with their passwords")
            .arg(staff.accounts);
    return QStringLiteral("staff: %1 accounts carried over, each disabled with its password to be "
                          "set, as a password cannot travel between a file and a server; set each "
                          "to be used with torvane --database '%2' --set-password --user NAME "
                          "(active before the copy: %3)")
        .arg(QString::number(staff.accounts), to.shown(),
            staff.wereActive.isEmpty() ? QStringLiteral("none")
                                       : staff.wereActive.join(QStringLiteral(", ")));
}

} // namespace

QList<TableCopy> copyDatabase(const data::Location &from, const data::Location &to,
    const CopyProgress &progress, Into into, HistoryCopy *history, StaffCopy *staff)
{
    // Checked before either side is opened: with Into::Replacing, a copy onto itself would remove
    // the very rows it is to read.
    if (from.sameAs(to))
        throw Error(QStringLiteral("\"%1\" is the database being copied; choose another place.")
                        .arg(to.shown()));
    // A copy into a new file that fails leaves no file behind that looks like a database.
    const bool newFile
        = !to.isServer() && !QFileInfo(to.text()).exists() && !QFileInfo(to.text()).isSymLink();
    try {
        // Results are gathered here and handed over only on success, so after a throw the caller's
        // history and staff are untouched.
        HistoryCopy carried;
        StaffCopy accounts;
        QList<TableCopy> copied
            = copyInto(from, to, progress, into, carried, staff ? &accounts : nullptr);
        if (history)
            *history = carried;
        if (staff)
            *staff = accounts;
        return copied;
    } catch (...) {
        // newFile was settled before copyInto could create the file. A link to a missing file
        // counts as existing there, so it is not removed. Both sessions are closed by now, as
        // copyInto has been left.
        if (newFile)
            data::removeDatabaseFile(to.text());
        throw;
    }
}

int copyToCommand(const QString &location)
{
    const data::Location from = data::databaseLocation();
    // Progress goes to standard error, so that stream decides: redirected to a file, it receives
    // no progress lines. The empty function is then skipped by copyInto.
    const bool terminal = isatty(STDERR_FILENO) != 0;
    CopyProgress progress;
    if (terminal) {
        progress = [](const QString &table, qint64 done, qint64 total) {
            if (total < 10000)
                return;
            // The carriage return redraws the same line at each report; the newline comes only
            // with the last row, so the next table starts on a line of its own.
            std::fprintf(stderr, "\r%s: %lld of %lld rows%s", qPrintable(table), qlonglong(done),
                qlonglong(total), done == total ? "\n" : "");
            std::fflush(stderr);
        };
    }
    return runCommand([&] {
        HistoryCopy history;
        StaffCopy staff;
        const QList<TableCopy> copied
            = copyDatabase(from, location, progress, Into::Empty, &history, &staff);
        // Can say "matches" without comparing again, because copyDatabase throws when a table's
        // checksum differs.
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
        std::printf("%s\n", qPrintable(staffLine(staff, data::Location(location))));
        std::printf("Copied \"%s\" to \"%s\".\n", qPrintable(from.shown()),
            qPrintable(data::Location(location).shown()));
        return 0;
    });
}

} // namespace torvane::upkeep
