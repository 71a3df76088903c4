/*
 * Reports whether a libpq connection is established, judged by its status.
 */
#include "data/engine/sqlite/handle.h"

#include <libpq-fe.h>

bool up(PGconn *connection)
{
    return PQstatus(connection) == CONNECTION_OK;
}
