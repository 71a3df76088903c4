// The table cursor against raw SQLite on a large member table.
//
// TORVANE_BENCH_ROWS sets the number of members (default 1,000,000); a small number makes a
// quick smoke run.

#include "bench/support.h"
#include "data/cursor.h"
#include "data/tables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

using torvane::data::TableCursor;

namespace {

struct Setup
{
    QTemporaryDir dir;
    QString path;
    qint64 rows = 0;
    std::vector<qint64> keys; // IDs looked up, spread over the table
    std::vector<QString> keyTexts;
    std::vector<QString> nameStarts; // a first name and the start of a last name
    QString withoutNameIndex; // a copy of the file as an earlier version made it
    std::unique_ptr<TableCursor> cursor;
};
Setup *setup = nullptr;

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

sqlite3 *openRaw(const QString &path)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db,
        "open");
    return db;
}

void exec(sqlite3 *db, const char *sql)
{
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr), db, sql);
    return statement;
}

void BM_FindIndexed(benchmark::State &state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        const bool found = setup->cursor->findLast(setup->keyTexts[i++ % setup->keyTexts.size()]);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindIndexed);

// The floor: one prepared point lookup that reads the same columns.
void BM_FindRawLookup(benchmark::State &state)
{
    sqlite3 *db = openRaw(setup->path);
    sqlite3_stmt *find = prepare(db,
        "SELECT id, \"Member ID\", \"Member Name\", \"Address\", "
        "\"Weight\", \"Gender\", \"Age\" FROM member WHERE "
        "\"Member ID\" = ? ORDER BY id DESC LIMIT 1");
    std::size_t i = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(find, 1, setup->keys[i++ % setup->keys.size()]);
        if (sqlite3_step(find) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(find, 0));
            benchmark::DoNotOptimize(sqlite3_column_int64(find, 1));
            benchmark::DoNotOptimize(sqlite3_column_text(find, 2));
            benchmark::DoNotOptimize(sqlite3_column_text(find, 3));
            benchmark::DoNotOptimize(sqlite3_column_double(find, 4));
            benchmark::DoNotOptimize(sqlite3_column_text(find, 5));
            benchmark::DoNotOptimize(sqlite3_column_int64(find, 6));
        }
        sqlite3_reset(find);
    }
    sqlite3_finalize(find);
    sqlite3_close(db);
}
BENCHMARK(BM_FindRawLookup);

