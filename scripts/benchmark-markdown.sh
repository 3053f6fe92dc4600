#!/bin/sh
# Builds the description rendering benchmark in Release and runs it on the offscreen platform:
# a realistic 64 KiB description, and hostile inputs at 16, 64 and 256 KiB.
#   scripts/benchmark-markdown.sh                              # everything
#   scripts/benchmark-markdown.sh --one "nested quotes" 64 blocks   # one stage once, to profile
# BUILD_DIR chooses the build folder (default build-bench).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build-bench}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_markdown
QT_QPA_PLATFORM=offscreen exec "$build/benchmarks/bench_markdown" "$@"
