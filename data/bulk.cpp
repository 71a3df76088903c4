/*
 * Reads, empties and fills whole tables, the staff accounts and the history of changes over one
 * connection, so that a database can be copied to another. Rows and changes pass through callbacks
 * one at a time, converted by the backend between what the engine holds and the stored form. A
 * copy reads between beginRead() and endRead(), and writes between beginWrite() and commit() or
 * rollback(); after rows or accounts are inserted, finishInserts() or finishAccounts() completes
 * the step. A lost link is not repaired but reported as an Error, because a new connection would
 * be outside the transaction.
 */
#include "data/bulk.h"

#include "data/engine/accounts.h"
#include "data/engine/connection.h"
#include "data/store.h"
#include "data/values.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QStringList>

#include <limits>

namespace torvane::data {

namespace {
// Both the LIMIT of a batch and the count that tells a full batch from the last one, so the two
// cannot drift apart.
constexpr int batchRows = 2000;
// In both texts %1 is left open for the reason of the failure.
const QString readFailure = QStringLiteral("The records could not be read: %1.");
const QString writeFailure = QStringLiteral("The records could not be written: %1.");
} // namespace

namespace {
// Runs while the connection's argument is worked out, so a bad location throws before anything is
// opened. That matters with Refuse: opening a connection creates missing tables, and a check made
// afterwards would find them.
const Location &existing(const Location &location, BulkSession::Missing missing)
{
    location.check();
    if (missing == BulkSession::Missing::Refuse)
        requireRecords(location);
    return location;
}
} // namespace

// Holds the session's single connection. The methods share its transaction, so what one writes is
// kept or undone together with the rest.
struct BulkSession::Private
{
    Private(const Location &location, Missing missing)
        : connection(existing(location, missing))
    { }

    // Here a lost link is an error like any other: reconnecting would lose the transaction.
    template<class Body>
    auto guarded(Body body) -> decltype(body())
    {
        // ConnectionLost must not leave data/, so it becomes an Error here. Other exceptions,
        // those of a caller's callback included, pass through unchanged.
        try {
            return body();
        } catch (const ConnectionLost &) {
            throw Error(QStringLiteral("The connection to the database at \"%1\" was lost. "
                                       "Nothing was copied.")
                            .arg(connection.backend().shown()));
        }
    }

    void run(const QString &sql, const QString &failure)
    {
        guarded([&] { connection.run(sql, failure); });
    }

    Connection connection;
};

BulkSession::BulkSession(const Location &location, Missing missing)
    : d(std::make_unique<Private>(location, missing))
{ }

BulkSession::~BulkSession() = default;

QString BulkSession::shown() const
{
    return d->connection.backend().shown();
}

qint64 BulkSession::count(const TableLayout &table)
{
    // The result is finished before returning, as in the other reads here, so the statement does
    // not stay open on the connection.
    return d->guarded([&] {
        QSqlQuery &query = d->connection.statement(
            QStringLiteral("SELECT count(*) FROM %1").arg(quoted(d->connection.db(), table.name)));
        d->connection.exec(query, readFailure);
        const qint64 rows
            = d->connection.next(query, readFailure) ? query.value(0).toLongLong() : 0;
        query.finish();
        return rows;
    });
}

namespace {
// Each batch continues after the last id of the one before, which an index on id finds without
// stepping over earlier rows. With 4500 rows the batches hold 2000, 2000 and 500, and the short
// one ends the reading; with 4000 a third, empty batch does. The LIMIT is part of the text, so the
// only value to bind is the id.
QString batchOf(const QSqlDatabase &db, const TableLayout &table)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE id > ? ORDER BY id LIMIT %3")
        .arg(allColumns(db, table).join(QStringLiteral(", ")), quoted(db, table.name))
        .arg(batchRows);
}

// A text view points into utf8, so the caller keeps that array alive and unchanged while the view
// is used. An invalid value gives the default view; a type other than the two numbers goes out as
// its text.
FieldView viewOf(const QVariant &value, QByteArray &utf8)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::LongLong:
        return {FieldView::Kind::Whole, value.toLongLong(), 0, {}};
    case QMetaType::Double:
        return {FieldView::Kind::Number, 0, value.toDouble(), {}};
    default:
        utf8 = value.toString().toUtf8();
        return {FieldView::Kind::Text, 0, 0, utf8};
    }
}
} // namespace

