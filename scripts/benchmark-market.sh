#!/usr/bin/env bash
# Benchmarks the market server on loopback: a database with 10,000 shared schemes and 100,000
# likes, market page requests (the four orders, pages 0-9, 30 per page) against the server's
# fixed 30-item benchmark route, and searches (a cycle of common and rare words, texts of one and
# two characters, texts found nowhere, in the four orders, pages 0-2) against those market pages,
# each with wrk for a bounded time over 32 connections, side by side in one run, on SQLite and on
# a throw-away PostgreSQL cluster; then a mixed run over 32 connections: the same pages with one
# request in ten a like, a download or an unlike from a signed-in account, so that pages are made
# again after the writes instead of coming from the cache (bench_market_mixed, which keeps the
# pages' latencies apart from the writes'). Last, the same server on the same database with a
# page cache of 1 MiB, which the searches' cycle (and market pages 0-99) overflow, so that every
# page is made from the database: what the indexes do. Then, on a market of 400 schemes with
# descriptions of 50,000 characters, the searches that cost a database the most (a hundred
# characters that repeat themselves, far pages of texts of one character) against plain words,
# one request at a time, every page made from the database. And the same market pages over the
# same 32 connections (bench_market_mixed --load) alone and then with 10,000 idle connections
# (opened again whenever the server closes them) and 1,000 that drip complete requests a byte at
# a time, from other loopback addresses, with the server's resident memory sampled meanwhile.
#
#   scripts/benchmark-market.sh                 both databases
#   scripts/benchmark-market.sh sqlite          one of them (sqlite or postgresql)
#
# Environment: SWIPELOOM_BENCH_BUILD (build folder, default build-bench, configured Release when
# new), SWIPELOOM_BENCH_DURATION (seconds per measurement, default 10), SWIPELOOM_BENCH_PARTS
# ("all", the default, or "worst-searches" for the last part alone).
# The goal: the market route reaches at least half the fixed route's requests per second, and
# the search at least half the market route's, each with a 99th percentile latency under 50 ms;
# in the mixed run too the pages' 99th percentile stays under 50 ms, and every answer has the
# expected status. The runs from the database show what a page costs; the update check of 500
# held schemes, from the database too, reaches at least half their rate (one check costs at most
# two pages). The worst searches take at most 20 times as long as the plain words (medians).
# Under the idle and dripping connections the 32 keep at least 0.8 times their requests per
# second alone, with a 99th percentile under 50 ms, and the server grows by less than 64 MiB.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${SWIPELOOM_BENCH_BUILD:-$root/build-bench}"
duration="${SWIPELOOM_BENCH_DURATION:-10}"
connections=32
parts="${SWIPELOOM_BENCH_PARTS:-all}"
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

# wrk's threads each run the script; each starts half a cycle after the one before, so that in
# the runs from the database no thread asks for a page that another has just had made (and
# cached).
offset_lua='
local threads = 0
function setup(thread)
    thread:set("counter", threads * math.floor(cycle / 2))
    threads = threads + 1
end
counter = 0'

