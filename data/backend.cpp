/*
 * Picks the database engine for a location and holds what the engines can share: the history's
 * column names, the comparison of a found table with its layout, the opening of a connection with
 * clean-up on failure, and quoting.
 */
#include "data/backend.h"

#include "data/store.h"

#include <QSqlDriver>

namespace torvane::data {

std::unique_ptr<Backend> Backend::forLocation(const QString &location)
{
    if (isServerLocation(location))
        return postgresBackend(location);
    return sqliteBackend(location);
}

const QStringList &historyColumns()
{
    static const QStringList columns {QStringLiteral("id"), QStringLiteral("at"),
        QStringLiteral("login"), QStringLiteral("desk"), QStringLiteral("table_name"),
        QStringLiteral("row_key"), QStringLiteral("action"), QStringLiteral("old_values"),
        QStringLiteral("new_values")};
    return columns;
}

// Order counts as well as names: id, the table's own columns, then version. The same columns in
// another order are Foreign. The list is compared once before version is appended and once after,
// which tells an older table from a current one.
Shape shapeOf(const TableLayout &table, const QStringList &columns)
{
    if (columns.isEmpty())
        return Shape::Missing;
    QStringList expected {idColumn};
    for (const Column &column : table.columns)
        expected << column.name;
    if (columns == expected)
        return Shape::WithoutVersion;
    expected << versionColumn;
    return columns == expected ? Shape::Current : Shape::Foreign;
}

QSqlDatabase readiedConnection(const QString &driver, const QString &connectionName,
    const std::function<void(QSqlDatabase &)> &setUp)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName);
    try {
        setUp(db);
    } catch (...) {
        db.close();
        // removeDatabase() needs every QSqlDatabase on the connection gone, so db lets go of it
        // first; setUp must not keep a copy either.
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

// Gives the same order that shapeOf() expects, id first and version last, so values can be matched
// to columns by position.
QStringList allColumns(const QSqlDatabase &db, const TableLayout &table)
{
    QStringList names {quoted(db, idColumn)};
    for (const Column &column : table.columns)
        names << quoted(db, column.name);
    names << quoted(db, versionColumn);
    return names;
}

} // namespace torvane::data
