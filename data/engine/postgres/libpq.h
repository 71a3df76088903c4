#pragma once

// Internal to the PostgreSQL engine: the few libpq functions it calls itself, looked up when a
// server is first used. The program does not link libpq, so a desk on a file never loads it
// (nor the libraries it needs); Qt's driver loads it with the server's first connection.

#include <libpq-fe.h>

namespace torvane::data {

struct Libpq
{
    decltype(&PQconninfoParse) conninfoParse;
    decltype(&PQconninfoFree) conninfoFree;
    decltype(&PQfreemem) freemem;
    decltype(&PQstatus) status;
};

/// libpq's functions, loaded on first use and kept until the program ends. Throws Error when
/// libpq is not installed.
const Libpq &libpq();

} // namespace torvane::data
