#!/bin/sh
# Builds the description parser's fuzz target with clang (libFuzzer, ASan, UBSan) and runs it
# on a copy of the seed corpus. Arguments go to libFuzzer; the default is a 10-minute run:
#   scripts/fuzz-markdown.sh                       # 10 minutes
#   scripts/fuzz-markdown.sh -max_total_time=60    # one minute
# New inputs the fuzzer finds stay in build-fuzz/markdown_corpus; crashes are written to
# build-fuzz/ as crash-* files. A machine busy with other work can starve a run; the 30-second
# limit per input is far above what any input of 64 KiB takes.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"

CXX=clang++ CC=clang cmake -S "$root" -B "$build" -DSWIPELOOM_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target fuzz_markdown
mkdir -p "$build/markdown_corpus"
cp -n "$root"/tests/fuzz/markdown_corpus/* "$build/markdown_corpus/" 2>/dev/null || true
if [ "$#" -eq 0 ]; then
    set -- -max_total_time=600
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
exec ./tests/fuzz/fuzz_markdown -max_len=65536 -timeout=30 -rss_limit_mb=4096 "$@" markdown_corpus
