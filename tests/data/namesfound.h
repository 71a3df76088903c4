#pragma once

#include "data/cursor.h"
#include "data/tables.h"

#include <QStringList>

namespace torvane::testing {

/// The names a search of the member or trainer table for typed lists, in its order.
inline QStringList namesFound(data::TableCursor &cursor, const QString &typed)
{
    QStringList names;
    for (const data::NameMatch &match : cursor.findByName(typed, 0, 500).rows)
        names << match.name;
    return names;
}

} // namespace torvane::testing
