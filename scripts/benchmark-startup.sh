#!/usr/bin/env bash
# Start-up to the first painted frame of the main page, and peak memory, side by side with a
# minimal Qt Widgets window and with that window drawing the texts of the app's first frame, all
# under the same private X server. Usage:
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
cmake --build "$build" -j2 --target swipeloom bench_minimal_window bench_text_window \
    >/dev/null

work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb :97 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:97 QT_QPA_PLATFORM=xcb SWIPELOOM_QUIT_AFTER_FIRST_FRAME=1
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break || sleep 0.1; done

# Runs alternate between the programs so that a slow phase of the machine hits all alike.
# Each run is timed from its start until it reports its first frame on standard output (shutting
# down is not start-up), and its peak resident set size is taken when it has exited.
python3 - "$runs" "$build/src/app/swipeloom" "$build/benchmarks/bench_minimal_window" \
    "$build/benchmarks/bench_text_window" <<'PY'
import os, resource, statistics, subprocess, sys, time

runs = int(sys.argv[1])
programs = sys.argv[2:]

def measure(program):
    start = time.perf_counter()
    child = subprocess.Popen([program], stdout=subprocess.PIPE)
    line = child.stdout.readline()
    elapsed = time.perf_counter() - start
    child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    if line != b"first frame\n" or os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{program} failed")
    return elapsed, usage.ru_maxrss / 1024

for program in programs:
    measure(program)  # warm the caches
results = {program: [] for program in programs}
for _ in range(runs):
    for program in programs:
        results[program].append(measure(program))
medians = {}
for program in programs:
    times = [t for t, _ in results[program]]
    memory = [m for _, m in results[program]]
    medians[program] = statistics.median(times)
    print(f"{os.path.basename(program)}: median {medians[program]:.3f} s "
          f"(min {min(times):.3f}, max {max(times):.3f}), peak {statistics.median(memory):.0f} MB")
app, minimal, text = programs
print(f"ratio swipeloom / minimal window: {medians[app] / medians[minimal]:.2f}")
print(f"ratio minimal window with the texts / minimal window: "
      f"{medians[text] / medians[minimal]:.2f}")
PY
