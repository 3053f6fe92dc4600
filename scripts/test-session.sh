#!/bin/bash
# Runs a command in a throw-away desktop session for the tests: a temporary HOME, an unlocked
# Secret Service (gnome-keyring with only its secrets component) and the desktop's appearance
# schema compiled for the in-memory GSettings backend. Meant to run inside dbus-run-session:
#
#   dbus-run-session -- scripts/test-session.sh ctest --test-dir build
#
# Works as root and without a display. Exits with the command's status.
set -euo pipefail

if [ "$#" -lt 1 ]; then
    echo "usage: $0 COMMAND [ARGUMENTS...]" >&2
    exit 2
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "$0: no session bus; run it as: dbus-run-session -- $0 $*" >&2
    exit 2
fi

repo=$(cd "$(dirname "$0")/.." && pwd)
schema_source="$repo/tests/data/com.deepin.xsettings.gschema.xml"

work=$(mktemp -d "${TMPDIR:-/tmp}/swipeloom-test-session.XXXXXX")
daemon_pid=

cleanup() {
    if [ -n "$daemon_pid" ] && kill -0 "$daemon_pid" 2>/dev/null; then
        kill "$daemon_pid" 2>/dev/null || true
        wait "$daemon_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Secret prompts need a display; there is none, and nothing may wait for one.
unset DISPLAY WAYLAND_DISPLAY

fail() {
    echo "$0: $1" >&2
    if [ -s "$work/keyring.log" ]; then
        sed 's/^/  keyring: /' "$work/keyring.log" >&2
    fi
    exit 1
}

bus_has_secrets() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true'
}

# The password unlocks (and on first use creates) the "login" collection, which is the default
# one that new secrets go to.
printf '%s' "swipeloom-test-session" |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
daemon_pid=$!
# The daemon runs in the foreground so that its process id is known and it can be stopped;
# it registers the Secret Service on the bus by itself, so no "--start" call is needed (that
# call leaves a forked child process behind).

for _ in $(seq 100); do
    bus_has_secrets && break
    kill -0 "$daemon_pid" 2>/dev/null || fail "gnome-keyring-daemon exited"
    sleep 0.1
done
bus_has_secrets || fail "the Secret Service did not appear on the session bus"

# The default collection must exist and be unlocked, or storing a secret would need a prompt.
probe="probe-$$"
printf '%s' "$probe" |
    secret-tool store --label="swipeloom test session probe" swipeloom-test-session "$probe" ||
    fail "cannot store a secret in the default collection"
[ "$(secret-tool lookup swipeloom-test-session "$probe")" = "$probe" ] ||
    fail "the default collection does not return what was stored"
secret-tool clear swipeloom-test-session "$probe" || fail "cannot clear the probe secret"

mkdir -p "$work/schemas"
cp "$schema_source" "$work/schemas/"
glib-compile-schemas --strict "$work/schemas" || fail "cannot compile $schema_source"
export GSETTINGS_SCHEMA_DIR="$work/schemas"
export GSETTINGS_BACKEND=memory

status=0
"$@" || status=$?
exit "$status"
