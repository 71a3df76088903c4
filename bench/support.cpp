/*
 * Fills member tables in SQLite or PostgreSQL, runs child programs under a clock, and wraps Google
 * Benchmark's start and exit code. The SQLite fill lets a TableCursor create the file and schema,
 * then writes the rows over a raw connection; the server fill does the same with COPY. Setup
 * errors end the process at once, while runChild() reports failure in its result and leaves the
 * caller to pass it to fail(). That sets the flag runBenchmarks() turns into the exit code, so
 * readOptions() comes first and runBenchmarks() last.
 */
#include "bench/support.h"

#include "data/cursor.h"
#include "data/tables.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn, so a child sees the variables a benchmark set with qputenv before
// starting it.
extern char **environ;

namespace torvane::bench {

// SQLITE_DONE and SQLITE_ROW pass as well, so one check serves both sqlite3_step and the calls
// that return SQLITE_OK.
void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database. The caller
// closes the handle.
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

// The persistent flag tells SQLite that the statement will be kept and reused many times. The
// caller finalizes it.
sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr), db, sql);
    return statement;
}

void copyRows(PGconn *connection, qint64 rows, const std::function<std::string(qint64)> &line)
{
    std::string batch;
    for (qint64 i = 0; i < rows; ++i) {
        batch += line(i);
        // Lines go out in batches of just over 1 MiB, which saves a libpq call per row; the last
        // row sends whatever is left. With rows at 0 nothing is sent and the COPY simply ends.
        if (batch.size() > (1 << 20) || i == rows - 1) {
            if (PQputCopyData(connection, batch.data(), int(batch.size())) != 1) {
                std::fprintf(stderr, "copy: %s\n", PQerrorMessage(connection));
                std::exit(1);
            }
            batch.clear();
        }
    }
    // This only ends the sending. Whether the server accepted the rows is known from the
    // PQgetResult the caller makes next.
    if (PQputCopyEnd(connection, nullptr) != 1) {
        std::fprintf(stderr, "copy end: %s\n", PQerrorMessage(connection));
        std::exit(1);
    }
}

namespace {
// Unset, unreadable, zero and negative values all give the fallback.
qint64 positiveNumber(const char *variable, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(variable).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}
} // namespace

qint64 rowsWanted()
{
    return positiveNumber("TORVANE_BENCH_ROWS", 1'000'000);
}

int runsWanted(int fallback)
{
    return int(positiveNumber("TORVANE_BENCH_RUNS", fallback));
}

// The order of the placeholders is the order of the indexes in bindMember(); change both together.
const char *const memberInsertSql
    = "INSERT INTO member (\"Member ID\", \"Member Name\", \"Address\", \"Weight\", "
      "\"Gender\", \"Age\") VALUES (?, ?, ?, ?, ?, ?)";

// Reads n as three base-16 digits, lowest first, one syllable each: 18 gives 2, 1, 0 and so
// "Sorika". Values from 0 to 4095 give different words; n must not be negative, as it indexes the
// table.
std::string nameWord(qint64 n)
{
    static const char *const syllables[] = {"ka", "ri", "so", "ta", "mi", "ne", "lo", "ra", "vi",
        "sha", "de", "pu", "go", "ha", "je", "ba"};
    std::string word;
    for (int i = 0; i < 3; ++i, n /= 16)
        word += syllables[n % 16];
    word[0] = char(word[0] - 'a' + 'A');
    return word;
}

// Member 1 is "Rikaka Radesha": the first name comes from 1, the last from 2654435761 % 4093 =
// 2471, whose digits are 7, 10 and 9. Member 4097 has the same first name but another last name.
std::string memberName(qint64 id)
{
    // 4,096 first names each shared by about 250 members; last names spread apart from them.
    return nameWord(id % 4096) + " " + nameWord((id * 2654435761LL) % 4093);
}

void bindMember(sqlite3_stmt *insert, qint64 id)
{
    const std::string name = memberName(id);
    const std::string address = std::to_string(id) + " Main Street";
    sqlite3_bind_int64(insert, 1, id);
    // SQLITE_TRANSIENT makes SQLite copy the text, since name and address are gone when this
    // returns but the statement is stepped later. The gender literals outlive the statement and
    // need no copy.
    sqlite3_bind_text(insert, 2, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, address.c_str(), int(address.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 4, 50.0 + double(id % 400) / 10);
    sqlite3_bind_text(insert, 5, id % 2 ? "Male" : "Female", -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 6, 18 + id % 50);
}

void saveNewMember(data::TableCursor &cursor)
{
    // In the order of the columns, as the index is the column number given to setField(). The ID
    // lies above the 1 to 1,000,000 of the default table.
    static const QStringList values {QStringLiteral("2000001"), QStringLiteral("New Member"),
        QStringLiteral("1 Gym Road"), QStringLiteral("72.5"), QStringLiteral("Male"),
        QStringLiteral("30")};
    cursor.addNew();
    for (int column = 0; column < values.size(); ++column)
        cursor.setField(column, values.at(column));
    cursor.update();
}

// The cursor makes the file and its tables; the rows go in through one raw transaction.
void fillAndDescribe(const QString &path, qint64 rows)
{
    // The time covers making the tables and the final checkpoint too, not just the inserts.
    QElapsedTimer timer;
    timer.start();
    fillMembers(path, rows);
    benchmark::AddCustomContext("rows", std::to_string(rows));
    benchmark::AddCustomContext("fill_ms", std::to_string(timer.elapsed()));
    benchmark::AddCustomContext("file_mb", std::to_string(QFileInfo(path).size() >> 20));
}

void fillMembers(const QString &path, qint64 rows)
{
    {
        // The inner block destroys the cursor before the raw connection opens the file.
        data::TableCursor create(path, data::memberTable());
    }
    sqlite3 *db = openRaw(path);
    check(sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr), db,
        "begin");
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db, memberInsertSql, -1, &insert, nullptr), db, "prepare");
    for (qint64 id = 1; id <= rows; ++id) {
        bindMember(insert, id);
        check(sqlite3_step(insert), db, "insert");
        // A stepped statement must be reset before bindMember() can bind the next row's values to
        // it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // The checkpoint can't run inside the transaction, so it follows COMMIT. In WAL mode it moves
    // the rows into the main file and empties the log, so that the file's size counts them.
    check(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
        db, "commit");
    sqlite3_close(db);
}

