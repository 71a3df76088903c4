// Start time and memory of the program against a bare Qt program that shows one empty window
// (bench_bare_window).
//
// Every run is a fresh process, and the two programs take turns, so both meet the same load
// on the machine; the figures are medians, and a ratio is the median of the ratios of runs
// taken back to back, so that the machine's load drifting during the benchmark cancels out.
// Start: from starting the process until the login screen (or the empty window) is painted on
// the display. Memory: the process's peak resident set after opening every screen without
// logging in (a login adds the password hash's 64 MB working memory for a moment), or after
// the empty window is painted.
//
// The program starts on a database of TORVANE_BENCH_ROWS members (default 1,000,000), as on a
// busy desk; its damage check of that file starts only once the login screen is painted.
// TORVANE_BENCH_RUNS sets the runs of each program (default 21).

#include "bench/support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

using torvane::bench::ChildRun;
using torvane::bench::median;
using torvane::bench::runChild;

namespace {

// TORVANE_BENCH_PROGRAM names another build of the program to start instead, so that two
// builds are measured against the same bare window on the same machine.
const QString torvane
    = qEnvironmentVariable("TORVANE_BENCH_PROGRAM", QStringLiteral(TORVANE_PROGRAM));
const QString bare = QStringLiteral(TORVANE_BARE_PROGRAM);

struct Pair
{
    ChildRun bare, torvane;
};

// Runs both programs, alternating which goes first.
bool runPair(benchmark::State &state, const QStringList &torvaneArguments, Pair &pair)
{
    const bool bareFirst = state.iterations() % 2 == 0;
    if (bareFirst)
        pair.bare = runChild(bare, {});
    pair.torvane = runChild(torvane, torvaneArguments);
    if (!bareFirst)
        pair.bare = runChild(bare, {});
    if (!pair.bare.ok || pair.bare.firstLine != QLatin1String("painted")) {
        torvane::bench::fail(state, "the bare window did not paint");
        return false;
    }
    if (!pair.torvane.ok) {
        torvane::bench::fail(state, "the program failed");
        return false;
    }
    return true;
}

void StartToFirstPaint(benchmark::State &state)
{
    std::vector<double> bareMs, torvaneMs, ratios, torvaneMb;
    for (auto _ : state) {
        Pair pair;
        if (!runPair(state, {QStringLiteral("--exit-after-first-paint")}, pair))
            break;
        state.SetIterationTime(pair.torvane.firstLineMs / 1000);
        bareMs.push_back(pair.bare.firstLineMs);
        torvaneMs.push_back(pair.torvane.firstLineMs);
        ratios.push_back(pair.torvane.firstLineMs / pair.bare.firstLineMs);
        torvaneMb.push_back(pair.torvane.peakMb);
    }
    if (state.error_occurred())
        return;
    state.counters["bare_ms"] = median(bareMs);
    state.counters["torvane_ms"] = median(torvaneMs);
    state.counters["ratio"] = median(ratios);
    state.counters["login_MB"] = median(torvaneMb);
}

void PeakMemoryEveryScreen(benchmark::State &state)
{
    std::vector<double> bareMb, torvaneMb, ratios;
    for (auto _ : state) {
        Pair pair;
        if (!runPair(state, {QStringLiteral("--open-every-screen")}, pair))
            break;
        state.SetIterationTime(pair.torvane.wallMs / 1000);
        bareMb.push_back(pair.bare.peakMb);
        torvaneMb.push_back(pair.torvane.peakMb);
        ratios.push_back(pair.torvane.peakMb / pair.bare.peakMb);
    }
    if (state.error_occurred())
        return;
    state.counters["bare_MB"] = median(bareMb);
    state.counters["torvane_MB"] = median(torvaneMb);
    state.counters["ratio"] = median(ratios);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!torvane::bench::readOptions(argc, argv))
        return 1;

    // The program's settings and data stay in here, away from the operator's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    const QString database = home.filePath(QStringLiteral("database1.sqlite"));
    const qint64 rows = torvane::bench::rowsWanted();
    torvane::bench::fillMembers(database, rows);
    qputenv("TORVANE_DATABASE", QFile::encodeName(database));
    benchmark::AddCustomContext("rows", std::to_string(rows));

    const int runs = torvane::bench::runsWanted(21);
    benchmark::RegisterBenchmark("start_to_first_paint", StartToFirstPaint)
        ->Iterations(runs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("peak_memory_every_screen", PeakMemoryEveryScreen)
        ->Iterations(runs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return torvane::bench::runBenchmarks();
}
