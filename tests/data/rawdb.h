#pragma once

#include "core/error.h"
#include "data/cursor.h"
#include "data/tables.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>
#include <QUuid>

#include <functional>

namespace torvane::testing {

/// The file's bytes, or none when it cannot be read.
inline QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Writes bytes into the file at offset at, past everything that guards it.
inline void overwrite(const QString &path, const QByteArray &bytes, qint64 at = 0)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(at));
    QCOMPARE(file.write(bytes), bytes.size());
}

/// Reads a database file past the cursor, to see what the file really holds.
class RawDb
{
public:
    explicit RawDb(const QString &path)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~RawDb() { QSqlDatabase::removeDatabase(m_name); }

    /// Each row of sql as its columns joined by '|'.
    QStringList rows(const QString &sql) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (!query.exec(sql))
            return {QStringLiteral("failed: ") + sql};
        QStringList result;
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns << query.value(i).toString();
            result << columns.join(u'|');
        }
        return result;
    }

    QString value(const QString &sql) const { return rows(sql).value(0); }

    /// Every row of table with SQL-quoted values, so NULL, '' and 5 differ.
    QStringList dump(const QString &table) const
    {
        QSqlRecord record = QSqlDatabase::database(m_name).record(table);
        QStringList columns;
        for (int i = 0; i < record.count(); ++i)
            columns << QStringLiteral("quote(\"%1\")").arg(record.fieldName(i));
        return rows(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY id")
                        .arg(columns.join(QStringLiteral(", ")), table));
    }

    bool exec(const QString &sql) const
    {
        return QSqlQuery(QSqlDatabase::database(m_name)).exec(sql);
    }

private:
    QString m_name;
};

/// The message of the torvane::Error that action throws, or the empty text when it throws none.
inline QString errorFrom(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Error &error) {
        return error.message();
    }
    return {};
}

/// The tables that hold records, without the indexes of names kept beside them.
inline const QString recordTablesSql
    = QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT GLOB "
                     "'*_names*' ORDER BY name");

/// Saves count members through the program's cursor: ids 0, 1, ... and 200-character names.
inline void fillMembers(const QString &path, int count)
{
    data::TableCursor cursor(path, data::memberTable());
    for (int i = 0; i < count; ++i) {
        cursor.addNew();
        cursor.setField(data::member::Id, QString::number(i));
        cursor.setField(data::member::Name, QString(200, u'x'));
        cursor.update();
    }
}

} // namespace torvane::testing
