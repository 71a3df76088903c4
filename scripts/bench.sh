#!/usr/bin/env bash
# Runs every benchmark, on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
# TORVANE_BENCH_ROWS sets the large table's size (1,000,000 by default); TORVANE_BENCH_RUNS how
# often each program is started for the start, memory and first-open figures (21).
set -euo pipefail
build="${1:-build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d)"
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
for name in data postgres screens start bill; do
    echo "== bench_$name"
    # The offscreen platform warns about window calls it ignores.
    "$build/bench/bench_$name" --benchmark_counters_tabular=true \
        2> >(grep -v '^This plugin does not support' >&2)
done
