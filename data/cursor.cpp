#include "data/cursor.h"

#include "core/error.h"
#include "core/log.h"
#include "data/database.h"
#include "data/values.h"

#include <QDir>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>

namespace torvane::data {

namespace {

QVariant load(const Column &column, const QSqlQuery &query, int index)
{
    if (query.isNull(index))
        return {};
    const QVariant value = query.value(index);
    switch (column.type) {
    case ColumnType::Integer:
    case ColumnType::Money:
        return value.toLongLong();
    case ColumnType::Real:
        return value.toDouble();
    case ColumnType::Text:
    case ColumnType::Date:
        break;
    }
    const QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

QString nextConnectionName()
{
    static std::atomic<quint64> counter {0};
    return QStringLiteral("torvane-cursor-%1").arg(++counter);
}

// Every database file a screen opens or is refused passes here, so the log sees each one.
QSqlDatabase openLogged(const QString &path, const QString &connection, const TableLayout &table)
{
    try {
        QSqlDatabase db = openDatabase(path, connection);
        qCInfo(dataLog) << "opened the database" << path << "for the table" << table.name;
        return db;
    } catch (const Error &error) {
        qCWarning(dataLog).noquote() << "refused a database:" << error.message();
        throw;
    }
}

} // namespace

struct TableCursor::Private
{
    enum class Row { None, Existing, New };

    // Statements are prepared once per cursor and reused.
    struct Statements
    {
        QSqlQuery first, next, byId, find, insert, remove, begin, commit, rollback;
        QHash<quint64, QSqlQuery> updates; // by the set of changed columns
        QHash<int, QSqlQuery> nameSearches; // by the second column shown
    };

    Private(const QString &path, const TableLayout &layout)
        : table(layout)
        , path(path)
        , connection(nextConnectionName())
        , db(openLogged(path, connection, layout))
    { }

    ~Private()
    {
        sql.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection);
    }

    QSqlQuery prepare(const QString &text)
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(text))
            throw Error(
                QStringLiteral("The table \"%1\" in \"%2\" cannot be used: %3.")
                    .arg(table.name, QDir::toNativeSeparators(path), describe(query.lastError())));
        return query;
    }

    void prepareAll()
    {
        QStringList names;
        QStringList marks;
        for (const Column &column : table.columns) {
            names << quoted(db, column.name);
            marks << QStringLiteral("?");
        }
        const QString from = QStringLiteral("SELECT id, %1 FROM %2 ")
                                 .arg(names.join(QStringLiteral(", ")), quoted(db, table.name));
        sql = std::make_unique<Statements>();
        sql->first = prepare(from + QStringLiteral("ORDER BY id LIMIT 1"));
        sql->next = prepare(from + QStringLiteral("WHERE id > ? ORDER BY id LIMIT 1"));
        sql->byId = prepare(from + QStringLiteral("WHERE id = ?"));
        sql->find = prepare(from
            + QStringLiteral("WHERE %1 = ? ORDER BY id DESC LIMIT 1")
                  .arg(quoted(db, table.columns.at(0).name)));
        sql->insert = prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING id")
                                  .arg(quoted(db, table.name), names.join(QStringLiteral(", ")),
                                      marks.join(QStringLiteral(", "))));
        sql->remove
            = prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(db, table.name)));
        sql->begin = prepare(beginWriteStatement(db));
        sql->commit = prepare(QStringLiteral("COMMIT"));
        sql->rollback = prepare(QStringLiteral("ROLLBACK"));
    }

    QSqlQuery &nameSearchStatement(int second)
    {
        auto found = sql->nameSearches.find(second);
        if (found != sql->nameSearches.end())
            return *found;
        const auto column = [&](int ordinal) {
            return QStringLiteral("r.") + quoted(db, table.columns.at(ordinal).name);
        };
        const QString index = quoted(db, nameIndexOf(table));
        return *sql->nameSearches.insert(second,
            prepare(QStringLiteral("SELECT r.id, %1, %2, %3 FROM %4 AS r WHERE r.id IN "
                                   "(SELECT rowid FROM %5 WHERE %5 MATCH ?) "
                                   "ORDER BY %2 COLLATE NOCASE, r.id")
                        .arg(column(keyColumn), column(table.nameColumn), column(second),
                            quoted(db, table.name), index)));
    }

    QSqlQuery &updateStatement(quint64 changed)
    {
        auto found = sql->updates.find(changed);
        if (found != sql->updates.end())
            return *found;
        QStringList assignments;
        for (int i = 0; i < table.columns.size(); ++i) {
            if (changed & (quint64(1) << i))
                assignments << quoted(db, table.columns.at(i).name) + QStringLiteral(" = ?");
        }
        return *sql->updates.insert(changed,
            prepare(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
                        .arg(quoted(db, table.name), assignments.join(QStringLiteral(", ")))));
    }

    void exec(QSqlQuery &query, const QString &failure)
    {
        if (!query.exec())
            throw Error(failure.arg(describe(query.lastError())));
    }

    // Runs query and stands on the row it returns, or on no row.
    bool standOn(QSqlQuery &query)
    {
        exec(query, QStringLiteral("The records could not be read: %1."));
        if (!query.next()) {
            // Finishing ends the read, so the next query sees other cursors' writes.
            query.finish();
            leave();
            return false;
        }
        QVariantList loaded;
        loaded.reserve(table.columns.size());
        for (int i = 0; i < table.columns.size(); ++i)
            loaded << load(table.columns.at(i), query, i + 1);
        const qint64 loadedId = query.value(0).toLongLong();
        query.finish();
        row = Row::Existing;
        id = loadedId;
        values = std::move(loaded);
        changed = 0;
        return true;
    }

    void leave()
    {
        row = Row::None;
        id = 0;
        values.clear();
        changed = 0;
    }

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

    // One write transaction: all of body or nothing.
    template<class Body>
    void write(const QString &failure, Body body)
    {
        exec(sql->begin, failure);
        try {
            body();
            exec(sql->commit, failure);
        } catch (...) {
            sql->rollback.exec();
            throw;
        }
    }

    const TableLayout &table;
    const QString path;
    const QString connection;
    QSqlDatabase db;
    std::unique_ptr<Statements> sql;

    Row row = Row::None;
    qint64 id = 0; // of an existing row
    QVariantList values; // the current row as loaded, with the values written since
    quint64 changed = 0; // columns written since loading, one bit each
};

