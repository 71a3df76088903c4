// The club's reports on a file and on a server: the fees-due page and the income page as the
// report window reads them, against the raw query that reads what the triggers keep ready, and a
// save on the fee screen against the same save without the triggers that keep it (today's save).
//
// TORVANE_BENCH_ROWS sets the number of members (default 1,000,000); there are three times as
// many fee rows, paid over the last three years. A small number makes a quick smoke run.
//
// CoversMadeAgain: the covers and monthly totals made again from the rows, each time in a fresh
// process on a fresh copy of the file: by the opening a login starts on its worker thread
// (alone), and by the login screen's LOG IN itself, its password check included (at_login); on
// a file whose totals are gone, and on one of layout 11 (its upgrade, the copy it keeps first
// included). peak_MB is the process's peak resident set, figures_told how often the screen
// said how far it was.

#include "bench/support.h"
#include "core/error.h"
#include "data/cursor.h"
#include "data/opening.h"
#include "data/reports.h"
#include "data/store.h"
#include "data/tables.h"
#include "shell/login.h"
#include "shell/shell.h"
#include "tests/support/pgcluster.h"
#include "toolkit/prompts.h"
#include "toolkit/screens.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <regex>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

using torvane::data::DueLine;
using torvane::data::Reports;
using torvane::data::TableCursor;
using torvane::testing::PgCluster;

