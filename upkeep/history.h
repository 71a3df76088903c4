#pragma once

// Keeping records safe, above data/: reading the history of changes the database records.

#include "data/history.h"

#include <QString>

namespace torvane::upkeep {

/// The filter that --history's --table, --id and --since values ask for (each empty when not
/// given). since is a date (YYYY-MM-DD) or a date and time (2024-05-01T14:30), in UTC unless it
/// names its offset. Throws torvane::Error saying which value is wrong and how to write it.
data::HistoryFilter historyFilter(const QString &table, const QString &id, const QString &since);

/// entry as one readable line: the time in UTC, login@desk, the table, the row's key, the
/// action and the columns it changed, old → new.
QString historyLine(const data::HistoryEntry &entry);

/// The --history option: prints every recorded change that the values take, newest first, one
/// line each. Returns the exit code (1, with a message, for a bad value or an unreadable
/// database).
int historyCommand(const QString &table, const QString &id, const QString &since);

} // namespace torvane::upkeep