// Asks the backend for views first and falls back to forEachRow() when readViews() gives a
// negative number. The fallback starts again at the first row, so a backend may answer so only
// before it has handed over any row.
void BulkSession::forEachRowView(const TableLayout &table, const std::function<void(RowView)> &each)
{
    const QSqlDatabase &db = d->connection.db();
    const QString sql = batchOf(db, table);
    qint64 after = std::numeric_limits<qint64>::min();
    // Starts as a full batch so that the loop runs at least once.
    qint64 read = batchRows;
    while (read == batchRows) {
        read = d->guarded([&] {
            return d->connection.backend().readViews(db, sql, after, readFailure, [&](RowView row) {
                // The id is the first column of batchOf(), and is noted for the start of the next
                // batch before the callback gets the row.
                after = row.front().whole;
                each(row);
            });
        });
    }
    if (read >= 0)
        return;
    // The engine has no faster way: through the values.
    const qsizetype columns = table.columns.size();
    // Two more than the visible columns: the id in front and the version at the end. A table of 5
    // columns gives 7 views, with column i at place i + 1.
    QList<FieldView> views(columns + 2);
    // Owns the bytes the text views point to. Each row overwrites them, so a view handed to the
    // callback is good only until it returns.
    QList<QByteArray> texts(columns);
    forEachRow(table, [&](const StoredRow &row) {
        views[0] = {FieldView::Kind::Whole, row.id, 0, {}};
        for (qsizetype i = 0; i < columns; ++i)
            views[i + 1] = viewOf(row.values.at(i), texts[i]);
        views[columns + 1] = {FieldView::Kind::Whole, row.version, 0, {}};
        each(views);
    });
}

// Reads in batches by id, like forEachRowView(), but with values converted by the backend. The
// same StoredRow is filled again for each row, so a callback copies what it keeps. An error part
// way does not take back rows already handed over.
void BulkSession::forEachRow(
    const TableLayout &table, const std::function<void(const StoredRow &)> &each)
{
    const QSqlDatabase &db = d->connection.db();
    const QString sql = batchOf(db, table);
    const Backend &backend = d->connection.backend();
    qint64 after = std::numeric_limits<qint64>::min();
    for (int read = batchRows; read == batchRows;) {
        // Counted afresh for each batch; fewer than batchRows means there are no more rows.
        read = 0;
        d->guarded([&] {
            QSqlQuery &query = d->connection.statement(sql);
            query.bindValue(0, after);
            d->connection.exec(query, readFailure);
            StoredRow row;
            while (d->connection.next(query, readFailure)) {
                row.id = query.value(0).toLongLong();
                row.values.clear();
                // Place 0 of the result is the id, so column i is read from i + 1 and the version
                // from the place after the last column.
                for (int i = 0; i < table.columns.size(); ++i)
                    row.values << backend.loaded(table.columns.at(i), query.value(i + 1));
                row.version = query.value(table.columns.size() + 1).toLongLong();
                each(row);
                after = row.id;
                ++read;
            }
            // The next batch runs the same statement with a new id, so this result is closed
            // first.
            query.finish();
        });
    }
}

void BulkSession::beginRead()
{
    // Makes the batches and tables read until endRead() show one state; without it another desk's
    // save could fall between two of them.
    d->run(d->connection.backend().beginRead(), readFailure);
}

void BulkSession::endRead()
{
    // Nothing was written, so rolling back merely ends the read transaction.
    d->connection.rollback();
}

void BulkSession::beginWrite()
{
    d->guarded([&] { d->connection.beginWrite(writeFailure); });
}

void BulkSession::commit()
{
    d->guarded([&] {
        // A link lost during the commit leaves it unknown whether the server kept the copy. The
        // second text says so, where the one in guarded() would claim that nothing was copied.
        d->connection.finish(writeFailure,
            QStringLiteral("The copy could not be confirmed: the connection to \"%1\" was lost "
                           "while it was being committed. Check the database there before "
                           "copying again.")
                .arg(shown()));
    });
}

void BulkSession::rollback()
{
    d->connection.rollback();
}

// Deletes every row and returns the largest version there was, so versions 1, 4 and 7 give 7. It
// has to be read first, since the delete takes it away.
qint64 BulkSession::removeAll(const TableLayout &table)
{
    const QSqlDatabase &db = d->connection.db();
    return d->guarded([&] {
        QSqlQuery &largest
            = d->connection.statement(QStringLiteral("SELECT max(%1) FROM %2")
                                          .arg(quoted(db, versionColumn), quoted(db, table.name)));
        d->connection.exec(largest, writeFailure);
        // max() of an empty table is a single NULL, which toLongLong() reads as 0.
        const qint64 version
            = d->connection.next(largest, writeFailure) ? largest.value(0).toLongLong() : 0;
        largest.finish();
        QSqlQuery &query
            = d->connection.statement(QStringLiteral("DELETE FROM %1").arg(quoted(db, table.name)));
        d->connection.exec(query, writeFailure);
        return version;
    });
}