namespace {

constexpr int horizon = 7; // the spin box's default
constexpr int screenful = 100;
constexpr int months = 12;

// One engine's database, filled, with the cursors and readings the benchmarks use.
struct Engine
{
    QString location; // the file's path or the server database's URI
    QString today; // the same size, without the fee rows' cover triggers
    std::unique_ptr<Reports> reports;
    std::unique_ptr<TableCursor> fees;
    std::unique_ptr<TableCursor> feesToday;
    qint64 coldPaid = 0; // members paid for by the cold saves, on each of the two databases
    qint64 coldPaidToday = 0;
    std::optional<DueLine> deep; // a line half way down the overdue part of the list
};

struct Setup
{
    QTemporaryDir dir;
    QString self; // this program, started again for each run that needs a fresh process
    QString pristine; // the file as filled, before any benchmark wrote to it
    qint64 rows = 0;
    std::vector<QString> keyTexts; // member IDs paid for, spread over the table
    Engine file;
    Engine server;
};
Setup *setup = nullptr;

// The fee rows, the same on both engines: member IDs drawn at random (about 5% of the members
// never pay), one in a hundred for an ID no member has, one in a thousand without an ID, one
// in five hundred without a date; a fifth Yearly.
struct Payment
{
    std::optional<qint64> memberId;
    qint64 hundredths = 0;
    const char *period = "Monthly";
    std::optional<QDate> paidOn;
};

quint64 mix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

Payment payment(qint64 i, qint64 members, const QDate &today)
{
    const quint64 r = mix(quint64(i));
    Payment p;
    if (r % 1000 != 0)
        p.memberId = r % 100 == 1 ? members + 1 + qint64(r >> 20) % 1000
                                  : qint64((r >> 8) % quint64(members)) + 1;
    if (r % 5 == 2) {
        p.period = "Yearly";
        p.hundredths = 1'500'000;
    } else {
        p.hundredths = 150'000;
    }
    if (r % 500 != 3)
        p.paidOn = today.addDays(-qint64((r >> 40) % 1095));
    return p;
}

std::string feeName(qint64 id)
{
    return "Payer " + std::to_string(id);
}

void context(const char *name, qint64 value)
{
    benchmark::AddCustomContext(name, std::to_string(value));
}

// --- the file ---

using torvane::bench::check;
using torvane::bench::exec;
using torvane::bench::prepare;

sqlite3 *openRaw(const QString &path)
{
    sqlite3 *db = torvane::bench::openRaw(path);
    exec(db, "PRAGMA busy_timeout = 5000");
    return db;
}

// The fee rows' cover triggers: what today's file lacks.
const std::string dropFeeCovers
    = "DROP TRIGGER fees_cover_extend; DROP TRIGGER fees_cover_remake; DROP TRIGGER "
      "fees_cover_update; DROP TRIGGER fees_cover_delete;";

const std::string dropFileCovers = dropFeeCovers
    + " DROP TRIGGER member_cover_insert; DROP TRIGGER member_cover_update; DROP TRIGGER "
      "member_cover_delete; DROP TABLE member_cover; DROP TABLE fee_months";

// The members through fillMembers(); the fee rows in one raw transaction with the covers
// dropped (each row's trigger would make its member's cover again), then the covers made from
// scratch as the program does when it finds them missing.
void fillFile(const QString &path, qint64 rows)
{
    QElapsedTimer timer;
    timer.start();
    torvane::bench::fillMembers(path, rows);
    context("file_members_fill_ms", timer.restart());
    sqlite3 *db = openRaw(path);
    exec(db, "PRAGMA synchronous = OFF");
    exec(db, dropFileCovers.c_str());
    exec(db, "BEGIN");
    sqlite3_stmt *insert = prepare(db,
        "INSERT INTO fees (\"Member ID\", \"Member Name\", \"Fees\", \"Substription\", \"Paid "
        "On\") VALUES (?, ?, ?, ?, ?)");
    const QDate today = QDate::currentDate();
    for (qint64 i = 0; i < 3 * rows; ++i) {
        const Payment p = payment(i, rows, today);
        if (p.memberId) {
            sqlite3_bind_int64(insert, 1, *p.memberId);
            const std::string name = feeName(*p.memberId);
            sqlite3_bind_text(insert, 2, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(insert, 1);
            sqlite3_bind_text(insert, 2, "Walk-in", -1, SQLITE_STATIC);
        }
        sqlite3_bind_int64(insert, 3, p.hundredths);
        sqlite3_bind_text(insert, 4, p.period, -1, SQLITE_STATIC);
        if (p.paidOn) {
            const QByteArray day = p.paidOn->toString(Qt::ISODate).toLatin1();
            sqlite3_bind_text(insert, 5, day.constData(), int(day.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(insert, 5);
        }
        check(sqlite3_step(insert), db, "insert a fee row");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    context("file_fees_fill_ms", timer.restart());
    {
        TableCursor open(path, torvane::data::feesTable(), TableCursor::Start::Nowhere);
    }
    context("file_covers_made_ms", timer.restart());
    db = openRaw(path);
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    context("file_mb", QFileInfo(path).size() >> 20);
}

// What the triggers keep, read raw: the first screenful of the fees-due list as dueLines()
// reads it, and the months of the income page.
const char *const rawDueSql
    = "SELECT c.member_id, c.listed, c.name, c.paid_until, f.\"Paid On\", f.\"Fees\", "
      "f.\"Substription\", c.fee_rows FROM member_cover AS c LEFT JOIN fees AS f ON f.id = "
      "c.last_fee WHERE c.paid_until < ?1 ORDER BY c.paid_until, c.member_id LIMIT 100";
const char *const rawIncomeSql
    = "SELECT month, period, amount, payments FROM fee_months WHERE month >= ?1 OR month = ''";

QByteArray horizonDay()
{
    return QDate::currentDate().addDays(horizon).toString(Qt::ISODate).toLatin1();
}

QByteArray firstMonth()
{
    const QDate today = QDate::currentDate();
    return QDate(today.year(), today.month(), 1)
        .addMonths(1 - months)
        .toString(Qt::ISODate)
        .toLatin1();
}

void readRaw(benchmark::State &state, const char *sql, const QByteArray &argument)
{
    sqlite3 *db = openRaw(setup->file.location);
    sqlite3_stmt *select = prepare(db, sql);
    qint64 lines = 0;
    for (auto _ : state) {
        sqlite3_bind_text(select, 1, argument.constData(), int(argument.size()), SQLITE_STATIC);
        while (sqlite3_step(select) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(select); ++column)
                benchmark::DoNotOptimize(sqlite3_column_text(select, column));
            ++lines;
        }
        sqlite3_reset(select);
    }
    state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kAvgIterations);
    sqlite3_finalize(select);
    sqlite3_close(db);
}

// --- the server ---

void pgCheck(PGresult *result, PGconn *connection, const char *what)
{
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN) {
        std::fprintf(stderr, "%s: %s\n", what, PQerrorMessage(connection));
        std::exit(1);
    }
    PQclear(result);
}

PGconn *connectRaw(const QString &uri)
{
    PGconn *connection = PQconnectdb(uri.toUtf8().constData());
    if (PQstatus(connection) != CONNECTION_OK) {
        std::fprintf(stderr, "connect: %s\n", PQerrorMessage(connection));
        std::exit(1);
    }
    return connection;
}

// As on the file; the fee rows in one COPY, as the tables' owner.
void fillServer(PgCluster &cluster, const QString &database, qint64 rows)
{
    const QString uri = cluster.uri(database);
    QElapsedTimer timer;
    timer.start();
    torvane::bench::fillServerMembers(uri, rows, false);
    context("server_members_fill_ms", timer.restart());
    PGconn *connection = connectRaw(uri);
    pgCheck(PQexec(connection,
                "COPY fees (\"Member ID\", \"Member Name\", \"Fees\", \"Substription\", \"Paid "
                "On\") FROM STDIN"),
        connection, "copy");
    const QDate today = QDate::currentDate();
    torvane::bench::copyRows(connection, 3 * rows, [&](qint64 i) {
        const Payment p = payment(i, rows, today);
        std::string line = p.memberId ? std::to_string(*p.memberId) + '\t' + feeName(*p.memberId)
                                      : std::string("\\N\tWalk-in");
        line += '\t' + std::to_string(p.hundredths / 100) + ".00\t" + p.period + '\t';
        line += p.paidOn ? p.paidOn->toString(Qt::ISODate).toStdString() : std::string("\\N");
        return line + '\n';
    });
    pgCheck(PQgetResult(connection), connection, "copy end");
    pgCheck(PQexec(connection, "VACUUM ANALYZE fees"), connection, "analyze");
    context("server_fees_fill_ms", timer.restart());
    {
        TableCursor open(uri, torvane::data::feesTable(), TableCursor::Start::Nowhere);
    }
    context("server_covers_made_ms", timer.restart());
    // As autovacuum leaves them after a while: counted, and their pages marked all-visible.
    for (const char *table : {"member_cover", "fee_months", "cover_days"})
        pgCheck(PQexec(connection, (std::string("VACUUM ANALYZE ") + table).c_str()), connection,
            "vacuum");
    context("server_vacuum_ms", timer.restart());
    PQfinish(connection);
}

void pgReadRaw(benchmark::State &state, const char *sql, const QByteArray &argument)
{
    PGconn *connection = connectRaw(setup->server.location);
    // The same text with the server's placeholder.
    QByteArray text(sql);
    text.replace("?1", "$1");
    pgCheck(PQprepare(connection, "read", text.constData(), 1, nullptr), connection, "prepare");
    qint64 lines = 0;
    for (auto _ : state) {
        const char *values[] = {argument.constData()};
        PGresult *result = PQexecPrepared(connection, "read", 1, values, nullptr, nullptr, 0);
        for (int row = 0; row < PQntuples(result); ++row) {
            for (int column = 0; column < PQnfields(result); ++column)
                benchmark::DoNotOptimize(PQgetvalue(result, row, column));
            ++lines;
        }
        PQclear(result);
    }
    state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kAvgIterations);
    PQfinish(connection);
}

// --- the covers made again, in a fresh process ---

const QString openAheadOption = QStringLiteral("--open-ahead");
const QString logInOption = QStringLiteral("--log-in");

// The child: opens path as a login's worker does; prints "<ms> <times told>".
int openAheadChild(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    int told = 0;
    torvane::data::openAhead(path, [&](int) { ++told; });
    std::cout << double(timer.nsecsElapsed()) / 1e6 << ' ' << told << std::endl;
    return 0;
}

// The child: the login screen's LOG IN on path, with the login the settings in folder hold at
// first; prints "<ms> <times told>" once logged in.
int logInChild(const QString &path, const QString &folder)
{
    torvane::shell::install();
    torvane::toolkit::setPromptSink(
        {[](const QString &) {}, [](const QString &) { return true; }, {}});
    torvane::data::setDatabaseOverride(path);
    torvane::data::setSettingsOverride(folder + QStringLiteral("/torvane.ini"));
    auto &login = torvane::toolkit::show<torvane::shell::Form1>();
    login.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("Manager"));
    login.findChild<QLineEdit *>(QStringLiteral("Text2"))->setText(QStringLiteral("ZVQ"));
    const auto *remaking = login.findChild<QLabel *>(QStringLiteral("remaking"));
    int told = 0;
    QString last;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &login, [&] {
        if (remaking && remaking->isVisible() && remaking->text() != last) {
            last = remaking->text();
            ++told;
        }
    });
    watch.start(10);
    QElapsedTimer timer;
    timer.start();
    login.findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (login.isVisible())
        return 1; // not logged in
    std::cout << ms << ' ' << told << std::endl;
    return 0;
}

