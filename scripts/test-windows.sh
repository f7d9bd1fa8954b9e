#!/usr/bin/env bash
# Builds the Windows side (scripts/build-windows.sh) and runs its tests under
# wine, in a wine prefix inside the build folder: the Qt-free programs, the
# window's Qt Test suites, and the check that drives the real pixtrim.exe
# (tests/windows/drive_window.sh, in a prefix of its own). The window's tests
# run on the windows platform on a private X server (Xvfb) started here.
# usage: scripts/test-windows.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-win"}
"$root/scripts/build-windows.sh" "$build"
export WINEDEBUG=-all WINEPREFIX="$(cd "$build" && pwd)/wineprefix"
# No prompts to install wine's .NET or browser engine.
export WINEDLLOVERRIDES="mscoree,mshtml="

# A private X server: the first free display number from 90 on. -noreset
# keeps it as it is when the last program leaves.
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$build/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# One wine server for the whole run: each program then starts in a moment
# instead of starting a server of its own. Stopped (this prefix's only) at the end.
# A server still ending from an earlier run would take the new programs down
# with it: end it and wait for it first.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p
trap 'wineserver -k || true; wineserver -w; kill "$xvfb_pid" 2>/dev/null || true' EXIT
# Wine's own services start (and a missing prefix is made) once, before the
# tests start side by side: programs that start them together can hang.
wine wineboot
# This wine finds the fonts of its own (fonts-wine: Tahoma for menus and
# dialogs, ...) only in the prefix's Fonts folder.
dpkg -L fonts-wine | grep -i '\.ttf$' | xargs -r cp -n -t "$WINEPREFIX/drive_c/windows/Fonts/"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