// Writes the row with its own id and version instead of letting the database give new ones, so
// references by row key, such as those in the history, still fit.
void BulkSession::insert(const TableLayout &table, const StoredRow &row)
{
    const QSqlDatabase &db = d->connection.db();
    QStringList marks;
    // One mark for each visible column and two for id and version: 5 columns need 7. They must
    // match allColumns() in number and order, as the values are bound by position.
    for (int i = 0; i < table.columns.size() + 2; ++i)
        marks << QStringLiteral("?");
    const QString sql
        = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(quoted(db, table.name), allColumns(db, table).join(QStringLiteral(", ")),
                  marks.join(QStringLiteral(", ")));
    const Backend &backend = d->connection.backend();
    d->guarded([&] {
        QSqlQuery &query = d->connection.statement(sql);
        query.bindValue(0, row.id);
        // value(i) gives an invalid value where the row has fewer values than the table has
        // columns, instead of reading past the end.
        for (int i = 0; i < table.columns.size(); ++i)
            query.bindValue(i + 1, backend.bound(table.columns.at(i), row.values.value(i)));
        query.bindValue(table.columns.size() + 1, row.version);
        d->connection.exec(query, writeFailure);
    });
}

void BulkSession::finishInserts(const TableLayout &table)
{
    // Called after a table's last insert(): without it, a row added later could be given an id
    // that a copied row already has.
    d->guarded([&] { d->connection.backend().afterExplicitIds(d->connection.db(), table); });
}

} // namespace torvane::data