// A fresh copy of the file as filled, its monthly totals gone (made again with the covers at
// the next opening), or numbered with layout 11 (brought to this layout, which makes them
// again, by the next opening).
QString remakeCopy(bool upgrade)
{
    QDir(setup->dir.filePath(QStringLiteral("backups"))).removeRecursively();
    const QString copy = setup->dir.filePath(QStringLiteral("remade.sqlite"));
    QFile::remove(copy);
    if (!QFile::copy(setup->pristine, copy))
        return {};
    sqlite3 *db = openRaw(copy);
    exec(db, upgrade ? "PRAGMA user_version = 11" : "DROP TABLE fee_months");
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    return copy;
}

void BM_FileCoversMadeAgain(benchmark::State &state, bool atLogin, bool upgrade)
{
    std::vector<double> peak;
    std::vector<double> told;
    for (auto _ : state) {
        state.PauseTiming();
        const QString copy = remakeCopy(upgrade);
        state.ResumeTiming();
        if (copy.isEmpty()) {
            torvane::bench::fail(state, "the file could not be copied");
            break;
        }
        const torvane::bench::ChildRun run = torvane::bench::runChild(setup->self,
            atLogin ? QStringList {logInOption, copy, setup->dir.path()}
                    : QStringList {openAheadOption, copy});
        const QStringList figures = run.firstLine.split(u' ');
        if (!run.ok || figures.size() != 2) {
            torvane::bench::fail(state, "the covers were not made again");
            break;
        }
        state.SetIterationTime(figures.at(0).toDouble() / 1000);
        peak.push_back(run.peakMb);
        told.push_back(figures.at(1).toDouble());
    }
    state.counters["peak_MB"] = torvane::bench::median(peak);
    state.counters["figures_told"] = torvane::bench::median(told);
}