void fillServerMembers(const QString &uri, qint64 rows, bool remakeCovers)
{
    {
        data::TableCursor create(uri, data::memberTable());
    }
    PGconn *connection = PQconnectdb(uri.toUtf8().constData());
    // Hides the SQLite check() in this function. It frees each result it accepts, so calls can be
    // passed straight in.
    const auto check = [&](PGresult *result, ExecStatusType wanted, const char *what) {
        if (PQresultStatus(result) != wanted) {
            std::fprintf(stderr, "%s: %s\n", what, PQerrorMessage(connection));
            std::exit(1);
        }
        PQclear(result);
    };
    // Without the reports' covers, made again from the rows afterwards: in one transaction a
    // trigger per row would update the same few counting rows a million times.
    check(
        PQexec(connection,
            "DROP TRIGGER torvane_cover ON member; DROP TRIGGER torvane_cover ON fees; DROP TABLE "
            "member_cover, fee_months, cover_days"),
        PGRES_COMMAND_OK, "drop the covers");
    check(PQexec(connection,
              "COPY member (id, \"Member ID\", \"Member Name\", \"Address\", \"Weight\", "
              "\"Gender\", \"Age\") FROM STDIN"),
        PGRES_COPY_IN, "copy");
    // Tab-separated fields in the order of the COPY's columns; no value holds a tab or backslash,
    // so none is escaped. Row 0 is member 1, with weight 50.100000, Male, age 19.
    copyRows(connection, rows, [](qint64 i) {
        const qint64 id = i + 1;
        const std::string key = std::to_string(id);
        return key + '\t' + key + "\tMember " + key + '\t' + key + " Main Street\t"
            + std::to_string(50.0 + double(id % 400) / 10) + '\t' + (id % 2 ? "Male" : "Female")
            + '\t' + std::to_string(18 + id % 50) + '\n';
    });
    check(PQgetResult(connection), PGRES_COMMAND_OK, "copy end");
    // COPY supplied the ids itself, which leaves the sequence where it was; without this the next
    // ordinary insert would be given an id already in use.
    check(PQexec(connection,
              "SELECT setval(pg_get_serial_sequence('member', 'id'), max(id)) FROM member"),
        PGRES_TUPLES_OK, "identity");
    // Sent on its own because VACUUM is refused inside a transaction block.
    check(PQexec(connection, "VACUUM ANALYZE member"), PGRES_COMMAND_OK, "analyze");
    PQfinish(connection);
    if (remakeCovers)
        data::TableCursor again(uri, data::memberTable());
}

ChildRun runChild(const QString &program, const QStringList &arguments)
{
    // Owns the bytes that argv points into, so it must not change once argv is being filled.
    std::vector<QByteArray> texts {QFile::encodeName(program)};
    for (const QString &argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    ChildRun run;
    int out[2];
    if (pipe(out) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end becomes the child's standard output first; then both original descriptors are
    // closed, so the child keeps no spare copy of the pipe.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);

    QElapsedTimer timer;
    // Started before the spawn, so that creating the process counts towards both times.
    timer.start();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own write end has to go, or the read loop below would never see the end of the
    // output.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return run;
    }

    QByteArray output;
    char buffer[4096];
    ssize_t got = 0;
    // Reads to the end even after the first line, so a child that prints a lot does not block on a
    // full pipe. The first line's time is taken at the read that brings the first newline; without
    // a newline it stays 0.
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
        const bool hadLine = output.contains('\n');
        output.append(buffer, got);
        if (!hadLine && output.contains('\n'))
            run.firstLineMs = double(timer.nsecsElapsed()) / 1e6;
    }
    close(out[0]);

    int status = 0;
    rusage usage {};
    // wait4 gives the usage of this one child, whereas getrusage(RUSAGE_CHILDREN) would give the
    // largest peak of all children waited for so far.
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    run.wallMs = double(timer.nsecsElapsed()) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Output without a newline is taken whole, as left(-1) returns everything.
    run.firstLine = QString::fromLocal8Bit(output.left(output.indexOf('\n')));
    run.peakMb = double(usage.ru_maxrss) / 1024; // kilobytes on Linux
    return run;
}

namespace {
// Kept for the whole process, since SkipWithError marks only the one benchmark and leaves the exit
// code alone.
bool failed = false;
}

void fail(benchmark::State &state, const char *message)
{
    failed = true;
    state.SkipWithError(message);
}

bool readOptions(int &argc, char **argv)
{
    // Initialize removes the options it knows from argv and lowers argc, so what remains is
    // unrecognized.
    benchmark::Initialize(&argc, argv);
    return !benchmark::ReportUnrecognizedArguments(argc, argv);
}

int runBenchmarks()
{
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed ? 1 : 0;
}

// Takes a copy because nth_element reorders it. For 4, 1, 3, 2 the element at index 2 is 3 and the
// largest before it is 2, giving 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2)
        return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

} // namespace torvane::bench
