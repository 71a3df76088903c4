// Backups of a large member file: our checked copy against the sqlite3 tool's .backup, and
// what a backup running meanwhile costs a desk's Find.
//
// TORVANE_BENCH_ROWS sets the number of members (default 1,000,000).

#include "bench/support.h"
#include "core/error.h"
#include "data/cursor.h"
#include "data/files.h"
#include "data/tables.h"
#include "upkeep/backup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <thread>

namespace {

struct Setup
{
    QTemporaryDir dir;
    QString path;
    qint64 rows = 0;
    int copies = 0;
};
Setup *setup = nullptr;

QString newCopy()
{
    return setup->dir.filePath(QStringLiteral("copy%1.sqlite").arg(++setup->copies));
}

void removeCopy(const QString &copy)
{
    QFile::remove(copy);
}

// The reference: the sqlite3 tool's own online backup of the same file.
void BM_BackupSqliteTool(benchmark::State &state)
{
    for (auto _ : state) {
        const QString copy = newCopy();
        QProcess tool;
        tool.start(
            QStringLiteral("sqlite3"), {setup->path, QStringLiteral(".backup '%1'").arg(copy)});
        if (!tool.waitForFinished(600000) || tool.exitCode() != 0) {
            torvane::bench::fail(state, "sqlite3 .backup failed (is the sqlite3 tool installed?)");
            return;
        }
        state.PauseTiming();
        removeCopy(copy);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BackupSqliteTool)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times copy(file) into a new file each time.
template<class Copy>
void timeCopies(benchmark::State &state, Copy copy)
{
    for (auto _ : state) {
        const QString file = newCopy();
        copy(file);
        state.PauseTiming();
        removeCopy(file);
        state.ResumeTiming();
    }
}

// The copy alone: one consistent state, one file, flushed.
void BM_BackupCopy(benchmark::State &state)
{
    timeCopies(
        state, [](const QString &file) { torvane::data::copyDatabaseFile(setup->path, file); });
}
BENCHMARK(BM_BackupCopy)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// What --backup and the daily backup do: the copy, then integrity_check and the row counts.
void BM_BackupChecked(benchmark::State &state)
{
    timeCopies(state, [](const QString &file) { torvane::upkeep::backUp(setup->path, file); });
}
BENCHMARK(BM_BackupChecked)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The member screen's Find by ID, alone and while checked backups run one after another.
void findMembers(benchmark::State &state, bool whileBackingUp)
{
    torvane::data::TableCursor cursor(setup->path, torvane::data::memberTable());
    std::atomic<bool> stop {false};
    std::atomic<int> backups {0};
    std::thread backingUp;
    if (whileBackingUp) {
        backingUp = std::thread([&] {
            while (!stop) {
                const QString copy = newCopy();
                try {
                    torvane::upkeep::backUp(setup->path, copy, &stop);
                    ++backups;
                } catch (const torvane::Error &) {
                    // stopped
                }
                removeCopy(copy);
            }
        });
    }
    qint64 i = 0;
    for (auto _ : state) {
        const qint64 key = (setup->rows / 2 + (i++) * 7919) % setup->rows + 1;
        benchmark::DoNotOptimize(cursor.findLast(QString::number(key)));
    }
    stop = true;
    if (backingUp.joinable())
        backingUp.join();
    state.counters["backups_done"] = backups.load();
}

void BM_FindAlone(benchmark::State &state)
{
    findMembers(state, false);
}
BENCHMARK(BM_FindAlone)->UseRealTime();

void BM_FindWhileBackingUp(benchmark::State &state)
{
    findMembers(state, true);
}
BENCHMARK(BM_FindWhileBackingUp)->UseRealTime();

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

    return torvane::bench::runBenchmarks();
}
