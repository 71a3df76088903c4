#pragma once

// What the benchmarks share: the member table they fill, the sizes they read from the
// environment, and running a program as a child process.

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <functional>
#include <string>
#include <vector>

struct pg_conn;
struct sqlite3;
struct sqlite3_stmt;

namespace torvane::data {
class TableCursor;
}

namespace torvane::bench {

/// TORVANE_BENCH_ROWS, the members in the large table (default 1,000,000).
qint64 rowsWanted();

/// TORVANE_BENCH_RUNS, how often each program is started (default fallback).
int runsWanted(int fallback);

/// The name of member id in the large table: a first and a last name of three syllables.
std::string memberName(qint64 id);

/// The raw insert of one member row, and the values every benchmark row gets for id.
extern const char *const memberInsertSql;
void bindMember(sqlite3_stmt *insert, qint64 id);

/// Saves one new member through cursor, as the member screen's Save does.
void saveNewMember(data::TableCursor &cursor);

/// Raw SQLite on a benchmark's file; each exits the process with SQLite's message on a failure.
void check(int rc, sqlite3 *db, const char *what);
sqlite3 *openRaw(const QString &path);
void exec(sqlite3 *db, const char *sql);
sqlite3_stmt *prepare(sqlite3 *db, const char *sql);

/// Sends rows lines, each made by line(i) with its newline, to the COPY ... FROM STDIN that
/// connection has begun, and ends it; exits the process when that fails.
void copyRows(pg_conn *connection, qint64 rows, const std::function<std::string(qint64)> &line);

/// Creates the database file at path with the program's tables and rows members in one
/// transaction; exits the process when that fails.
void fillMembers(const QString &path, qint64 rows);

/// fillMembers(), then notes in the benchmark's context the rows, how long the fill took and
/// the file's size.
void fillAndDescribe(const QString &path, qint64 rows);

/// Makes the tables in the server database at uri and adds rows members with the same values,
/// in one COPY, with the reports' covers made again from the rows afterwards unless
/// remakeCovers is false (then they are left missing); exits the process when that fails.
void fillServerMembers(const QString &uri, qint64 rows, bool remakeCovers = true);

struct ChildRun
{
    bool ok = false; // exited with 0
    double firstLineMs = 0; // from the start until the child printed its first line
    QString firstLine;
    double wallMs = 0; // from the start until it ended
    double peakMb = 0; // the child's peak resident set
};

/// Starts program with arguments, waits for it to end and tells what it printed and used.
ChildRun runChild(const QString &program, const QStringList &arguments);

double median(std::vector<double> values);

/// Stops state's benchmark with message; the executable then ends with exit code 1, so that a
/// smoke run sees the failure.
void fail(benchmark::State &state, const char *message);

/// Takes Google Benchmark's options from the command line; false, having said which, when
/// another is left over.
bool readOptions(int &argc, char **argv);

/// Runs the benchmarks the options chose; the exit code: 1 when any of them failed.
int runBenchmarks();

} // namespace torvane::bench
