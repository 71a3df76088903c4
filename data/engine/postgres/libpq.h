#pragma once

// Internal to the PostgreSQL engine: the few libpq functions it calls itself, looked up when a
// server is first used. The program does not link libpq, so a desk on a file never loads it
// (nor the libraries it needs); Qt's driver loads it with the server's first connection.

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include <libpq-fe.h>

namespace torvane::data {

struct Libpq
{
    decltype(&PQconninfoParse) conninfoParse;
    decltype(&PQconninfoFree) conninfoFree;
    decltype(&PQfreemem) freemem;
    decltype(&PQstatus) status;
    decltype(&PQtransactionStatus) transactionStatus;
    decltype(&PQexecParams) execParams;
    decltype(&PQresultStatus) resultStatus;
    decltype(&PQntuples) ntuples;
    decltype(&PQnfields) nfields;
    decltype(&PQgetvalue) getvalue;
    decltype(&PQgetisnull) getisnull;
    decltype(&PQresultErrorField) resultErrorField;
    decltype(&PQclear) clear;
    decltype(&PQgetResult) getResult;
};

/// libpq's functions, loaded on first use and kept until the program ends. Throws Error when
/// libpq is not installed.
const Libpq &libpq();

/// The libpq connection behind db, owned by Qt's driver; null when db is not open on it.
PGconn *connectionOf(const QSqlDatabase &db);

/// What one statement run by runApart() gave: its rows, each value as its text (null as a null
/// QString), or the server's error (its SQLSTATE as the native code).
struct ApartResult
{
    bool ok = false;
    QList<QStringList> rows;
    QSqlError error;
};

/// Runs sql on db's connection with parameters sent apart from the statement's text, as the
/// protocol's own parameters, so the server's view of statements and its log show $1, $2 … in
/// their place, never a password or a secret. Only for a connection on which no statement is
/// being read (Connection::settled()): Qt's driver streams a forward-only query's rows, and a
/// statement run beside it would cut that query short; throws Error (a fault of the program)
/// when it meets such a row.
ApartResult runApart(const QSqlDatabase &db, const QString &sql, const QStringList &parameters);

} // namespace torvane::data
