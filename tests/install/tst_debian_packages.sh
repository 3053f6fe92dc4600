#!/bin/bash
# Makes the two Debian packages from the existing build (cpack compiles nothing) and checks them
# with lintian and dpkg-deb.
#   tst_debian_packages.sh BUILD_DIR VERSION DEBIAN_REVISION DESKTOP_ID
set -euo pipefail
build=$1 version=$2 revision=$3 id=$4

need() {
    command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed ($2)"; exit 77; }
}
need dpkg-deb "Debian package dpkg"
need dpkg-shlibdeps "Debian package dpkg-dev"
need lintian "Debian package lintian"

work=$(mktemp -d "${TMPDIR:-/tmp}/swipeloom-debs.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log" >&2
    exit 1
}
arch=$(dpkg --print-architecture)
app="$work/swipeloom_${version}-${revision}_${arch}.deb"
market="$work/swipeloom-market_${version}-${revision}_${arch}.deb"
for deb in "$app" "$market"; do
    [ -f "$deb" ] || { ls "$work" >&2; cat "$work/cpack.log" >&2; echo "FAIL: no $deb" >&2; exit 1; }
done

contains() { # PACKAGE PATH...
    local deb=$1 listing
    shift
    listing=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's#^\./#/#')
    for path in "$@"; do
        grep -qx "$path" <<<"$listing" || fail "$(basename "$deb") lacks $path"
    done
}
lacks() { # PACKAGE PATTERN: no path of the package matches
    if dpkg-deb --contents "$1" | awk '{print $6}' | grep -qE "$2"; then
        fail "$(basename "$1") holds $(dpkg-deb --contents "$1" | awk '{print $6}' | grep -E "$2" | head -3)"
    fi
}
contains "$app" /usr/bin/swipeloom /usr/bin/swipeloom-cli /usr/bin/swipeloom-agent \
    /etc/xdg/autostart/org.swipeloom.Agent.desktop \
    /usr/share/dbus-1/services/org.swipeloom.Agent1.service \
    "/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml" \
    "/usr/share/icons/hicolor/scalable/apps/$id.svg" \
    "/usr/share/icons/hicolor/48x48/apps/$id.png" "/usr/share/icons/hicolor/256x256/apps/$id.png" \
    /usr/share/man/man1/swipeloom.1.gz /usr/share/man/man1/swipeloom-cli.1.gz \
    /usr/share/man/man1/swipeloom-agent.1.gz /usr/share/bash-completion/completions/swipeloom-cli \
    /usr/share/doc/swipeloom/copyright /usr/share/doc/swipeloom/changelog.Debian.gz
lacks "$app" 'swipeloom-market|systemd'
contains "$market" /usr/bin/swipeloom-market /usr/share/man/man8/swipeloom-market.8.gz \
    /usr/lib/systemd/system/swipeloom-market.service /usr/lib/sysusers.d/swipeloom-market.conf \
    /etc/swipeloom-market/market.conf /usr/share/doc/swipeloom-market/copyright \
    /usr/share/doc/swipeloom-market/changelog.Debian.gz
lacks "$market" 'bin/swipeloom(-cli|-agent)?$|share/applications|autostart|dbus-1'

field() { dpkg-deb --field "$1" "$2"; }
for deb in "$app" "$market"; do
    [ "$(field "$deb" Version)" = "$version-$revision" ] ||
        fail "$(basename "$deb"): version $(field "$deb" Version)"
    # Computed from the linked libraries, not written by hand.
    grep -q "libqt6core6" <<<"$(field "$deb" Depends)" ||
        fail "$(basename "$deb"): Depends lacks the Qt libraries: $(field "$deb" Depends)"
done
grep -q "libsodium" <<<"$(field "$market" Depends)" || fail "swipeloom-market does not depend on libsodium"
grep -q "libqt6sql6-sqlite" <<<"$(field "$market" Depends)" || fail "swipeloom-market lacks its SQLite driver"
grep -q "gnome-keyring" <<<"$(field "$app" Recommends)" || fail "swipeloom does not recommend gnome-keyring"
grep -q "gnome-keyring" <<<"$(field "$app" Depends)" && fail "swipeloom depends on gnome-keyring"

# The service's unit names the packaged paths.
dpkg-deb --fsys-tarfile "$market" | tar -xO ./usr/lib/systemd/system/swipeloom-market.service \
    >"$work/unit" 2>/dev/null || true
grep -qx "ExecStart=/usr/bin/swipeloom-market serve --config /etc/swipeloom-market/market.conf" \
    "$work/unit" || fail "the packaged unit's ExecStart is $(grep ExecStart= "$work/unit")"
# The gesture agent's session start names the packaged program; its autostart entry, under
# /etc, is a conffile.
for file in ./etc/xdg/autostart/org.swipeloom.Agent.desktop \
    ./usr/share/dbus-1/services/org.swipeloom.Agent1.service; do
    dpkg-deb --fsys-tarfile "$app" | tar -xO "$file" >"$work/agent-file" 2>/dev/null || true
    grep -qx "Exec=/usr/bin/swipeloom-agent" "$work/agent-file" ||
        fail "the packaged $file's Exec is $(grep Exec= "$work/agent-file")"
done
mkdir -p "$work/app-control"
dpkg-deb --control "$app" "$work/app-control"
grep -qx /etc/xdg/autostart/org.swipeloom.Agent.desktop "$work/app-control/conffiles" ||
    fail "the agent's autostart entry is not a conffile"
mkdir -p "$work/control"
dpkg-deb --control "$market" "$work/control"
grep -qx /etc/swipeloom-market/market.conf "$work/control/conffiles" ||
    fail "market.conf is not a conffile"
for script in postinst prerm postrm; do
    [ -x "$work/control/$script" ] || fail "swipeloom-market has no executable $script"
done

# lintian: no errors (warnings are reported, not failed on).
for deb in "$app" "$market"; do
    lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
        fail "lintian $(basename "$deb"):
$(cat "$work/lintian.log")"
    sed "s/^/lintian: /" "$work/lintian.log"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "packages checked: $(basename "$app") $(basename "$market")"