namespace torvane::data {

namespace {
// A value the history kept as JSON, as the screens write it.
std::optional<QString> shownValue(
    const Backend &backend, const Column &column, const QJsonObject &values)
{
    // A missing key reads as undefined; it and a JSON null both come out as no value.
    const QJsonValue value = values.value(column.name);
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return toText(column, backend.loaded(column, value.toVariant()));
}
} // namespace

namespace {
// The values a history row keeps as JSON, as values.h stores them; none where it keeps none.
std::optional<QVariantMap> storedValues(
    const Backend &backend, const TableLayout *table, const QVariant &json)
{
    // A NULL in the database means that this side was not kept, which stays distinct from a kept
    // object without keys.
    if (json.isNull())
        return std::nullopt;
    const QJsonObject values = QJsonDocument::fromJson(json.toByteArray()).object();
    // The staff accounts' changes: their values as the change wrote them.
    if (!table)
        return values.toVariantMap();
    QVariantMap stored;
    // Only keys that are columns of the table are taken. A column missing from the JSON stays
    // missing from the map, while one kept as null goes in as an invalid value, so insertChange()
    // can tell them apart.
    for (const Column &column : table->columns) {
        if (!values.contains(column.name))
            continue;
        const QJsonValue value = values.value(column.name);
        // toInteger() gives its default for a fraction, so 70.5 stays a double while
        // 9007199254740993, which a double cannot hold, is taken as an integer. The smallest
        // qint64 serves as that default.
        QVariant read = value.toVariant();
        // A large integer exactly, not through a double.
        if (value.isDouble()
            && value.toInteger(std::numeric_limits<qint64>::min())
                != std::numeric_limits<qint64>::min())
            read = value.toInteger();
        stored.insert(column.name, value.isNull() ? QVariant() : backend.loaded(column, read));
    }
    return stored;
}
} // namespace

// Goes from the oldest change to the newest, so inserting them as they come keeps their order. The
// whole history is one statement, not batches, and the callback gets the same object each time
// with every field set anew.
void BulkSession::forEachStoredChange(const std::function<void(const StoredChange &)> &each)
{
    const QSqlDatabase &db = d->connection.db();
    const Backend &backend = d->connection.backend();
    const QString sql = QStringLiteral("SELECT %1, login, desk, table_name, row_key, action, "
                                       "old_values, new_values FROM %2 ORDER BY id")
                            .arg(backend.historyTime(), quoted(db, historyTable));
    d->guarded([&] {
        QSqlQuery &query = d->connection.statement(sql);
        d->connection.exec(query, readFailure);
        StoredChange change;
        while (d->connection.next(query, readFailure)) {
            change.at = query.value(0).toString();
            change.login = query.value(1).toString();
            change.desk = query.value(2).toString();
            change.table = query.value(3).toString();
            change.row = query.value(4).toLongLong();
            change.action = query.value(5).toString();
            // Null for changes to the staff accounts, which have no TableLayout; storedValues()
            // then keeps their JSON values unconverted.
            const TableLayout *table = tableNamed(change.table);
            change.before = storedValues(backend, table, query.value(6));
            change.after = storedValues(backend, table, query.value(7));
            each(change);
        }
        query.finish();
    });
}

qint64 BulkSession::countChanges()
{
    return d->guarded([&] {
        QSqlQuery &query
            = d->connection.statement(QStringLiteral("SELECT count(*) FROM %1")
                                          .arg(quoted(d->connection.db(), historyTable)));
        d->connection.exec(query, readFailure);
        const qint64 rows
            = d->connection.next(query, readFailure) ? query.value(0).toLongLong() : 0;
        query.finish();
        return rows;
    });
}

bool BulkSession::canCarryAccounts()
{
    // An empty statement means there is no permission to ask about, so the answer is yes.
    // Otherwise the database decides, and a result without a row counts as no.
    const QString sql = accountCopyStatements(d->connection.location()).allowed;
    if (sql.isEmpty())
        return true;
    return d->guarded([&] {
        bool allowed = false;
        runOn(d->connection, readFailure, sql, {},
            [&](const QSqlQuery &query) { allowed = query.value(0).toBool(); });
        return allowed;
    });
}

qint64 BulkSession::countAccounts()
{
    return d->guarded([&] {
        qint64 accounts = 0;
        runOn(d->connection, readFailure, QStringLiteral("SELECT count(*) FROM accounts"), {},
            [&](const QSqlQuery &query) { accounts = query.value(0).toLongLong(); });
        return accounts;
    });
}

void BulkSession::forEachAccount(const std::function<void(const StoredAccount &)> &each)
{
    d->guarded([&] {
        // The read statement must give its seven columns in the order of StoredAccount's members,
        // as they are taken by position.
        runOn(d->connection, readFailure, accountCopyStatements(d->connection.location()).read, {},
            [&](const QSqlQuery &query) {
                each({query.value(0).toLongLong(), query.value(1).toString(),
                    query.value(2).toString(), query.value(3).toBool(), query.value(4).toString(),
                    query.value(5).toString(), query.value(6).toString()});
            });
    });
}

void BulkSession::insertAccount(const StoredAccount &account)
{
    d->guarded([&] {
        // Bound by position, so the order here has to match the insert statement's marks: id,
        // name, role, active, hash, password set, last login.
        runOn(d->connection, writeFailure, accountCopyStatements(d->connection.location()).insert,
            {account.id, account.name, account.role, account.active, account.passwordHash,
                account.passwordSet, account.lastLogin});
    });
}

void BulkSession::finishAccounts()
{
    // Run after the last insertAccount(). An empty text means there is nothing to do afterwards.
    const QString sql = accountCopyStatements(d->connection.location()).afterInserts;
    if (!sql.isEmpty())
        d->guarded([&] { runOn(d->connection, writeFailure, sql, {}); });
}

bool BulkSession::claimDailyBackup()
{
    // An engine without a statement for this has no claim to share, so the caller may go ahead at
    // once.
    const QString sql = d->connection.backend().claimDailyBackup();
    if (sql.isEmpty())
        return true;
    return d->guarded([&] {
        QSqlQuery &query = d->connection.statement(sql);
        d->connection.exec(query, writeFailure);
        // No row counts as not claimed, just like a false one.
        const bool claimed = d->connection.next(query, writeFailure) && query.value(0).toBool();
        query.finish();
        return claimed;
    });
}

// The counterpart of claimDailyBackup(): made tells the database whether the claimed backup came
// about. An engine without a claim has nothing to end.
void BulkSession::endDailyBackup(bool made)
{
    const QString sql = d->connection.backend().endDailyBackup();
    if (sql.isEmpty())
        return;
    d->guarded([&] {
        QSqlQuery &query = d->connection.statement(sql);
        query.bindValue(0, made);
        d->connection.exec(query, writeFailure);
        query.finish();
    });
}

bool BulkSession::canCarryChanges()
{
    return d->guarded([&] { return d->connection.backend().writesHistory(d->connection.db()); });
}

void BulkSession::carryChanges()
{
    // Goes with recordChanges(), which runs the resuming statements. They run one by one in the
    // order given, and the first to fail throws, leaving the rest unrun.
    for (const QString &statement : d->connection.backend().pauseHistory(d->connection.db()))
        d->run(statement, writeFailure);
}

void BulkSession::recordChanges()
{
    for (const QString &statement : d->connection.backend().resumeHistory(d->connection.db()))
        d->run(statement, writeFailure);
}

void BulkSession::insertChange(const StoredChange &change)
{
    const Backend &backend = d->connection.backend();
    const TableLayout *table = tableNamed(change.table);
    // Turns storedValues() round: no map becomes a NULL of text type, the values of an account
    // change become compact JSON as they are, and those of a table go through the backend.
    const auto values = [&](const std::optional<QVariantMap> &stored) {
        if (!stored)
            return QVariant(QMetaType(QMetaType::QString));
        if (!table)
            return QVariant(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(*stored))
                                                  .toJson(QJsonDocument::Compact)));
        return QVariant(backend.historyValues(*table, *stored));
    };
    d->guarded([&] {
        QSqlQuery &query = d->connection.statement(backend.historyInsert(d->connection.db()));
        // The eight places follow the columns forEachStoredChange() selects, so a change read
        // there can be passed in unaltered.
        query.bindValue(0, change.at);
        query.bindValue(1, change.login);
        query.bindValue(2, change.desk);
        query.bindValue(3, change.table);
        query.bindValue(4, change.row);
        query.bindValue(5, change.action);
        query.bindValue(6, values(change.before));
        query.bindValue(7, values(change.after));
        d->connection.exec(query, writeFailure);
    });
}

