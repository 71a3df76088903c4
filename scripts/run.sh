#!/usr/bin/env bash
# Starts Torvane, or says plainly why it cannot be shown here.
set -euo pipefail
binary="$1"
shift
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "Torvane is a desktop program and needs a display, but none is set (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
    echo "Run it from a desktop session, or under a virtual one: xvfb-run -a $binary" >&2
    exit 1
fi
exec "$binary" "$@"
