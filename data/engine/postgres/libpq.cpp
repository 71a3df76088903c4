/*
 * Looks up four libpq functions by name at run time and hands them out as one table of typed
 * pointers. The first call to libpq() loads the library and resolves each name, and later calls
 * return the same table. A missing library or function throws Error, so no partly filled table
 * gets out.
 */
#include "data/engine/postgres/libpq.h"

#include "core/error.h"

#include <QLibrary>

namespace torvane::data {

namespace {

template<class Function>
void resolve(QLibrary &library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    if (!function)
        throw Error(QStringLiteral("Torvane cannot use a database server: the PostgreSQL client "
                                   "library has no %1 (%2).")
                        .arg(QLatin1String(name), library.errorString()));
}

Libpq load()
{
    // The same library (libpq5) Qt's PostgreSQL driver links; never unloaded.
    QLibrary library(QStringLiteral("pq"), 5);
    if (!library.load())
        throw Error(QStringLiteral("Torvane cannot use a database server: the PostgreSQL client "
                                   "library is not installed (%1).")
                        .arg(library.errorString()));
    Libpq functions {};
    resolve(library, "PQconninfoParse", functions.conninfoParse);
    resolve(library, "PQconninfoFree", functions.conninfoFree);
    resolve(library, "PQfreemem", functions.freemem);
    resolve(library, "PQstatus", functions.status);
    return functions;
}

} // namespace

const Libpq &libpq()
{
    // If load() throws, the static stays uninitialised and the next call tries again.
    static const Libpq functions = load();
    return functions;
}

} // namespace torvane::data
