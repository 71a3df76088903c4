// Opening the member screen on a table of TORVANE_BENCH_ROWS members (default 1,000,000)
// against a table of ten: the screen's show, which runs Form_Load and opens its table cursor,
// until the screen is painted inside the main window.
//
// member_screen_first_open: a fresh process each run, as the operator meets it; the damage
// check started with the program and has finished (the operator was typing the password).
// ..._without_early_check: the same, with the cursor checking the file itself, as it does when
// no check was started. member_screen_later_open: the screen opened anew in a process that
// has opened the file before. growth_MB is what the process grew by during the open, peak_MB
// its peak. TORVANE_BENCH_RUNS sets the runs of each (default 21).

#include "toolkit/screens.h"

#include "bench/support.h"
#include "core/error.h"
#include "data/cursor.h"
#include "data/integrity.h"
#include "data/store.h"
#include "data/tables.h"
#include "screens/member.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "tests/support/pgcluster.h"
#include "toolkit/memory.h"
#include "toolkit/painted.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <iostream>
#include <string>
#include <vector>

using torvane::bench::median;
namespace data = torvane::data;
namespace toolkit = torvane::toolkit;

namespace {

const QString firstOpenOption = QStringLiteral("--first-open");
const QString noEarlyCheckOption = QStringLiteral("--no-early-check");

double residentMb()
{
    return double(std::max<qint64>(toolkit::residentBytes(), 0)) / (1 << 20);
}

void showMainWindow()
{
    if (!toolkit::waitUntilPainted(&toolkit::show<torvane::shell::MDIForm1>()))
        throw torvane::Error(QStringLiteral("The main window was not painted."));
}

// Shows the member screen in the main window; the time until it is painted, in ms.
double openMemberScreen()
{
    QElapsedTimer timer;
    timer.start();
    auto &screen = toolkit::show<torvane::screens::Form5>();
    if (!toolkit::waitUntilPainted(&screen))
        throw torvane::Error(QStringLiteral("The member screen was not painted."));
    return double(timer.nsecsElapsed()) / 1e6;
}

// The child process: one first open on path; prints "<ms> <growth MB>".
int firstOpen(const QString &path, bool earlyCheck)
{
    torvane::shell::install();
    data::setDatabaseOverride(path);
    if (earlyCheck)
        data::startIntegrityCheck(path);
    showMainWindow();
    data::waitForIntegrityCheck(path);
    const double before = residentMb();
    const double ms = openMemberScreen();
    std::cout << ms << ' ' << residentMb() - before << std::endl;
    return 0;
}

QString self;

void FirstOpen(benchmark::State &state, const QString &path, bool earlyCheck)
{
    QStringList arguments {firstOpenOption, path};
    if (!earlyCheck)
        arguments << noEarlyCheckOption;
    std::vector<double> ms, growth, peak;
    for (auto _ : state) {
        const torvane::bench::ChildRun run = torvane::bench::runChild(self, arguments);
        const QStringList figures = run.firstLine.split(u' ');
        if (!run.ok || figures.size() != 2) {
            torvane::bench::fail(state, "the first open failed");
            break;
        }
        ms.push_back(figures.at(0).toDouble());
        growth.push_back(figures.at(1).toDouble());
        peak.push_back(run.peakMb);
        state.SetIterationTime(ms.back() / 1000);
    }
    if (state.error_occurred())
        return;
    state.counters["open_ms"] = median(ms);
    state.counters["growth_MB"] = median(growth);
    state.counters["peak_MB"] = median(peak);
}

void LaterOpen(benchmark::State &state, const QString &path)
{
    data::setDatabaseOverride(path);
    {
        data::TableCursor opened(path, data::memberTable());
    }
    std::vector<double> ms, growth;
    for (auto _ : state) {
        try {
            toolkit::reset();
            showMainWindow();
            const double before = residentMb();
            ms.push_back(openMemberScreen());
            growth.push_back(residentMb() - before);
            state.SetIterationTime(ms.back() / 1000);
        } catch (const torvane::Error &) {
            torvane::bench::fail(state, "the member screen did not open");
            break;
        }
    }
    toolkit::reset();
    if (state.error_occurred())
        return;
    state.counters["open_ms"] = median(ms);
    state.counters["growth_MB"] = median(growth);
}

// Find with a first name that about 250 members share, from the click until the chooser with
// its 200 lines is up.
void ChooserOpen(benchmark::State &state, const QString &path)
{
    data::setDatabaseOverride(path);
    toolkit::reset();
    showMainWindow();
    openMemberScreen();
    auto &screen = toolkit::show<torvane::screens::Form5>();
    const QString name = QString::fromStdString(torvane::bench::memberName(4242));
    screen.findChild<QLineEdit *>(QStringLiteral("Text1"))->clear();
    screen.findChild<QLineEdit *>(QStringLiteral("Text2"))->setText(name.left(name.indexOf(u' ')));
    auto *find = screen.findChild<QPushButton *>(QStringLiteral("findbtn"));
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget *chooser = QApplication::activeModalWidget();
            if (!chooser || !chooser->isVisible())
                return;
            watch.stop();
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            chooser->close();
        });
        watch.start(0);
        timer.start();
        find->click();
        if (ms.empty() || watch.isActive()) {
            torvane::bench::fail(state, "no chooser opened");
            break;
        }
        state.SetIterationTime(ms.back() / 1000);
    }
    toolkit::reset();
    if (state.error_occurred())
        return;
    state.counters["open_ms"] = median(ms);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 3 && arguments.at(1) == firstOpenOption) {
        try {
            return firstOpen(arguments.at(2), !arguments.contains(noEarlyCheckOption));
        } catch (const torvane::Error &error) {
            std::cerr << error.message().toStdString() << '\n';
            return 1;
        }
    }
    self = QCoreApplication::applicationFilePath();
    if (!torvane::bench::readOptions(argc, argv))
        return 1;

    QTemporaryDir dir;
    const qint64 rows = torvane::bench::rowsWanted();
    const QString tiny = dir.filePath(QStringLiteral("tiny.sqlite"));
    const QString large = dir.filePath(QStringLiteral("large.sqlite"));
    torvane::bench::fillMembers(tiny, 10);
    torvane::bench::fillMembers(large, rows);
    benchmark::AddCustomContext("rows", std::to_string(rows));
    benchmark::AddCustomContext("file_mb", std::to_string(QFileInfo(large).size() >> 20));
    QElapsedTimer timer;
    timer.start();
    data::startIntegrityCheck(large);
    data::waitForIntegrityCheck(large);
    benchmark::AddCustomContext("integrity_check_ms", std::to_string(timer.elapsed()));

    torvane::shell::install();
    const int runs = torvane::bench::runsWanted(21);
    const std::string largeName = std::to_string(rows) + "_rows";
    const auto manual = [&](benchmark::internal::Benchmark *benchmark) {
        benchmark->Iterations(runs)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    manual(benchmark::RegisterBenchmark("member_screen_first_open/10_rows", FirstOpen, tiny, true));
    manual(benchmark::RegisterBenchmark(
        ("member_screen_first_open/" + largeName).c_str(), FirstOpen, large, true));
    manual(benchmark::RegisterBenchmark(
        ("member_screen_first_open_without_early_check/" + largeName).c_str(), FirstOpen, large,
        false));
    manual(benchmark::RegisterBenchmark("member_screen_later_open/10_rows", LaterOpen, tiny));
    manual(benchmark::RegisterBenchmark(
        ("member_screen_later_open/" + largeName).c_str(), LaterOpen, large));
    manual(benchmark::RegisterBenchmark(
        ("name_search_chooser_200/" + largeName).c_str(), ChooserOpen, large));

    // The same on a local PostgreSQL server, reached through its socket.
    torvane::testing::PgCluster &cluster = torvane::testing::PgCluster::instance(true);
    const QString serverTiny = cluster.uri(cluster.newDatabase());
    const QString serverLarge = cluster.uri(cluster.newDatabase());
    torvane::bench::fillServerMembers(serverTiny, 10);
    torvane::bench::fillServerMembers(serverLarge, rows);
    manual(benchmark::RegisterBenchmark(
        "member_screen_first_open_server/10_rows", FirstOpen, serverTiny, true));
    manual(benchmark::RegisterBenchmark(
        ("member_screen_first_open_server/" + largeName).c_str(), FirstOpen, serverLarge, true));
    manual(benchmark::RegisterBenchmark(
        "member_screen_later_open_server/10_rows", LaterOpen, serverTiny));
    manual(benchmark::RegisterBenchmark(
        ("member_screen_later_open_server/" + largeName).c_str(), LaterOpen, serverLarge));
    return torvane::bench::runBenchmarks();
}
