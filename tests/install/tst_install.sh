#!/bin/bash
# Installs the build into a temporary prefix and checks the result with the freedesktop and
# systemd tools, running the installed programs from there (so a missing install rule fails).
#   tst_install.sh BUILD_DIR VERSION BUILD_NUMBER DESKTOP_ID
set -euo pipefail
build=$1 version=$2 build_number=$3 id=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/swipeloom-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
need() {
    command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed ($2)"; exit 77; }
}
need desktop-file-validate "Debian package desktop-file-utils"
need appstreamcli "Debian package appstream"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log" >&2
    exit 1
}

# Every file where the conventions put it.
expected=(
    bin/swipeloom
    bin/swipeloom-cli
    bin/swipeloom-agent
    bin/swipeloom-market
    etc/xdg/autostart/org.swipeloom.Agent.desktop
    share/dbus-1/services/org.swipeloom.Agent1.service
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$id.svg"
    share/man/man1/swipeloom.1.gz
    share/man/man1/swipeloom-cli.1.gz
    share/man/man1/swipeloom-agent.1.gz
    share/man/man8/swipeloom-market.8.gz
    share/bash-completion/completions/swipeloom-cli
    lib/systemd/system/swipeloom-market.service
    lib/sysusers.d/swipeloom-market.conf
    etc/swipeloom-market/market.conf
    share/doc/swipeloom-market/examples/market.conf
    share/doc/swipeloom/copyright
    share/doc/swipeloom-market/copyright
)
for size in 16 22 24 32 48 64 128 256 512; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for file in "${expected[@]}"; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done

# The PNG icons are what their folder says.
for size in 16 22 24 32 48 64 128 256 512; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ -f "$png" ] || continue
    dimensions=$(python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
print("%dx%d" % struct.unpack(">II", data[16:24]))' "$png") || dimensions="unreadable"
    [ "$dimensions" = "${size}x${size}" ] || fail "$png is $dimensions"
done

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "appstreamcli validate --no-net"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "the entry's icon is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    "$prefix/share/metainfo/$id.metainfo.xml" || fail "the metadata does not launch $id.desktop"

# The gesture agent starts with the session and on demand, by the installed program's path.
autostart="$prefix/etc/xdg/autostart/org.swipeloom.Agent.desktop"
desktop-file-validate "$autostart" || fail "desktop-file-validate $autostart"
grep -qx "Exec=$prefix/bin/swipeloom-agent" "$autostart" ||
    fail "the autostart entry's Exec is $(grep Exec= "$autostart")"
grep -qx "NoDisplay=true" "$autostart" || fail "the autostart entry shows in menus"
service="$prefix/share/dbus-1/services/org.swipeloom.Agent1.service"
grep -qx "Name=org.swipeloom.Agent1" "$service" || fail "the bus service file names $(grep Name= "$service")"
grep -qx "Exec=$prefix/bin/swipeloom-agent" "$service" ||
    fail "the bus service file's Exec is $(grep Exec= "$service")"

# Nothing of the build folder is needed at run time: no run path leads there.
for program in swipeloom swipeloom-cli swipeloom-agent swipeloom-market; do
    if readelf -d "$prefix/bin/$program" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
        fail "$program keeps a run path into the build folder"
    fi
done

# The installed programs answer, with the version and build number the update check uses.
for program in swipeloom swipeloom-cli swipeloom-agent swipeloom-market; do
    answer=$(cd "$work" && "$prefix/bin/$program" --version) || fail "$program --version failed"
    [ "$answer" = "$program $version (build $build_number)" ] ||
        fail "$program --version printed '$answer'"
done
help=$(cd "$work" && "$prefix/bin/swipeloom-market" --help) || fail "swipeloom-market --help failed"
grep -q "^  serve " <<<"$help" || fail "swipeloom-market --help lists no serve command"

# The manual pages render without warnings and document every command the programs list.
for page in man1/swipeloom.1.gz man1/swipeloom-cli.1.gz man1/swipeloom-agent.1.gz \
    man8/swipeloom-market.8.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/$page" 2>&1 \
        >/dev/null) || fail "man cannot show $page"
    [ -z "$warnings" ] || fail "$page: $warnings"
done
# The commands a program's --help lists: "apply", "user block", "backup".
commands_of() {
    sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z-]\+\( [a-z]\+\)\?\).*/\1/p'
}
plain_page() {
    zcat "$1" | sed 's/\\-/-/g; s/\\f[BIRP]//g; s/"//g'
}
cli_page=$(plain_page "$prefix/share/man/man1/swipeloom-cli.1.gz")
market_page=$(plain_page "$prefix/share/man/man8/swipeloom-market.8.gz")
while read -r command; do
    grep -qE "^\.B[IR]? $command( |$)" <<<"$cli_page" ||
        fail "swipeloom-cli(1) does not document the command $command"
done < <(LC_ALL=en_US.UTF-8 "$prefix/bin/swipeloom-cli" --help | commands_of) # in English
while read -r command; do
    grep -qE "^\.B[IR]? $command( |$)" <<<"$market_page" ||
        fail "swipeloom-market(8) does not document the command $command"
done < <(commands_of <<<"$help")

# The service unit names the installed program and configuration, and the sample
# configuration is one the server accepts.
unit="$prefix/lib/systemd/system/swipeloom-market.service"
grep -qx "ExecStart=$prefix/bin/swipeloom-market serve --config $prefix/etc/swipeloom-market/market.conf" \
    "$unit" || fail "the unit's ExecStart is $(grep ExecStart= "$unit")"
mkdir -p "$work/state"
sed -e "s#/var/lib/swipeloom-market#$work/state#" -e 's#^listen = .*#listen = 127.0.0.1:0#' \
    "$prefix/etc/swipeloom-market/market.conf" >"$work/market.conf"
"$prefix/bin/swipeloom-market" serve --config "$work/market.conf" 2>"$work/serve.log" &
server=$!
for _ in $(seq 200); do
    grep -q "listening on" "$work/serve.log" && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
if grep -q "listening on" "$work/serve.log"; then
    kill -TERM "$server"
    wait "$server" || fail "the server did not stop cleanly on SIGTERM"
    [ -f "$work/state/market.db" ] || fail "the sample configuration's database is not in the state folder"
else
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    fail "the server does not start with the sample configuration: $(cat "$work/serve.log")"
fi

if command -v systemd-analyze >/dev/null; then
    # Documentation=man: pages are looked up on the manual path.
    MANPATH="$prefix/share/man:" systemd-analyze verify "$unit" || fail "systemd-analyze verify"
    exposure=$(systemd-analyze security --offline=true "$unit" 2>/dev/null |
        sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    if [ -z "$exposure" ]; then
        fail "systemd-analyze security gave no exposure level"
    elif ! awk -v e="$exposure" 'BEGIN { exit !(e <= 3.0) }'; then
        fail "the unit's exposure level is $exposure, over 3.0"
    else
        echo "systemd-analyze security: exposure $exposure"
    fi
else
    echo "systemd-analyze is not installed (Debian package systemd): the unit is not verified"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "installed and checked: $prefix"