namespace {
const QString deletedElsewhere
    = QStringLiteral("This record no longer exists: it was deleted on another screen.");
}

TableCursor::TableCursor(const QString &path, const TableLayout &table)
    : d(std::make_unique<Private>(path, table))
{
    d->prepareAll();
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
    d->values = QVariantList(d->table.columns.size());
}

void TableCursor::setField(int ordinal, const QString &text, const QString &label)
{
    d->require(QStringLiteral("There is no record to write to."));
    d->checkOrdinal(ordinal);
    const Column &column = d->table.columns.at(ordinal);
    Converted converted = toStored(column, text);
    if (!converted.problem.isEmpty())
        throw Error(
            QStringLiteral("%1: \"%2\" %3")
                .arg(label.isEmpty() ? column.name : label, excerpt(text), converted.problem));
    d->values[ordinal] = std::move(converted.value);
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
    if (d->row == Private::Row::New) {
        qint64 newId = 0;
        d->write(failure, [&] {
            QSqlQuery &insert = d->sql->insert;
            for (int i = 0; i < d->values.size(); ++i)
                insert.bindValue(i, d->values.at(i));
            d->exec(insert, failure);
            if (!insert.next())
                throw Error(failure.arg(describe(insert.lastError())));
            newId = insert.value(0).toLongLong();
            insert.finish();
        });
        d->row = Private::Row::Existing;
        d->id = newId;
        d->changed = 0;
        return;
    }
    if (d->changed == 0) {
        // Nothing to write; still tell the operator when the row has gone.
        QSqlQuery &byId = d->sql->byId;
        byId.bindValue(0, d->id);
        d->exec(byId, QStringLiteral("The records could not be read: %1."));
        const bool exists = byId.next();
        byId.finish();
        if (!exists)
            throw Error(deletedElsewhere + QStringLiteral(" Nothing was saved."));
        return;
    }
    d->write(failure, [&] {
        QSqlQuery &statement = d->updateStatement(d->changed);
        int position = 0;
        for (int i = 0; i < d->values.size(); ++i) {
            if (d->changed & (quint64(1) << i))
                statement.bindValue(position++, d->values.at(i));
        }
        statement.bindValue(position, d->id);
        d->exec(statement, failure);
        if (statement.numRowsAffected() == 0)
            throw Error(deletedElsewhere + QStringLiteral(" Nothing was saved."));
    });
    d->changed = 0;
}

void TableCursor::deleteCurrent()
{
    d->require(QStringLiteral("There is no record to delete."));
    if (d->row == Private::Row::Existing) {
        const QString failure = QStringLiteral("The record could not be deleted: %1.");
        d->write(failure, [&] {
            d->sql->remove.bindValue(0, d->id);
            d->exec(d->sql->remove, failure);
            if (d->sql->remove.numRowsAffected() == 0)
                throw Error(deletedElsewhere);
        });
    }
    d->leave();
}

void TableCursor::moveFirst()
{
    d->standOn(d->sql->first);
}

void TableCursor::moveNext()
{
    switch (d->row) {
    case Private::Row::Existing:
        d->sql->next.bindValue(0, d->id);
        d->standOn(d->sql->next);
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
    const Converted converted = toStored(column, key);
    if (!converted.problem.isEmpty() || converted.value.isNull()
        || toText(column, converted.value) != key) {
        d->leave();
        return false;
    }
    d->sql->find.bindValue(0, converted.value);
    return d->standOn(d->sql->find);
}

NameMatches TableCursor::findByName(const QString &typed, int secondColumn, int limit)
{
    if (d->table.nameColumn < 0)
        throw Error(QStringLiteral("The table \"%1\" has no names to search.").arg(d->table.name));
    d->checkOrdinal(secondColumn);
    NameMatches matches;
    const QString query = fullTextQuery(typed);
    const QString folded = foldedForSearch(typed);
    if (query.isEmpty())
        return matches;
    QSqlQuery &search = d->nameSearchStatement(secondColumn);
    search.bindValue(0, query);
    d->exec(search, QStringLiteral("The records could not be read: %1."));
    const Column &key = d->table.columns.at(keyColumn);
    const Column &second = d->table.columns.at(secondColumn);
    // The index finds every word that starts so; the names are then compared character by
    // character, so punctuation matches only itself.
    while (search.next()) {
        const QString name = search.value(2).toString();
        if (!startsAWord(foldedForSearch(name), folded))
            continue;
        if (matches.rows.size() == limit) {
            ++matches.more;
            continue;
        }
        matches.rows.append({search.value(0).toLongLong(), toText(key, load(key, search, 1)), name,
            toText(second, load(second, search, 3))});
    }
    search.finish();
    return matches;
}

bool TableCursor::moveTo(qint64 row)
{
    d->sql->byId.bindValue(0, row);
    return d->standOn(d->sql->byId);
}

bool TableCursor::isNewRow() const
{
    return d->row == Private::Row::New;
}

} // namespace torvane::data