// --- what both engines run ---

Engine &engine(bool server)
{
    return server ? setup->server : setup->file;
}

// Runs body for each iteration; a failure stops the benchmark with the operator's message.
void guarded(benchmark::State &state, const std::function<void()> &body)
{
    for (auto _ : state) {
        try {
            body();
        } catch (const torvane::Error &error) {
            torvane::bench::fail(state, error.message().toUtf8().constData());
            break;
        }
    }
}

// The fees-due page as the window opens it: its own connection, the counts and the first
// screenful.
void BM_DuePageOpen(benchmark::State &state, bool server)
{
    qint64 lines = 0;
    guarded(state, [&] {
        Reports reports(engine(server).location);
        benchmark::DoNotOptimize(reports.dueCounts(horizon));
        lines += reports.dueLines(horizon, std::nullopt, screenful).size();
    });
    state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kAvgIterations);
}

// The same on Refresh, on the window's open connection.
void BM_DuePage(benchmark::State &state, bool server)
{
    Reports &reports = *engine(server).reports;
    qint64 lines = 0;
    guarded(state, [&] {
        benchmark::DoNotOptimize(reports.dueCounts(horizon));
        lines += reports.dueLines(horizon, std::nullopt, screenful).size();
    });
    state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kAvgIterations);
}

