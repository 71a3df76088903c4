#!/usr/bin/env bash
# Installs the Debian packages Torvane needs to build, test and run. Safe to run again.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libqt6sql6-sqlite qt6-charts-dev libqt6opengl6-dev
    libsqlite3-dev libsodium-dev libpng-dev libbenchmark-dev libgl-dev
    libpq-dev libqt6sql6-psql postgresql
    xvfb xauth fonts-dejavu-core
    clang libclang-rt-14-dev
    desktop-file-utils appstream dpkg-dev file lintian
    util-linux sqlite3 python3
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=300 update -q
$sudo apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"
