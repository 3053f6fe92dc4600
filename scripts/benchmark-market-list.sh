#!/bin/sh
# Builds the market list's benchmark in Release and runs it on the offscreen platform: 10,000
# entries appended in pages of 30 to the market's list and to a plain QListWidget, each list in
# a process of its own; a page appended, the viewport painted scrolled across the list, and the
# memory the rows take.
#   scripts/benchmark-market-list.sh          # 5 runs of each
#   scripts/benchmark-market-list.sh 10       # more runs
# BUILD_DIR chooses the build folder (default build-bench).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build-bench}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_market_list
QT_QPA_PLATFORM=offscreen exec "$build/benchmarks/bench_market_list" "$@"
