#!/usr/bin/env bash
# Start-up to the first painted frame of the main page, and peak memory, side by side with a
# minimal Qt Widgets window, both under the same private X server. Usage:
#   scripts/benchmark-startup.sh [runs]        (default 10 runs each; the median is reported)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
# Measure inside a desktop-like session: a session bus with a running, unlocked Secret Service
# and the desktop's appearance settings, as the app finds them on a real desktop.
if [ -z "${SWIPELOOM_BENCH_SESSION:-}" ]; then
    "$root/scripts/install-deps.sh"
    SWIPELOOM_BENCH_SESSION=1 exec dbus-run-session -- "$root/scripts/test-session.sh" "$0" "$@"
fi
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target swipeloom bench_minimal_window >/dev/null

work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb :97 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:97 QT_QPA_PLATFORM=xcb SWIPELOOM_QUIT_AFTER_FIRST_FRAME=1
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break || sleep 0.1; done

measure() { # prints "seconds kilobytes" of one run
    /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for program in "$build/src/swipeloom" "$build/benchmarks/bench_minimal_window"; do
    measure "$program" >/dev/null # warm the caches
    : > "$work/times"
    : > "$work/memory"
    for _ in $(seq "$runs"); do
        read -r seconds kilobytes < <(measure "$program")
        echo "$seconds" >> "$work/times"
        echo "$kilobytes" >> "$work/memory"
    done
    echo "$(basename "$program"): median $(median < "$work/times") s, peak $(( $(median < "$work/memory") / 1024 )) MB"
    median < "$work/times" > "$work/$(basename "$program").median"
done
awk -v a="$(cat "$work/swipeloom.median")" -v b="$(cat "$work/bench_minimal_window.median")" \
    'BEGIN { printf "ratio swipeloom / minimal window: %.2f\n", a / b }'
