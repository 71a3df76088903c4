/*
 * Has SQLite checkpoint the write-ahead log into the database file.
 */
#include "data/engine/backend.h"

#include <sqlite3.h>

void fold(sqlite3 *db)
{
    sqlite3_exec(db, "PRAGMA wal_checkpoint", nullptr, nullptr, nullptr);
}
