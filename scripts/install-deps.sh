#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Swipeloom need.
# Idempotent: packages that are already installed are skipped, and apt is not touched at all
# when nothing is missing.
set -euo pipefail

packages=(
    # build
    cmake g++ make pkg-config clang-format ccache
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins
    nlohmann-json3-dev libsimdjson-dev uuid-dev qtkeychain-qt6-dev libsecret-1-0
    libglib2.0-dev libglib2.0-bin libmd4c-dev libmd4c-html0-dev libfontconfig-dev
    python3-fonttools
    # the gesture agent sends keys through XTest
    libx11-dev libxtst-dev
    # tests: a private session bus, a throw-away Secret Service, a display for screenshots
    dbus dbus-x11 gnome-keyring libsecret-tools xvfb xauth x11-utils time python3
    # tests: what a screen reader sees, read over AT-SPI
    at-spi2-core python3-gi gir1.2-atspi-2.0
    fonts-noto-cjk fonts-material-design-icons-iconfont
    # market server: SQLite and PostgreSQL drivers, Argon2id; its tests talk HTTP to it through
    # cpp-httplib's client and run a throw-away PostgreSQL cluster, its benchmark drives it with wrk
    libcpp-httplib-dev libqt6sql6-sqlite libqt6sql6-psql libsodium-dev postgresql wrk
    # its backup drives SQLite's online backup
    libsqlite3-dev
    # installing and packaging, checked with the freedesktop, Debian and systemd tools; the
    # shell completion's test runs in bash with bash-completion
    desktop-file-utils appstream man-db dpkg-dev lintian systemd bash-completion
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
