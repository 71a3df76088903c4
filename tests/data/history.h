#pragma once

#include "data/bulk.h"
#include "data/history.h"

#include <QStringList>

namespace torvane::testing {

/// The history at location that filter takes, newest first, one line per change:
/// "action|table|login|column=old>new,..." with a missing value written as "-"; the records'
/// changes only, not the staff accounts'.
inline QStringList changesIn(const QString &location, const data::HistoryFilter &filter = {})
{
    QStringList lines;
    data::BulkSession session(location);
    session.forEachChange(filter, [&](const data::HistoryEntry &entry) {
        // The staff accounts' own changes (the first account at the first login) are not the
        // records'.
        if (entry.table == QLatin1String("accounts"))
            return;
        QStringList changes;
        for (const data::ColumnChange &change : entry.changes)
            changes << change.column + u'=' + change.before.value_or(QStringLiteral("-")) + u'>'
                    + change.after.value_or(QStringLiteral("-"));
        lines << QStringList {entry.action, entry.table, entry.login, changes.join(u',')}.join(
            u'|');
    });
    return lines;
}

} // namespace torvane::testing