# Market pages in the four orders, pages 0 to $1 - 1, 30 per page.
pages_script() {
    cat <<LUA
local sorts = {"recommend", "updated", "likes", "downloads"}
cycle = 4 * $1
$offset_lua
request = function()
    counter = counter + 1
    local sort = sorts[(counter % 4) + 1]
    local page = math.floor(counter / 4) % $1
    return wrk.format("GET", "/scheme/market/" .. sort .. "/" .. page .. "/30")
end
LUA
}
pages_script 10 >"$work/pages.lua"
# Pages 0-99 overflow a page cache of 1 MiB.
pages_script 100 >"$work/deep-pages.lua"
# Common, middling and rare words, words of other scripts and in capitals, texts of one and two
# characters, characters that LIKE and FTS queries would take for syntax, texts found nowhere.
cat >"$work/search.lua" <<LUA
local texts = {
    "swipe", "workspace", "fingers", "the", "launcher", "terminal", "browser", "calendar",
    "oberon", "prolog", "smalltalk", "cobol", "Arbeitsfl%C3%A4che", "%C3%84PFEL",
    "%D0%B6%D0%B5%D1%81%D1%82%D1%8B", "%E4%B8%89%E6%9C%AC%E6%8C%87", "VIM", "tmux%20zsh",
    "a", "x", "q", "sw", "zo", "%D0%B6", "%E6%8C%87", "50%25", "a_b", "%22",
    "zzqx", "nonexistent", "qq", "%E2%99%9E", "kubernetes", "%D1%8F%D0%B1",
}
local sorts = {"recommend", "updated", "likes", "downloads"}
cycle = #texts * 4 * 3
$offset_lua
request = function()
    local text = texts[(counter % #texts) + 1]
    local sort = sorts[(math.floor(counter / #texts) % 4) + 1]
    local page = math.floor(counter / (#texts * 4)) % 3
    counter = counter + 1
    return wrk.format("GET", "/scheme/search/" .. sort .. "/" .. page .. "/30/" .. text)
end
LUA
# The update check of a client holding 500 downloaded schemes: 20 bodies of 500 uuids of the
# seeded schemes (00000000-0000-4000-8000-<12-digit number>), each held at version 0, asked in
# turn.
cat >"$work/updates.lua" <<LUA
local bodies = {}
for b = 0, 19 do
    local held = {}
    for i = 0, 499 do
        held[#held + 1] = string.format('{"uuid":"00000000-0000-4000-8000-%012d","version":0}',
            b * 500 + i)
    end
    bodies[#bodies + 1] = '{"schemes":[' .. table.concat(held, ",") .. ']}'
end
cycle = #bodies
$offset_lua
request = function()
    counter = counter + 1
    return wrk.format("POST", "/scheme/updates", {["Content-Type"] = "application/json"},
        bodies[(counter % #bodies) + 1])
end
LUA
printf 'benchmark_route = yes\n' >"$work/bench.conf"
printf 'page_cache_size = 1\n' >"$work/uncached.conf"

# "12.34k" requests or "1.23ms" latencies in plain numbers (requests/s, milliseconds).
requests_per_second() { awk '/^Requests\/sec:/ { print $2 }' "$1"; }
percentile_ms() {
    awk -v q="$2" '$1 == q {
        value = $2
        if (value ~ /us$/) { sub(/us$/, "", value); print value / 1000 }
        else if (value ~ /ms$/) { sub(/ms$/, "", value); print value + 0 }
        else if (value ~ /s$/) { sub(/s$/, "", value); print value * 1000 }
    }' "$1"
}
p99_ms() { percentile_ms "$1" 99%; }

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
    # pg_trgm makes trigrams of what LC_CTYPE counts as letters and digits: with a UTF-8 one,
    # those of every script, as a production database has.
    "${as_postgres[@]}" "$pg_bin/initdb" -D "$pg_data" -U postgres -A trust -E UTF8 --locale=C \
        --lc-ctype=C.UTF-8 -N >/dev/null
    pg_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    "${as_postgres[@]}" "$pg_bin/pg_ctl" -D "$pg_data" -l "$work/pg/log" -w \
        -o "-p $pg_port -k $work/pg -c listen_addresses=127.0.0.1 -c max_connections=200" start \
        >/dev/null
    "${as_postgres[@]}" "$pg_bin/createdb" -h 127.0.0.1 -p "$pg_port" -U postgres market
}

results=()
worst_results=()
search_results=()
mixed_results=()
uncached_results=()
updates_results=()
load_results=()
idle_connections=10000
dripping_connections=1000

# Starts the server on the database with a configuration; sets server_pid and port.
start_server() {
    local url=$1 config=$2 log=$3
    "$market" serve --listen 127.0.0.1:0 --database "$url" --mail-outbox "$work/outbox" \
        --config "$config" 2>"$log" &
    server_pid=$!
    port=
    for _ in $(seq 200); do
        port=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$log" | grep -o '[0-9]*$' || true)
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { cat "$log" >&2; return 1; }
}

stop_server() {
    kill -TERM "$server_pid"
    wait "$server_pid"
    server_pid=
}

# pass when there were no error answers, ratio = rate / base is at least one half and the 99th
# percentile under 50 ms.
verdict_of() {
    local rate=$1 base=$2 p99=$3
    shift 3
    if grep -q 'Non-2xx' "$@"; then
        echo "FAIL (error answers)"
    elif awk -v m="$rate" -v f="$base" -v p="$p99" 'BEGIN { exit !(m >= f / 2 && p < 50) }'; then
        echo pass
    else
        echo FAIL
    fi
}

measure() {
    local what=$1 out=$2
    shift 2
    echo "== $what, ${duration}s" >&2
    wrk -t2 -c"$connections" -d"${duration}s" --latency "$@" >"$out"
}

run() {
    local name=$1 url=$2
    echo "== $name: seeding" >&2
    "$seed" "$url" "$work/tokens-$name.txt" >&2
    start_server "$url" "$work/bench.conf" "$work/server-$name.log"
    local base="http://127.0.0.1:$port"
    echo "== $name: warming up" >&2
    wrk -t2 -c"$connections" -d2s "$base/system/benchmark-page" >/dev/null
    wrk -t2 -c"$connections" -d2s -s "$work/pages.lua" "$base" >/dev/null
    wrk -t2 -c"$connections" -d2s -s "$work/search.lua" "$base" >/dev/null
    measure "$name: fixed route" "$work/fixed-$name.txt" "$base/system/benchmark-page"
    measure "$name: market pages" "$work/market-$name.txt" -s "$work/pages.lua" "$base"
    measure "$name: searches" "$work/search-$name.txt" -s "$work/search.lua" "$base"
    echo "== $name: pages with writes, ${duration}s" >&2
    local mixed_ok=yes
    "$mixed" "$port" "$work/tokens-$name.txt" "$connections" "$duration" >"$work/mixed-$name.txt" ||
        mixed_ok=no
    cat "$work/mixed-$name.txt" >&2
    echo "== $name: pages alone, then beside $idle_connections idle and $dripping_connections dripping connections, ${duration}s each" >&2
    local load_ok=yes
    "$mixed" --load "$port" "$server_pid" "$idle_connections" "$dripping_connections" \
        "$connections" "$duration" >"$work/load-$name.txt" || load_ok=no
    cat "$work/load-$name.txt" >&2
    stop_server

    start_server "$url" "$work/uncached.conf" "$work/server-uncached-$name.log"
    base="http://127.0.0.1:$port"
    wrk -t2 -c"$connections" -d2s -s "$work/search.lua" "$base" >/dev/null
    measure "$name: market pages 0-99 from the database" "$work/deep-$name.txt" \
        -s "$work/deep-pages.lua" "$base"
    measure "$name: searches from the database" "$work/uncached-$name.txt" \
        -s "$work/search.lua" "$base"
    measure "$name: update checks of 500 held schemes" "$work/updates-$name.txt" \
        -s "$work/updates.lua" "$base"
    stop_server

    local fixed_rps market_rps search_rps fixed_p99 market_p99 search_p99
    fixed_rps=$(requests_per_second "$work/fixed-$name.txt")
    market_rps=$(requests_per_second "$work/market-$name.txt")
    search_rps=$(requests_per_second "$work/search-$name.txt")
    fixed_p99=$(p99_ms "$work/fixed-$name.txt")
    market_p99=$(p99_ms "$work/market-$name.txt")
    search_p99=$(p99_ms "$work/search-$name.txt")
    results+=("$(printf '%-10s  %12.0f  %10.2f  %12.0f  %10.2f  %5.2f  %s' "$name" "$fixed_rps" \
        "$fixed_p99" "$market_rps" "$market_p99" \
        "$(awk -v m="$market_rps" -v f="$fixed_rps" 'BEGIN { print m / f }')" \
        "$(verdict_of "$market_rps" "$fixed_rps" "$market_p99" "$work/market-$name.txt" \
            "$work/fixed-$name.txt")")")
    search_results+=("$(printf '%-10s  %12.0f  %10.2f  %12.0f  %10.2f  %5.2f  %s' "$name" \
        "$market_rps" "$market_p99" "$search_rps" "$search_p99" \
        "$(awk -v m="$search_rps" -v f="$market_rps" 'BEGIN { print m / f }')" \
        "$(verdict_of "$search_rps" "$market_rps" "$search_p99" "$work/search-$name.txt")")")

    local deep_rps deep_p99 uncached_rps uncached_p99 uncached_p50 errors=
    deep_rps=$(requests_per_second "$work/deep-$name.txt")
    deep_p99=$(p99_ms "$work/deep-$name.txt")
    uncached_rps=$(requests_per_second "$work/uncached-$name.txt")
    uncached_p99=$(p99_ms "$work/uncached-$name.txt")
    uncached_p50=$(percentile_ms "$work/uncached-$name.txt" 50%)
    if grep -q 'Non-2xx' "$work/deep-$name.txt" "$work/uncached-$name.txt"; then
        errors="FAIL (error answers)"
    fi
    uncached_results+=("$(printf '%-10s  %12.0f  %10.2f  %12.0f  %10.2f  %10.2f  %s' "$name" \
        "$deep_rps" "$deep_p99" "$uncached_rps" "$uncached_p50" "$uncached_p99" "$errors")")

    # One check of 500 held schemes takes at most the time of two market pages from the
    # database: its rate is at least half theirs.
    local updates_rps updates_p99 updates_verdict
    updates_rps=$(requests_per_second "$work/updates-$name.txt")
    updates_p99=$(p99_ms "$work/updates-$name.txt")
    if grep -q 'Non-2xx' "$work/updates-$name.txt"; then
        updates_verdict="FAIL (error answers)"
    elif awk -v u="$updates_rps" -v d="$deep_rps" 'BEGIN { exit !(u >= d / 2) }'; then
        updates_verdict=pass
    else
        updates_verdict=FAIL
    fi
    updates_results+=("$(printf '%-10s  %12.0f  %10.2f  %12.0f  %10.2f  %5.2f  %s' "$name" \
        "$deep_rps" "$deep_p99" "$updates_rps" "$updates_p99" \
        "$(awk -v u="$updates_rps" -v d="$deep_rps" 'BEGIN { print u / d }')" "$updates_verdict")")

    local mixed_rps writes page_p99 write_p99 verdict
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
    local alone_rps alone_p99 loaded_rps loaded_p99 grown
    alone_rps=$(awk '$1 == "alone" { print $2 }' "$work/load-$name.txt")
    alone_p99=$(awk '$1 == "alone" { print $5 }' "$work/load-$name.txt")
    loaded_rps=$(awk '$1 == "loaded" { print $2 }' "$work/load-$name.txt")
    loaded_p99=$(awk '$1 == "loaded" { print $5 }' "$work/load-$name.txt")
    grown=$(awk '$1 == "memory" { print $11 }' "$work/load-$name.txt")
    load_results+=("$(printf '%-10s  %10.0f  %9.2f  %11.0f  %10.2f  %5.2f  %9.1f  %s' "$name" \
        "$alone_rps" "$alone_p99" "$loaded_rps" "$loaded_p99" \
        "$(awk -v m="$loaded_rps" -v f="$alone_rps" 'BEGIN { print m / f }')" "$grown" \
        "$([ "$load_ok" = yes ] && echo pass || echo FAIL)")")
    mixed_results+=("$(printf '%-10s  %12.0f  %8s  %10.2f  %10.2f  %s' "$name" "$mixed_rps" "$writes" \
        "$page_p99" "$write_p99" "$verdict")")
}

# 400 schemes of one account (its limits raised for it) with descriptions of 50,000
# characters, half of them runs of "a"; then, one request at a time, each text's median over
# 20 requests in the four orders, with page sizes that the page cache cannot have seen.
cat >"$work/worst.py" <<'PY'
import glob, json, re, statistics, sys, time, urllib.error, urllib.request

base, outbox = sys.argv[1], sys.argv[2]

def ask(method, path, body=None, token=None):
    data = json.dumps(body).encode() if body is not None else b"" if method == "POST" else None
    request = urllib.request.Request(base + path, data=data, method=method)
    if token:
        request.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(request) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()

def account(email):
    login = {"email": email, "password": "d29yc3Qtc2VhcmNoLWJlbmNobWFyay1zZWNyZXQ0NDQ="}
    ask("POST", "/auth/login_or_signup", login)
    link = None
    for mail in sorted(glob.glob(outbox + "/*.eml")):
        text = open(mail).read()
        found = re.search(r"http://\S+/auth/verify/\S+", text)
        if found and email in text:
            link = found.group(0)
    ask("POST", re.sub(r"^http://[^/]+", "", link))
    return json.loads(ask("POST", "/auth/login_or_signup", login)[1])["token"]

def upload(token, i, name, description):
    status, _ = ask("POST", "/scheme/upload", {
        "id": None, "created_at": None, "updated_at": None, "metadata": {},
        "description": description, "uuid": "00000001-0000-4000-8000-%012x" % i,
        "name": name, "shared": True, "gestures": []}, token)
    if status != 204:
        sys.exit("upload answered %d" % status)

token = account("worst@example.com")
for i in range(400):
    if i % 2 == 0:
        upload(token, i, "Long %d" % i, "a" * 49000 + " swipe workspace %d" % i)
    else:
        upload(token, i, "Long %d" % i, "Three-finger swipes switch workspaces. " * 1250 + str(i))
# The largest account the default limits allow: 200 schemes, 8 MiB of texts.
largest = account("largest@example.com")
for i in range(200):
    upload(largest, 1000 + i, "Full %d" % i, ("%03d " % i) * 10400)

def median_ms(path):
    times = []
    for n in range(20):
        sort = ("updated", "likes", "downloads", "recommend")[n % 4]
        started = time.perf_counter()
        status, _ = ask("GET", path.format(sort=sort, size=30 - n % 5))
        times.append((time.perf_counter() - started) * 1000)
        if status != 200:
            sys.exit("%s answered %d" % (path, status))
    return statistics.median(times)

plain = max(median_ms("/scheme/search/{sort}/0/{size}/" + word) for word in ("swipe", "workspace"))
print("plain %.1f" % plain)
for name, text, page in (("a*99+b", "a" * 99 + "b", 0), ("e, page 32", "e", 32),
                         ("a, page 32", "a", 32), ("ab*50", "ab" * 50, 0)):
    print("%s %.1f" % (name.replace(" ", "_"), median_ms("/scheme/search/{sort}/%d/{size}/%s" % (page, text))))

# The largest account's whole list as the client reads it (pages of 30), and its largest answer.
times, largest_answer = [], 0
for n in range(10):
    started = time.perf_counter()
    for page in range(100):
        status, body = ask("GET", "/scheme/user/uploaded/%d/30" % page, token=largest)
        largest_answer = max(largest_answer, len(body))
        if status != 200 or not json.loads(body)["hasMore"]:
            break
    times.append((time.perf_counter() - started) * 1000)
print("list %.1f %d %d" % (statistics.median(times), page + 1, largest_answer))
PY
printf 'schemes_per_account = 400\nbytes_per_account = 100000000\npage_cache_size = 1\n' \
    >"$work/worst.conf"
list_results=()

worst_searches() {
    local name=$1 url=$2
    echo "== $name: worst searches against plain words" >&2
    rm -rf "$work/outbox"
    start_server "$url" "$work/worst.conf" "$work/server-worst-$name.log"
    python3 "$work/worst.py" "http://127.0.0.1:$port" "$work/outbox" >"$work/worst-$name.txt"
    stop_server
    local plain line text ms
    plain=$(awk '$1 == "plain" { print $2 }' "$work/worst-$name.txt")
    local pages bytes
    read -r _ ms pages bytes < <(grep '^list ' "$work/worst-$name.txt")
    list_results+=("$(printf '%-10s  %12.1f  %6d  %12d' "$name" "$ms" "$pages" "$bytes")")
    while read -r text ms; do
        [ "$text" = plain ] || [ "$text" = list ] && continue
        line=$(printf '%-10s  %-12s  %10.1f  %10.1f  %6.1f' "$name" "${text//_/ }" "$plain" "$ms" \
            "$(awk -v w="$ms" -v p="$plain" 'BEGIN { print w / p }')")
        if awk -v w="$ms" -v p="$plain" 'BEGIN { exit !(w <= 20 * p) }'; then
            worst_results+=("$line  pass")
        else
            worst_results+=("$line  FAIL")
        fi
    done <"$work/worst-$name.txt"
}

for backend in "${backends[@]}"; do
    case "$backend" in
    sqlite)
        [ "$parts" = worst-searches ] || run sqlite "sqlite:$work/market.db"
        worst_searches sqlite "sqlite:$work/worst.db"
        ;;
    postgresql)
        start_postgres
        "${as_postgres[@]}" "$pg_bin/createdb" -h 127.0.0.1 -p "$pg_port" -U postgres worst
        [ "$parts" = worst-searches ] || run postgresql "postgresql://postgres@127.0.0.1:$pg_port/market"
        worst_searches postgresql "postgresql://postgres@127.0.0.1:$pg_port/worst"
        ;;
    *) echo "unknown database: $backend (sqlite or postgresql)" >&2; exit 2 ;;
    esac
done

if [ "$parts" = worst-searches ]; then
    results=() search_results=() uncached_results=() mixed_results=()
fi

echo
echo "wrk -t2 -c$connections -d${duration}s --latency, loopback, $(nproc) cores"
printf '%-10s  %12s  %10s  %12s  %10s  %5s  %s\n' database "fixed req/s" "fixed p99" \
    "market req/s" "market p99" ratio goal
for line in "${results[@]}"; do
    echo "$line"
done
echo
echo "searches against the market pages of the same server (both from the page cache)"
printf '%-10s  %12s  %10s  %12s  %10s  %5s  %s\n' database "market req/s" "market p99" \
    "search req/s" "search p99" ratio goal
for line in "${search_results[@]}"; do
    echo "$line"
done
echo
echo "from the database (page_cache_size = 1: market pages 0-99, the same searches)"
printf '%-10s  %12s  %10s  %12s  %10s  %10s  %s\n' database "market req/s" "market p99" \
    "search req/s" "search p50" "search p99" ""
for line in "${uncached_results[@]}"; do
    echo "$line"
done
echo
echo "update checks of 500 held schemes against market pages 0-99, both from the database"
printf '%-10s  %12s  %10s  %12s  %10s  %5s  %s\n' database "market req/s" "market p99" \
    "check req/s" "check p99" ratio "goal (>= 0.5)"
for line in "${updates_results[@]}"; do
    echo "$line"
done
echo
echo "worst searches against plain words (400 descriptions of 50,000 characters, from the database, medians)"
printf '%-10s  %-12s  %10s  %10s  %6s  %s\n' database text "plain ms" "text ms" ratio "goal <= 20"
for line in "${worst_results[@]}"; do
    echo "$line"
done
echo
echo "the largest account's uploaded list (200 schemes, 8 MiB), page by page as the client reads it"
printf '%-10s  %12s  %6s  %12s\n' database "whole ms" pages "largest page"
for line in "${list_results[@]}"; do
    echo "$line"
done
echo
echo "pages with writes (bench_market_mixed, $connections connections, ${duration}s)"
printf '%-10s  %12s  %8s  %10s  %10s  %s\n' database "req/s" writes "page p99" "write p99" goal
for line in "${mixed_results[@]}"; do
    echo "$line"
done
echo
echo "pages over $connections connections alone and beside $idle_connections idle and $dripping_connections dripping ones (${duration}s each)"
printf '%-10s  %10s  %9s  %11s  %10s  %5s  %9s  %s\n' database "alone req/s" "alone p99" \
    "loaded req/s" "loaded p99" ratio "RSS +MiB" goal
for line in "${load_results[@]}"; do
    echo "$line"
done
if printf '%s\n' "${results[@]}" "${search_results[@]}" "${uncached_results[@]}" \
    "${updates_results[@]}" "${mixed_results[@]}" "${worst_results[@]}" "${load_results[@]}" |
    grep -q FAIL; then
    exit 1
fi
