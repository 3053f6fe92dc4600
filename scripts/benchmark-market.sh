#!/usr/bin/env bash
# Benchmarks the market server on loopback: a database with 10,000 shared schemes and 100,000
# likes, market page requests (the four orders, pages 0-9, 30 per page) against the server's
# fixed 30-item benchmark route, each with wrk for a bounded time over 32 connections, side by
# side in one run, on SQLite and on a throw-away PostgreSQL cluster; then a mixed run over 32
# connections: the same pages with one request in ten a like, a download or an unlike from a
# signed-in account, so that pages are made again after the writes instead of coming from the
# cache (bench_market_mixed, which keeps the pages' latencies apart from the writes').
#
#   scripts/benchmark-market.sh                 both databases
#   scripts/benchmark-market.sh sqlite          one of them (sqlite or postgresql)
#
# Environment: SWIPELOOM_BENCH_BUILD (build folder, default build-bench, configured Release when
# new), SWIPELOOM_BENCH_DURATION (seconds per measurement, default 10).
# The goal: the market route reaches at least half the fixed route's requests per second, with a
# 99th percentile latency under 50 ms; in the mixed run too the pages' 99th percentile stays
# under 50 ms, and every answer has the expected status.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${SWIPELOOM_BENCH_BUILD:-$root/build-bench}"
duration="${SWIPELOOM_BENCH_DURATION:-10}"
connections=32
backends=("$@")
if [ ${#backends[@]} -eq 0 ]; then
    backends=(sqlite postgresql)
fi

command -v wrk >/dev/null || { echo "wrk is not installed (scripts/install-deps.sh)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j2 --target swipeloom-market bench_seed_market bench_market_mixed >/dev/null
market="$build/server/swipeloom-market"
seed="$build/benchmarks/bench_seed_market"
mixed="$build/benchmarks/bench_market_mixed"

work=$(mktemp -d "${TMPDIR:-/tmp}/swipeloom-market-bench.XXXXXX")
server_pid=
pg_data=
as_postgres=()
if [ "$(id -u)" -eq 0 ]; then
    as_postgres=(runuser -u postgres --)
fi

cleanup() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    if [ -n "$pg_data" ]; then
        "${as_postgres[@]}" "$pg_bin/pg_ctl" -D "$pg_data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/pages.lua" <<'LUA'
local sorts = {"recommend", "updated", "likes", "downloads"}
local counter = 0
request = function()
    counter = counter + 1
    local sort = sorts[(counter % 4) + 1]
    local page = math.floor(counter / 4) % 10
    return wrk.format("GET", "/scheme/market/" .. sort .. "/" .. page .. "/30")
end
LUA
printf 'benchmark_route = yes\n' >"$work/bench.conf"

# "12.34k" requests or "1.23ms" latencies in plain numbers (requests/s, milliseconds).
requests_per_second() { awk '/^Requests\/sec:/ { print $2 }' "$1"; }
p99_ms() {
    awk '$1 == "99%" {
        value = $2
        if (value ~ /us$/) { sub(/us$/, "", value); print value / 1000 }
        else if (value ~ /ms$/) { sub(/ms$/, "", value); print value + 0 }
        else if (value ~ /s$/) { sub(/s$/, "", value); print value * 1000 }
    }' "$1"
}

find_pg_bin() {
    local on_path
    on_path=$(command -v pg_ctl || true)
    if [ -n "$on_path" ]; then
        on_path=$(dirname "$(readlink -f "$on_path")")
        if [ -x "$on_path/initdb" ] && [ -x "$on_path/createdb" ]; then
            echo "$on_path"
            return
        fi
    fi
    ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1
}

start_postgres() {
    pg_bin=$(find_pg_bin)
    [ -n "$pg_bin" ] || { echo "PostgreSQL is not installed (scripts/install-deps.sh)" >&2; return 1; }
    mkdir -p "$work/pg"
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres "$work/pg"
        chmod 755 "$work"
    fi
    pg_data="$work/pg/data"
    "${as_postgres[@]}" "$pg_bin/initdb" -D "$pg_data" -U postgres -A trust -E UTF8 --locale=C -N \
        >/dev/null
    pg_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    "${as_postgres[@]}" "$pg_bin/pg_ctl" -D "$pg_data" -l "$work/pg/log" -w \
        -o "-p $pg_port -k $work/pg -c listen_addresses=127.0.0.1 -c max_connections=200" start \
        >/dev/null
    "${as_postgres[@]}" "$pg_bin/createdb" -h 127.0.0.1 -p "$pg_port" -U postgres market
}

results=()
mixed_results=()
run() {
    local name=$1 url=$2
    echo "== $name: seeding" >&2
    "$seed" "$url" "$work/tokens-$name.txt" >&2
    "$market" serve --listen 127.0.0.1:0 --database "$url" --mail-outbox "$work/outbox" \
        --config "$work/bench.conf" 2>"$work/server-$name.log" &
    server_pid=$!
    local port=
    for _ in $(seq 200); do
        port=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$work/server-$name.log" |
            grep -o '[0-9]*$' || true)
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { cat "$work/server-$name.log" >&2; return 1; }
    local base="http://127.0.0.1:$port"
    echo "== $name: warming up" >&2
    wrk -t2 -c"$connections" -d2s "$base/system/benchmark-page" >/dev/null
    wrk -t2 -c"$connections" -d2s -s "$work/pages.lua" "$base" >/dev/null
    echo "== $name: fixed route, ${duration}s" >&2
    wrk -t2 -c"$connections" -d"${duration}s" --latency "$base/system/benchmark-page" \
        >"$work/fixed-$name.txt"
    echo "== $name: market pages, ${duration}s" >&2
    wrk -t2 -c"$connections" -d"${duration}s" --latency -s "$work/pages.lua" "$base" \
        >"$work/market-$name.txt"
    echo "== $name: pages with writes, ${duration}s" >&2
    local mixed_ok=yes
    "$mixed" "$port" "$work/tokens-$name.txt" "$connections" "$duration" >"$work/mixed-$name.txt" ||
        mixed_ok=no
    cat "$work/mixed-$name.txt" >&2
    kill -TERM "$server_pid"
    wait "$server_pid"
    server_pid=

    local fixed_rps market_rps fixed_p99 market_p99 verdict
    fixed_rps=$(requests_per_second "$work/fixed-$name.txt")
    market_rps=$(requests_per_second "$work/market-$name.txt")
    fixed_p99=$(p99_ms "$work/fixed-$name.txt")
    market_p99=$(p99_ms "$work/market-$name.txt")
    if grep -q 'Non-2xx' "$work/market-$name.txt" "$work/fixed-$name.txt"; then
        verdict="FAIL (error answers)"
    elif awk -v m="$market_rps" -v f="$fixed_rps" -v p="$market_p99" \
        'BEGIN { exit !(m >= f / 2 && p < 50) }'; then
        verdict=pass
    else
        verdict=FAIL
    fi
    results+=("$(printf '%-10s  %12.0f  %10.2f  %12.0f  %10.2f  %5.2f  %s' "$name" "$fixed_rps" \
        "$fixed_p99" "$market_rps" "$market_p99" \
        "$(awk -v m="$market_rps" -v f="$fixed_rps" 'BEGIN { print m / f }')" "$verdict")")

    local mixed_rps writes page_p99 write_p99
    mixed_rps=$(awk '/^requests/ { print $6 }' "$work/mixed-$name.txt")
    writes=$(awk '/^requests/ { print $8 }' "$work/mixed-$name.txt")
    page_p99=$(awk '$1 == "pages" { print $7 }' "$work/mixed-$name.txt")
    write_p99=$(awk '$1 == "writes" { print $7 }' "$work/mixed-$name.txt")
    if [ "$mixed_ok" != yes ]; then
        verdict="FAIL (unexpected answers)"
    elif awk -v p="$page_p99" 'BEGIN { exit !(p < 50) }'; then
        verdict=pass
    else
        verdict=FAIL
    fi
    mixed_results+=("$(printf '%-10s  %12.0f  %8s  %10.2f  %10.2f  %s' "$name" "$mixed_rps" "$writes" \
        "$page_p99" "$write_p99" "$verdict")")
}

for backend in "${backends[@]}"; do
    case "$backend" in
    sqlite) run sqlite "sqlite:$work/market.db" ;;
    postgresql)
        start_postgres
        run postgresql "postgresql://postgres@127.0.0.1:$pg_port/market"
        ;;
    *) echo "unknown database: $backend (sqlite or postgresql)" >&2; exit 2 ;;
    esac
done

echo
echo "wrk -t2 -c$connections -d${duration}s --latency, loopback, $(nproc) cores"
printf '%-10s  %12s  %10s  %12s  %10s  %5s  %s\n' database "fixed req/s" "fixed p99" \
    "market req/s" "market p99" ratio goal
for line in "${results[@]}"; do
    echo "$line"
done
echo
echo "pages with writes (bench_market_mixed, $connections connections, ${duration}s)"
printf '%-10s  %12s  %8s  %10s  %10s  %s\n' database "req/s" writes "page p99" "write p99" goal
for line in "${mixed_results[@]}"; do
    echo "$line"
done
if printf '%s\n' "${results[@]}" "${mixed_results[@]}" | grep -q FAIL; then
    exit 1
fi
