#!/usr/bin/env bash
# Runs every benchmark. TORVANE_BENCH_ROWS sets the table size (1,000,000 by default).
set -euo pipefail
build="${1:-build}"
for bench in "$build"/bench/bench_*; do
    [ -x "$bench" ] || continue
    echo "== $(basename "$bench")"
    QT_QPA_PLATFORM=offscreen "$bench" --benchmark_counters_tabular=true
done
