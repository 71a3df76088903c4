// The table cursor against raw SQLite on a large member table, and exporting it.
//
// TORVANE_BENCH_ROWS sets the number of members (default 1,000,000); a small number makes a
// quick smoke run.

#include "bench/support.h"
#include "data/cursor.h"
#include "data/names.h"
#include "data/tables.h"
#include "upkeep/export.h"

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
    QString withoutHistory; // a copy of the file without the history of changes
    std::unique_ptr<TableCursor> cursor;
};
Setup *setup = nullptr;

using torvane::bench::check;
using torvane::bench::exec;
using torvane::bench::openRaw;
using torvane::bench::prepare;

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
// Save benchmark added wait beside the index, fewer than a batch.
void BM_FindByName(benchmark::State &state)
{
    std::size_t i = 0;
    qint64 found = 0;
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

// The same with the most changed rows a search ever reads beside the index: one short of a
// batch.
void BM_FindByNameBatchWaiting(benchmark::State &state)
{
    sqlite3 *db = openRaw(setup->path);
    exec(db, "PRAGMA busy_timeout = 5000");
    sqlite3_stmt *count = prepare(db, "SELECT count(*) FROM member_names_waiting");
    check(sqlite3_step(count), db, "count");
    int waiting = sqlite3_column_int(count, 0);
    sqlite3_finalize(count);
    sqlite3_stmt *insert = prepare(db, torvane::bench::memberInsertSql);
    exec(db, "BEGIN");
    for (; waiting < torvane::data::nameIndexBatch - 1; ++waiting) {
        torvane::bench::bindMember(insert, 3000001 + waiting);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    exec(db, "COMMIT");
    sqlite3_finalize(insert);
    sqlite3_close(db);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto matches = setup->cursor->findByName(
            setup->nameStarts[i++ % setup->nameStarts.size()], torvane::data::member::Address, 200);
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_FindByNameBatchWaiting)->Unit(benchmark::kMicrosecond);

// The floor: a prepared insert in its own write transaction, with the cursor's settings, on
// path. asOperator also says who writes, first in the transaction, and forgets it before the
// commit, as the program does for the history of changes.
void saveRawInsert(benchmark::State &state, const QString &path, bool asOperator = false)
{
    sqlite3 *db = openRaw(path);
    exec(db, "PRAGMA busy_timeout = 5000");
    exec(db, "PRAGMA journal_mode = WAL");
    exec(db, "PRAGMA synchronous = FULL");
    sqlite3_stmt *begin = prepare(db, "BEGIN IMMEDIATE");
    sqlite3_stmt *insert = prepare(db, torvane::bench::memberInsertSql);
    sqlite3_stmt *commit = prepare(db, "COMMIT");
    sqlite3_stmt *identify = nullptr;
    sqlite3_stmt *forget = nullptr;
    if (asOperator) {
        identify = prepare(db,
            "INSERT OR REPLACE INTO history_operator (id, login, desk) VALUES (1, "
            "nullif(?, ''), nullif(?, ''))");
        sqlite3_bind_text(identify, 1, "Manager", -1, SQLITE_STATIC);
        sqlite3_bind_text(identify, 2, "front-desk", -1, SQLITE_STATIC);
        forget = prepare(db, "DELETE FROM history_operator");
    }
    for (auto _ : state) {
        check(sqlite3_step(begin), db, "begin");
        sqlite3_reset(begin);
        if (identify) {
            check(sqlite3_step(identify), db, "identify");
            sqlite3_reset(identify);
        }
        torvane::bench::bindMember(insert, 2000001);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
        if (forget) {
            check(sqlite3_step(forget), db, "forget");
            sqlite3_reset(forget);
        }
        check(sqlite3_step(commit), db, "commit");
        sqlite3_reset(commit);
    }
    for (sqlite3_stmt *statement : {begin, insert, commit, identify, forget})
        sqlite3_finalize(statement);
    sqlite3_close(db);
}

// As another program saves: the history records the change, without an operator.
void BM_SaveRawInsert(benchmark::State &state)
{
    saveRawInsert(state, setup->path);
}
BENCHMARK(BM_SaveRawInsert)->Unit(benchmark::kMicrosecond);

// As the program saves: the history records the change and who made it.
void BM_SaveRawInsertAsOperator(benchmark::State &state)
{
    saveRawInsert(state, setup->path, true);
}
BENCHMARK(BM_SaveRawInsertAsOperator)->Unit(benchmark::kMicrosecond);

// The same on a file without the history of changes: what a save cost before it.
void BM_SaveRawInsertWithoutHistory(benchmark::State &state)
{
    saveRawInsert(state, setup->withoutHistory);
}
BENCHMARK(BM_SaveRawInsertWithoutHistory)->Unit(benchmark::kMicrosecond);

// Without the history and without the index of names and its triggers.
void BM_SaveRawInsertWithoutNameIndex(benchmark::State &state)
{
    saveRawInsert(state, setup->withoutNameIndex);
}
BENCHMARK(BM_SaveRawInsertWithoutNameIndex)->Unit(benchmark::kMicrosecond);

// --export of the whole file; MB/s of CSV written, over the wall time.
void BM_Export(benchmark::State &state)
{
    QTemporaryDir out;
    qint64 bytes = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        bytes = rows = 0;
        for (const auto &table : torvane::upkeep::exportDatabase(setup->path, out.path())) {
            bytes += table.bytes;
            rows += table.rows;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["rows"] = double(rows);
    state.counters["csv_mb"] = double(bytes) / 1e6;
}
BENCHMARK(BM_Export)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Drops the history of changes from the file at path, as a file from before it was.
void dropHistory(const QString &path)
{
    std::string sql = "DROP TABLE history; DROP TABLE history_operator;";
    for (const torvane::data::TableLayout *table : torvane::data::allTables()) {
        for (const char *event : {"insert", "update", "delete"})
            sql += "DROP TRIGGER " + table->name.toStdString() + "_history_" + event + ";";
    }
    sqlite3 *db = openRaw(path);
    exec(db, sql.c_str());
    sqlite3_close(db);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!torvane::bench::readOptions(argc, argv))
        return 1;

    Setup state;
    setup = &state;
    state.path = state.dir.filePath(QStringLiteral("bench.sqlite"));
    state.rows = torvane::bench::rowsWanted();
    torvane::bench::fillAndDescribe(state.path, state.rows);
    QElapsedTimer timer;
    timer.start();

    state.withoutHistory = state.dir.filePath(QStringLiteral("without-history.sqlite"));
    QFile::copy(state.path, state.withoutHistory);
    dropHistory(state.withoutHistory);
    state.withoutNameIndex = state.dir.filePath(QStringLiteral("before.sqlite"));
    QFile::copy(state.withoutHistory, state.withoutNameIndex);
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

    const int status = torvane::bench::runBenchmarks();
    state.cursor.reset();
    return status;
}
