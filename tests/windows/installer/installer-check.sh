#!/usr/bin/env bash
# The setup program as CTest tries it: the portable folder of this build
# (scripts/make-portable-windows.sh; a stand-in one, standin-portable.sh,
# where the build has no window), the setup built from it
# (scripts/make-installer-windows.sh) and tested under wine
# (tests/windows/installer-test.sh), its screenshots left in
# BUILD_DIR/installer-check/shots.
# usage: installer-check.sh BUILD_DIR STANDIN_EXE VERSION [LINUX_PIXTRIM_BATCH]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
work=$build/installer-check
rm -rf "$work"
mkdir -p "$work"
if [ -f "$build/bin/pixtrim.exe" ] && [ -f "$build/bin/pixtrim-batch.exe" ]; then
    "$root/scripts/make-portable-windows.sh" "$build/bin" "$work/Pixtrim" >/dev/null
else
    "$here/standin-portable.sh" "$build" "$2" "$work/Pixtrim" >/dev/null
fi
"$root/scripts/make-installer-windows.sh" "$work/Pixtrim" "$3" "$work" >/dev/null
PIXTRIM_SHOTS_DIR=$work/shots "$root/tests/windows/installer-test.sh" "$work/pixtrim-$3-setup.exe" "$work/Pixtrim" ${4:+"$4"}
