#!/usr/bin/env bash
# Makes the .deb from the build in $1 (into a scratch folder, leaving the build's own package
# alone), checks it holds what a desktop needs and carries version $2, that lintian finds no
# error and no missing hardening in it, then unpacks it and runs the program from it.
# Usage: package_test.sh BUILD_DIR VERSION APP_ID
set -euo pipefail
build=$1 version=$2 id=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    fail "cpack could not make the package"
fi
debs=("$scratch"/out/torvane_"$version"_*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || fail "no single torvane_${version}_*.deb made"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6charts6 libsqlite3-0 libsodium23 libqt6sql6-sqlite \
    libqt6sql6-psql; do
    grep -q "\b$library\b" <<<"$depends" || fail "the package does not depend on $library: $depends"
done

files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for file in ./usr/bin/torvane \
    "./usr/share/applications/$id.desktop" \
    "./usr/share/icons/hicolor/scalable/apps/$id.svg" \
    "./usr/share/metainfo/$id.metainfo.xml" \
    ./usr/share/man/man1/torvane.1.gz \
    ./usr/share/doc/torvane/copyright \
    ./usr/share/doc/torvane/changelog.gz \
    ./usr/share/bash-completion/completions/torvane; do
    grep -qxF "$file" <<<"$files" || fail "$file is not in the package"
done

# Errors, and the hardening lintian only shows among its notes: every one is told.
command -v lintian >/dev/null || fail "lintian is missing: run scripts/setup.sh"
# It ends 2 on an error, 1 when it cannot check the package at all.
lintian_status=0
lintian --allow-root --display-info "$deb" >"$scratch/lintian.log" 2>&1 || lintian_status=$?
if [ $lintian_status -ne 0 ] \
    || grep -qE '^E: |hardening-no-(relro|fortify-functions|bindnow|pie)' "$scratch/lintian.log"; then
    cat "$scratch/lintian.log" >&2
    fail "lintian finds errors or missing hardening in the package (status $lintian_status)"
fi

dpkg-deb -x "$deb" "$scratch/root"
bash -n "$scratch/root/usr/share/bash-completion/completions/torvane" \
    || fail "bash cannot read the completion file"
changes=$(gzip -dc "$scratch/root/usr/share/doc/torvane/changelog.gz") \
    || fail "the changelog cannot be read"
grep -q "^## $version " <<<"$changes" || fail "the changelog has no entry for $version"
appstreamcli validate-tree --no-net "$scratch/root" >"$scratch/tree.log" 2>&1 \
    || { cat "$scratch/tree.log" >&2; fail "the installed metainfo, menu entry and icon disagree"; }
grep -qF "<release version=\"$version\"" "$scratch/root/usr/share/metainfo/$id.metainfo.xml" \
    || fail "the metainfo's release is not $version"
shown=$(HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch" QT_QPA_PLATFORM=offscreen \
    "$scratch/root/usr/bin/torvane" --version) || fail "the packaged program does not run"
[ "$shown" = "torvane $version" ] || fail "--version said: $shown"
echo "$(basename "$deb"): $shown"
