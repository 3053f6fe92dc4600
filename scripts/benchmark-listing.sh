#!/bin/sh
# Builds the listing benchmark in Release and runs it. Arguments are passed on, e.g. scheme
# counts: scripts/benchmark-listing.sh 1000 10000 50000
# The benchmark writes tens of thousands of files to the temporary directory ($TMPDIR).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j2 --target bench_listing
exec "$build/benchmarks/bench_listing" "$@"
