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

QString quoted(const QSqlDatabase &db, const QString &identifier)
{
    return db.driver()->escapeIdentifier(identifier, QSqlDriver::FieldName);
}

QStringList allColumns(const QSqlDatabase &db, const TableLayout &table)
{
    QStringList names {quoted(db, idColumn)};
    for (const Column &column : table.columns)
        names << quoted(db, column.name);
    names << quoted(db, versionColumn);
    return names;
}

} // namespace torvane::data
