// The table cursor on a PostgreSQL server against raw libpq, on a large member table: a local
// throwaway server reached through its socket, writing to disk as a club's server does.
//
// TORVANE_BENCH_ROWS sets the number of members (default 1,000,000); a small number makes a
// quick smoke run.

#include "bench/support.h"
#include "core/error.h"
#include "data/cursor.h"
#include "data/tables.h"
#include "tests/support/pgcluster.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <string>
#include <vector>

using torvane::data::TableCursor;
using torvane::testing::PgCluster;

namespace {

struct Setup
{
    QString uri;
    std::vector<QString> keyTexts; // IDs looked up, spread over the table
    std::unique_ptr<TableCursor> cursor;
};
Setup *setup = nullptr;

const char *const findSql
    = "SELECT id, \"Member ID\", \"Member Name\", \"Address\", \"Weight\", \"Gender\", \"Age\", "
      "version FROM member WHERE \"Member ID\" = $1 ORDER BY id DESC LIMIT 1";
const char *const insertSql
    = "INSERT INTO member (\"Member ID\", \"Member Name\", \"Address\", \"Weight\", \"Gender\", "
      "\"Age\") VALUES ($1, $2, $3, $4, $5, $6) RETURNING id, version";

void check(PGresult *result, PGconn *connection, const char *what)
{
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s: %s\n", what, PQerrorMessage(connection));
        std::exit(1);
    }
    PQclear(result);
}

PGconn *connectRaw()
{
    PGconn *connection = PQconnectdb(setup->uri.toUtf8().constData());
    if (PQstatus(connection) != CONNECTION_OK) {
        std::fprintf(stderr, "connect: %s\n", PQerrorMessage(connection));
        std::exit(1);
    }
    return connection;
}

void BM_PgFindCursor(benchmark::State &state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        const bool found = setup->cursor->findLast(setup->keyTexts[i++ % setup->keyTexts.size()]);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PgFindCursor)->Unit(benchmark::kMicrosecond);

// The floor: one prepared point lookup through libpq that reads the same columns.
void BM_PgFindRawLookup(benchmark::State &state)
{
    PGconn *connection = connectRaw();
    check(PQprepare(connection, "find", findSql, 1, nullptr), connection, "prepare");
    std::size_t i = 0;
    for (auto _ : state) {
        const QByteArray key = setup->keyTexts[i++ % setup->keyTexts.size()].toLatin1();
        const char *values[] = {key.constData()};
        PGresult *result = PQexecPrepared(connection, "find", 1, values, nullptr, nullptr, 0);
        for (int column = 0; column < PQnfields(result) && PQntuples(result) > 0; ++column)
            benchmark::DoNotOptimize(PQgetvalue(result, 0, column));
        PQclear(result);
    }
    PQfinish(connection);
}
BENCHMARK(BM_PgFindRawLookup)->Unit(benchmark::kMicrosecond);

void BM_PgSaveCursor(benchmark::State &state)
{
    for (auto _ : state)
        torvane::bench::saveNewMember(*setup->cursor);
}
BENCHMARK(BM_PgSaveCursor)->Unit(benchmark::kMicrosecond);

// The floor: a prepared insert in its own transaction, committed. Without the index of names,
// its triggers are switched off while it runs.
void saveRawInsert(benchmark::State &state, bool withNameIndex)
{
    PGconn *connection = connectRaw();
    const char *switchNames = withNameIndex
        ? "ALTER TABLE member ENABLE TRIGGER names, ENABLE TRIGGER names_update"
        : "ALTER TABLE member DISABLE TRIGGER names, DISABLE TRIGGER names_update";
    check(PQexec(connection, switchNames), connection, "switch the index of names");
    check(PQprepare(connection, "insert", insertSql, 6, nullptr), connection, "prepare");
    const char *values[] = {"2000001", "New Member", "1 Gym Road", "72.5", "Male", "30"};
    for (auto _ : state) {
        check(PQexec(connection, "BEGIN"), connection, "begin");
        check(PQexecPrepared(connection, "insert", 6, values, nullptr, nullptr, 0), connection,
            "insert");
        check(PQexec(connection, "COMMIT"), connection, "commit");
    }
    check(
        PQexec(connection, "ALTER TABLE member ENABLE TRIGGER names, ENABLE TRIGGER names_update"),
        connection, "switch the index of names on");
    PQfinish(connection);
}

void BM_PgSaveRawInsert(benchmark::State &state)
{
    saveRawInsert(state, true);
}
BENCHMARK(BM_PgSaveRawInsert)->Unit(benchmark::kMicrosecond);

void BM_PgSaveRawInsertWithoutNameIndex(benchmark::State &state)
{
    saveRawInsert(state, false);
}
BENCHMARK(BM_PgSaveRawInsertWithoutNameIndex)->Unit(benchmark::kMicrosecond);

// A name search on the server through its index of names. The members here are
// "Member <n>": "Member 4242" finds 111 of a million, its word "member" starts every name.
void BM_PgFindByName(benchmark::State &state)
{
    qint64 found = 0;
    for (auto _ : state) {
        try {
            const auto matches = setup->cursor->findByName(
                QStringLiteral("Member 4242"), torvane::data::member::Address, 200);
            found += matches.rows.size();
            benchmark::DoNotOptimize(matches);
        } catch (const torvane::Error &error) {
            torvane::bench::fail(state, error.message().toUtf8().constData());
            break;
        }
    }
    state.counters["matches"]
        = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PgFindByName)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!torvane::bench::readOptions(argc, argv))
        return 1;

    Setup state;
    setup = &state;
    PgCluster &cluster = PgCluster::instance(true);
    state.uri = cluster.uri(cluster.newDatabase());
    const qint64 rows = torvane::bench::rowsWanted();
    QElapsedTimer timer;
    timer.start();
    torvane::bench::fillServerMembers(state.uri, rows);
    benchmark::AddCustomContext("rows", std::to_string(rows));
    benchmark::AddCustomContext("fill_ms", std::to_string(timer.restart()));
    state.cursor = std::make_unique<TableCursor>(state.uri, torvane::data::memberTable());
    benchmark::AddCustomContext("open_ms", std::to_string(timer.restart()));

    for (qint64 i = 0; i < 4096; ++i)
        state.keyTexts.push_back(QString::number((rows / 2 + i * 7919) % rows + 1));

    const int status = torvane::bench::runBenchmarks();
    state.cursor.reset();
    return status;
}
