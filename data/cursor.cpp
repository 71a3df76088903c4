/*
 * Keeps one current row of one table in memory and saves it only if nobody has changed it in
 * between. moveFirst(), moveNext(), moveTo() and findLast() replace that row through
 * Private::standOn(), or leave the cursor on no row. setField() changes only the values held here
 * and marks their columns, and update() writes them. Update and delete name both the id and the
 * version they found, so a row changed elsewhere is refused and not overwritten. The bodies given
 * to the connection's read() and write() start from fresh state, so that they can run again on a
 * new link. findByName() only returns a list and does not move the cursor.
 */
#include "data/cursor.h"

#include "core/error.h"
#include "data/accounts.h"
#include "data/engine/connection.h"
#include "data/names.h"
#include "data/values.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

namespace torvane::data {

namespace {
const QString readFailure = QStringLiteral("The records could not be read: %1.");
const QString deletedElsewhere
    = QStringLiteral("This record no longer exists: it was deleted on another screen.");
const QString changedElsewhere
    = QStringLiteral("This record was changed at another desk since you found it. Find it again "
                     "to see the changes.");
const QString nothingSaved = QStringLiteral(" Nothing was saved.");
} // namespace

struct TableCursor::Private
{
    // With None the id and version are 0 and values is empty. New has one value per column but no
    // id yet; Existing has all of them.
    enum class Row { None, Existing, New };

    // The statements' texts; the connection prepares each once per link.
    struct Sql
    {
        QString first, next, byId, find, insert, remove;
    };

    Private(const Location &location, const TableLayout &layout)
        : table(layout)
        , connection(location)
    {
        const QSqlDatabase &db = connection.db();
        QStringList names;
        QStringList marks;
        // Columns the database fills are left out of the INSERT. update() must skip the same ones
        // in the same order when it binds, or values would land in the wrong columns.
        for (const Column &column : table.columns) {
            if (column.setByDatabase)
                continue;
            names << quoted(db, column.name);
            marks << QStringLiteral("?");
        }
        const QString name = quoted(db, table.name);
        // Each select returns the id at 0, the visible columns from 1 and the version last, which
        // are the positions standOn() and storedVersion() read.
        const QString from = QStringLiteral("SELECT %1 FROM %2 ")
                                 .arg(allColumns(db, table).join(QStringLiteral(", ")), name);
        sql.first = from + QStringLiteral("ORDER BY id LIMIT 1");
        sql.next = from + QStringLiteral("WHERE id > ? ORDER BY id LIMIT 1");
        sql.byId = from + QStringLiteral("WHERE id = ?");
        // Several rows may hold the same value in column 0; the descending order picks the one
        // with the largest id.
        sql.find = from
            + QStringLiteral("WHERE %1 = ? ORDER BY id DESC LIMIT 1")
                  .arg(quoted(db, table.columns.at(0).name));
        // RETURNING brings the new id, the version and the values the database set back with the
        // insert, so no second query has to find the row.
        sql.insert
            = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                  .arg(name, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")),
                      allColumns(db, table).join(QStringLiteral(", ")));
        sql.remove = QStringLiteral("DELETE FROM %1 WHERE id = ? AND %2 = ?")
                         .arg(name, quoted(db, versionColumn));
    }

    // Changes only the columns written, and only while the row is as this cursor found it.
    const QString &updateSql(quint64 changedColumns)
    {
        // The set of changed columns is the cache key. With columns 0 and 2 changed it is binary
        // 101, or 5, and the text sets those two, raises the version and ends in the id and
        // version conditions: four marks in all. The returned reference points into the hash, so
        // it must be used before another text is inserted.
        auto found = updates.find(changedColumns);
        if (found != updates.end())
            return *found;
        const QSqlDatabase &db = connection.db();
        QStringList assignments;
        for (int i = 0; i < table.columns.size(); ++i) {
            if (changedColumns & (quint64(1) << i))
                assignments << quoted(db, table.columns.at(i).name) + QStringLiteral(" = ?");
        }
        const QString version = quoted(db, versionColumn);
        assignments << QStringLiteral("%1 = %1 + 1").arg(version);
        return *updates.insert(changedColumns,
            QStringLiteral("UPDATE %1 SET %2 WHERE id = ? AND %3 = ?")
                .arg(quoted(db, table.name), assignments.join(QStringLiteral(", ")), version));
    }

