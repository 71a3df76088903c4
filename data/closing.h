#pragma once

#include "data/location.h"

namespace torvane::data {

/// Closes every database connection this thread still holds (the record screens' cursors,
/// bulk sessions) and the damage check's worker's, and folds the write-ahead log of each database
/// file it used, and of the file at database (the program's own, which a run that ended early
/// may not have opened), back into the file. Afterwards the file alone holds every row that
/// was confirmed, so a copy of it taken once the program has ended misses nothing. For every
/// way the program ends, once other work on the records has stopped; a cursor still alive
/// afterwards connects again when next used. Never throws.
void closeEveryConnection(const Location &database);

} // namespace torvane::data