void BulkSession::forEachChange(
    const HistoryFilter &filter, const std::function<void(const HistoryEntry &)> &each)
{
    // Refused by name, as an unknown table would otherwise look like one without changes.
    if (!filter.table.isEmpty() && !historyTables().contains(filter.table))
        throw Error(QStringLiteral("There is no table \"%1\".").arg(filter.table));
    const QSqlDatabase &db = d->connection.db();
    const Backend &backend = d->connection.backend();
    // A condition that is always met, so the WHERE is valid without a filter and further ones are
    // simply joined with AND.
    QStringList conditions {QStringLiteral("TRUE")};
    QVariantList values;
    // Where the history was begun again is shown whatever the filter: what came before it is
    // not all there.
    if (!filter.table.isEmpty()) {
        // Each condition adds its values in the order of its marks. A table and row 7 give four:
        // the table, historyBegun, 7, historyBegun.
        conditions << QStringLiteral("(table_name = ? OR action = ?)");
        values << filter.table << historyBegun;
    }
    if (filter.row) {
        conditions << QStringLiteral("(row_key = ? OR action = ?)");
        values << *filter.row << historyBegun;
    }
    if (filter.since) {
        conditions << QStringLiteral("at >= ?");
        // Converted to UTC first, because the closing Z is plain text in the format: 12:30 at two
        // hours ahead of UTC is written as 10:30:00.000Z.
        values << filter.since->toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
    }
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY id DESC")
                            .arg(backend.historyReads(db), quoted(db, historyTable),
                                conditions.join(QStringLiteral(" AND ")));
    d->guarded([&] {
        QSqlQuery &query = d->connection.statement(sql);
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        d->connection.exec(query, readFailure);
        HistoryEntry entry;
        while (d->connection.next(query, readFailure)) {
            // Places start at 1, as the first column of historyReads() is not used here. The
            // newest change comes first.
            entry.at = query.value(1).toString();
            entry.login = query.value(2).toString();
            entry.desk = query.value(3).toString();
            entry.table = query.value(4).toString();
            entry.row = query.value(5).toLongLong();
            entry.action = query.value(6).toString();
            // The entry is used again for each row, so without this a change would also list those
            // of the rows before it.
            entry.changes.clear();
            // A NULL parses to an empty object, so for a side that was not kept each column shows
            // no value.
            const QJsonObject before
                = QJsonDocument::fromJson(query.value(7).toByteArray()).object();
            const QJsonObject after
                = QJsonDocument::fromJson(query.value(8).toByteArray()).object();
            if (const TableLayout *table = tableNamed(entry.table)) {
                // Follows the table's column order and lists a column when either side kept it.
                for (const Column &column : table->columns) {
                    if (before.contains(column.name) || after.contains(column.name))
                        entry.changes.append({column.name, shownValue(backend, column, before),
                            shownValue(backend, column, after)});
                }
            } else {
                // The staff accounts' changes: their values as the change wrote them.
                const auto text = [](const QJsonObject &values, const QString &key) {
                    return values.contains(key) ? std::optional(values.value(key).toString())
                                                : std::nullopt;
                };
                // Takes the keys of after, then those found only in before, so each is listed
                // once: before with active and name, after with name and role, give name, role,
                // active.
                QStringList keys = after.keys();
                for (const QString &key : before.keys()) {
                    if (!keys.contains(key))
                        keys << key;
                }
                for (const QString &key : keys)
                    entry.changes.append({key, text(before, key), text(after, key)});
            }
            each(entry);
        }
        query.finish();
    });
}

} // namespace torvane::data