    // Runs the statement sql with arguments and stands on the row it returns, or on no row.
    bool standOn(const QString &text, const QVariantList &arguments = {})
    {
        // The members are replaced only after the row has been read completely. A failure on the
        // way throws and leaves the cursor on the row it had, unsaved values included.
        return connection.read([&] {
            QSqlQuery &query = connection.statement(text);
            for (int i = 0; i < arguments.size(); ++i)
                query.bindValue(i, arguments.at(i));
            connection.exec(query, readFailure);
            if (!connection.next(query, readFailure)) {
                // Finishing ends the read, so the next query sees other cursors' writes.
                query.finish();
                leave();
                return false;
            }
            QVariantList loaded;
            loaded.reserve(table.columns.size());
            for (int i = 0; i < table.columns.size(); ++i)
                loaded << connection.backend().loaded(table.columns.at(i), query.value(i + 1));
            const qint64 loadedId = query.value(0).toLongLong();
            const qint64 loadedVersion = query.value(table.columns.size() + 1).toLongLong();
            query.finish();
            row = Row::Existing;
            id = loadedId;
            version = loadedVersion;
            values = std::move(loaded);
            // Moving to another row drops whatever was written with setField() and not saved.
            changed = 0;
            return true;
        });
    }

    // The version the row now has in the database, or nothing when it is gone; inside a write,
    // so that it is the state the write met.
    std::optional<qint64> storedVersion()
    {
        QSqlQuery &byId = connection.statement(sql.byId);
        byId.bindValue(0, id);
        connection.exec(byId, readFailure);
        std::optional<qint64> stored;
        // Stays empty when no row has this id, which is how callers tell a deleted row from a
        // changed one.
        if (connection.next(byId, readFailure))
            stored = byId.value(table.columns.size() + 1).toLongLong();
        byId.finish();
        return stored;
    }

    [[noreturn]] void refuseSave(const std::optional<qint64> &stored)
    {
        throw Error((stored ? changedElsewhere : deletedElsewhere + nothingSaved));
    }

    QVariant bound(int ordinal) const
    {
        return connection.backend().bound(table.columns.at(ordinal), values.at(ordinal));
    }

    void leave()
    {
        row = Row::None;
        id = 0;
        version = 0;
        values.clear();
        changed = 0;
    }

    // Must come before checkOrdinal(): that compares with the table's columns, not with values,
    // which is empty while there is no row, so a valid ordinal would then read past its end.
    void require(const QString &message) const
    {
        if (row == Row::None)
            throw Error(message);
    }

    void checkOrdinal(int ordinal) const
    {
        if (ordinal < 0 || ordinal >= table.columns.size())
            throw Error(
                QStringLiteral("The table \"%1\" has no column %2.").arg(table.name).arg(ordinal));
    }

    // Held by reference, so the layout must outlive the cursor.
    const TableLayout &table;
    Connection connection;
    Sql sql;
    QHash<quint64, QString> updates; // by the set of changed columns