void BM_DueCounts(benchmark::State &state, bool server)
{
    Reports &reports = *engine(server).reports;
    guarded(state, [&] { benchmark::DoNotOptimize(reports.dueCounts(horizon)); });
}

void BM_DueFirstLines(benchmark::State &state, bool server)
{
    Reports &reports = *engine(server).reports;
    guarded(state,
        [&] { benchmark::DoNotOptimize(reports.dueLines(horizon, std::nullopt, screenful)); });
}

// A screenful scrolled to half way down the overdue members.
void BM_DueLaterLines(benchmark::State &state, bool server)
{
    Engine &on = engine(server);
    qint64 lines = 0;
    guarded(state, [&] { lines += on.reports->dueLines(horizon, on.deep, screenful).size(); });
    state.counters["lines"] = benchmark::Counter(double(lines), benchmark::Counter::kAvgIterations);
}

void BM_IncomeOpen(benchmark::State &state, bool server)
{
    guarded(state, [&] {
        Reports reports(engine(server).location);
        benchmark::DoNotOptimize(reports.income(months));
    });
}

void BM_Income(benchmark::State &state, bool server)
{
    Reports &reports = *engine(server).reports;
    guarded(state, [&] { benchmark::DoNotOptimize(reports.income(months)); });
}

void BM_RawDueLines(benchmark::State &state, bool server)
{
    if (server)
        pgReadRaw(state, rawDueSql, horizonDay());
    else
        readRaw(state, rawDueSql, horizonDay());
}

void BM_RawIncome(benchmark::State &state, bool server)
{
    if (server)
        pgReadRaw(state, rawIncomeSql, firstMonth());
    else
        readRaw(state, rawIncomeSql, firstMonth());
}

// A payment saved on the fee screen: a new row, its four boxes, Save, for the member key(i)
// at the i-th save.
template<class Key>
void saveFee(benchmark::State &state, TableCursor &cursor, Key key)
{
    qint64 i = 0;
    guarded(state, [&] {
        const QString member = key(i++);
        cursor.addNew();
        cursor.setField(torvane::data::fee::MemberId, member);
        cursor.setField(torvane::data::fee::MemberName, QStringLiteral("Payer ") + member);
        cursor.setField(torvane::data::fee::Amount, QStringLiteral("1500"));
        cursor.setField(torvane::data::fee::Period, QStringLiteral("Monthly"));
        cursor.update();
    });
}

// Members spread over the table, the same 4,096 over and over, so their pages are often warm.
void saveFee(benchmark::State &state, TableCursor &cursor)
{
    saveFee(state, cursor,
        [](qint64 i) { return setup->keyTexts[std::size_t(i) % setup->keyTexts.size()]; });
}

// A member never paid for in this run at each save, as a desk's saves far apart meet cold pages
// (and on a server the first write of a page after a checkpoint logs it whole).
void saveFeeCold(benchmark::State &state, TableCursor &cursor, qint64 &paid)
{
    saveFee(state, cursor, [&](qint64) {
        const qint64 n = qint64(setup->keyTexts.size()) + paid++;
        return QString::number((setup->rows / 2 + n * 7919) % setup->rows + 1);
    });
}

