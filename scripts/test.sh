#!/usr/bin/env bash
# The whole test suite from a fresh clone: installs what is missing, builds with warnings as
# errors, runs every test in a throw-away desktop session of its own (private session bus,
# Secret Service, test desktop-settings schema), then does the same with AddressSanitizer and
# UBSan.
#   scripts/test.sh            everything
#   scripts/test.sh --quick    skip the sanitizer build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
for argument in "$@"; do
    case "$argument" in
    --quick) quick=1 ;;
    *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
    esac
done

"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"

run_suite() {
    local build_dir="$1"
    shift
    cmake -S "$root" -B "$build_dir" -DSWIPELOOM_WERROR=ON -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        "$@" >/dev/null
    cmake --build "$build_dir" -j2
    # Every test starts its own session bus and Secret Service (see tests/CMakeLists.txt).
    ctest --test-dir "$build_dir" --output-on-failure -j2
}

run_suite "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [ "$quick" -eq 0 ]; then
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # The benchmarks time Release builds; the sanitizer run has no use for them.
    run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DSWIPELOOM_SANITIZE=ON \
        -DSWIPELOOM_BENCHMARKS=OFF
fi
