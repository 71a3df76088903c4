/*
 * Opens the existing club.sqlite for reading and writing, creating none if missing.
 */
#include "data/engine/sqlite/handle.h"

#include <sqlite3.h>

void open(sqlite3 **db)
{
    sqlite3_open_v2("club.sqlite", db, SQLITE_OPEN_READWRITE, nullptr);
}
