/*
 * Loads the PostgreSQL client library at run time and uses it to run a statement directly on the
 * connection a Qt database object already holds. The entry points are looked up once into a table
 * shared by later calls. A run takes the raw handle from the Qt driver, finishes off what the
 * driver left pending, sends the statement with its parameters, and copies the answer into Qt
 * types. A missing library or unfinished read throws, while a lost connection or rejected
 * statement comes back in the result.
 */
#include "data/engine/postgres/libpq.h"

#include "core/error.h"

#include <QLibrary>
#include <QSqlDriver>
#include <QVariant>

#include <vector>

namespace torvane::data {

namespace {

// Function is deduced from the table member passed in, so the cast takes that member's own
// signature. Throwing on a missing symbol means a table that load() returns has no null entry.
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
    resolve(library, "PQtransactionStatus", functions.transactionStatus);
    resolve(library, "PQexecParams", functions.execParams);
    resolve(library, "PQresultStatus", functions.resultStatus);
    resolve(library, "PQntuples", functions.ntuples);
    resolve(library, "PQnfields", functions.nfields);
    resolve(library, "PQgetvalue", functions.getvalue);
    resolve(library, "PQgetisnull", functions.getisnull);
    resolve(library, "PQresultErrorField", functions.resultErrorField);
    resolve(library, "PQclear", functions.clear);
    resolve(library, "PQgetResult", functions.getResult);
    return functions;
}

} // namespace

const Libpq &libpq()
{
    // Initialised on the first call, even with several threads. If load() throws, nothing is
    // stored and the next call tries again.
    static const Libpq functions = load();
    return functions;
}

// Returns null when there is no driver or its handle is not a libpq connection. The driver keeps
// ownership, so callers must not close it.
PGconn *connectionOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // libpq's type is named after its struct.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "PGconn*") != 0
            && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    // The variant stores the pointer itself, so constData() is the address of a PGconn * and needs
    // one dereference.
    return *static_cast<PGconn *const *>(handle.constData());
}

ApartResult runApart(const QSqlDatabase &db, const QString &sql, const QStringList &parameters)
{
    const Libpq &pq = libpq();
    ApartResult result;
    PGconn *connection = connectionOf(db);
    if (!connection || pq.status(connection) != CONNECTION_OK) {
        result.error = QSqlError(QStringLiteral("the connection to the server was lost"), {},
            QSqlError::ConnectionError, QStringLiteral("08006"));
        return result;
    }
    // Qt's driver leaves the end of a statement it has read whole for its next one to take;
    // a row still there is a read that is not over.
    while (pq.transactionStatus(connection) == PQTRANS_ACTIVE) {
        // A null result marks the end of the statement and makes the connection idle again.
        // PQexecParams would silently discard pending results, so unread rows have to be noticed
        // here.
        PGresult *left = pq.getResult(connection);
        if (!left)
            break;
        const ExecStatusType status = pq.resultStatus(left);
        pq.clear(left);
        if (status == PGRES_SINGLE_TUPLE)
            throw Error(QStringLiteral("Torvane tried to send a password while the server was "
                                       "still sending rows on the same connection; nothing was "
                                       "sent."));
    }
    // Owns the UTF-8 bytes that pointers refers to, so it must live until execParams returns.
    std::vector<QByteArray> values;
    values.reserve(size_t(parameters.size()));
    std::vector<const char *> pointers;
    for (const QString &parameter : parameters) {
        values.push_back(parameter.toUtf8());
        // A null QString becomes SQL NULL, an empty one stays an empty string: {"a", QString()}
        // gives {"a", nullptr}.
        pointers.push_back(parameter.isNull() ? nullptr : values.back().constData());
    }
    // Null types let the server infer them; null formats and the final 0 mean text both ways.
    PGresult *answer = pq.execParams(connection, sql.toUtf8().constData(), int(pointers.size()),
        nullptr, pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = answer ? pq.resultStatus(answer) : PGRES_FATAL_ERROR;
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
        result.ok = true;
        const int columns = pq.nfields(answer);
        for (int row = 0; row < pq.ntuples(answer); ++row) {
            QStringList line;
            for (int column = 0; column < columns; ++column)
                line << (pq.getisnull(answer, row, column)
                        ? QString()
                        : QString::fromUtf8(pq.getvalue(answer, row, column)));
            result.rows << line;
        }
    } else {
        // Gives a null string when there is no answer or the field is absent. The text belongs to
        // answer, so it is copied before the clear below.
        const auto field = [&](int code) {
            const char *text = answer ? pq.resultErrorField(answer, code) : nullptr;
            return text ? QString::fromUtf8(text) : QString();
        };
        result.error = QSqlError(
            {}, field(PG_DIAG_MESSAGE_PRIMARY), QSqlError::StatementError, field(PG_DIAG_SQLSTATE));
    }
    if (answer)
        pq.clear(answer);
    return result;
}

} // namespace torvane::data
