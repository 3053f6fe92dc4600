#!/bin/sh
# Builds the gesture agent's benchmark in Release and runs it: the real agent on a private system
# bus, a private session bus with a recording window manager and Xvfb, beside a bare listener of
# the recogniser's signal. Idle CPU and memory, and the latency from an Event to the window
# manager called, the shortcut's key arrived and the command's shell started.
#   scripts/benchmark-agent.sh            # 300 events per kind, 10 s idle periods
#   scripts/benchmark-agent.sh 1000 30    # more events, longer idle periods
# BUILD_DIR chooses the build folder (default build-bench). Needs Xvfb and dbus-daemon.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build-bench}"

# The benchmark is made of the tests' support code: it needs the tests configured.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j2 --target bench_agent
exec "$build/benchmarks/bench_agent" "$@"
