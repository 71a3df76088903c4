#!/usr/bin/env bash
# Runs every benchmark, on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
# TORVANE_BENCH_ROWS sets the large table's size (1,000,000 by default); TORVANE_BENCH_RUNS how
# often each program is started for the start, memory and first-open figures (21). The pictures
# for bench_picture (about 2.5 MB) are made in a folder of their own and removed after.
set -euo pipefail
build="${1:-build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d)"
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
for name in data postgres report screens start upkeep bill; do
    echo "== bench_$name"
    # The offscreen platform warns about window calls it ignores.
    "$build/bench/bench_$name" --benchmark_counters_tabular=true \
        2> >(grep -v '^This plugin does not support' >&2)
done
echo "== bench_picture"
pictures="$(mktemp -d)"
"$build/bench/bench_picture" make "$pictures"
for file in "$pictures"/*; do
    for run in 1 2 3 4 5; do
        for way in none ours qt; do "$build/bench/bench_picture" "$way" "$file"; done
        for way in ours qt; do "$build/bench/bench_picture" "$way" "$file" 0; done # no limit
    done
done 2> >(grep -v 'allocation limit' >&2)
rm -rf "$pictures"