    Row row = Row::None;
    qint64 id = 0; // of an existing row
    // Compared with the stored version on every save and delete, so it has to be kept in step with
    // what the database holds after each write made here.
    qint64 version = 0; // of an existing row, as it was found or last saved here
    QVariantList values; // the current row as loaded, with the values written since
    // The 64 bits limit a table to 64 columns, as a shift by 64 or more is undefined.
    quint64 changed = 0; // columns written since loading, one bit each
};

TableCursor::TableCursor(const Location &location, const TableLayout &table, Start start)
    : d(std::make_unique<Private>(location, table))
{
    // On an empty table this leaves the cursor on no row, and eof() is true at once.
    if (start == Start::AtFirstRow)
        moveFirst();
}

TableCursor::~TableCursor() = default;

const TableLayout &TableCursor::table() const
{
    return d->table;
}

void TableCursor::addNew()
{
    d->leave();
    d->row = Private::Row::New;
    // One empty value per column, so that setField() can write by index. Those never set are bound
    // as they are, since the insert names every column the database does not fill itself.
    d->values = QVariantList(d->table.columns.size());
}

void TableCursor::setField(int ordinal, const QString &text, const QString &label)
{
    d->require(QStringLiteral("There is no record to write to."));
    d->checkOrdinal(ordinal);
    const Column &column = d->table.columns.at(ordinal);
    if (column.setByDatabase)
        throw Error(QStringLiteral("%1 is set by the database itself.")
                        .arg(label.isEmpty() ? column.name : label));
    // The text is converted before anything is touched, so a value that is refused leaves both the
    // row and its marks as they were.
    Converted converted = toStored(column, text);
    if (!converted.problem.isEmpty())
        throw Error(
            QStringLiteral("%1: \"%2\" %3")
                .arg(label.isEmpty() ? column.name : label, excerpt(text), converted.problem));
    d->values[ordinal] = std::move(converted.value);
    // The mark is set even if the new value equals the old one, so such a column is written again
    // and the version still goes up.
    d->changed |= quint64(1) << ordinal;
}

QString TableCursor::field(int ordinal) const
{
    d->require(QStringLiteral("There is no record to read."));
    d->checkOrdinal(ordinal);
    return toText(d->table.columns.at(ordinal), d->values.at(ordinal));
}

bool TableCursor::isNull(int ordinal) const
{
    d->require(QStringLiteral("There is no record to read."));
    d->checkOrdinal(ordinal);
    return d->values.at(ordinal).isNull();
}

void TableCursor::update()
{
    d->require(QStringLiteral("There is no record to save."));
    const QString failure = QStringLiteral("The record could not be saved: %1.");
    const QString unconfirmed = QStringLiteral(
        "The save could not be confirmed: the connection to the database was lost while "
        "saving. Find the record to check whether it was saved.");
    Connection &connection = d->connection;
    if (d->row == Private::Row::New) {
        // The results are collected in locals and moved into the cursor only once write() has
        // returned. If the save fails, the cursor still holds the new row with all its values and
        // update() can be called again.
        qint64 newId = 0;
        qint64 newVersion = 0;
        QVariantList inserted;
        connection.write(failure, unconfirmed, [&] {
            QSqlQuery &insert = connection.statement(d->sql.insert);
            // Counts the marks, while i counts the columns. If the database sets column 1 of four,
            // columns 0, 2 and 3 go to positions 0, 1 and 2.
            int position = 0;
            for (int i = 0; i < d->values.size(); ++i) {
                if (!d->table.columns.at(i).setByDatabase)
                    insert.bindValue(position++, d->bound(i));
            }
            connection.exec(insert, failure);
            // An insert that returns no row counts as failed, because without the row its id and
            // version would be unknown.
            if (!connection.next(insert, failure))
                throw Error(failure.arg(connection.backend().describe(insert.lastError())));
            // The row as the database made it, with what it set itself.
            const qsizetype columns = d->table.columns.size();
            newId = insert.value(0).toLongLong();
            // Empties what an earlier run of this body may have left, or the row would end up with
            // twice its values.
            inserted.clear();
            for (int i = 0; i < columns; ++i)
                inserted << connection.backend().loaded(
                    d->table.columns.at(i), insert.value(i + 1));
            newVersion = insert.value(int(columns) + 1).toLongLong();
            insert.finish();
        });
        d->row = Private::Row::Existing;
        d->id = newId;
        d->version = newVersion;
        d->values = std::move(inserted);
        d->changed = 0;
        return;
    }
    if (d->changed == 0) {
        // Nothing to write; still tell the operator when the row has changed or gone.
        const std::optional<qint64> stored = connection.read([&] { return d->storedVersion(); });
        // An empty optional equals no version, so a row that is gone is refused here as well as
        // one that was changed.
        if (stored != d->version)
            d->refuseSave(stored);
        return;
    }
    connection.write(failure, unconfirmed, [&] {
        QSqlQuery &statement = connection.statement(d->updateSql(d->changed));
        int position = 0;
        // Ascending order, as in updateSql(). With columns 0 and 2 changed their values take
        // positions 0 and 1, the id 2 and the version 3.
        for (int i = 0; i < d->values.size(); ++i) {
            if (d->changed & (quint64(1) << i))
                statement.bindValue(position++, d->bound(i));
        }
        statement.bindValue(position++, d->id);
        statement.bindValue(position, d->version);
        connection.exec(statement, failure);
        // No row affected means that the id is gone or its version has moved on. The version is
        // read inside the same write to tell the two apart, and the exception then keeps the lines
        // after write() from running.
        if (statement.numRowsAffected() == 0)
            d->refuseSave(d->storedVersion());
    });
    // Follows the "version + 1" in the statement: a row found at version 7 is now at 8. Without
    // this the next save from this cursor would ask for 7 and be refused as changed elsewhere.
    ++d->version;
    // Cleared only after the write has gone through, so a failed save keeps the marks and a second
    // attempt writes the same columns.
    d->changed = 0;
}

void TableCursor::deleteCurrent()
{
    // The right to delete is checked before the row, so it is also needed to drop a new row that
    // was never saved.
    if (!mayDelete())
        throw Error(onlyManagersDelete);
    d->require(QStringLiteral("There is no record to delete."));
    // A new row has nothing in the database yet, so it is simply dropped below.
    if (d->row == Private::Row::Existing) {
        const QString failure = QStringLiteral("The record could not be deleted: %1.");
        const QString unconfirmed = QStringLiteral(
            "The delete could not be confirmed: the connection to the database was lost while "
            "deleting. Find the record to check whether it is gone.");
        Connection &connection = d->connection;
        connection.write(failure, unconfirmed, [&] {
            // Only the row as it was shown: changed or gone since, nothing is removed.
            QSqlQuery &remove = connection.statement(d->sql.remove);
            remove.bindValue(0, d->id);
            remove.bindValue(1, d->version);
            connection.exec(remove, failure);
            // As in update(), a version that differs or a missing row affects nothing, and
            // storedVersion() decides which message is thrown.
            if (remove.numRowsAffected() == 0)
                throw Error(d->storedVersion() ? changedElsewhere : deletedElsewhere);
        });
    }
    // Reached only when the delete succeeded or there was nothing to delete; after an exception
    // the cursor still stands on its row.
    d->leave();
}

void TableCursor::moveFirst()
{
    d->standOn(d->sql.first);
}

void TableCursor::moveNext()
{
    switch (d->row) {
    case Private::Row::Existing:
        // Looks for the next larger id and not for a position, so it works even if the current row
        // was deleted elsewhere. After the last row nothing is found and the cursor ends on no
        // row.
        d->standOn(d->sql.next, {d->id});
        break;
    case Private::Row::New: // a new row comes after the last one
        d->leave();
        break;
    case Private::Row::None:
        break;
    }
}

bool TableCursor::eof() const
{
    return d->row == Private::Row::None;
}

void TableCursor::leaveRow()
{
    d->leave();
}

bool TableCursor::findLast(const QString &key)
{
    // Column 0 "written as text" equals key only when key is the exact text the stored
    // value reads back as, so "05" never finds 5.
    const Column &column = d->table.columns.at(0);
    // Three cases end without a query: text that cannot be converted, text that means no value (an
    // SQL comparison with null matches nothing) and text that is not how the value is written.
    const Converted converted = toStored(column, key);
    if (!converted.problem.isEmpty() || converted.value.isNull()
        || toText(column, converted.value) != key) {
        // Leaves the current row, so that a refused key ends in the same state as a search that
        // found nothing.
        d->leave();
        return false;
    }
    return d->standOn(d->sql.find, {d->connection.backend().bound(column, converted.value)});
}

NameMatches TableCursor::findByName(const QString &typed, int secondColumn, int limit)
{
    if (d->table.nameColumn < 0)
        throw Error(QStringLiteral("The table \"%1\" has no names to search.").arg(d->table.name));
    d->checkOrdinal(secondColumn);
    NameMatches matches;
    // Text with nothing to search for gives an empty result and not the whole table.
    if (fullTextQuery(typed).isEmpty())
        return matches;
    const QString folded = foldedForSearch(typed);
    const Backend &backend = d->connection.backend();
    const QString text = backend.nameCandidates(d->connection.db(), d->table, secondColumn);
    const QVariantList values = backend.nameCandidateValues(typed);
    const Column &key = d->table.columns.at(keyColumn);
    const Column &second = d->table.columns.at(secondColumn);
    // Name order, a capital and a small letter alike; one name in the order saved.
    const auto before = [](const NameMatch &a, const NameMatch &b) {
        // Equal names are ordered by row id, so two different rows never tie and the same matches
        // are always kept and shown in the same order.
        const int order = a.name.compare(b.name, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.row < b.row;
    };
    // A negative limit counts as 0, in which case the matches are only counted.
    const qsizetype kept = qMax(limit, 0);
    QList<NameMatch> found;
    d->connection.read([&] {
        // Both results start again here, so that a second run of the body on a new link does not
        // count the first one's matches twice.
        found.clear();
        matches.more = 0;
        QSqlQuery &search = d->connection.statement(text);
        for (int i = 0; i < values.size(); ++i)
            search.bindValue(i, values.at(i));
        d->connection.exec(search, readFailure);
        // The candidates' names are compared character by character, so punctuation matches
        // only itself. Only the first matches in name order are kept, however many match.
        while (d->connection.next(search, readFailure)) {
            // The candidate query returns the row id at 0, the key column at 1, the name at 2 and
            // the second column at 3.
            const QString name = search.value(2).toString();
            if (!startsAWord(foldedForSearch(name), folded))
                continue;
            found.append(
                {search.value(0).toLongLong(), toText(key, backend.loaded(key, search.value(1))),
                    name, toText(second, backend.loaded(second, search.value(3)))});
            // Trims the list now and then and not for each match. With a limit of 20 it grows to
            // 104, nth_element() brings the first 20 in name order to the front and the other 84
            // are only counted. A dropped match can't belong in the result, as 20 better ones are
            // already there.
            if (found.size() >= 2 * kept + 64) {
                std::nth_element(found.begin(), found.begin() + kept, found.end(), before);
                matches.more += found.size() - kept;
                found.resize(kept);
            }
        }
        search.finish();
    });
    std::sort(found.begin(), found.end(), before);
    // Adds those still beyond the limit. With 130 matches and a limit of 20, the trim counted 84
    // and left 20; 26 more make 46, so 26 are added and more is 110.
    matches.more += qMax<qsizetype>(0, found.size() - kept);
    found.resize(qMin(found.size(), kept));
    matches.rows = std::move(found);
    return matches;
}

// If the row no longer exists the cursor is left on no row; it does not stay where it was.
bool TableCursor::moveTo(qint64 row)
{
    return d->standOn(d->sql.byId, {row});
}

bool TableCursor::isNewRow() const
{
    return d->row == Private::Row::New;
}

} // namespace torvane::data
