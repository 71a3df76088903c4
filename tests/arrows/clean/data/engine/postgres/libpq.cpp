#include <libpq-fe.h>

// Looked up when a server is first used, never linked.
bool up(PGconn *connection, decltype(&PQstatus) status)
{
    return status(connection) == CONNECTION_OK;
}
