#!/bin/sh
# How long `swipeloom-cli apply ID` takes with few and with many local schemes: a command that
# names one scheme reads that scheme's file, not the whole store. Arguments are scheme counts
# (default 10 10000). Uses the build in $SWIPELOOM_BUILD (default build/, configured as usual;
# RelWithDebInfo or Release) and writes the schemes to the temporary directory ($TMPDIR).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${SWIPELOOM_BUILD:-"$root/build"}
runs=15

cmake --build "$build" -j2 --target swipeloom-cli bench_listing >/dev/null
cli="$build/src/cli/swipeloom-cli"
[ -x "$cli" ] || cli=$(find "$build" -name swipeloom-cli -type f -perm -u+x | head -n 1)

now_ns() { date +%s%N; }

# The shortest of N runs of the command, in microseconds; $INDEX, when set, is removed first.
best_of() {
    n=$1
    shift
    shortest=
    while [ "$n" -gt 0 ]; do
        [ -z "${INDEX:-}" ] || rm -f "$INDEX"
        start=$(now_ns)
        "$@" >/dev/null
        took=$((($(now_ns) - start) / 1000))
        if [ -z "$shortest" ] || [ "$took" -lt "$shortest" ]; then shortest=$took; fi
        n=$((n - 1))
    done
    echo "$shortest"
}

measure() {
    count=$1
    home=$(mktemp -d)
    export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
    export XDG_SESSION_TYPE=x11 LC_ALL=C.UTF-8
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
    "$build/benchmarks/bench_listing" --generate "$XDG_DATA_HOME" "$count" >/dev/null
    schemes="$XDG_DATA_HOME/swipeloom/schemes"
    # The newest file's scheme: any one does, the files' names say nothing of their ids.
    file=$(ls "$schemes" | head -n 1)
    id=$(sed -n 's/^    "id": "\([^"]*\)",$/\1/p' "$schemes/$file" | head -n 1)
    # A store used for a while has not changed in the last seconds.
    touch -d '1 minute ago' "$schemes"
    # The first run lists the store and leaves its index in the cache.
    "$cli" apply "$id" >/dev/null
    best=$(best_of $runs "$cli" apply "$id")
    # Without the index: the run lists the whole store (and writes the index again).
    cold=$(INDEX="$XDG_CACHE_HOME/swipeloom/scheme-index" best_of 3 "$cli" apply "$id")
    printf '%8d schemes: apply ID %7.1f ms (listing the store: %7.1f ms)\n' "$count" \
        "$(echo "$best / 1000" | bc -l)" "$(echo "$cold / 1000" | bc -l)"
    rm -rf "$home"
    echo "$best" >"$results/$count"
}

results=$(mktemp -d)
[ $# -gt 0 ] || set -- 10 10000
echo "Best of $runs runs of a fresh process each, on the DDE gesture file."
for count in "$@"; do
    measure "$count"
done
first=$(cat "$results/$1")
for count in "$@"; do last=$count; done
printf 'apply ID with %d schemes / with %d: %.2f\n' "$last" "$1" \
    "$(echo "$(cat "$results/$last") / $first" | bc -l)"
rm -rf "$results"
