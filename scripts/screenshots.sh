#!/usr/bin/env bash
# Retakes the pictures in docs/ from the program in $1 (default build/app/torvane) on a virtual
# display with a window manager, so that they show each window's frame, title and icon as a
# desktop does. Needs xvfb and openbox (sudo apt install xvfb xauth openbox).
set -euo pipefail
program=$(realpath "${1:-build/app/torvane}")
docs=$(dirname "$0")/../docs
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for tool in xvfb-run openbox; do
    command -v "$tool" >/dev/null || { echo "screenshots.sh: $tool is missing" >&2; exit 1; }
done
HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch" xvfb-run -a -s "-screen 0 1400x920x24" \
    sh -c 'openbox & sleep 2; QT_QPA_PLATFORM=xcb "$0" --screenshot "$1"' "$program" "$scratch/shots"
for name in login splash main Form5 Form2 Form2-incomeTab Form2-membersTab; do
    [ -s "$scratch/shots/$name.png" ] || { echo "screenshots.sh: no picture of $name" >&2; exit 1; }
done
cp "$scratch/shots/login.png" "$scratch/shots/splash.png" "$scratch/shots/main.png" "$docs/"
cp "$scratch/shots/Form5.png" "$docs/member.png"
cp "$scratch/shots/Form2.png" "$docs/report-due.png"
cp "$scratch/shots/Form2-incomeTab.png" "$docs/report-income.png"
cp "$scratch/shots/Form2-membersTab.png" "$docs/report-members.png"
echo "docs/: login.png splash.png main.png member.png report-due.png report-income.png report-members.png"