void BM_SaveFeeCold(benchmark::State &state, bool server)
{
    Engine &on = engine(server);
    saveFeeCold(state, *on.fees, on.coldPaid);
}

void BM_SaveFeeTodayCold(benchmark::State &state, bool server)
{
    Engine &on = engine(server);
    saveFeeCold(state, *on.feesToday, on.coldPaidToday);
}

void BM_SaveFee(benchmark::State &state, bool server)
{
    saveFee(state, *engine(server).fees);
}

// Today's save: the same on a database of the same size without the fee rows' cover triggers.
void BM_SaveFeeToday(benchmark::State &state, bool server)
{
    saveFee(state, *engine(server).feesToday);
}

std::vector<std::string> serverBenchmarks;

void registerAll()
{
    using Benchmark = void (*)(benchmark::State &, bool);
    struct Entry
    {
        const char *name;
        Benchmark run;
        benchmark::TimeUnit unit;
    };
    const Entry entries[] = {
        {"DuePageOpen", BM_DuePageOpen, benchmark::kMillisecond},
        {"DuePage", BM_DuePage, benchmark::kMillisecond},
        {"DueCounts", BM_DueCounts, benchmark::kMillisecond},
        {"DueFirstLines", BM_DueFirstLines, benchmark::kMillisecond},
        {"DueLaterLines", BM_DueLaterLines, benchmark::kMillisecond},
        {"RawDueLines", BM_RawDueLines, benchmark::kMillisecond},
        {"IncomeOpen", BM_IncomeOpen, benchmark::kMillisecond},
        {"Income", BM_Income, benchmark::kMillisecond},
        {"RawIncome", BM_RawIncome, benchmark::kMillisecond},
        {"SaveFee", BM_SaveFee, benchmark::kMicrosecond},
        {"SaveFeeToday", BM_SaveFeeToday, benchmark::kMicrosecond},
        {"SaveFeeCold", BM_SaveFeeCold, benchmark::kMicrosecond},
        {"SaveFeeTodayCold", BM_SaveFeeTodayCold, benchmark::kMicrosecond},
    };
    for (const bool atLogin : {false, true}) {
        for (const bool upgrade : {false, true}) {
            const std::string name = std::string("BM_FileCoversMadeAgain/")
                + (atLogin ? "at_login" : "alone") + (upgrade ? "/layout_11" : "/totals_gone");
            benchmark::RegisterBenchmark(name.c_str(), BM_FileCoversMadeAgain, atLogin, upgrade)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
    }
    for (const bool server : {false, true}) {
        for (const Entry &entry : entries) {
            const std::string name = std::string(server ? "BM_Pg" : "BM_File") + entry.name;
            benchmark::RegisterBenchmark(name.c_str(), entry.run, server)->Unit(entry.unit);
            if (server)
                serverBenchmarks.push_back(name);
        }
    }
}

// Whether the options chose any of the server's benchmarks (as Google Benchmark reads its
// filter: an extended regular expression, "-" before it for the others), so that a run of the
// file's alone does not fill a server for nothing.
bool serverChosen()
{
    std::string filter = benchmark::GetBenchmarkFilter();
    if (filter.empty() || filter == "all")
        return true;
    const bool others = filter.front() == '-';
    if (others)
        filter.erase(0, 1);
    const std::regex chosen(filter, std::regex::extended);
    return std::ranges::any_of(serverBenchmarks,
        [&](const std::string &name) { return std::regex_search(name, chosen) != others; });
}

// The line half way down the overdue part, as the list hands it out.
std::optional<DueLine> deepLine(Reports &reports, qint64 overdue)
{
    std::optional<DueLine> after;
    for (qint64 skipped = 0; skipped < overdue / 2;) {
        const auto lines
            = reports.dueLines(horizon, after, int(std::min<qint64>(overdue / 2 - skipped, 50000)));
        if (lines.isEmpty())
            break;
        skipped += lines.size();
        after = lines.last();
    }
    return after;
}

// The readers, the cursors, and today's database: a copy made before any benchmark writes,
// whose fee rows lose their cover triggers once a cursor has it open (a cursor opening it
// without them would make them again).
void prepareEngine(Engine &on, const std::function<void()> &dropTriggers)
{
    on.fees = std::make_unique<TableCursor>(
        on.location, torvane::data::feesTable(), TableCursor::Start::Nowhere);
    on.feesToday = std::make_unique<TableCursor>(
        on.today, torvane::data::feesTable(), TableCursor::Start::Nowhere);
    dropTriggers();
    on.reports = std::make_unique<Reports>(on.location);
    on.deep = deepLine(*on.reports, on.reports->dueCounts(horizon).overdue);
}

} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc >= 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == openAheadOption || (mode == logInOption && argc >= 4)) {
        QApplication app(argc, argv);
        try {
            return mode == openAheadOption
                ? openAheadChild(QString::fromLocal8Bit(argv[2]))
                : logInChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        } catch (const torvane::Error &error) {
            std::fprintf(stderr, "%s\n", error.message().toUtf8().constData());
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    registerAll();
    if (!torvane::bench::readOptions(argc, argv))
        return 1;

    Setup state;
    setup = &state;
    state.rows = torvane::bench::rowsWanted();
    context("rows", state.rows);
    context("fee_rows", 3 * state.rows);
    for (qint64 i = 0; i < 4096; ++i)
        state.keyTexts.push_back(QString::number((state.rows / 2 + i * 7919) % state.rows + 1));

    try {
        state.self = QCoreApplication::applicationFilePath();
        state.file.location = state.dir.filePath(QStringLiteral("club.sqlite"));
        fillFile(state.file.location, state.rows);
        state.pristine = state.dir.filePath(QStringLiteral("pristine.sqlite"));
        QFile::copy(state.file.location, state.pristine);
        state.file.today = state.dir.filePath(QStringLiteral("today.sqlite"));
        QFile::copy(state.file.location, state.file.today);
        prepareEngine(state.file, [&] {
            sqlite3 *db = openRaw(state.file.today);
            exec(db, dropFeeCovers.c_str());
            sqlite3_close(db);
        });

        if (serverChosen()) {
            PgCluster &cluster = PgCluster::instance(true);
            const QString database = cluster.newDatabase();
            fillServer(cluster, database, state.rows);
            const QString today = database + QStringLiteral("_today");
            QElapsedTimer timer;
            timer.start();
            bool made = false;
            const QStringList said = cluster.admin(QStringLiteral("postgres"),
                QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 OWNER desk STRATEGY FILE_COPY")
                    .arg(today, database),
                &made);
            if (!made) {
                std::fprintf(stderr, "copy the database: %s\n", qPrintable(said.join(u' ')));
                return 1;
            }
            context("server_copy_ms", timer.restart());
            state.server.location = cluster.uri(database);
            state.server.today = cluster.uri(today);
            prepareEngine(state.server, [&] {
                PGconn *connection = connectRaw(state.server.today);
                pgCheck(PQexec(connection, "DROP TRIGGER torvane_cover ON fees"), connection,
                    "drop the trigger");
                PQfinish(connection);
            });
            // The fill's writes reach the disk before anything is timed, so a save is not
            // timed against the server's checkpoint.
            cluster.admin(QStringLiteral("postgres"), QStringLiteral("CHECKPOINT"), &made);
        }
        // The kernel writes the fills' gigabytes back before anything is timed too.
        QElapsedTimer settled;
        settled.start();
        ::sync();
        context("settle_ms", settled.elapsed());
    } catch (const torvane::Error &error) {
        std::fprintf(stderr, "setup: %s\n", error.message().toUtf8().constData());
        return 1;
    }

    const int status = torvane::bench::runBenchmarks();
    state.file = {};
    state.server = {};
    return status;
}
