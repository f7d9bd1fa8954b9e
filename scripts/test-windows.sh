#!/usr/bin/env bash
# Builds the Windows side (scripts/build-windows.sh) and runs its tests under
# wine, in a wine prefix inside the build folder.
# usage: scripts/test-windows.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-win"}
"$root/scripts/build-windows.sh" "$build"
export WINEDEBUG=-all WINEPREFIX="$(cd "$build" && pwd)/wineprefix"
# Wine needs no display for these programs; keep it from looking for one.
unset DISPLAY
# One wine server for the whole run: each program then starts in a moment
# instead of starting a server of its own. Stopped (this prefix's only) at the end.
# A server still ending from an earlier run would take the new programs down
# with it: end it and wait for it first.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p
trap 'wineserver -k || true; wineserver -w' EXIT
# Wine's own services start (and a missing prefix is made) once, before the
# tests start side by side: programs that start them together can hang.
wine wineboot
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
