#!/bin/sh
# Builds the gesture editor's editing-latency benchmark in Release and runs it on the offscreen
# platform: a scheme holding all 21 combinations, a drop-down change to the row drawn again, and
# the end of an edit to the scheme file written.
#   scripts/benchmark-editing.sh          # 300 of each
#   scripts/benchmark-editing.sh 1000     # more iterations
# BUILD_DIR chooses the build folder (default build-bench).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build-bench}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_editing
QT_QPA_PLATFORM=offscreen exec "$build/benchmarks/bench_editing" "$@"
