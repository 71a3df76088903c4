/*
 * Chooses the engine for a location and holds the logic both engines share: judging whether a
 * database's tables are ours, building the text of history rows, and opening connections. The
 * layout checks run no SQL themselves; they ask the columnsOf callback for each table's columns
 * and take an empty list to mean the table is missing. Unnumbered databases are compared column by
 * column through shapeOf(), in exact order, while numbered ones need only contain the columns that
 * are read. Problems come back as text for the caller to put in a message, except in
 * unnumberedTables(), which throws.
 */
#include "data/engine/backend.h"

#include "data/engine/accounts.h"
#include "data/engine/layouts.h"
#include "data/engine/postgres/postgres.h"
#include "data/engine/sqlite/sqlite.h"
#include "data/store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDriver>

namespace torvane::data {

std::unique_ptr<Backend> Backend::forLocation(const Location &location)
{
    // Checked before the engine is chosen, so a location that check() refuses reaches neither
    // engine.
    location.check();
    if (location.isServer())
        return postgresBackend(location);
    return sqliteBackend(location.text());
}

std::unique_ptr<AccountKeeper> AccountKeeper::forLocation(const Location &location)
{
    location.check();
    return location.isServer() ? serverAccounts() : fileAccounts();
}

QString nameIndexOf(const TableLayout &table)
{
    // The name comes back unquoted, "member" giving "member_names", so it still needs quoted()
    // before it goes into a statement.
    return table.name + QStringLiteral("_names");
}

const QStringList &historyColumns()
{
    static const QStringList columns {QStringLiteral("id"), QStringLiteral("at"),
        QStringLiteral("login"), QStringLiteral("desk"), QStringLiteral("table_name"),
        QStringLiteral("row_key"), QStringLiteral("action"), QStringLiteral("old_values"),
        QStringLiteral("new_values")};
    return columns;
}

QString jsonString(const QString &text)
{
    // A one-element array is the smallest thing QJsonDocument writes.
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    // Cutting the brackets off leaves the escaped literal: a"b is written as ["a\"b"] and returned
    // as "a\"b".
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString historyInsertWith(const QSqlDatabase &db, const QString &time, const QString &values)
{
    // The id is left out, so the database assigns it. An empty login or desk is stored as null.
    // The values expression is used twice, for the old and then the new values, and all three
    // arguments are filled in by one arg() call, so a percent sign inside one is not taken for a
    // place marker.
    return QStringLiteral("INSERT INTO %1 (at, login, desk, table_name, row_key, action, "
                          "old_values, new_values) VALUES (%2, nullif(?, ''), nullif(?, ''), ?, "
                          "?, ?, %3, %3)")
        .arg(quoted(db, historyTable), time, values);
}

QString jsonValues(const TableLayout &table, const QVariantMap &stored,
    const std::function<QString(const Column &, const QVariant &)> &written)
{
    QStringList members;
    for (const Column &column : table.columns) {
        const auto value = stored.constFind(column.name);
        // A column absent from stored is left out, while one present without a value is written as
        // null, so written is never called with a null. With columns A, B and C, a stored A of 5
        // and a null C can give {"A":5,"C":null}.
        if (value == stored.cend())
            continue;
        members << jsonString(column.name) + u':'
                + (value->isNull() ? QStringLiteral("null") : written(column, *value));
    }
    return u'{' + members.join(u',') + u'}';
}

Shape shapeOf(const QString &table, const QStringList &columns)
{
    if (columns.isEmpty())
        return Shape::Missing;
    QStringList expected = QStringList {idColumn} + unnumberedColumns(table);
    if (columns == expected)
        return Shape::WithoutVersion;
    // The version column must come last; the same columns in another order are Foreign.
    expected << versionColumn;
    return columns == expected ? Shape::Versioned : Shape::Foreign;
}

QString numberedLayoutProblem(
    const std::function<QStringList(const QString &)> &columnsOf, bool complete, QString *table)
{
    const auto problem = [&](const QString &name, const char *what) {
        // Set only when a problem is found; otherwise the caller's string keeps what it held.
        if (table)
            *table = name;
        return QStringLiteral("its \"%1\" table is %2").arg(name, QLatin1String(what));
    };
    for (const TableLayout *ours : allTables()) {
        const QStringList columns = columnsOf(ours->name);
        if (columns.isEmpty()) {
            if (complete)
                return problem(ours->name, "missing");
            continue;
        }
        QStringList read {idColumn, versionColumn};
        for (const Column &column : ours->columns)
            read << column.name;
        // Order and extra columns don't matter here, unlike in shapeOf().
        for (const QString &column : read) {
            if (!columns.contains(column))
                return problem(ours->name, "not ours");
        }
    }
    // A history someone removed is begun again when the database is opened.
    const QStringList history = columnsOf(historyTable);
    for (const QString &column : historyColumns()) {
        if (!history.isEmpty() && !history.contains(column))
            return problem(historyTable, "not ours");
    }
    return {};
}

UnnumberedTables unnumberedTables(const std::function<QStringList(const QString &)> &columnsOf,
    const std::function<Error(const QString &)> &notOurs)
{
    UnnumberedTables found;
    for (const TableLayout *table : allTables()) {
        if (unnumberedColumns(table->name).isEmpty())
            continue; // a table of a later layout
        switch (shapeOf(table->name, columnsOf(table->name))) {
        case Shape::Missing:
            // This continues the loop over the tables, not just the switch, so a missing table
            // never sets found.any.
            continue;
        case Shape::Foreign:
            throw notOurs(table->name);
        case Shape::WithoutVersion:
            found.withoutVersion = true;
            break;
        case Shape::Versioned:
            break;
        }
        found.any = true;
    }
    return found;
}

QString layoutProblem(const std::function<QStringList(const QString &)> &columnsOf, bool complete)
{
    const auto table = [](const QString &name, const char *what) {
        return QStringLiteral("its \"%1\" table is %2").arg(name, QLatin1String(what));
    };
    for (const TableLayout *ours : allTables()) {
        if (unnumberedColumns(ours->name).isEmpty())
            continue; // a table of a later layout
        switch (shapeOf(ours->name, columnsOf(ours->name))) {
        case Shape::Missing:
            if (complete)
                return table(ours->name, "missing");
            break;
        case Shape::Foreign:
            return table(ours->name, "not ours");
        case Shape::Versioned:
        case Shape::WithoutVersion:
            break;
        }
    }
    const QStringList history = columnsOf(historyTable);
    // A missing history is accepted even with complete, but one that exists must match column for
    // column.
    if (!history.isEmpty() && history != unnumberedHistoryColumns())
        return table(historyTable, "not ours");
    return {};
}

QSqlDatabase readiedConnection(const QString &driver, const QString &connectionName,
    const std::function<void(QSqlDatabase &)> &setUp)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName);
    try {
        setUp(db);
    } catch (...) {
        db.close();
        // Qt expects no QSqlDatabase copy to be left when a connection is removed, so this handle
        // is emptied first. For the same reason setUp must not keep a copy or a query that
        // outlives its exception.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw;
    }
    return db;
}

QString quoted(const QSqlDatabase &db, const QString &identifier)
{
    return db.driver()->escapeIdentifier(identifier, QSqlDriver::FieldName);
}

QStringList allColumns(const QSqlDatabase &db, const TableLayout &table)
{
    // The hidden key comes first, so the visible column with ordinal n stands at position n + 1
    // and the version is last.
    QStringList names {quoted(db, idColumn)};
    for (const Column &column : table.columns)
        names << quoted(db, column.name);
    names << quoted(db, versionColumn);
    return names;
}

} // namespace torvane::data