// Find as a row-by-row scan that always runs to the end and keeps the last match.
void BM_FindFullScan(benchmark::State &state)
{
    TableCursor &cursor = *setup->cursor;
    const QString key = setup->keyTexts.front();
    for (auto _ : state) {
        int matches = 0;
        for (cursor.moveFirst(); !cursor.eof(); cursor.moveNext()) {
            if (!cursor.isNull(torvane::data::keyColumn)
                && cursor.field(torvane::data::keyColumn) == key)
                ++matches;
        }
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_FindFullScan)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SaveCursor(benchmark::State &state)
{
    for (auto _ : state)
        torvane::bench::saveNewMember(*setup->cursor);
}
BENCHMARK(BM_SaveCursor)->Unit(benchmark::kMicrosecond);

// A name search as the member screen runs it; a few dozen members match each. The rows the
// Save benchmarks added are taken into the index first, untimed (BM_FindByNameAfterBatch times
// that).
void BM_FindByName(benchmark::State &state)
{
    std::size_t i = 0;
    qint64 found = 0;
    setup->cursor->findByName(setup->nameStarts.front(), torvane::data::member::Address, 200);
    for (auto _ : state) {
        const auto matches = setup->cursor->findByName(
            setup->nameStarts[i++ % setup->nameStarts.size()], torvane::data::member::Address, 200);
        found += matches.rows.size();
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"]
        = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FindByName)->Unit(benchmark::kMicrosecond);

// A search that first takes into the index of names the batch of 128 rows saved since the last
// one.
void BM_FindByNameAfterBatch(benchmark::State &state)
{
    sqlite3 *db = openRaw(setup->path);
    exec(db, "PRAGMA busy_timeout = 5000");
    exec(db, "PRAGMA synchronous = OFF");
    sqlite3_stmt *insert = prepare(db, torvane::bench::memberInsertSql);
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int row = 0; row < 128; ++row) {
            torvane::bench::bindMember(insert, 3000001 + row);
            check(sqlite3_step(insert), db, "insert");
            sqlite3_reset(insert);
        }
        state.ResumeTiming();
        const auto matches = setup->cursor->findByName(
            setup->nameStarts[i++ % setup->nameStarts.size()], torvane::data::member::Address, 200);
        benchmark::DoNotOptimize(matches);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}
BENCHMARK(BM_FindByNameAfterBatch)->Unit(benchmark::kMicrosecond);

// The floor: a prepared insert in its own write transaction, with the cursor's settings, on
// path.
void saveRawInsert(benchmark::State &state, const QString &path)
{
    sqlite3 *db = openRaw(path);
    exec(db, "PRAGMA busy_timeout = 5000");
    exec(db, "PRAGMA journal_mode = WAL");
    exec(db, "PRAGMA synchronous = FULL");
    sqlite3_stmt *begin = prepare(db, "BEGIN IMMEDIATE");
    sqlite3_stmt *insert = prepare(db, torvane::bench::memberInsertSql);
    sqlite3_stmt *commit = prepare(db, "COMMIT");
    for (auto _ : state) {
        check(sqlite3_step(begin), db, "begin");
        sqlite3_reset(begin);
        torvane::bench::bindMember(insert, 2000001);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
        check(sqlite3_step(commit), db, "commit");
        sqlite3_reset(commit);
    }
    sqlite3_finalize(begin);
    sqlite3_finalize(insert);
    sqlite3_finalize(commit);
    sqlite3_close(db);
}
void BM_SaveRawInsert(benchmark::State &state)
{
    saveRawInsert(state, setup->path);
}
BENCHMARK(BM_SaveRawInsert)->Unit(benchmark::kMicrosecond);

// The same on a file without the index of names and its triggers: what a save cost before.
void BM_SaveRawInsertWithoutNameIndex(benchmark::State &state)
{
    saveRawInsert(state, setup->withoutNameIndex);
}
BENCHMARK(BM_SaveRawInsertWithoutNameIndex)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    Setup state;
    setup = &state;
    state.path = state.dir.filePath(QStringLiteral("bench.sqlite"));
    state.rows = torvane::bench::rowsWanted();
    QElapsedTimer timer;
    timer.start();
    torvane::bench::fillMembers(state.path, state.rows);
    benchmark::AddCustomContext("rows", std::to_string(state.rows));
    benchmark::AddCustomContext("fill_ms", std::to_string(timer.restart()));
    benchmark::AddCustomContext("file_mb", std::to_string(QFileInfo(state.path).size() >> 20));

    state.withoutNameIndex = state.dir.filePath(QStringLiteral("before.sqlite"));
    QFile::copy(state.path, state.withoutNameIndex);
    {
        sqlite3 *db = openRaw(state.withoutNameIndex);
        exec(db,
            "DROP TRIGGER member_names_insert; DROP TRIGGER member_names_delete; "
            "DROP TRIGGER member_names_update; DROP TABLE member_names; "
            "DROP TABLE member_names_waiting");
        sqlite3_close(db);
    }

    // The first open of an existing file runs quick_check; later ones in the process skip it.
    state.cursor = std::make_unique<TableCursor>(state.path, torvane::data::memberTable());
    benchmark::AddCustomContext("first_open_ms", std::to_string(timer.restart()));
    state.cursor = std::make_unique<TableCursor>(state.path, torvane::data::memberTable());
    benchmark::AddCustomContext("later_open_ms", std::to_string(timer.restart()));

    for (qint64 i = 0; i < 4096; ++i) {
        const qint64 key = (state.rows / 2 + i * 7919) % state.rows + 1;
        state.keys.push_back(key);
        state.keyTexts.push_back(QString::number(key));
        const QString name = QString::fromStdString(torvane::bench::memberName(key));
        state.nameStarts.push_back(name.left(name.indexOf(u' ') + 3));
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    state.cursor.reset();
    return 0;
}
