#!/usr/bin/env bash
# The setup program as CTest tries it: a stand-in portable folder from this
# build (standin-portable.sh), the setup built from it
# (scripts/make-installer-windows.sh) and tested under wine
# (tests/windows/installer-test.sh).
# usage: installer-check.sh BUILD_DIR STANDIN_EXE VERSION [LINUX_PIXTRIM_BATCH]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
work=$build/installer-check
rm -rf "$work"
mkdir -p "$work"
"$here/standin-portable.sh" "$build" "$2" "$work/Pixtrim" >/dev/null
"$root/scripts/make-installer-windows.sh" "$work/Pixtrim" "$3" "$work" >/dev/null
"$root/tests/windows/installer-test.sh" "$work/pixtrim-$3-setup.exe" "$work/Pixtrim" ${4:+"$4"}
