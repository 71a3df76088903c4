#pragma once

#include "core/error.h"
#include "data/cursor.h"
#include "data/reports.h"
#include "data/store.h"
#include "data/tables.h"
#include "tests/support/pgcluster.h"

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

/// The fees-due counts in their order, to compare at once.
inline QList<qint64> countsLine(const data::DueCounts &c)
{
    return {c.members, c.paidUp, c.dueSoon, c.overdue, c.dateUnknown, c.neverPaid,
        c.notOnMemberList, c.withoutMemberId};
}

/// Reads a database past the cursor, to see what it really holds: a file, or a database of
/// the throwaway server (read as its superuser).
class RawDb
{
public:
    explicit RawDb(const QString &location)
        : m_name(QUuid::createUuid().toString())
    {
        if (data::Location(location).isServer()) {
            m_database = location.section(u'?', 0, 0).section(u'/', -1);
            return;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(location);
        db.open();
    }
    ~RawDb()
    {
        if (m_database.isEmpty())
            QSqlDatabase::removeDatabase(m_name);
    }

    bool isServer() const { return !m_database.isEmpty(); }

    /// Each row of sql as its columns joined by '|'.
    QStringList rows(const QString &sql) const
    {
        if (!m_database.isEmpty())
            return PgCluster::instance().admin(m_database, sql);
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

    /// Every row of table with SQL-quoted values, so NULL, '' and 5 differ. Text and dates are
    /// quoted; numbers are written as each engine keeps them (money in hundredths in a file).
    QStringList dump(const QString &table) const
    {
        QStringList columns;
        if (!m_database.isEmpty()) {
            const QStringList names = rows(QStringLiteral(
                "SELECT column_name FROM information_schema.columns WHERE table_name = '%1' "
                "AND table_schema = current_schema() ORDER BY ordinal_position")
                                               .arg(table));
            for (const QString &name : names)
                columns << QStringLiteral("CASE WHEN \"%1\" IS NULL THEN 'NULL' WHEN "
                                          "pg_typeof(\"%1\") IN ('text'::regtype, 'date'::regtype) "
                                          "THEN quote_literal(\"%1\"::text) ELSE \"%1\"::text END")
                               .arg(name);
        } else {
            const QSqlRecord record = QSqlDatabase::database(m_name).record(table);
            for (int i = 0; i < record.count(); ++i)
                columns << QStringLiteral("quote(\"%1\")").arg(record.fieldName(i));
        }
        // Ordered by the key itself: a server names a column by what it reads, "id" text here.
        return rows(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY \"%2\".id")
                        .arg(columns.join(QStringLiteral(", ")), table));
    }

    /// The tables that hold records, in alphabetical order, without a file's index of names
    /// beside them or the history of changes.
    QStringList tables() const
    {
        return rows(m_database.isEmpty()
                ? QStringLiteral(
                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name "
                    "NOT GLOB '*_names*' AND name NOT GLOB 'history*' AND name NOT GLOB "
                    "'sqlite_*' AND name NOT IN ('member_cover', 'fee_months', 'cover_days', "
                    "'accounts', 'login_attempts') ORDER "
                    "BY name")
                : QStringLiteral(
                    "SELECT tablename FROM pg_tables WHERE schemaname = "
                    "current_schema() AND tablename <> 'history' AND tablename NOT "
                    "LIKE '%\\_names' AND tablename NOT LIKE 'torvane\\_%' AND tablename NOT "
                    "IN ('member_cover', 'fee_months', 'cover_days', 'accounts', 'login_attempts', "
                    "'login_secrets', 'login_backends') ORDER BY tablename"));
    }

    bool exec(const QString &sql) const
    {
        if (!m_database.isEmpty()) {
            bool ok = false;
            PgCluster::instance().admin(m_database, sql, &ok);
            return ok;
        }
        return QSqlQuery(QSqlDatabase::database(m_name)).exec(sql);
    }

private:
    QString m_name;
    QString m_database; // on the throwaway server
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
