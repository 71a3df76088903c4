#pragma once

#include "data/cursor.h"
#include "data/names.h"
#include "data/tables.h"
#include "tests/data/rawdb.h"

#include <QStringList>

namespace torvane::testing {

/// The names of what a search found, in its order.
inline QStringList namesOf(const data::NameMatches &matches)
{
    QStringList names;
    for (const data::NameMatch &match : matches.rows)
        names << match.name;
    return names;
}

/// The names a search of the member or trainer table for typed lists, in its order.
inline QStringList namesFound(data::TableCursor &cursor, const QString &typed)
{
    return namesOf(cursor.findByName(typed, 0, 500));
}

/// Adds rows named "Filler" to a file's table through raw until its index of names has taken
/// every changed row in, then runs the index's full check against the rows; false when either
/// fails.
inline bool indexMatchesRows(const RawDb &raw, const QString &table)
{
    const QString index = table + QStringLiteral("_names");
    const int waiting
        = raw.rows(QStringLiteral("SELECT count(*) FROM %1_waiting").arg(index)).value(0).toInt();
    const QString name = table == QStringLiteral("member") ? QStringLiteral("Member Name")
                                                           : QStringLiteral("Trainner Name");
    for (int i = waiting; i > 0 && i < data::nameIndexBatch; ++i) {
        if (!raw.exec(QStringLiteral("INSERT INTO %1 (\"%2\") VALUES ('Filler')").arg(table, name)))
            return false;
    }
    return raw.rows(QStringLiteral("SELECT count(*) FROM %1_waiting").arg(index))
        == QStringList {QStringLiteral("0")}
    && raw.exec(
        QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('integrity-check', 1)").arg(index));
}

} // namespace torvane::testing
