#pragma once

// What a database holds and how it is laid out, read past the program, for tests that compare a
// database before and after something opened it.

#include "data/store.h"
#include "data/tables.h"
#include "tests/data/rawdb.h"

#include <QHash>
#include <QStringList>

namespace torvane::testing {

/// What a club would miss: every row of each table and of the history, with their keys and
/// versions, by table.
inline QHash<QString, QStringList> contentOf(const QString &location)
{
    const RawDb raw(location);
    QHash<QString, QStringList> content;
    for (const data::TableLayout *table : data::allTables())
        content.insert(table->name, raw.dump(table->name));
    const QString history = data::Location(location).isServer()
        ? QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND "
                         "tablename = 'history'")
        : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'history'");
    if (raw.value(history) == QLatin1String("1"))
        content.insert(QStringLiteral("history"), raw.dump(QStringLiteral("history")));
    return content;
}

/// The layout number the database carries; of a file, its application id first: "id/number".
inline QString layoutNumberOf(const QString &location)
{
    const RawDb raw(location);
    if (data::Location(location).isServer())
        return raw.value(QStringLiteral("SELECT number FROM torvane_layout"));
    return raw.value(QStringLiteral("SELECT application_id || '/' || user_version FROM "
                                    "pragma_application_id, pragma_user_version"));
}

/// The layout a database has, as far as its tables, their columns, keys, indexes, triggers
/// and functions go.
inline QStringList schemaOf(const QString &location)
{
    const RawDb raw(location);
    if (data::Location(location).isServer())
        return raw.rows(QStringLiteral(
                   "SELECT 'column ' || table_name || '.' || column_name || ' ' || data_type || ' "
                   "' || is_nullable || ' ' || coalesce(column_default, '') || ' ' || "
                   "is_identity FROM information_schema.columns WHERE table_schema = "
                   "current_schema() ORDER BY table_name, ordinal_position"))
            + raw.rows(QStringLiteral(
                "SELECT 'trigger ' || tgname || ' on ' || tgrelid::regclass || ' ' || "
                "pg_get_triggerdef(oid) FROM pg_trigger WHERE NOT tgisinternal ORDER BY 1"))
            + raw.rows(
                QStringLiteral("SELECT 'function ' || proname FROM pg_proc WHERE pronamespace = "
                               "current_schema()::regnamespace ORDER BY 1"))
            + raw.rows(QStringLiteral("SELECT 'index ' || indexname || ' ' || indexdef FROM "
                                      "pg_indexes WHERE schemaname = current_schema() ORDER BY 1"));
    QStringList schema = raw.rows(QStringLiteral(
        "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master WHERE type "
        "IN ('trigger', 'index') ORDER BY type, name"));
    for (const QString &table : raw.rows(
             QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
        const bool keysOnce = raw.value(QStringLiteral("SELECT sql LIKE '%AUTOINCREMENT%' FROM "
                                                       "sqlite_master WHERE name = '%1'")
                                            .arg(table))
            == QLatin1String("1");
        schema << QStringLiteral("table %1%2")
                      .arg(table, keysOnce ? QStringLiteral(" keys once") : QString());
        for (const QString &column :
            raw.rows(QStringLiteral("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || "
                                    "coalesce(dflt_value, '') || ' ' || pk FROM "
                                    "pragma_table_xinfo('%1')")
                         .arg(table)))
            schema << QStringLiteral("column %1.%2").arg(table, column);
    }
    return schema;
}

} // namespace torvane::testing
